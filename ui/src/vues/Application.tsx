import { useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { ERREUR_DEMARRAGE, traduireErreurCoquille } from '../coeur/erreurs';
import { BasculeTheme } from './BasculeTheme';
import { useEtat, useServices } from './contexte';
import { differe } from './differe';
import { EcranDeConnexion } from './EcranDeConnexion';
import type { MagasinDEspaces } from './selecteur/magasin';
import { nomDEspace } from '../textes/libelles';
import { fermerVoyage, ouvrirVoyage } from './voyage';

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

/**
 * The signed-in screen (the chat page, the navigation and the motion library
 * they use) comes in its own chunk, fetched as soon as the start-up screen is
 * up: the runtime's start and the sign-in give it far more time than it needs,
 * and the first screen does not wait for it.
 */
export const Cadre = differe(
  () => import('./CadreDeLApplication').then((m) => m.CadreDeLApplication),
  () => <EcranDeDemarrage erreur={null} />,
);

/** The root view: it never unmounts, so everything received survives a relaunch. */
export function Application({ magasinDEspaces }: { magasinDEspaces: MagasinDEspaces }) {
  const { coeur, langues } = useServices();
  const etat = useEtat();

  useEffect(
    () =>
      langues.ecouterLangue((choix) => {
        void coeur.envoyer({ type: 'set_language', interface: choix === 'systeme' ? null : choix });
        // The local AI panel's sentences are the runtime's, written in the former language: asked
        // again, after the change, they come in the new one.
        if (coeur.etat.derniers.local_ai) void coeur.envoyer({ type: 'get_local_ai' });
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

  useEffect(() => {
    void Cadre.precharger();
  }, []);

  // The title bar's selector reads the workspaces and its gestures from the shared store.
  const espaces = etat.derniers.spaces;
  useEffect(() => {
    if (!espaces) return;
    magasinDEspaces.ecrire(espaces, {
      changer: (id) => {
        const cible = espaces.spaces.find((e) => e.id === id);
        coeur.changerDEspace(id, cible ? nomDEspace(t, cible) : '');
      },
      creer: (nom, couleur) => coeur.creerEspace(nom, couleur),
      rejoindre: (invitation) => coeur.rejoindreEspace(invitation),
      ouvrirLaPage: () => coeur.aller('espace'),
    });
  }, [espaces, magasinDEspaces, coeur, t]);

  const compte = etat.derniers.account;
  // The travel overlay covers the wait for the runtime and for its first account.
  const attente =
    (etat.runtime === null && (etat.erreurDemarrage === null || etat.erreurDemarrage === ERREUR_DEMARRAGE)) ||
    (etat.runtime !== null && !compte);
  useEffect(() => {
    if (attente) ouvrirVoyage('Orvalin', { immediat: true });
    else fermerVoyage();
  }, [attente]);

  // A signed-in user keeps the application through a relaunch: its notice
  // shows over the page (the frame's `AvisDuMoteur`), the typed text stays.
  if (etat.runtime === null && !compte?.connected) return <EcranDeDemarrage erreur={etat.erreurDemarrage} />;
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
  return <Cadre.Vue />;
}
