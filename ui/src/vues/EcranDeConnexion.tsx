import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { EvenementParType } from '../contrat/genere';
import { TexteRiche } from './TexteRiche';

export const BLOCAGE_ENVOI_MS = 1500;

export interface ProprietesConnexion {
  compte: EvenementParType['account'];
  erreur: string | null;
  connecter: (email: string, motDePasse: string) => void;
  validerCode: (code: string) => void;
  connecterGoogle: () => void;
  annuler: () => void;
  accepterConditions: () => void;
}

function Erreur({ texte }: { texte: string | null }) {
  if (!texte) return null;
  return (
    <p className="erreur" role="alert">
      {texte}
    </p>
  );
}

/**
 * The sign-in screen. The runtime does every check: the form only sends what
 * was typed and shows the runtime's verdict.
 */
export function EcranDeConnexion(p: ProprietesConnexion) {
  const { t } = useTranslation();
  const { compte } = p;

  if (compte.login_pending) {
    return (
      <section className="connexion" aria-labelledby="titre-connexion">
        <h1 id="titre-connexion">Orvalin</h1>
        <p>{t('compte:connexion.googleEnCours')}</p>
        <button type="button" className="secondaire" onClick={p.annuler}>
          {t('commun:action.annuler')}
        </button>
      </section>
    );
  }

  if (compte.conditions_required) {
    return (
      <section className="connexion" aria-labelledby="titre-connexion">
        <h1 id="titre-connexion">{t('compte:conditions.bienvenue')}</h1>
        <p>
          <TexteRiche
            cle="compte:conditions.texte"
            valeurs={{ email: compte.email ?? '', url: compte.conditions_url ?? '' }}
          />
        </p>
        <Erreur texte={p.erreur} />
        <button type="button" onClick={p.accepterConditions}>
          {t('compte:conditions.accepter')}
        </button>
        <button type="button" className="lien" onClick={p.annuler}>
          {t('compte:conditions.revenir')}
        </button>
      </section>
    );
  }

  return <Formulaire {...p} />;
}

function Formulaire({ compte, erreur, connecter, validerCode, connecterGoogle }: ProprietesConnexion) {
  const { t } = useTranslation();
  const [email, setEmail] = useState('');
  const [motDePasse, setMotDePasse] = useState('');
  const [code, setCode] = useState('');
  const [envoye, setEnvoye] = useState(false);
  // A second click may come before the disabled button is drawn.
  const dejaEnvoye = useRef(false);
  const minuterie = useRef<ReturnType<typeof setTimeout> | null>(null);
  const avecCode = compte.code_required;

  useEffect(
    () => () => {
      if (minuterie.current !== null) clearTimeout(minuterie.current);
    },
    [],
  );

  const bloque = envoye || (avecCode ? code.trim() === '' : email === '' || motDePasse === '');

  const soumettre = (e: FormEvent) => {
    e.preventDefault();
    if (bloque || dejaEnvoye.current) return;
    dejaEnvoye.current = true;
    setEnvoye(true);
    minuterie.current = setTimeout(() => {
      dejaEnvoye.current = false;
      setEnvoye(false);
    }, BLOCAGE_ENVOI_MS);
    if (avecCode) validerCode(code.trim());
    else connecter(email.trim(), motDePasse);
    setMotDePasse('');
  };

  return (
    <section className="connexion" aria-labelledby="titre-connexion">
      <h1 id="titre-connexion">Orvalin</h1>
      <p>{t('compte:connexion.invitation')}</p>
      {!avecCode && (
        <>
          <button type="button" className="google" onClick={connecterGoogle}>
            {t('compte:connexion.google')}
          </button>
          <p className="separateur">{t('compte:connexion.ou')}</p>
        </>
      )}
      <form onSubmit={soumettre} aria-label={t('compte:connexion.titre')}>
        {avecCode ? (
          <label>
            {t('compte:connexion.code')}
            <input
              type="text"
              inputMode="numeric"
              autoComplete="one-time-code"
              autoFocus
              value={code}
              onChange={(e) => setCode(e.target.value)}
            />
          </label>
        ) : (
          <>
            <label>
              {t('compte:connexion.email')}
              <input
                type="email"
                autoComplete="username"
                autoFocus
                value={email}
                onChange={(e) => setEmail(e.target.value)}
              />
            </label>
            <label>
              {t('compte:connexion.motDePasse')}
              <input
                type="password"
                autoComplete="current-password"
                value={motDePasse}
                onChange={(e) => setMotDePasse(e.target.value)}
              />
            </label>
          </>
        )}
        <Erreur texte={erreur} />
        <button type="submit" disabled={bloque}>
          {t(avecCode ? 'compte:connexion.validerCode' : 'compte:connexion.seConnecter')}
        </button>
      </form>
    </section>
  );
}

/** The "Mon compte" card of the profile page. */
export function CarteMonCompte({ email, seDeconnecter }: { email: string | null; seDeconnecter: () => void }) {
  const { t } = useTranslation();
  return (
    <section className="reglages mon-compte" aria-labelledby="titre-mon-compte">
      <h2 id="titre-mon-compte">{t('compte:monCompte.titre')}</h2>
      <p>
        <TexteRiche cle="compte:monCompte.connecte" valeurs={{ email: email ?? '' }} />
      </p>
      <button type="button" className="lien" onClick={seDeconnecter}>
        {t('compte:monCompte.seDeconnecter')}
      </button>
    </section>
  );
}
