import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { ERREUR_DEMARRAGE, traduireErreurCoquille } from '../coeur/erreurs';
import { BasculeTheme } from './BasculeTheme';
import { useEtat, useServices } from './contexte';
import { BarreDeNavigation } from './BarreDeNavigation';
import { AvisMaj, DialogueMaj } from './DialogueMaj';
import { differe } from './differe';
import { EcranDeConnexion } from './EcranDeConnexion';
import { PageCourante } from './Pages';
import { fermerVoyage, ouvrirVoyage } from './voyage';

// Opened only by a user's action, long after the first paint.
const Confirmation = differe(() => import('./BoiteDeConfirmation').then((m) => m.DialogueDeConfirmation));

function EcranDeDemarrage({ erreur }: { erreur: string | null }) {
  const { t } = useTranslation();
  const enCours = erreur === null || erreur === ERREUR_DEMARRAGE;
  return (
    <main className="demarrage">
      <div className="coin-theme">
        <BasculeTheme />
      </div>
      {enCours ? <p>{t('app:demarrage')}</p> : <p className="erreur">{traduireErreurCoquille(erreur, t)}</p>}
    </main>
  );
}

/** The root view: it never unmounts, so everything received survives a relaunch. */
export function Application() {
  const { coeur, langues } = useServices();
  const etat = useEtat();

  useEffect(
    () =>
      langues.ecouterLangue((choix) => {
        void coeur.envoyer({ type: 'set_language', interface: choix === 'systeme' ? null : choix });
      }),
    [coeur, langues],
  );
  const { t } = useTranslation();

  useEffect(() => {
    let retirer: (() => void) | null = null;
    let fini = false;
    void coeur.brancher().then((r) => {
      if (fini) r();
      else retirer = r;
    });
    const arreterDemarrage = coeur.demarrer();
    return () => {
      fini = true;
      arreterDemarrage();
      retirer?.();
    };
  }, [coeur]);

  const compte = etat.derniers.account;
  const connecte = compte?.connected === true;
  useEffect(() => {
    if (connecte) void Confirmation.precharger();
  }, [connecte]);
  // The travel overlay covers the wait for the runtime and for its first account.
  const attente =
    (etat.runtime === null && (etat.erreurDemarrage === null || etat.erreurDemarrage === ERREUR_DEMARRAGE)) ||
    (etat.runtime !== null && !compte);
  useEffect(() => {
    if (attente) ouvrirVoyage('Orvalin', { immediat: true });
    else fermerVoyage();
  }, [attente]);

  if (etat.runtime === null) return <EcranDeDemarrage erreur={etat.erreurDemarrage} />;
  if (!compte) return <EcranDeDemarrage erreur={null} />;
  if (!compte.connected) {
    return (
      <main className="page-connexion">
        <div className="coin-theme">
          <BasculeTheme />
        </div>
        <EcranDeConnexion
          compte={compte}
          erreur={etat.erreurConnexion}
          connecter={(email, password) => {
            ouvrirVoyage(t('compte:connexion.titre'));
            void coeur.envoyer({ type: 'login', email, password });
          }}
          validerCode={(code) => {
            ouvrirVoyage(t('compte:connexion.titre'));
            void coeur.envoyer({ type: 'login_code', code });
          }}
          connecterGoogle={() => coeur.connecterGoogle()}
          annuler={() => void coeur.envoyer({ type: compte.conditions_required ? 'logout' : 'cancel_login' })}
          accepterConditions={() => void coeur.envoyer({ type: 'accept_conditions' })}
        />
      </main>
    );
  }
  return (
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
      <DialogueMaj />
    </div>
  );
}
