/** The seven head shapes, in the order the hash and the appearance picker use. */
export const FORMES = ['boule', 'cube', 'hexa', 'pilule', 'tambour', 'tele', 'triangle'] as const;
export type Forme = (typeof FORMES)[number];

/** The head palette, in order. */
export const PALETTE = ['#f28c28', '#2e4a8b', '#3fa7d6', '#6bbf59', '#c2457a', '#7b5cd6', '#f2c230', '#ef6f5e', '#3cc4a8', '#8a94a6'] as const;

/** Warm colours that make a triangle look like a warning sign. */
const CHAUDES: ReadonlySet<string> = new Set(['#f28c28', '#c2457a', '#f2c230', '#ef6f5e']);
const FROIDES = PALETTE.filter((c) => !CHAUDES.has(c));

export interface Apparence {
  forme: Forme;
  couleur: string;
}

/** What the identity reads of a team member. */
export interface MembreAvecTete {
  id: string;
  shape?: string | null;
  color?: string | null;
}

/** FNV-1a over the UTF-16 code units, 32 bits. */
export function fnv1a(texte: string): number {
  let h = 2166136261;
  for (let i = 0; i < texte.length; i++) {
    h ^= texte.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

const estForme = (f: unknown): f is Forme => typeof f === 'string' && (FORMES as readonly string[]).includes(f);
const RE_COULEUR = /^#[0-9a-f]{6}$/;

/**
 * The robot head of a member: its own shape and colour when valid, else drawn
 * from its id, so that the same agent always has the same face.
 */
export function identiteDeTete(membre: MembreAvecTete): Apparence {
  const h = fnv1a(membre.id);
  const formePropre = estForme(membre.shape);
  const couleurPropre = typeof membre.color === 'string' && RE_COULEUR.test(membre.color);
  let forme: Forme = formePropre ? (membre.shape as Forme) : (FORMES[h % FORMES.length] as Forme);
  let couleur: string = couleurPropre ? (membre.color as string) : (PALETTE[(h >>> 8) % PALETTE.length] as string);
  if (forme === 'triangle' && CHAUDES.has(couleur)) {
    if (couleurPropre && !formePropre) forme = FORMES[(h + 1) % FORMES.length] as Forme;
    else if (!couleurPropre) couleur = FROIDES[(h >>> 8) % FROIDES.length] as string;
  }
  return { forme, couleur };
}

export interface CouleursDeTete {
  corps: string;
  ombre: string;
  visiere: string;
  oeil: string;
  reflet: string;
}

/** The colour roles of a head; the shadow is the body darkened to 62 %. */
export function couleursDeTete(couleur: string): CouleursDeTete {
  const valide = RE_COULEUR.test(couleur.toLowerCase()) ? couleur.toLowerCase() : '#8a94a6';
  const ombre =
    '#' +
    [1, 3, 5]
      .map((i) => Math.round(Number.parseInt(valide.slice(i, i + 2), 16) * 0.62))
      .map((v) => v.toString(16).padStart(2, '0'))
      .join('');
  return { corps: valide, ombre, visiere: '#1d2238', oeil: '#e6fbff', reflet: '#ffffff' };
}
