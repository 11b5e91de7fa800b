import type { Layout1 } from '../../contrat/genere';

export type ChampNumerique = Exclude<keyof Layout1, 'densite'>;

/** The bounds and step of each number of a document's own layout (points, then centimetres). */
export const BORNES: Readonly<Record<ChampNumerique, { min: number; max: number; pas: number }>> = {
  taille_corps: { min: 8, max: 14, pas: 0.5 },
  interligne: { min: 1, max: 2, pas: 0.05 },
  marge_haut: { min: 1, max: 5, pas: 0.1 },
  marge_bas: { min: 1, max: 5, pas: 0.1 },
  marge_gauche: { min: 1, max: 5, pas: 0.1 },
  marge_droite: { min: 1, max: 5, pas: 0.1 },
};

/**
 * A typed value as the field's number, or null when it is refused: blank, not
 * a finite number (a decimal comma included), or outside the field's bounds.
 */
export function lireValeur(champ: ChampNumerique, saisie: string): number | null {
  const texte = saisie.trim();
  if (texte === '') return null;
  const n = Number(texte);
  const { min, max } = BORNES[champ];
  return Number.isFinite(n) && n >= min && n <= max ? n : null;
}
