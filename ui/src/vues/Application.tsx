import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { ERREUR_DEMARRAGE, traduireErreurCoquille } from '../coeur/erreurs';
import { BasculeTheme } from './BasculeTheme';
import { useEtat, useServices } from './contexte';
import { DialogueMaj } from './DialogueMaj';
import { Fil } from './Fil';
import { GardeDuFil } from './GardeDuFil';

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

  if (etat.runtime === null) return <EcranDeDemarrage erreur={etat.erreurDemarrage} />;
  const compte = etat.derniers.account;
  if (!compte) return <EcranDeDemarrage erreur={null} />;
  if (!compte.connected) {
    return (
      <main className="connexion-attente">
        <div className="coin-theme">
          <BasculeTheme />
        </div>
      </main>
    );
  }
  return (
    <div className="app">
      <main className="page">
        {etat.alerteDocument !== null && (
          <div className="alertes alerte-document" role="alert">
            <span>{'cle' in etat.alerteDocument ? t(etat.alerteDocument.cle) : etat.alerteDocument.texte}</span>
            <button type="button" className="lien" onClick={() => coeur.fermerAlerteDocument()}>
              {t('commun:action.fermer')}
            </button>
          </div>
        )}
        <GardeDuFil conversation={etat.ouverte.id} nouvelleConversation={() => coeur.nouvelleConversation()}>
          <Fil entrees={etat.ouverte.fil} />
        </GardeDuFil>
      </main>
      <DialogueMaj />
    </div>
  );
}
