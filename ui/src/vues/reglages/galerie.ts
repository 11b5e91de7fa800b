import type {
  CodeFormeEncadre,
  CommandeAEnvoyer,
  EvenementParType,
  Layout2,
  StyleDocument,
  StylesDEncadreItem,
} from '../../contrat/genere';
import { BORNES, lireValeur, type ChampNumerique } from '../apercu/reglages';

export type Disposition = Layout2;
export type EvenementDesMisesEnPage = EvenementParType['layouts'];

/** A deletion waits this long for its undo before it is sent. */
export const DELAI_D_ANNULATION_MS = 6_000;
/** The card a command just created or changed stays marked this long. */
export const DUREE_DE_SURBRILLANCE_MS = 1_600;
/** The preview follows the unsaved style once it has been left alone this long. */
export const PAUSE_AVANT_APERCU_MS = 120;

// ---- names ----

/** What a name reads as once trimmed and its runs of blanks made one space. */
export function nomNormalise(texte: string): string {
  return texte.trim().replace(/\s+/g, ' ');
}

const enMinuscules = (texte: string, langue: string) => nomNormalise(texte).toLocaleLowerCase(langue);

/**
 * The base name when no own layout wears it (compared in lower case in the
 * interface language), else the base followed by " (2)", " (3)"… the first free.
 */
export function nomLibre(base: string, miennes: ReadonlyArray<Pick<Disposition, 'name'>>, langue: string): string {
  const pris = new Set(miennes.map((d) => enMinuscules(d.name, langue)));
  if (!pris.has(enMinuscules(base, langue))) return base;
  for (let n = 2; ; n++) {
    const nom = `${base} (${n})`;
    if (!pris.has(enMinuscules(nom, langue))) return nom;
  }
}

export type VerdictDeNom = { nom: string } | { erreur: 'vide' } | { erreur: 'pris'; nom: string };

/**
 * A typed name checked against the other own layouts (the one being renamed,
 * `sauf`, left out): a valid name comes back trimmed, as it is sent.
 */
export function verifierLeNom(
  saisie: string,
  miennes: ReadonlyArray<Pick<Disposition, 'id' | 'name'>>,
  sauf: string | null,
  langue: string,
): VerdictDeNom {
  const normal = nomNormalise(saisie);
  if (normal === '') return { erreur: 'vide' };
  const cle = normal.toLocaleLowerCase(langue);
  const autre = miennes.find((d) => d.id !== sauf && enMinuscules(d.name, langue) === cle);
  if (autre) return { erreur: 'pris', nom: autre.name };
  return { nom: saisie.trim() };
}

// ---- lists and cards ----

/**
 * The two lists of the gallery, pending deletions left out: own layouts, the
 * default first, then the latest changed first; built-in ones in the event's order.
 */
export function listesDeLaGalerie(
  dispositions: ReadonlyArray<Disposition>,
  enAttente: ReadonlySet<string>,
): { miennes: Disposition[]; modeles: Disposition[] } {
  const visibles = dispositions.filter((d) => !enAttente.has(d.id));
  const miennes = visibles
    .filter((d) => !d.builtin)
    .sort((a, b) => {
      if (a.default !== b.default) return a.default ? -1 : 1;
      const ua = a.updated ?? '';
      const ub = b.updated ?? '';
      return ua < ub ? 1 : ua > ub ? -1 : 0;
    });
  return { miennes, modeles: visibles.filter((d) => d.builtin) };
}

export type ActionDeCarte = 'defaut' | 'dupliquer' | 'voir' | 'modifier' | 'renommer' | 'supprimer';

/** A card's actions in their order: built-in layouts are seen and copied, own ones edited. */
export function actionsDeLaCarte(d: Pick<Disposition, 'builtin' | 'default'>): ActionDeCarte[] {
  const defaut: ActionDeCarte[] = d.default ? [] : ['defaut'];
  return d.builtin ? [...defaut, 'dupliquer', 'voir'] : [...defaut, 'modifier', 'dupliquer', 'renommer', 'supprimer'];
}

