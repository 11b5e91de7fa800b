import type { TFunction } from 'i18next';
import type { AvisDeVeille, CodeActionAvis, CodeEtatAvis, CodeVueVeille } from '../../contrat/genere';
import { dateIso, formaterNombre, ilYA, minuscules } from '../../textes/formats';
import type { Langue } from '../../textes/langue';

// The rules of the tender watch page, apart from its view: the runtime scores,
// stores and hides; the page only shows and decides.

export const VUES: readonly CodeVueVeille[] = ['a_trier', 'suivis', 'ecartes', 'masques'];

const NOMS_DE_SOURCES: Record<string, string> = {
  boamp: 'BOAMP',
  ted: 'TED',
  approch: 'APProch',
  atexo: 'Atexo',
  safetender: 'SafeTender',
};

/** A source's own name; one the page does not know shows its code. */
export function nomDeSource(code: string): string {
  return NOMS_DE_SOURCES[code] ?? code;
}

/**
 * A title written in capitals (at least 12 letters, 80 % of them capitals) is
 * shown in lower case with its first letter in capital; any other as it came.
 */
export function casseDuTitre(titre: string, langue: Langue): string {
  const lettres = titre.match(/\p{L}/gu) ?? [];
  if (lettres.length < 12) return titre;
  const capitales = lettres.filter((l) => /\p{Lu}/u.test(l)).length;
  if (capitales < 0.8 * lettres.length) return titre;
  const bas = minuscules(langue, titre);
  const premiere = bas.search(/\p{L}/u);
  if (premiere < 0) return bas;
  const lettre = bas.slice(premiere).match(/^\p{L}/u)![0];
  return bas.slice(0, premiere) + lettre.toLocaleUpperCase(langue) + bas.slice(premiere + lettre.length);
}

/** "1,5 M€", "250 k€", "999 €": one decimal in millions, whole thousands, whole euros. */
export function montantCourt(t: TFunction, langue: Langue, euros: number): string {
  if (euros >= 1_000_000) {
    const montant = formaterNombre(langue, euros / 1_000_000, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
    return t('commun:montant.millions', { montant });
  }
  if (euros >= 1_000) {
    return t('commun:montant.milliers', { montant: formaterNombre(langue, Math.round(euros / 1_000)) });
  }
  return t('commun:montant.euros', { montant: formaterNombre(langue, Math.round(euros)) });
}

/** The amount range of the criteria: "tous", "dès …", "jusqu'à …" or both bounds. */
export function plageDeMontant(t: TFunction, langue: Langue, min: number | null, max: number | null): string {
  if (min === null && max === null) return t('veille:criteres.tous');
  if (max === null) return t('veille:criteres.des', { montant: montantCourt(t, langue, min!) });
  if (min === null) return t('veille:criteres.jusqua', { montant: montantCourt(t, langue, max) });
  return t('veille:criteres.entre', { min: montantCourt(t, langue, min), max: montantCourt(t, langue, max) });
}

/** The deadline under a notice's title, and whether it is drawn as near. */
export function texteDeDelai(
  t: TFunction,
  langue: Langue,
  avis: Pick<AvisDeVeille, 'nature' | 'published' | 'days_left'>,
): { texte: string; proche: boolean } {
  if (avis.nature === 'projet') {
    return {
      texte: avis.published
        ? t('veille:delai.publicationPrevue', { date: dateIso(langue, avis.published) })
        : t('veille:delai.dateNonPubliee'),
      proche: false,
    };
  }
  if (avis.days_left === null) return { texte: t('veille:delai.echeanceNonPubliee'), proche: false };
  return { texte: t('veille:delai.jours', { jours: Math.max(0, avis.days_left) }), proche: avis.days_left <= 7 };
}

const MINUTE = 60_000;
const HEURE = 60 * MINUTE;

/** When the last pass ran, as the header says it; `maintenant` in milliseconds. */
export function quandDeLaPasse(t: TFunction, langue: Langue, derniere: string | null, maintenant: number): string {
  if (derniere === null) return t('veille:passe.jamais');
  const instant = Date.parse(derniere);
  const ecart = maintenant - instant;
  if (Number.isNaN(instant) || ecart >= 48 * HEURE) return t('veille:passe.le', { date: dateIso(langue, derniere) });
  if (ecart < 2 * MINUTE) return t('veille:passe.aLInstant');
  if (ecart < HEURE) return ilYA(langue, Math.floor(ecart / MINUTE), 'minute');
  return ilYA(langue, Math.round(ecart / HEURE), 'hour');
}

const DEPARTEMENT = /^([0-9]{2}|2A|2B|97[1-6])$/;

/**
 * The department codes of the criteria editor's text: split on blanks, commas
 * and semicolons, upper-cased; only two digits, 2A, 2B and 971 to 976 remain,
 * each once, in the order typed.
 */
export function departementsSaisis(texte: string): string[] {
  const codes = texte
    .split(/[\s,;]+/)
    .map((c) => c.trim().toUpperCase())
    .filter((c) => DEPARTEMENT.test(c));
  return [...new Set(codes)];
}

/** What an amount field keeps while typing: its digits. */
export function chiffresSeuls(texte: string): string {
  return texte.replace(/[^0-9]/g, '');
}

/** An amount field's bound: none when empty. */
export function borne(texte: string): number | null {
  return texte === '' ? null : Number(texte);
}

/**
 * The index shown as selected: the notice with the selected id; when it has
 * left the list, the notice at the last selected index (clamped), else the
 * first. -1 for an empty list.
 */
export function indiceChoisi(ids: readonly string[], choisi: string | null, dernierIndice: number | null): number {
  if (ids.length === 0) return -1;
  const i = choisi === null ? -1 : ids.indexOf(choisi);
  if (i >= 0) return i;
  return Math.min(Math.max(dernierIndice ?? 0, 0), ids.length - 1);
}

/**
 * Where the selection goes when the notice at `i` is decided on: the next
 * one, else the previous one, with the index it will hold once the decided
 * notice has left the list.
 */
export function apresDecision(ids: readonly string[], i: number): { id: string | null; indice: number } {
  const suivant = ids[i + 1];
  if (suivant !== undefined) return { id: suivant, indice: i };
  const precedent = ids[i - 1];
  if (precedent !== undefined) return { id: precedent, indice: i - 1 };
  return { id: null, indice: 0 };
}

/** The action that undoes a decision, from the notice's state before it. */
export function actionDAnnulation(etatAvant: CodeEtatAvis): CodeActionAvis {
  if (etatAvant === 'suivi') return 'follow';
  if (etatAvant === 'ecarte') return 'dismiss';
  return 'restore';
}

/** The title cut into plain and highlighted pieces; every non-blank term is matched regardless of case. */
export function morceauxSurlignes(titre: string, termes: readonly string[]): Array<{ texte: string; surligne: boolean }> {
  const gardes = termes.map((x) => x.trim()).filter((x) => x !== '');
  if (gardes.length === 0 || titre === '') return [{ texte: titre, surligne: false }];
  // The longest first, so that a term inside a longer one does not cut it.
  const motif = new RegExp(
    `(${gardes
      .sort((a, b) => b.length - a.length)
      .map((x) => x.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))
      .join('|')})`,
    'giu',
  );
  // With its one capturing group, the split puts every match at an odd index.
  return titre
    .split(motif)
    .map((texte, i) => ({ texte, surligne: i % 2 === 1 }))
    .filter((m) => m.texte !== '');
}
