import { useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { Page } from '../coeur/coeur';
import type { ResumeConversation } from '../contrat/genere';
import { BasculeTheme } from './BasculeTheme';

export const ENTREES_DE_NAVIGATION: ReadonlyArray<{ page: Exclude<Page, 'chat'>; cle: string }> = [
  { page: 'productions', cle: 'app:barre.productions' },
  { page: 'espace', cle: 'app:barre.espace' },
  { page: 'equipe', cle: 'app:barre.equipe' },
  { page: 'veille', cle: 'app:barre.veille' },
  { page: 'memoire', cle: 'app:barre.memoire' },
  { page: 'profil', cle: 'app:barre.profil' },
  { page: 'reglages', cle: 'app:barre.reglages' },
];

export const LONGUEUR_MAX_DU_TITRE = 120;

export interface ProprietesBarre {
  conversations: ResumeConversation[];
  ouverte: string | null;
  page: Page;
  nouvelleConversation: () => void;
  ouvrirConversation: (id: string) => void;
  renommer: (id: string, titre: string) => void;
  aller: (page: Page) => void;
  seDeconnecter: () => void;
}

function Badge({ resume }: { resume: ResumeConversation }) {
  const { t } = useTranslation();
  if (!resume.state) return null;
  const texte =
    resume.state === 'awaiting'
      ? t('app:barre.vousAttend')
      : typeof resume.step === 'number' && typeof resume.total === 'number'
        ? t('app:barre.etape', { etape: resume.step, total: resume.total })
        : t('app:barre.enCours');
  return <span className={`etat-conv etat-${resume.state}`}>{texte}</span>;
}

function Historique({
  resume,
  active,
  ouvrir,
  renommer,
}: {
  resume: ResumeConversation;
  active: boolean;
  ouvrir: () => void;
  renommer: (titre: string) => void;
}) {
  const { t } = useTranslation();
  const [edition, setEdition] = useState<string | null>(null);
  // Escape unmounts the field, and a blur may follow: the first end wins.
  const enCours = useRef(false);

  const commencer = () => {
    enCours.current = true;
    setEdition(resume.title);
  };
  const finir = (envoyer: boolean) => {
    if (!enCours.current || edition === null) return;
    enCours.current = false;
    const titre = edition.trim();
    setEdition(null);
    if (envoyer && titre !== '') renommer(titre);
  };
  const surTouche = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      finir(true);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      finir(false);
    }
  };

  if (edition !== null) {
    return (
      <li className="conversation edition">
        <input
          aria-label={t('app:barre.nouveauNom')}
          autoFocus
          maxLength={LONGUEUR_MAX_DU_TITRE}
          value={edition}
          onChange={(e) => setEdition(e.target.value)}
          onKeyDown={surTouche}
          onBlur={() => finir(true)}
        />
      </li>
    );
  }
  return (
    <li className={active ? 'conversation active' : 'conversation'}>
      <button type="button" className="entree" title={resume.title} aria-current={active ? 'page' : undefined} onClick={ouvrir}>
        <span className="entree-titre">{resume.title}</span>
        <Badge resume={resume} />
      </button>
      <button
        type="button"
        className="renommer"
        aria-label={t('app:barre.renommerTitre')}
        title={t('app:barre.renommer')}
        onClick={commencer}
      >
        ✎
      </button>
    </li>
  );
}

/**
 * The fixed navigation bar of the application screen. In a window narrower
 * than 1,000 px it folds to a rail holding one button (the stylesheet decides),
 * which unfolds it over the page; going anywhere, or Escape, folds it again.
 */
export function BarreDeNavigation(p: ProprietesBarre) {
  const { t } = useTranslation();
  const [depliee, setDepliee] = useState(false);
  const bouton = useRef<HTMLButtonElement>(null);
  const puis =
    <A extends unknown[]>(geste: (...a: A) => void) =>
    (...a: A) => {
      setDepliee(false);
      geste(...a);
    };
  return (
    <div className="place-barre">
      <nav
        className={depliee ? 'barre fixe depliee' : 'barre fixe'}
        aria-label={t('app:barre.navigation')}
        onKeyDown={(e) => {
          if (e.key !== 'Escape' || !depliee) return;
          setDepliee(false);
          bouton.current?.focus();
        }}
      >
        <button
          ref={bouton}
          type="button"
          className="plier"
          aria-expanded={depliee}
          aria-label={t(depliee ? 'app:barre.replier' : 'app:barre.deplier')}
          title={t(depliee ? 'app:barre.replier' : 'app:barre.deplier')}
          onClick={() => setDepliee((d) => !d)}
        >
          <svg width="18" height="18" viewBox="0 0 18 18" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
            <path d="M2 4h14M2 9h14M2 14h14" />
          </svg>
        </button>
        <div className="tete-barre">
          <div className="marque">
            <span className="nom-1">Orvalin</span> <span className="nom-2">Software</span>
          </div>
          <BasculeTheme />
        </div>
        <button type="button" className="nouvelle" onClick={puis(p.nouvelleConversation)}>
          {t('app:nouvelleConversation')}
        </button>
        <h2 className="titre-conversations">{t('app:barre.conversations')}</h2>
        <ul className="conversations" aria-label={t('app:barre.historique')}>
          {p.conversations.map((c) => (
            <Historique
              key={c.id}
              resume={c}
              active={p.page === 'chat' && c.id === p.ouverte}
              ouvrir={puis(() => p.ouvrirConversation(c.id))}
              renommer={(titre) => p.renommer(c.id, titre)}
            />
          ))}
        </ul>
        <div className="espace" />
        <div className="entrees">
          {ENTREES_DE_NAVIGATION.map((e) => (
            <button
              key={e.page}
              type="button"
              className={p.page === e.page ? 'entree active' : 'entree'}
              aria-current={p.page === e.page ? 'page' : undefined}
              onClick={puis(() => p.aller(e.page))}
            >
              {t(e.cle)}
            </button>
          ))}
          <button type="button" className="entree deconnexion" onClick={puis(p.seDeconnecter)}>
            {t('app:barre.seDeconnecter')}
          </button>
        </div>
      </nav>
    </div>
  );
}
