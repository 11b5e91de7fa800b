import type { EquipeAffectee, Habilitation, ProfilEntreprise } from '../../contrat/genere';
import { dateIso } from '../../textes/formats';
import type { Langue } from '../../textes/langue';

/** The sections of the company profile, in the page's order. */
export const SECTIONS_DU_PROFIL = [
  'identite',
  'effectifs',
  'equipe_affectee',
  'habilitations',
  'chiffres',
  'qualifications',
  'assurances',
  'moyens_materiels',
  'produits',
  'methodes',
  'qse_rse',
  'references',
  'descriptions',
] as const;
export type SectionDuProfil = (typeof SECTIONS_DU_PROFIL)[number];

/** What the contract accepts of one text, and of the certifications list. */
export const LONGUEUR_MAX_DU_PROFIL = 2000;
export const HABILITATIONS_MAX = 200;

const IMAGE = /\.(png|jpe?g)$/i;

/** A profile file the agent may place as a photo once it is described. */
export function estUneImage(nom: string): boolean {
  return IMAGE.test(nom);
}

/** The date of a section's last update: a year-month-day start is a short date, any other text unchanged. */
export function dateDeMiseAJour(langue: Langue, texte: string): string {
  return /^\d{4}-\d{2}-\d{2}/.test(texte) ? dateIso(langue, texte) : texte;
}

/** A typed number, or null when the field is empty or unreadable. */
function lireNombre(texte: string): number | null {
  const propre = texte.trim().replace(',', '.');
  if (propre === '') return null;
  const n = Number(propre);
  return Number.isFinite(n) ? n : null;
}

/**
 * "Effectif total": empty means none; anything else must be a whole number
 * not below zero, else the field is refused (the contract takes no other).
 */
export function lireEffectifTotal(texte: string): { valeur: number | null } | { refus: true } {
  if (texte.trim() === '') return { valeur: null };
  const n = lireNombre(texte);
  if (n === null || !Number.isInteger(n) || n < 0) return { refus: true };
  return { valeur: n };
}

/** "Effectif affecté": null when empty or unreadable, else the nearest whole number, raised to 0. */
export function lireEffectifAffecte(texte: string): number | null {
  const n = lireNombre(texte);
  if (n === null) return null;
  return Math.max(0, Math.round(n));
}

const rogne = (v: string | null | undefined): string => (v ?? '').trim();

/** The assigned team as saved: trimmed, empty rows dropped, absent when nothing is left. */
function equipeAffecteeNormalisee(e: EquipeAffectee | null | undefined): EquipeAffectee | undefined {
  if (!e) return undefined;
  const personnes = (e.personnes ?? [])
    .map((p) => ({ role: rogne(p.role), nom: rogne(p.nom), habilitations: rogne(p.habilitations) }))
    .filter((p) => p.role !== '' || p.nom !== '' || p.habilitations !== '');
  const effectif = typeof e.effectif === 'number' && Number.isFinite(e.effectif) && e.effectif >= 0 ? e.effectif : null;
  const encadrant = rogne(e.encadrant);
  const detail = rogne(e.detail);
  if (encadrant === '' && detail === '' && effectif === null && personnes.length === 0) return undefined;
  return { encadrant, effectif, detail, personnes };
}

function habilitationsNormalisees(lignes: Habilitation[] | null | undefined): Habilitation[] | null | undefined {
  if (!lignes) return lignes;
  return lignes
    .map((h) => ({ personne: rogne(h.personne), intitule: rogne(h.intitule), validite: rogne(h.validite) }))
    .filter((h) => h.intitule !== '');
}

const sansLignesVides = (lignes: string[] | null | undefined) => (lignes ? lignes.filter((l) => l.trim() !== '') : lignes);

/**
 * The record `set_profile` sends: the update dates are the runtime's; the
 * assigned team, the certifications and the line lists are cleaned; every
 * other section goes as edited, empty rows included.
 */
export function normaliserProfil(brouillon: ProfilEntreprise): ProfilEntreprise {
  const { mis_a_jour: _dates, equipe_affectee, habilitations, produits, methodes, qse_rse, ...reste } = brouillon;
  const profil: ProfilEntreprise = { ...reste };
  const equipe = equipeAffecteeNormalisee(equipe_affectee);
  if (equipe) profil.equipe_affectee = equipe;
  if (habilitations !== undefined) profil.habilitations = habilitationsNormalisees(habilitations);
  if (produits !== undefined) profil.produits = sansLignesVides(produits);
  if (methodes !== undefined) profil.methodes = sansLignesVides(methodes);
  if (qse_rse !== undefined) profil.qse_rse = sansLignesVides(qse_rse);
  return profil;
}

/** Why the contract would refuse a normalised profile: the first text too long, or too many certifications. */
export type DepassementDuProfil =
  | { genre: 'longueur'; section: string; chemin: string[] }
  | { genre: 'habilitations'; nombre: number };

/** Counts characters as the contract does: by code point. */
const longueur = (texte: string): number => {
  let n = 0;
  for (const _c of texte) n++;
  return n;
};

export function depassement(profil: ProfilEntreprise): DepassementDuProfil | null {
  const nombre = profil.habilitations?.length ?? 0;
  if (nombre > HABILITATIONS_MAX) return { genre: 'habilitations', nombre };
  const visiter = (valeur: unknown, chemin: string[]): string[] | null => {
    if (typeof valeur === 'string') return longueur(valeur) > LONGUEUR_MAX_DU_PROFIL ? chemin : null;
    if (Array.isArray(valeur)) {
      for (const [i, v] of valeur.entries()) {
        const trouve = visiter(v, [...chemin, String(i)]);
        if (trouve) return trouve;
      }
      return null;
    }
    if (valeur !== null && typeof valeur === 'object') {
      for (const [cle, v] of Object.entries(valeur)) {
        const trouve = visiter(v, [...chemin, cle]);
        if (trouve) return trouve;
      }
    }
    return null;
  };
  for (const [section, valeur] of Object.entries(profil)) {
    const chemin = visiter(valeur, []);
    if (chemin) return { genre: 'longueur', section, chemin };
  }
  return null;
}
