import type { TFunction } from 'i18next';
import type {
  CarnetDeMemoire,
  CommandePersonnaliserAgent,
  CorpsDEtat,
  FicheDuCatalogue,
  FichierDepose,
  MembreEquipe,
  ResumeConversation,
} from '../../contrat/genere';
import type { Suivi } from '../../coeur/coeur';
import { identiteDeTete, type Apparence, type Forme } from '../../chat/tetes/Tete';
import type { Langue } from '../../textes/langue';
import { descriptionAffichee, nomAffiche, specialiteAffichee } from '../../textes/libelles';

/** An agent team holds at most this many members. */
export const MEMBRES_MAX = 20;
/** Bounds the contract and the forms keep. */
export const NOM_MAX = 60;
export const CONSIGNES_MAX = 4000;
/** Paths one `set_agent_files` may add. */
export const AJOUTS_PAR_COMMANDE = 100;

export type Statut = 'accord' | 'question' | 'travaille' | 'fini' | 'repos';
const PRIORITE: Record<Statut, number> = { accord: 4, question: 3, travaille: 2, fini: 1, repos: 0 };

/** What one conversation says of its agent. */
function statutDeConversation(c: ResumeConversation, suivi: Suivi, finies: ReadonlySet<string>): Statut {
  if (c.state === 'awaiting') return suivi.attentes[c.id] ?? 'accord';
  if (c.state === 'running') return 'travaille';
  return finies.has(c.id) ? 'fini' : 'repos';
}

/**
 * Each member's status: the most pressing of its conversations' statuses, a
 * conversation without an agent counting for the default agent (the first
 * member). One pass over the conversations.
 */
export function statutsDesMembres(
  membres: readonly Pick<MembreEquipe, 'id'>[],
  conversations: readonly ResumeConversation[],
  suivi: Suivi,
): Map<string, Statut> {
  const statuts = new Map<string, Statut>();
  for (const m of membres) statuts.set(m.id, 'repos');
  const defaut = membres[0]?.id;
  const finies = new Set(suivi.finies);
  for (const c of conversations) {
    const agent = c.agent ?? defaut;
    if (agent === undefined) continue;
    const avant = statuts.get(agent);
    if (avant === undefined || avant === 'accord') continue;
    const s = statutDeConversation(c, suivi, finies);
    if (PRIORITE[s] > PRIORITE[avant]) statuts.set(agent, s);
  }
  return statuts;
}

/** The text a catalogue card is searched in: its displayed name, description and specialties. */
export function texteDeFiche(t: TFunction, fiche: FicheDuCatalogue): string {
  return [
    nomAffiche(t, fiche.template, fiche.name),
    descriptionAffichee(t, fiche.template, fiche.description),
    ...(fiche.specialties ?? []).map((s) => specialiteAffichee(t, fiche.template, s)),
  ].join(' ');
}

/** The cards the search keeps: all for a blank search, else those whose text holds it, ignoring case. */
export function fichesGardees(t: TFunction, catalogue: readonly FicheDuCatalogue[], recherche: string): FicheDuCatalogue[] {
  const cherche = recherche.trim().toLowerCase();
  if (cherche === '') return [...catalogue];
  return catalogue.filter((f) => texteDeFiche(t, f).toLowerCase().includes(cherche));
}

/** One label per tool, in the member's order; an unknown tool shows its own name, and a label shows once. */
export function libellesDesOutils(t: TFunction, outils: readonly string[]): string[] {
  const vus = new Set<string>();
  for (const outil of outils) vus.add(t(`equipe:outil.${outil}`, { defaultValue: outil }));
  return [...vus];
}

export interface OptionDeSpecialisation {
  valeur: string;
  libelle: string;
}

/**
 * The specialisation choices of a member: none without specialisations, else
 * the automatic choice then the specialisations by displayed name, compared
 * in the interface language without case nor accents.
 */
export function optionsDeSpecialisation(
  t: TFunction,
  langue: Langue,
  template: string,
  specialites: readonly CorpsDEtat[] | null | undefined,
): OptionDeSpecialisation[] {
  if (!specialites || specialites.length === 0) return [];
  const ordre = new Intl.Collator(langue, { sensitivity: 'base' });
  const options = specialites
    .map((s) => ({ valeur: s.id, libelle: specialiteAffichee(t, template, s) }))
    .sort((a, b) => ordre.compare(a.libelle, b.libelle));
  return [{ valeur: '', libelle: t('equipe:corps.automatique') }, ...options];
}

/** The specialisation a form starts on: the member's own when its card offers it, else automatic. */
export function specialisationInitiale(membre: Pick<MembreEquipe, 'trade' | 'trades'>): string {
  const { trade, trades } = membre;
  return typeof trade === 'string' && (trades ?? []).some((s) => s.id === trade) ? trade : '';
}

