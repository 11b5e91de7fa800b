import { Component, type ErrorInfo, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

interface Proprietes {
  conversation: string | null;
  nouvelleConversation: () => void;
  children: ReactNode;
}

interface Etat {
  echec: boolean;
  conversation: string | null;
}

function AvisDeGarde({ nouvelleConversation }: { nouvelleConversation: () => void }) {
  const { t } = useTranslation();
  return (
    <section className="fil garde-du-fil" role="alert">
      <p>{t('chat:garde.texte')}</p>
      <button type="button" onClick={nouvelleConversation}>
        {t('chat:nouvelleConversation')}
      </button>
    </section>
  );
}

/** Keeps a thread that fails to render from taking the whole page down. */
export class GardeDuFil extends Component<Proprietes, Etat> {
  override state: Etat = { echec: false, conversation: this.props.conversation };

  static getDerivedStateFromError(): Partial<Etat> {
    return { echec: true };
  }

  static getDerivedStateFromProps(props: Proprietes, etat: Etat): Partial<Etat> | null {
    if (props.conversation !== etat.conversation) return { echec: false, conversation: props.conversation };
    return null;
  }

  override componentDidCatch(erreur: Error, _info: ErrorInfo): void {
    console.error('[GardeDuFil] affichage de la conversation interrompu', erreur);
  }

  override render(): ReactNode {
    if (this.state.echec) return <AvisDeGarde nouvelleConversation={this.props.nouvelleConversation} />;
    return this.props.children;
  }
}
