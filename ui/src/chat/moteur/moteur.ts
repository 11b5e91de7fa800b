import type { TFunction } from 'i18next';
import type { EtatCoeur } from '../../coeur/coeur';
import type { EvenementMoteurLocal } from '../../contrat/genere';
import { enGigaoctets } from '../../textes/formats';

export type MoteurLocal = NonNullable<EtatCoeur['moteurLocal']>;

const CLES_DE_DEMARRAGE: Partial<Record<EvenementMoteurLocal['state'], string>> = {
  checking: 'chat:moteur.verification',
  starting: 'chat:moteur.demarrage',
  loading: 'chat:moteur.chargement',
  warming: 'chat:moteur.preparation',
};

/** The thread's line while the local engine starts, or null once it is ready, failed or stopped. */
export function ligneMoteurLocal(moteur: MoteurLocal | null | undefined, maintenant: number, t: TFunction, langue: string): string | null {
  if (!moteur) return null;
  const cle = CLES_DE_DEMARRAGE[moteur.etat.state];
  if (!cle) return null;
  const depuisArrivee = Math.max(0, maintenant - moteur.recuA);
  const secondes = Math.floor((Math.max(0, moteur.etat.elapsed_ms) + depuisArrivee) / 1000);
  const ecoule =
    secondes < 60
      ? t('chat:moteur.secondes', { s: secondes })
      : t('chat:moteur.minutes', { min: Math.floor(secondes / 60), s: secondes % 60 });
  const valeurs: Record<string, string> = { ecoule };
  if (moteur.etat.state === 'loading') valeurs.taille = enGigaoctets(t, langue, moteur.etat.size);
  return t(cle, valeurs);
}

export type GenreDeResume = 'pret' | 'erreur' | 'demarrage';

/** The local engine's short state for the model menu. */
export function resumeMoteurLocal(
  etat: EvenementMoteurLocal | null | undefined,
  t: TFunction,
): { genre: GenreDeResume; texte: string } | null {
  if (!etat || etat.state === 'stopped') return null;
  if (etat.state === 'ready') return { genre: 'pret', texte: t('chat:moteur.pret') };
  if (etat.state === 'failed') return { genre: 'erreur', texte: etat.message || t('chat:moteur.pasDemarre') };
  return { genre: 'demarrage', texte: t('chat:moteur.demarrageSelecteur') };
}
