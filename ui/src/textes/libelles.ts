import type { TFunction } from 'i18next';
import { fr } from './fr';

// The runtime sends built-in names and texts in French. A received text is
// shown in the interface language only when it is the French text of the
// matching entry: a name the user chose is never overridden. The runtime
// writes plain spaces and straight apostrophes where the dictionary sets
// French typography, so the two are compared without it.

type Fiche = { nom: string; description: string; accueil?: string; designation?: string };
const FICHES = fr.fiches as unknown as Record<string, Fiche | undefined>;

/** A French text with its typography brought back to plain spaces and apostrophes. */
function sansTypographie(texte: string): string {
  return texte
    .replace(/\s+(?=[:;!?»])/g, '')
    .replace(/«\s+/g, '«')
    .replaceAll('’', "'");
}

/** Whether a received text is the dictionary's French text. */
function memeTexte(francais: string, recu: string): boolean {
  return sansTypographie(francais) === sansTypographie(recu);
}

const CLES_DE_FICHES = [
  'assistant',
  'chef_de_projet',
  'commercial',
  'developpeur',
  'gestion_facturation',
  'graphiste',
  'juriste',
  'lecteur_dce',
  'memoire_technique',
  'motion_designer',
] as const;

/** The dictionary entry of a card template (`chef-de-projet` → `chef_de_projet`). */
export function cleDeFiche(template: string | null | undefined): string | null {
  if (!template) return null;
  const cle = template.replace(/-/g, '_');
  return (CLES_DE_FICHES as readonly string[]).includes(cle) ? cle : null;
}

function traduitSiIdentique(
  t: TFunction,
  template: string | null | undefined,
  champ: keyof Fiche,
  recu: string,
): string {
  const cle = cleDeFiche(template);
  if (cle === null) return recu;
  const francais = FICHES[cle]?.[champ];
  return francais !== undefined && memeTexte(francais, recu) ? t(`fiches:${cle}.${champ}`) : recu;
}

/** A member's `name` or `role`, compared with the card's name. */
export function nomAffiche(t: TFunction, template: string | null | undefined, nom: string): string {
  return traduitSiIdentique(t, template, 'nom', nom);
}

export function accueilAffiche(t: TFunction, template: string | null | undefined, accueil: string): string {
  return traduitSiIdentique(t, template, 'accueil', accueil);
}

export function descriptionAffichee(t: TFunction, template: string | null | undefined, description: string): string {
  return traduitSiIdentique(t, template, 'description', description);
}

export function specialiteAffichee(
  t: TFunction,
  template: string | null | undefined,
  specialite: { id: string; name: string },
): string {
  const cle = cleDeFiche(template);
  if (cle === null) return specialite.name;
  const groupe = (fr.fiches.specialisation as Record<string, Record<string, string> | undefined>)[cle];
  const francais = groupe?.[specialite.id];
  return francais !== undefined && memeTexte(francais, specialite.name)
    ? t(`fiches:specialisation.${cle}.${specialite.id}`)
    : specialite.name;
}

export function majuscule(texte: string): string {
  return texte.charAt(0).toLocaleUpperCase() + texte.slice(1);
}

/**
 * How an author is named inside a sentence ("l'Assistant attend votre accord"):
 * a built-in card's designation when the name is that card's, else the name.
 */
export function designation(t: TFunction, nom: string, options: { majuscule?: boolean } = {}): string {
  let sortie = nom;
  for (const cle of CLES_DE_FICHES) {
    const fiche = FICHES[cle];
    if (!fiche?.designation) continue;
    if (memeTexte(fiche.nom, nom) || memeTexte(t(`fiches:${cle}.nom`), nom)) {
      sortie = t(`fiches:${cle}.designation`);
      break;
    }
  }
  return options.majuscule ? majuscule(sortie) : sortie;
}

const MODELES: Record<string, string> = {
  'gpt-5.6-luna': 'luna',
  'gpt-5.6-terra': 'terra',
  'gpt-5-mini': 'mini',
  'mistral-large': 'mistral',
  local: 'local',
};

type EntreeModele = { label?: string; description: string };

/** A model's label: translated when it is the French label of a known model. */
export function libelleDeModele(t: TFunction, id: string, label: string): string {
  const cle = MODELES[id];
  const entree = cle ? (fr.fiches.modele as Record<string, EntreeModele>)[cle] : undefined;
  return entree?.label !== undefined && memeTexte(entree.label, label) ? t(`fiches:modele.${cle}.label`) : label;
}

/** A model's description; a model without one shows an empty one. */
export function descriptionDeModele(t: TFunction, id: string, description: string | null | undefined): string {
  if (!description) return '';
  const cle = MODELES[id];
  const entree = cle ? (fr.fiches.modele as Record<string, EntreeModele>)[cle] : undefined;
  return entree !== undefined && memeTexte(entree.description, description) ? t(`fiches:modele.${cle}.description`) : description;
}

/** The personal workspace keeps its French name only in French. */
export function nomDEspace(t: TFunction, espace: { kind: string; name: string }): string {
  return espace.kind === 'personal' && memeTexte(fr.fiches.espacePersonnel, espace.name) ? t('fiches:espacePersonnel') : espace.name;
}
