import { m } from 'framer-motion';
import { useEffect, useEffectEvent, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useTraduire } from '../fil/traduire';
import type { CodeDecision, EvenementDemandeAccord } from '../../contrat/genere';
import { boutonsDAccord, texteDAccord, type Dialecte } from './texteDAccord';

const LIBELLES: Record<CodeDecision, string> = {
  allow_once: 'app:accord.autoriserUneFois',
  allow_folder: '',
  deny: 'app:accord.refuser',
  deny_and_stop: 'app:accord.refuserEtArreter',
};

export interface ProprietesDAccord {
  accord: EvenementDemandeAccord;
  auteur: string;
  /** Sends the decision; the 500 ms guard lives with the sender. */
  decider: (decision: CodeDecision) => void;
  replie?: boolean;
  /** Whether the first button may take the focus now (input blank, no recent key press). */
  peutPrendreLeFocus: () => boolean;
  /** Milliseconds left before a decision counts (the sender's guard). */
  delaiAvantDecision: () => number;
  dialecte?: Dialecte;
}

/** Where the focus is allowed to be taken from: nowhere, or the message form. */
function focusLibre(): boolean {
  const actif = document.activeElement;
  if (!actif || actif === document.body || actif === document.documentElement) return true;
  return !!actif.closest('form.saisie');
}

export function PanneauDAccord({
  accord,
  auteur,
  decider,
  replie,
  peutPrendreLeFocus,
  delaiAvantDecision,
  dialecte,
}: ProprietesDAccord) {
  const { t } = useTranslation();
  const { t: tt, langue } = useTraduire();
  const texte = useMemo(
    () => texteDAccord(accord, auteur, tt, { langue, dialecte }),
    [accord, auteur, tt, langue, dialecte],
  );
  const premier = useRef<HTMLButtonElement>(null);

  // Each new request may take the focus, only when the user is not busy typing elsewhere:
  // the request id is what makes a request new, whatever else the page renders anew.
  const prendreLeFocus = useEffectEvent(() => {
    if (premier.current && peutPrendreLeFocus() && focusLibre()) premier.current.focus();
  });
  useEffect(() => {
    prendreLeFocus();
  }, [accord.request_id]);

  // `data-arme` tells (a test, a style) that a click on the panel now counts: the
  // request whose guard is over, looked at again when the timer fires.
  const [arme, setArme] = useState<string | null>(null);
  const restant = useEffectEvent(() => delaiAvantDecision());
  useEffect(() => {
    const demande = accord.request_id;
    let minuterie: ReturnType<typeof setTimeout>;
    const verifier = () => {
      const reste = restant();
      if (reste <= 0) setArme(demande);
      else minuterie = setTimeout(verifier, reste);
    };
    verifier();
    return () => clearTimeout(minuterie);
  }, [accord.request_id]);

  const decisions = boutonsDAccord(texte);
  const secondaire = (d: CodeDecision, i: number) => (texte.risque ? i > 0 : d !== 'allow_once');
  return (
    <m.section
      className={replie ? 'accord replie' : 'accord'}
      aria-labelledby="accord-titre"
      data-arme={arme === accord.request_id ? '' : undefined}
      initial={{ opacity: 0, scale: 0.97 }}
      animate={{ opacity: 1, scale: 1 }}
      transition={{ duration: 0.424, ease: [0.22, 1, 0.36, 1] }}
    >
      <h2 id="accord-titre">{texte.titre}</h2>
      <p>
        <strong className="accord-quoi">{texte.quoi}</strong>{' '}
        <span className="accord-detail">
          {texte.ou === '' ? texte.pourquoi : `${texte.ou} ${texte.pourquoiApresOu}`}
        </span>
      </p>
      <p className="accord-suite">
        {texte.siRefus}
        {texte.portee !== '' && ` ${texte.portee}`}
      </p>
      <div className="accord-boutons">
        {decisions.map((d, i) => (
          <button
            key={d}
            ref={i === 0 ? premier : undefined}
            type="button"
            className={secondaire(d, i) ? 'bouton secondaire' : 'bouton'}
            title={d === 'allow_folder' ? texte.portee : undefined}
            tabIndex={i === 0 ? 0 : undefined}
            onClick={() => decider(d)}
          >
            {d === 'allow_folder' ? texte.autoriserDossier : t(LIBELLES[d])}
          </button>
        ))}
      </div>
    </m.section>
  );
}