const RE_COULEUR = /^#[0-9a-f]{6}$/i;

/** A colour as the contract takes it ("#" and six lower-case hex digits), or null. */
export function couleurNormalisee(valeur: string): string | null {
  return RE_COULEUR.test(valeur) ? valeur.toLowerCase() : null;
}

/** The head a member shows: its stored shape and colour, else those drawn from its id. */
export function apparenceDe(membre: Pick<MembreEquipe, 'id' | 'color' | 'shape'>): Apparence {
  return identiteDeTete(membre);
}

export interface ChampsDuProfil {
  nom: string;
  consignes: string;
  specialisation: string;
  couleur: string;
  forme: Forme;
}

export type ChargeDuProfil = Omit<CommandePersonnaliserAgent, 'type' | 'command_id' | 'agent_id'>;

/**
 * What "Enregistrer" sends: the stored name when the field still shows the
 * displayed one (a translated built-in name is never saved as the user's
 * own), the instructions as typed, and the specialisation and appearance only
 * when they changed or were already the member's own.
 */
export function chargeDuProfil(
  membre: Pick<MembreEquipe, 'id' | 'name' | 'trade' | 'trades' | 'color' | 'shape'>,
  nomAffiche: string,
  champs: ChampsDuProfil,
): ChargeDuProfil {
  const nom = champs.nom.trim();
  const charge: ChargeDuProfil = { name: nom === nomAffiche ? membre.name : nom, instructions: champs.consignes };
  if (champs.specialisation !== specialisationInitiale(membre)) charge.trade = champs.specialisation === '' ? null : champs.specialisation;
  const derivee = apparenceDe(membre);
  const couleur = couleurNormalisee(champs.couleur) ?? derivee.couleur;
  if (couleur !== derivee.couleur || (membre.color !== null && membre.color !== undefined)) charge.color = couleur;
  if (champs.forme !== derivee.forme || (membre.shape !== null && membre.shape !== undefined)) charge.shape = champs.forme;
  return charge;
}

/** Whether a form's name and instructions may go: a name neither blank nor too long, instructions within bounds. */
export function profilValide(nom: string, consignes: string): boolean {
  const n = nom.trim();
  return n !== '' && n.length <= NOM_MAX && consignes.length <= CONSIGNES_MAX;
}

/** The library's working folder: its first folder. */
export function dossierDeTravail(fichiers: readonly FichierDepose[] | null | undefined): string | null {
  return (fichiers ?? []).find((f) => f.kind === 'folder')?.path ?? null;
}

/** Paths in batches of `taille`, in order. */
export function parLots<T>(elements: readonly T[], taille = AJOUTS_PAR_COMMANDE): T[][] {
  const lots: T[][] = [];
  for (let i = 0; i < elements.length; i += taille) lots.push(elements.slice(i, i + taille));
  return lots;
}

/** The card a creation form starts on: `assistant` when offered, else the first. */
export function ficheDeDepart(catalogue: readonly FicheDuCatalogue[]): string {
  return catalogue.find((f) => f.template === 'assistant')?.template ?? catalogue[0]?.template ?? '';
}

export interface Carnet {
  agent_id: string | null;
  count: number;
  /** The member it belongs to, when a current member. */
  membre: MembreEquipe | null;
}

/**
 * The notebooks the memory page lists: every member in the team's order, with
 * a count of 0 when it has no notebook yet, then the notebooks of no member
 * (the common one, a dismissed agent's) in their order.
 */
export function listeDesCarnets(membres: readonly MembreEquipe[], carnets: readonly CarnetDeMemoire[] | null | undefined): Carnet[] {
  const parAgent = new Map<string | null, CarnetDeMemoire>();
  for (const c of carnets ?? []) if (!parAgent.has(c.agent_id)) parAgent.set(c.agent_id, c);
  const ids = new Set(membres.map((m) => m.id));
  const liste: Carnet[] = membres.map((m) => ({ agent_id: m.id, count: parAgent.get(m.id)?.count ?? 0, membre: m }));
  for (const c of carnets ?? []) {
    if (c.agent_id === null || !ids.has(c.agent_id)) liste.push({ agent_id: c.agent_id, count: c.count, membre: null });
  }
  return liste;
}

/** A notebook's label: the common one, a member's displayed name, or a dismissed agent. */
export function libelleDeCarnet(t: TFunction, agent: string | null, membres: readonly MembreEquipe[]): string {
  if (agent === null) return t('memoire:carnet.commun');
  const membre = membres.find((m) => m.id === agent);
  return membre ? nomAffiche(t, membre.template, membre.name) : t('memoire:carnet.agentRetire');
}
