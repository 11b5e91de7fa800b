import type { Layout1 } from '../../contrat/genere';

export type ChampNumerique = Exclude<keyof Layout1, 'densite'>;

/** The bounds of each number of a document's own layout (points, then centimetres). */
export const BORNES: Readonly<Record<ChampNumerique, { min: number; max: number }>> = {
  taille_corps: { min: 8, max: 14 },
  interligne: { min: 1, max: 2 },
  marge_haut: { min: 1, max: 5 },
  marge_bas: { min: 1, max: 5 },
  marge_gauche: { min: 1, max: 5 },
  marge_droite: { min: 1, max: 5 },
};

/**
 * A typed value as the field's number, or null when it is refused: blank, not
 * a finite number, or outside the field's bounds. The decimal separator may be
 * a comma (as the field shows it in French) or a point.
 */
export function lireValeur(champ: ChampNumerique, saisie: string): number | null {
  const texte = saisie.trim();
  if (texte === '') return null;
  const n = Number(texte.replace(',', '.'));
  const { min, max } = BORNES[champ];
  return Number.isFinite(n) && n >= min && n <= max ? n : null;
}
