import type { TFunction } from 'i18next';

export type GenreDeFichier = 'dossier' | 'pdf' | 'texte' | 'tableur' | 'image' | 'archive' | 'fichier';

const PAR_EXTENSION: Record<string, GenreDeFichier> = {
  pdf: 'pdf',
  doc: 'texte',
  docx: 'texte',
  odt: 'texte',
  rtf: 'texte',
  txt: 'texte',
  md: 'texte',
  xls: 'tableur',
  xlsx: 'tableur',
  ods: 'tableur',
  csv: 'tableur',
  png: 'image',
  jpg: 'image',
  jpeg: 'image',
  gif: 'image',
  webp: 'image',
  zip: 'archive',
};

/** The kind of a file for its chip: by the extension of its name, in lower case. */
export function genreDeFichier(nom: string, dossier = false): GenreDeFichier {
  if (dossier) return 'dossier';
  const point = nom.lastIndexOf('.');
  if (point <= 0 || point === nom.length - 1) return 'fichier';
  return PAR_EXTENSION[nom.slice(point + 1).toLowerCase()] ?? 'fichier';
}

const UNITES = ['o', 'ko', 'mo', 'go'] as const;

/** A size in the unit that keeps it under 1024: no decimal for bytes nor from 100 up, else at most one. */
export function tailleDeFichier(octets: number, t: TFunction, langue: string): string {
  let valeur = Math.max(0, Number.isFinite(octets) ? octets : 0);
  let u = 0;
  while (valeur >= 1024 && u < UNITES.length - 1) {
    valeur /= 1024;
    u++;
  }
  const decimales = u === 0 || valeur >= 100 ? 0 : 1;
  const n = new Intl.NumberFormat(langue, { maximumFractionDigits: decimales }).format(valeur);
  return t(`commun:taille.${UNITES[u]}`, { n });
}
