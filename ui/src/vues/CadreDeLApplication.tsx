import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { ERREUR_DEMARRAGE, traduireErreurCoquille } from '../coeur/erreurs';
import { AvecMouvement } from './AvecMouvement';
import { BarreDeNavigation } from './BarreDeNavigation';
import { useEtat, useServices } from './contexte';
import { AvisMaj, DialogueMaj } from './DialogueMaj';
import { differe } from './differe';
import { PageCourante } from './Pages';

// Opened only by a user's action, long after the first paint.
const Confirmation = differe(() => import('./BoiteDeConfirmation').then((m) => m.DialogueDeConfirmation));
const Visionneuse = differe(() => import('./apercu/Visionneuse').then((m) => m.Visionneuse));
const ApercuDuDocument = differe(() => import('./apercu/ApercuDuDocument').then((m) => m.ApercuDuDocument));

/**
 * While the runtime is away (lost and relaunching, or given up), a notice
 * over the page says so; the page, the conversation and the typed text stay
 * as they are. A relaunch in progress is a status, a runtime that will not
 * come back an alert.
 */
function AvisDuMoteur() {
  const { runtime, erreurDemarrage } = useEtat();
  const { t } = useTranslation();
  if (runtime !== null || erreurDemarrage === null) return null;
  const enCours = erreurDemarrage === ERREUR_DEMARRAGE || erreurDemarrage === 'coquille:runtime_relance';
  return (
    <div className={enCours ? 'avis-moteur' : 'avis-moteur erreur'} role={enCours ? 'status' : 'alert'}>
      {traduireErreurCoquille(erreurDemarrage, t)}
    </div>
  );
}

/** The application screen of a signed-in user: navigation, current page and dialogs. */
export function CadreDeLApplication() {
  const { coeur } = useServices();
  const etat = useEtat();
  const { t } = useTranslation();
  const { file_view: vue, document: doc } = etat.derniers;
  useEffect(() => {
    void Confirmation.precharger();
    void Visionneuse.precharger();
    void ApercuDuDocument.precharger();
  }, []);
  return (
    <AvecMouvement>
      <div className="app">
        <BarreDeNavigation
          conversations={etat.conversations}
          ouverte={etat.ouverte.id}
          page={etat.page}
          nouvelleConversation={() => coeur.nouvelleConversation()}
          ouvrirConversation={(id) => void coeur.envoyer({ type: 'open_conversation', conversation_id: id })}
          renommer={(id, title) => void coeur.envoyer({ type: 'rename_conversation', conversation_id: id, title })}
          aller={(page) => coeur.aller(page)}
          seDeconnecter={() => coeur.seDeconnecter()}
        />
        <div className="cadre-page">
          <AvisMaj />
          <AvisDuMoteur />
          {etat.alerteDocument !== null && (
            <div className="alertes alerte-document" role="alert">
              <span>{'cle' in etat.alerteDocument ? t(etat.alerteDocument.cle) : etat.alerteDocument.texte}</span>
              <button type="button" className="lien" onClick={() => coeur.fermerAlerteDocument()}>
                {t('commun:action.fermer')}
              </button>
            </div>
          )}
          <PageCourante page={etat.page} />
        </div>
        {etat.confirmation !== null && (
          <Confirmation.Vue
            key={etat.confirmation.genre + String(etat.confirmation.genre === 'd1' ? etat.confirmation.depart : '')}
            confirmation={etat.confirmation}
            conversations={etat.conversations}
            membres={etat.derniers.team?.members}
            fermer={() => coeur.fermerConfirmation()}
          />
        )}
        {vue && (
          <Visionneuse.Vue
            vue={vue}
            fermer={() => coeur.fermerVue('file_view')}
            aller={(page) => void coeur.envoyer({ type: 'view_file', path: vue.path, page })}
            ouvrirAilleurs={() => void coeur.envoyer({ type: 'open_file', path: vue.path, page: vue.page })}
          />
        )}
        {doc && (
          <ApercuDuDocument.Vue
            document={doc}
            fermer={() => coeur.fermerVue('document')}
            regler={(layout) => void coeur.envoyer({ type: 'set_document_layout', path: doc.path, layout })}
          />
        )}
        <DialogueMaj />
      </div>
    </AvecMouvement>
  );
}
