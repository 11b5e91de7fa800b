import type { TFunction } from 'i18next';
import type { Phase } from '../../coeur/coeur';
import type { CodeNiveauEffort, Model } from '../../contrat/genere';
import { libelleDeModele } from '../../textes/libelles';

/** A model and its reasoning effort, either possibly not chosen. */
export interface ChoixDeModele {
  model: string | null;
  effort: CodeNiveauEffort | null;
}

/** Defaults that may be missing field by field (a team member's). */
export interface Defauts {
  model?: string | null;
  effort?: CodeNiveauEffort | null;
}

export type Situation = 'repos' | 'reponse' | 'long' | 'accord';

export const EFFORTS: readonly CodeNiveauEffort[] = ['low', 'medium', 'high'];

/** For each field: the conversation's choice, else the agent's default, else the account's. */
export function modeleSuivant(choix: ChoixDeModele, agent: Defauts | null | undefined, compte: Defauts | null | undefined): ChoixDeModele {
  return {
    model: choix.model ?? agent?.model ?? compte?.model ?? null,
    effort: choix.effort ?? agent?.effort ?? compte?.effort ?? null,
  };
}

/** The defaults a member starts a conversation with: its own, else the account's, field by field. */
export function defautEffectif(agent: Defauts | null | undefined, compte: Defauts | null | undefined): ChoixDeModele {
  return modeleSuivant({ model: null, effort: null }, agent, compte);
}

export const offreDesEfforts = (m: Model | undefined): boolean => !!m?.efforts && m.efforts.length > 0;

/** The model's shown name up to its explanation, the id itself when the model is unknown. */
export function nomCourtDeModele(modeles: readonly Model[], id: string | null, t: TFunction): string {
  const m = modeles.find((x) => x.id === id);
  if (!m) return id ?? '';
  const libelle = libelleDeModele(t, m.id, m.label);
  const coupure = libelle.indexOf(' — ');
  return coupure === -1 ? libelle : libelle.slice(0, coupure);
}

/** The pill of a model: its short name, with the effort when the model offers a choice of effort. */
export function etiquetteDeModele(modeles: readonly Model[], choix: ChoixDeModele, t: TFunction): string {
  const nom = nomCourtDeModele(modeles, choix.model, t);
  const m = modeles.find((x) => x.id === choix.model);
  if (!offreDesEfforts(m) || !choix.effort) return nom;
  return t('chat:pastille', { nom, effort: t(`chat:effort.${choix.effort}`) });
}

export function situationDe(phase: Phase, avecAvancement: boolean): Situation {
  if (phase === 'attente_accord') return 'accord';
  if (phase === 'tourne') return avecAvancement ? 'long' : 'reponse';
  return 'repos';
}

/**
 * The marker the thread shows after a pick, against the model that answered
 * last: a change of effort on the same model, a change of model, or nothing.
 */
export function marqueurDeChoix(modeles: readonly Model[], precedent: ChoixDeModele, choisi: ChoixDeModele, t: TFunction): string | null {
  if (choisi.model === precedent.model) {
    const m = modeles.find((x) => x.id === choisi.model);
    if (offreDesEfforts(m) && choisi.effort !== null && choisi.effort !== precedent.effort) {
      return t('chat:marqueur.reflexion', { effort: t(`chat:effort.${choisi.effort}`) });
    }
    return null;
  }
  return t('chat:marqueur.modele', { pastille: etiquetteDeModele(modeles, choisi, t) });
}

/** Keeping the choice for the agent is offered once the user picked something the agent would not start with. */
export function garderOffert(
  membre: Defauts | null | undefined,
  compte: Defauts | null | undefined,
  choix: ChoixDeModele,
  suivant: ChoixDeModele,
): boolean {
  if (!membre || (choix.model === null && choix.effort === null)) return false;
  const defaut = defautEffectif(membre, compte);
  return defaut.model !== suivant.model || defaut.effort !== suivant.effort;
}

/** Stopping the run to restart its request with another model. */
export function relanceOfferte(filAUneDemande: boolean, situation: Situation): boolean {
  return filAUneDemande && (situation === 'reponse' || situation === 'long');
}

/** The effort a newly picked model starts with: the current one when it offers it. */
export function effortPourModele(m: Model | undefined, effortCourant: CodeNiveauEffort | null): CodeNiveauEffort | null {
  if (!offreDesEfforts(m)) return null;
  const efforts = m?.efforts ?? [];
  if (effortCourant && efforts.includes(effortCourant)) return effortCourant;
  return efforts.includes('medium') ? 'medium' : (efforts[0] ?? null);
}

/** What a thread entry needs for the marker rules: its kind and, for an answer, its run. */
export interface EntreePourMarqueur {
  genre: string;
  run?: string | null;
}

/** The model a pick is compared with: the signature of the latest signed answer, else the next model before the pick. */
export function modelePrecedent(
  fil: readonly EntreePourMarqueur[],
  signatures: Readonly<Record<string, ChoixDeModele>>,
  prochainAvant: ChoixDeModele,
): ChoixDeModele {
  for (let i = fil.length - 1; i >= 0; i--) {
    const e = fil[i] as EntreePourMarqueur;
    if (e.genre !== 'assistant' || !e.run) continue;
    const signature = signatures[e.run];
    if (signature) return signature;
  }
  return prochainAvant;
}

/**
 * The thread after a pick: a marker right after another replaces it (or
 * removes it when the pick brings none), so two picks in a row leave one.
 */
export function avecMarqueur<E extends EntreePourMarqueur>(fil: readonly E[], marqueur: string | null, creer: (texte: string) => E): E[] {
  const dernier = fil[fil.length - 1];
  const base = dernier?.genre === 'reglage' ? fil.slice(0, -1) : [...fil];
  if (marqueur !== null) base.push(creer(marqueur));
  return base;
}