/** The action a key runs on a focused card, when the card offers it. */
export function actionDeLaTouche(touche: string, d: Pick<Disposition, 'builtin' | 'default'>): ActionDeCarte | null {
  const voulue: ActionDeCarte | null =
    touche === 'Enter' ? (d.builtin ? 'voir' : 'modifier') : touche === 'F2' ? 'renommer' : touche === 'Delete' ? 'supprimer' : null;
  return voulue !== null && actionsDeLaCarte(d).includes(voulue) ? voulue : null;
}

// ---- pending deletions ----

/** Layout ids whose deletion waits, each with its deadline in milliseconds. */
export type SuppressionsEnAttente = ReadonlyMap<string, number>;

/** The deletions due at `maintenant`, and those still waiting. */
export function suppressionsEchues(
  attente: SuppressionsEnAttente,
  maintenant: number,
): { echues: string[]; restantes: Map<string, number> } {
  const echues: string[] = [];
  const restantes = new Map<string, number>();
  for (const [id, echeance] of attente) {
    if (echeance <= maintenant) echues.push(id);
    else restantes.set(id, echeance);
  }
  return { echues, restantes };
}

/** The earliest deadline, or null when nothing waits. */
export function prochaineEcheance(attente: SuppressionsEnAttente): number | null {
  let plusTot: number | null = null;
  for (const e of attente.values()) if (plusTot === null || e < plusTot) plusTot = e;
  return plusTot;
}

// ---- the editor's style ----

/** JSON with every object's keys in order: the runtime writes a style back with its keys sorted. */
function texteCanonique(valeur: unknown): string {
  return JSON.stringify(valeur, (_cle, v: unknown) =>
    v !== null && typeof v === 'object' && !Array.isArray(v)
      ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : v,
  );
}

/**
 * Unsaved changes are told by the JSON texts, whatever the order of their
 * keys: a key set back to null still counts when the other has no such key.
 */
export function stylesIdentiques(a: StyleDocument, b: StyleDocument): boolean {
  return texteCanonique(a) === texteCanonique(b);
}

/** A template's line under its name: its description from ". Pour " on, without the final point. */
export function resumeDuModele(description: string): string {
  const debut = description.indexOf('. Pour ');
  if (debut < 0) return description;
  return description.slice(debut + 2).replace(/\.$/, '');
}

export const TEINTES_PROPOSEES = ['#17375E', '#0B6E69', '#7A1F2B', '#2E4A1F', '#5B2C83', '#262E33'] as const;
export const COULEUR_PAR_DEFAUT = '#17375E';
/** What an unset fine colour shows in its picker. */
export const COULEUR_NON_REGLEE = '#808080';

/** The swatches offered: the logo's colours, then the preset hues not among them. */
export function pastillesDeCouleur(suggerees: ReadonlyArray<string>): Array<{ couleur: string; duLogo: boolean }> {
  const logo = suggerees.map((c) => c.toUpperCase());
  return [
    ...logo.map((couleur) => ({ couleur, duLogo: true })),
    ...TEINTES_PROPOSEES.filter((c) => !logo.includes(c)).map((couleur) => ({ couleur, duLogo: false })),
  ];
}

export const POLICES_DU_SYSTEME = [
  'Segoe UI', 'Calibri', 'Cambria', 'Georgia', 'Corbel', 'Candara', 'Constantia', 'Franklin Gothic', 'Trebuchet MS',
  'Arial', 'Verdana', 'Times', 'Palatino Linotype',
] as const;
export const POLICES_LIVREES = [
  'Hanken Grotesk', 'Baloo 2', 'Roboto', 'Open Sans', 'Lato', 'Inter', 'Montserrat', 'Poppins', 'Raleway',
  'Source Sans 3', 'Nunito', 'Work Sans', 'Merriweather', 'Playfair Display', 'Lora', 'Oswald',
] as const;

