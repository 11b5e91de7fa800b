import { useTranslation } from 'react-i18next';
import type { EntreeDuFil } from '../coeur/coeur';
import { traduireErreurCoquille } from '../coeur/erreurs';

/** The conversation thread in its plain form; received text is only ever text. */
export function Fil({ entrees }: { entrees: EntreeDuFil[] }) {
  const { t } = useTranslation();
  return (
    <div className="fil" aria-live="polite">
      {entrees.map((e) => {
        switch (e.genre) {
          case 'utilisateur':
            return <div key={e.id} className="bulle bulle-utilisateur">{e.texte}</div>;
          case 'assistant':
            return (
              <div key={e.id} className={e.enCours ? 'bulle bulle-agent en-cours' : 'bulle bulle-agent'}>
                {e.texte}
              </div>
            );
          case 'erreur':
            return <div key={e.id} className="bulle bulle-erreur" role="alert">{traduireErreurCoquille(e.texte, t)}</div>;
          case 'noteAccord':
            return <div key={e.id} className="note-accord">{t(e.cle)}</div>;
          case 'fin':
            return <div key={e.id} className="fin-de-run">{t(`chat:raison.${e.evenement.reason}`)}</div>;
          case 'appel':
            return <div key={e.id} className="outil">{e.evenement.tool}</div>;
          default:
            return null;
        }
      })}
    </div>
  );
}
