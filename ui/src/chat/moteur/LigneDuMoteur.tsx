import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ligneMoteurLocal, type MoteurLocal } from './moteur';

export { ligneMoteurLocal, resumeMoteurLocal } from './moteur';
export type { GenreDeResume, MoteurLocal } from './moteur';

/** The text of the local engine's line, counted again every second while it exists. */
export function useLigneMoteurLocal(moteurLocal: MoteurLocal | null | undefined, maintenant: () => number = Date.now): string | null {
  const { t, i18n } = useTranslation();
  const [instant, setInstant] = useState(maintenant);
  // A new state of the engine is counted from now, not from the last second's tick.
  const [etatCompte, setEtatCompte] = useState(moteurLocal);
  if (etatCompte !== moteurLocal) {
    setEtatCompte(moteurLocal);
    setInstant(maintenant());
  }
  const ligne = ligneMoteurLocal(moteurLocal, instant, t, i18n.language);
  const active = ligne !== null;
  useEffect(() => {
    if (!active) return;
    const minuterie = setInterval(() => setInstant(maintenant()), 1000);
    return () => clearInterval(minuterie);
  }, [active, moteurLocal, maintenant]);
  return ligne;
}

/**
 * The working line while a run on the local model waits for its engine; the
 * thread shows it in place of the ordinary one, and nothing once the engine is
 * ready.
 */
export function LigneDuMoteur({ moteurLocal, maintenant }: { moteurLocal: MoteurLocal | null | undefined; maintenant?: () => number }) {
  const ligne = useLigneMoteurLocal(moteurLocal, maintenant);
  if (ligne === null) return null;
  return <p className="travail demarrage-local">{ligne}</p>;
}