/** A font as its select shows it: a font file by its name without `.ttf` or `.otf`. */
export function nomDePolice(valeur: string): string {
  const fichier = valeur.split(/[\\/]/).pop() ?? valeur;
  return /\.(ttf|otf)$/i.test(fichier) ? fichier.replace(/\.(ttf|otf)$/i, '') : valeur;
}

/** The fonts a fine select offers after "Celui du modèle": the current one first when no list has it. */
export function policesProposees(courante: string | null | undefined): Array<{ valeur: string; libelle: string }> {
  const listes: string[] = [...POLICES_DU_SYSTEME, ...POLICES_LIVREES];
  const hors = courante && !listes.includes(courante) ? [{ valeur: courante, libelle: nomDePolice(courante) }] : [];
  return [...hors, ...listes.map((p) => ({ valeur: p, libelle: p }))];
}

/** A typed number of a fine field: null to clear, undefined to ignore (not a number, out of bounds). */
export function valeurNumerique(champ: ChampNumerique, saisie: string): number | null | undefined {
  if (saisie.trim() === '') return null;
  return lireValeur(champ, saisie) ?? undefined;
}

// ---- callout styles ----

export const STYLES_D_ENCADRE_MAX = 3;
export const LONGUEUR_MAX_DU_NOM_DE_STYLE = 40;
export const RAYONS_PROPOSES = [0, 3, 6, 9, 12, 16, 24] as const;
const FOND_D_ENCADRE = '#EEF2F7';
const TRAIT_D_ENCADRE = '#1F4E79';

/** The swatch of a callout style, in CSS terms. */
export function apparenceDEncadre(s: Pick<StylesDEncadreItem, 'forme' | 'fond' | 'trait' | 'rayon' | 'ombre'>): {
  background: string;
  borderTop?: string;
  borderLeft?: string;
  outline?: string;
  borderRadius: string;
  boxShadow?: string;
} {
  const carte = s.forme === 'carte';
  const rayon = Math.min(s.rayon ?? (carte ? 6 : 0), 12) / 2;
  const ombre = s.ombre ?? carte;
  return {
    background: s.fond,
    ...(carte ? { borderTop: `3px solid ${s.trait}` } : { borderLeft: `4px solid ${s.trait}` }),
    ...(s.forme === 'cadre' ? { outline: `1px solid ${s.trait}` } : {}),
    borderRadius: `${rayon}px`,
    ...(ombre ? { boxShadow: '0 2px 6px rgba(0, 0, 0, 0.25)' } : {}),
  };
}

/**
 * A new callout style, "Style n" with n the count plus one raised until free,
 * in the style's own tint and accent; null once three are there.
 */
export function nouveauStyleDEncadre(style: StyleDocument, nommer: (n: number) => string): StylesDEncadreItem | null {
  const styles = style.styles_d_encadre ?? [];
  if (styles.length >= STYLES_D_ENCADRE_MAX) return null;
  const pris = new Set(styles.map((s) => s.nom));
  let n = styles.length + 1;
  while (pris.has(nommer(n))) n++;
  return {
    nom: nommer(n),
    forme: 'barre' satisfies CodeFormeEncadre,
    fond: (style.teinte ?? FOND_D_ENCADRE).toUpperCase(),
    trait: (style.accent ?? TRAIT_D_ENCADRE).toUpperCase(),
  };
}

/** A callout style's typed name: the new name, `pris` when another style wears it, null to keep the old one. */
export function nomDeStyleSaisi(
  saisie: string,
  index: number,
  styles: ReadonlyArray<Pick<StylesDEncadreItem, 'nom'>>,
): { nom: string } | 'pris' | null {
  const nom = saisie.trim();
  if (nom === '' || nom === styles[index]?.nom) return null;
  if (styles.some((s, i) => i !== index && s.nom === nom)) return 'pris';
  return { nom };
}

/** The radii a callout style's select offers: the usual ones and the current one, sorted. */
export function rayonsProposes(courant: number | null | undefined): number[] {
  const rayons = new Set<number>(RAYONS_PROPOSES);
  if (typeof courant === 'number') rayons.add(courant);
  return [...rayons].sort((a, b) => a - b);
}

// ---- the contract's bounds ----

