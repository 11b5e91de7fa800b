import { useEffect, useEffectEvent, useId, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { Confirmation, TravailEnCours } from '../coeur/coeur';
import type { MembreEquipe, ResumeConversation } from '../contrat/genere';
import { designation, nomAffiche } from '../textes/libelles';
import { TexteRiche } from './TexteRiche';

export interface TextesDeBoite {
  titre: string;
  corps: string;
  rester: string;
  confirmer: string;
}

interface Proprietes {
  texte: TextesDeBoite;
  alerte: boolean;
  danger?: boolean;
  rester: () => void;
  confirmer: () => void;
  children?: ReactNode;
}

/** Once a dialog is gone, the message input takes the focus if nothing else has it. */
function rendreLeFocus(avant: Element | null): void {
  if (avant instanceof HTMLElement && avant.isConnected) avant.focus();
  requestAnimationFrame(() => {
    if (document.activeElement && document.activeElement !== document.body) return;
    document.querySelector<HTMLElement>('.saisie textarea, .saisie input')?.focus();
  });
}

/**
 * The one modal confirm dialog: the cancel button takes the focus, Escape
 * cancels, and it never closes on its own.
 */
export function BoiteDeConfirmation({ texte, alerte, danger = alerte, rester, confirmer, children }: Proprietes) {
  const id = useId();
  const bouton = useRef<HTMLButtonElement>(null);
  const surRester = useEffectEvent(() => rester());

  useEffect(() => {
    const avant = document.activeElement;
    bouton.current?.focus();
    const surTouche = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      e.stopPropagation();
      surRester();
    };
    document.addEventListener('keydown', surTouche, true);
    return () => {
      document.removeEventListener('keydown', surTouche, true);
      rendreLeFocus(avant);
    };
  }, []);

  return (
    <div className="fond-boite">
      <div
        className={alerte ? 'boite alerte' : 'boite'}
        role={alerte ? 'alertdialog' : 'dialog'}
        aria-modal="true"
        aria-labelledby={`${id}-titre`}
        aria-describedby={`${id}-corps`}
      >
        <h2 id={`${id}-titre`}>{texte.titre}</h2>
        <p id={`${id}-corps`}>{texte.corps}</p>
        {children}
        <div className="actions-boite">
          <button ref={bouton} type="button" className="secondaire" onClick={rester}>
            {texte.rester}
          </button>
          <button type="button" className={danger ? 'danger' : undefined} onClick={confirmer}>
            {texte.confirmer}
          </button>
        </div>
      </div>
    </div>
  );
}

/** The shown name of a conversation's agent, or null when unknown. */
export function agentDeConversation(
  conversation: string,
  resumes: ResumeConversation[],
  membres: MembreEquipe[] | undefined,
  t: ReturnType<typeof useTranslation>['t'],
): string | null {
  const agent = resumes.find((r) => r.id === conversation)?.agent;
  if (!agent || !membres) return null;
  const membre = membres.find((m) => m.id === agent) ?? membres.find((m) => m.template === agent);
  return membre ? nomAffiche(t, membre.template, membre.name) : null;
}

interface ProprietesDialogues {
  confirmation: Confirmation;
  conversations: ResumeConversation[];
  membres: MembreEquipe[] | undefined;
  fermer: () => void;
}

/** The three confirm dialogs of the root view: departure, agent change, stop at a step. */
export function DialogueDeConfirmation({ confirmation, conversations, membres, fermer }: ProprietesDialogues) {
  const { t } = useTranslation();
  const [reprendre, setReprendre] = useState(false);

  switch (confirmation.genre) {
    case 'd1': {
      const { depart, travaux } = confirmation;
      const etat = (w: TravailEnCours) =>
        w.attente
          ? t(w.question ? 'chat:d1.attendReponse' : 'chat:d1.attendAccord')
          : t('chat:d1.travaille', {
              etape:
                w.step !== undefined && w.total !== undefined ? t('chat:d1.etape', { etape: w.step, total: w.total }) : '',
            });
      const nom = (w: TravailEnCours) => agentDeConversation(w.conversation, conversations, membres, t) ?? t('app:lAgent');
      const action = t(`chat:depart.${depart}.action`);
      const [seul] = travaux;
      const ce =
        travaux.length === 1 && seul
          ? t('chat:d1.seul', { agent: designation(t, nom(seul), { majuscule: true }), etat: etat(seul), action })
          : t('chat:d1.plusieurs', {
              nombre: travaux.length,
              liste: travaux.map((w) => t('chat:d1.agentEtat', { agent: designation(t, nom(w)), etat: etat(w) })).join(t('chat:d1.separateur')),
              action,
            });
      return (
        <BoiteDeConfirmation
          alerte
          texte={{
            titre: t('chat:d1.titre', { count: travaux.length }),
            corps: t('chat:d1.suite', { count: travaux.length, ce }),
            rester: t('chat:d1.rester'),
            confirmer: t(`chat:depart.${depart}.confirmer`),
          }}
          rester={fermer}
          confirmer={confirmation.suite}
        />
      );
    }
    case 'd2': {
      const nom = confirmation.nom ?? t('app:cetAgent');
      const coupure =
        confirmation.ou === 'reponse'
          ? t('chat:d2.reponse')
          : confirmation.ou === 'accord'
            ? t('chat:d2.accord')
            : confirmation.ou === 'long'
              ? confirmation.step !== undefined && confirmation.total !== undefined
                ? t('chat:d2.longEtape', { etape: confirmation.step, total: confirmation.total })
                : t('chat:d2.long')
              : '';
      return (
        <BoiteDeConfirmation
          alerte={false}
          texte={{
            titre: t('chat:d2.titre', { agent: designation(t, nom) }),
            corps: t('chat:d2.corps', { agent: designation(t, nom, { majuscule: true }), coupure }),
            rester: t('commun:action.annuler'),
            confirmer: t('chat:d2.confirmer', { agent: designation(t, nom) }),
          }}
          rester={fermer}
          confirmer={() => {
            fermer();
            confirmation.suite(reprendre);
          }}
        >
          <label className="case">
            <input type="checkbox" checked={reprendre} onChange={(e) => setReprendre(e.target.checked)} />
            {t('app:d2.reprendre')}
          </label>
          <p>{t('app:d2.pieces')}</p>
          {confirmation.avis && (
            <p>
              <TexteRiche cle="app:d2.repondraAvec" valeurs={confirmation.avis} />
            </p>
          )}
        </BoiteDeConfirmation>
      );
    }
    case 'd3': {
      const fait = t('chat:d3.fait');
      const relance = confirmation.modele !== null;
      return (
        <BoiteDeConfirmation
          alerte
          danger={!relance}
          texte={{
            titre: t('chat:d3.titre', { etape: confirmation.step, total: confirmation.total }),
            corps: relance ? t('chat:d3.relance', { fait, modele: confirmation.modele }) : fait,
            rester: t('chat:d3.continuer'),
            confirmer: t(relance ? 'chat:d3.arreterEtRelancer' : 'chat:d3.arreter'),
          }}
          rester={fermer}
          confirmer={() => {
            fermer();
            confirmation.suite();
          }}
        />
      );
    }
  }
}
