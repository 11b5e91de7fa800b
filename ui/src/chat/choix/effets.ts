import type { TFunction } from 'i18next';
import type { Coeur, ConversationOuverte } from '../../coeur/coeur';
import type { CodeNiveauEffort, MembreEquipe, Model } from '../../contrat/genere';
import { designation, nomAffiche } from '../../textes/libelles';
import type { Envois } from '../saisie/envois';
import {
  defautEffectif,
  etiquetteDeModele,
  marqueurDeChoix,
  modelePrecedent,
  modeleSuivant,
  situationDe,
  type ChoixDeModele,
  type Defauts,
} from './modeles';

/** What the menus' effects read besides the open conversation. */
export interface ContexteDeChoix {
  modeles: readonly Model[];
  membres: readonly MembreEquipe[];
  /** The conversation's current member, when the team has one. */
  membre: MembreEquipe | null;
  /** The account's default model and effort. */
  compte: Defauts | null;
  t: TFunction;
}

/** Runs, or a request in the thread: a change of agent then starts a new conversation. */
export function aDuContenu(o: Pick<ConversationOuverte, 'aDesRuns' | 'fil'>): boolean {
  return o.aDesRuns || o.fil.some((e) => e.genre === 'utilisateur');
}

export function derniereDemande(o: Pick<ConversationOuverte, 'fil'>): string | null {
  for (let i = o.fil.length - 1; i >= 0; i--) {
    const e = o.fil[i]!;
    if (e.genre === 'utilisateur') return e.texte;
  }
  return null;
}

export function prochainModele(o: Pick<ConversationOuverte, 'choix'>, c: Pick<ContexteDeChoix, 'membre' | 'compte'>): ChoixDeModele {
  return modeleSuivant(o.choix, c.membre, c.compte);
}

/**
 * A pick from the model menu: it becomes the conversation's choice and, between
 * two exchanges of a conversation that has some, leaves a marker in the thread
 * against the model that answered last.
 */
export function choisirModele(coeur: Coeur, choisi: { model: string; effort: CodeNiveauEffort | null }, c: ContexteDeChoix): void {
  const o = coeur.etat.ouverte;
  if (o.phase !== null || !aDuContenu(o)) {
    coeur.choisirModele(choisi);
    return;
  }
  const precedent = modelePrecedent(o.fil, o.signatures, prochainModele(o, c));
  coeur.choisirModele(choisi, marqueurDeChoix(c.modeles, precedent, choisi, c.t));
}

/** Keeps the next message's model and effort as the member's own defaults. */
export function garderPourAgent(coeur: Coeur, c: ContexteDeChoix): void {
  if (!c.membre) return;
  const suivant = prochainModele(coeur.etat.ouverte, c);
  void coeur.envoyer({ type: 'set_agent', agent_id: c.membre.id, model: suivant.model, effort: suivant.effort });
}

/**
 * Stops the answer to send the latest request again with the next model; in
 * the middle of a long task the stop dialog asks first.
 */
export function arreterEtRelancer(coeur: Coeur, envois: Envois, c: ContexteDeChoix): void {
  const o = coeur.etat.ouverte;
  const demande = derniereDemande(o);
  if (demande === null) return;
  const suivant = prochainModele(o, c);
  const relancer = () => envois.arreterEtRelancer(demande, suivant.model);
  if (situationDe(o.phase, o.avancement !== null) === 'long' && o.avancement) {
    coeur.ouvrirConfirmation({
      genre: 'd3',
      modele: etiquetteDeModele(c.modeles, suivant, c.t),
      step: o.avancement.step,
      total: o.avancement.total,
      suite: relancer,
    });
    return;
  }
  relancer();
}

/**
 * Another agent: in a conversation without content it simply takes over;
 * otherwise it starts a new conversation, once the user confirmed.
 */
export function choisirAgent(coeur: Coeur, id: string, c: ContexteDeChoix): void {
  const o = coeur.etat.ouverte;
  if (!aDuContenu(o)) {
    coeur.changerDAgent(id);
    return;
  }
  const membre = c.membres.find((m) => m.id === id) ?? null;
  const nom = membre ? nomAffiche(c.t, membre.template, membre.name) : null;
  const suivant = prochainModele(o, c);
  const defaut = defautEffectif(membre, c.compte);
  const differe = membre !== null && (defaut.model !== suivant.model || defaut.effort !== suivant.effort);
  const conversation = o.id;
  coeur.ouvrirConfirmation({
    genre: 'd2',
    agent: id,
    nom,
    ou: situationDe(o.phase, o.avancement !== null),
    ...(o.avancement ? { step: o.avancement.step, total: o.avancement.total } : {}),
    avis:
      differe && nom !== null
        ? { agent: designation(c.t, nom, { majuscule: true }), modele: etiquetteDeModele(c.modeles, defaut, c.t) }
        : null,
    suite: (reprendre) => {
      for (const [run, v] of Object.entries(coeur.etat.vivantes)) {
        if (v.conversation === conversation) void coeur.envoyer({ type: 'stop', run_id: run });
      }
      const demande = reprendre ? derniereDemande(coeur.etat.ouverte) : null;
      coeur.nouvelleConversation({ agent: id, ...(demande !== null ? { saisie: demande } : {}) });
    },
  });
}
