import type { TFunction } from 'i18next';
import type { CodeBaseDeRole, CodeFacturation, CodeNiveauPartage, CodeValeurDePermission } from '../../contrat/genere';
import type { Langue } from '../../textes/langue';

/*
 * What the workspace views compute from the administration data: ranks,
 * labels, money, addresses, role permissions. The lists of the runtime's
 * events are loose records: a missing string reads as empty, a missing number
 * as absent.
 */

export type Enregistrement = Record<string, unknown>;

export function chaine(r: Enregistrement | null | undefined, cle: string): string {
  const v = r?.[cle];
  return typeof v === 'string' ? v : '';
}

export function nombre(r: Enregistrement | null | undefined, cle: string): number | null {
  const v = r?.[cle];
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

export function liste(v: unknown): Enregistrement[] {
  return Array.isArray(v) ? v.filter((e): e is Enregistrement => typeof e === 'object' && e !== null && !Array.isArray(e)) : [];
}

// ---- roles ----

export const ROLES_INTEGRES = ['owner', 'admin', 'member', 'guest'] as const;
export type RoleIntegre = (typeof ROLES_INTEGRES)[number];
export const BASES_DE_ROLE: readonly CodeBaseDeRole[] = ['admin', 'member', 'guest'];

const RANGS: Record<RoleIntegre, number> = { owner: 4, admin: 3, member: 2, guest: 1 };

export function estIntegre(role: string): role is RoleIntegre {
  return (ROLES_INTEGRES as readonly string[]).includes(role);
}

/** Any role that is not built in ranks as a member. */
export function rang(role: string): number {
  return estIntegre(role) ? RANGS[role] : 2;
}

/** The user may change the role of, or remove, a member strictly below them. */
export function peutAgirSur(roleDeLUtilisateur: string, roleDuMembre: string): boolean {
  return rang(roleDuMembre) < rang(roleDeLUtilisateur);
}

export interface RolePersonnalise {
  id: string;
  nom: string;
  base: CodeBaseDeRole;
  permissions: Partial<Record<string, CodeValeurDePermission>>;
  agents: string[];
}

const ETATS: readonly CodeValeurDePermission[] = ['inherit', 'allow', 'deny'];

export function lireRoles(v: unknown): RolePersonnalise[] {
  return liste(v).map((r) => {
    const base = chaine(r, 'base');
    const permissions: Partial<Record<string, CodeValeurDePermission>> = {};
    const brutes = r['permissions'];
    if (typeof brutes === 'object' && brutes !== null) {
      for (const [cle, valeur] of Object.entries(brutes as Enregistrement)) {
        if ((ETATS as readonly unknown[]).includes(valeur)) permissions[cle] = valeur as CodeValeurDePermission;
      }
    }
    return {
      id: chaine(r, 'id'),
      nom: chaine(r, 'name'),
      base: (BASES_DE_ROLE as readonly string[]).includes(base) ? (base as CodeBaseDeRole) : 'member',
      permissions,
      agents: Array.isArray(r['agents']) ? r['agents'].filter((a): a is string => typeof a === 'string') : [],
    };
  });
}

export const PREFIXE_PERSONNALISE = 'custom:';

/**
 * A role's label. Without the custom roles (header, member card, invitations)
 * a custom role reads "Rôle personnalisé".
 */
export function libelleDeRole(t: TFunction, role: string, roles: readonly RolePersonnalise[] = []): string {
  if (role === '') return t('espace:role.member');
  if (estIntegre(role)) return t(`espace:role.${role}`);
  const id = role.startsWith(PREFIXE_PERSONNALISE) ? role.slice(PREFIXE_PERSONNALISE.length) : role;
  const trouve = roles.find((r) => r.id === id);
  return trouve ? trouve.nom : t('espace:role.personnalise');
}

// ---- permissions of custom roles ----

export type CleDePermission = 'manage_members' | 'manage_billing' | 'manage_agents' | 'manage_library' | 'publish';

/** The permissions a custom role may set, in the editor's order. `manage_roles` stays with the owner. */
export const PERMISSIONS_OFFERTES: readonly CleDePermission[] = [
  'manage_members',
  'manage_billing',
  'manage_agents',
  'manage_library',
  'publish',
];

/** The dictionary entry of each permission. */
export const TEXTE_DE_PERMISSION: Record<CleDePermission, string> = {
  manage_members: 'manage_members',
  manage_billing: 'manage_billing',
  manage_agents: 'manage_agents',
  manage_library: 'manage_files',
  publish: 'publish',
};

const PERMIS_DE_BASE: Record<CleDePermission, readonly CodeBaseDeRole[]> = {
  manage_members: ['admin'],
  manage_billing: ['admin'],
  manage_agents: ['admin'],
  manage_library: ['admin'],
  publish: ['admin', 'member'],
};

/** Whether a permission is granted: allow and deny decide, inherit takes the base role's. */
export function effetDePermission(base: CodeBaseDeRole, permission: CleDePermission, etat: CodeValeurDePermission): boolean {
  if (etat === 'allow') return true;
  if (etat === 'deny') return false;
  return PERMIS_DE_BASE[permission].includes(base);
}

export function etatSuivant(etat: CodeValeurDePermission): CodeValeurDePermission {
  return etat === 'inherit' ? 'allow' : etat === 'allow' ? 'deny' : 'inherit';
}

/** The agents text of the role editor: commas and blanks separate, nothing empty is kept. */
export function lireAgents(texte: string): string[] {
  return texte.split(/[\s,]+/).filter((a) => a !== '');
}

// ---- initials and colours ----

/** One word gives its first two characters, more give the first of the first two. */
export function initiales(nom: string): string {
  const mots = nom.trim().split(/\s+/).filter((m) => m !== '');
  const [premier, second] = mots;
  if (premier === undefined) return '?';
  const lettres = second === undefined ? Array.from(premier).slice(0, 2).join('') : `${Array.from(premier)[0]}${Array.from(second)[0]}`;
  return lettres.toUpperCase();
}

const HEXA = /^#[0-9A-Fa-f]{6}$/;

/** A colour that is not `#` and six hexadecimal digits falls back to the muted text colour. */
export function couleurSure(couleur: string | null | undefined): string {
  return couleur && HEXA.test(couleur) ? couleur : 'var(--text-muted)';
}

/**
 * The ink of the initials on a workspace's colour: white or the dark ink, whichever reads better
 * on it (WCAG's relative luminance); a colour that is not one takes the muted ground's own ink.
 */
export function encreSur(couleur: string | null | undefined): string {
  if (!couleur || !HEXA.test(couleur)) return 'var(--encre-sur-discret)';
  const lineaire = (i: number) => {
    const v = parseInt(couleur.slice(i, i + 2), 16) / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  const l = 0.2126 * lineaire(1) + 0.7152 * lineaire(3) + 0.0722 * lineaire(5);
  // Against white (1) and the dark ink (#0f172a, 0.0086).
  return 1.05 / (l + 0.05) >= (l + 0.05) / 0.0586 ? 'var(--on-accent)' : 'var(--on-orange)';
}

export function teinte(couleur: string | null | undefined, pourcent: number): string {
  return `color-mix(in srgb, ${couleurSure(couleur)} ${pourcent}%, transparent)`;
}

// ---- money ----

export type MontantLu = { valide: true; centimes: number | null } | { valide: false };

/**
 * A typed amount in euros: the first comma reads as a point; empty is no
 * amount; a finite number not below zero gives whole cents; anything else
 * is invalid.
 */
export function lireMontant(texte: string): MontantLu {
  const propre = texte.trim().replace(',', '.');
  if (propre === '') return { valide: true, centimes: null };
  const valeur = Number(propre);
  if (!Number.isFinite(valeur) || valeur < 0) return { valide: false };
  // 1.005 × 100 is 100.49999… in binary: fifteen significant digits read it back as 100.5.
  return { valide: true, centimes: Math.round(Number((valeur * 100).toPrecision(15))) };
}

// A table of a thousand members formats two thousand amounts: one formatter per language.
const FORMATS_D_EUROS = new Map<string, Intl.NumberFormat>();

/** Cents as "12,50 €" in the interface language; an absent amount has no cap. */
export function montant(t: TFunction, langue: Langue, centimes: number | null): string {
  if (centimes === null) return t('espace:sansPlafond');
  let format = FORMATS_D_EUROS.get(langue);
  if (!format) {
    format = new Intl.NumberFormat(langue, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    FORMATS_D_EUROS.set(langue, format);
  }
  return t('commun:montant.euros', { montant: format.format(centimes / 100) });
}

/** A stored cap as the cap field starts: euros written with a point, or empty. */
export function texteDePlafond(centimes: number | null): string {
  return centimes === null ? '' : String(centimes / 100);
}

// ---- invitations ----

const ADRESSE = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

/** Blanks, commas and semicolons separate addresses; valid ones are lower-cased and kept once. */
export function lireAdresses(texte: string): { valides: string[]; invalides: string[] } {
  const valides: string[] = [];
  const invalides: string[] = [];
  for (const morceau of texte.split(/[\s,;]+/)) {
    const adresse = morceau.trim().toLowerCase();
    if (adresse === '') continue;
    if (!ADRESSE.test(adresse)) invalides.push(adresse);
    else if (!valides.includes(adresse)) valides.push(adresse);
  }
  return { valides, invalides };
}

// ---- members ----

export interface Membre {
  id: string;
  nom: string;
  email: string;
  role: string;
  paiement: CodeFacturation;
  consomme: number;
  plafond: number | null;
}

export function lireMembres(v: unknown): Membre[] {
  return liste(v).map((m) => ({
    id: chaine(m, 'user_id') || chaine(m, 'id'),
    nom: chaine(m, 'name'),
    email: chaine(m, 'email'),
    role: chaine(m, 'role') || 'member',
    paiement: chaine(m, 'billing') === 'space' ? 'space' : 'own',
    consomme: nombre(m, 'used_cents') ?? 0,
    plafond: nombre(m, 'credit_cap_cents'),
  }));
}

/** A member stays when its address holds the lower-cased filter, or its lower-cased name does. */
export function filtrerMembres(membres: readonly Membre[], filtre: string): readonly Membre[] {
  const f = filtre.toLowerCase();
  if (f === '') return membres;
  return membres.filter((m) => m.email.includes(f) || m.nom.toLowerCase().includes(f));
}

// ---- sharing ----

export const NIVEAUX_DE_PARTAGE: readonly CodeNiveauPartage[] = ['read', 'edit', 'full'];

// ---- workspaces ----

/** Decomposed, stripped of combining accents, lower-cased: "Étude" and "etude" meet. */
export function sansAccents(texte: string): string {
  return texte.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}