const COULEUR = /^#[0-9A-Fa-f]{6}$/;
const FICHIER_DE_POLICE = /\.(ttf|otf|TTF|OTF)$/;
const MODELE = /^[a-z0-9-]{1,40}$/;
const LONGUEURS: Partial<Record<keyof StyleDocument, number>> = {
  logo: 4096,
  photo: 4096,
  entete: 200,
  pied: 200,
  emetteur: 200,
  sous_titre: 200,
  destinataire: 200,
  date: 200,
};
const COULEURS: ReadonlyArray<keyof StyleDocument> = [
  'couleur', 'couleur_texte', 'couleur_de_fond', 'accent', 'couleur_discrete', 'teinte', 'couleur_filets',
];
const LONGUEUR_MAX_D_UN_NOM = 80;
const LONGUEUR_MAX_D_UN_CHEMIN = 4096;
const FAMILLES = new Set<string>([...POLICES_DU_SYSTEME, ...POLICES_LIVREES]);

const longueur = (texte: string) => [...texte].length;

/** The first field of a style the contract would refuse, or null when the style holds. */
export function champHorsDuContrat(style: StyleDocument): string | null {
  const s = style as Record<string, unknown>;
  const present = (cle: string) => s[cle] !== undefined && s[cle] !== null;
  if (present('modele') && !(typeof s.modele === 'string' && MODELE.test(s.modele))) return 'modele';
  for (const [cle, max] of Object.entries(LONGUEURS)) {
    if (present(cle) && !(typeof s[cle] === 'string' && longueur(s[cle]) <= max!)) return cle;
  }
  for (const cle of COULEURS) if (present(cle) && !(typeof s[cle] === 'string' && COULEUR.test(s[cle]))) return cle;
  for (const cle of ['police', 'police_titres']) {
    const v = s[cle];
    if (present(cle) && !(typeof v === 'string' && (FAMILLES.has(v) || (FICHIER_DE_POLICE.test(v) && longueur(v) <= 4096))))
      return cle;
  }
  for (const [cle, { min, max }] of Object.entries(BORNES)) {
    const v = s[cle];
    if (present(cle) && !(typeof v === 'number' && Number.isFinite(v) && v >= min && v <= max)) return cle;
  }
  if (present('styles_d_encadre')) {
    const styles = s.styles_d_encadre;
    if (!Array.isArray(styles) || styles.length > STYLES_D_ENCADRE_MAX) return 'styles_d_encadre';
    for (const e of styles as StylesDEncadreItem[]) {
      const nom = typeof e?.nom === 'string' ? longueur(e.nom) : 0;
      const rayon = e?.rayon;
      if (
        nom < 1 ||
        nom > LONGUEUR_MAX_DU_NOM_DE_STYLE ||
        !COULEUR.test(String(e.fond)) ||
        !COULEUR.test(String(e.trait)) ||
        (rayon !== undefined && rayon !== null && !(rayon >= 0 && rayon <= 24))
      )
        return 'styles_d_encadre';
    }
  }
  return null;
}

/** The first field of a gallery command the contract would refuse, or null when it may go. */
export function champDeCommandeHorsDuContrat(commande: CommandeAEnvoyer): string | null {
  if (commande.type === 'preview_style' || commande.type === 'set_style') return champHorsDuContrat(commande.style);
  if (commande.type !== 'manage_layouts') return null;
  if (commande.layout_id != null && longueur(commande.layout_id) > LONGUEUR_MAX_D_UN_NOM) return 'layout_id';
  if (commande.name != null && longueur(commande.name) > LONGUEUR_MAX_D_UN_NOM) return 'name';
  if (commande.path != null && (commande.path === '' || longueur(commande.path) > LONGUEUR_MAX_D_UN_CHEMIN)) return 'path';
  return commande.style != null ? champHorsDuContrat(commande.style) : null;
}

export const LONGUEUR_MAX_DU_NOM = LONGUEUR_MAX_D_UN_NOM;
export const LONGUEUR_MAX_D_UN_TEXTE = 200;
