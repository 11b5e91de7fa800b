import { act, getDefaultNormalizer } from '@testing-library/react';
import type { EvenementParType } from '../src/contrat/genere';
import { PontFactice } from '../src/pont/factice';
import { monter, type Montage } from '../src/racine';
import { CLE_LANGUE } from '../src/textes/langue';
import type { Images } from '../src/coeur/tampon';

/**
 * A text query's options that keep no-break spaces: by default the query turns
 * every space of the page into a plain one before comparing, and a French text
 * with its narrow no-break spaces would then never match.
 */
export const ESPACES_GARDEES = { normalizer: getDefaultNormalizer({ collapseWhitespace: false }) };

/** Animation frames fired by hand. */
export class ImagesManuelles implements Images {
  private suivant = 1;
  readonly enAttente = new Map<number, () => void>();
  demander(rappel: () => void): number {
    const id = this.suivant++;
    this.enAttente.set(id, rappel);
    return id;
  }
  annuler(id: number): void {
    this.enAttente.delete(id);
  }
  tirer(): void {
    const rappels = [...this.enAttente.values()];
    this.enAttente.clear();
    for (const r of rappels) r();
  }
}

let seq = 1;
const base = (run: string, runSeq: number) => ({ seq: seq++, run_id: run, run_seq: runSeq, at: '2026-01-01T00:00:00Z' });

export const ev = {
  demarree: (run: string, runSeq: number, conversation: string, texte = 'Bonjour'): EvenementParType['run_started'] => ({
    type: 'run_started',
    ...base(run, runSeq),
    conversation_id: conversation,
    text: texte,
    command_id: null,
    model: 'gpt-5.6-luna',
    effort: 'medium',
    files: null,
    agent_id: null,
  }),
  texte: (run: string, runSeq: number, texte: string): EvenementParType['text'] => ({
    type: 'text',
    ...base(run, runSeq),
    turn: 1,
    text: texte,
    links: null,
  }),
  delta: (run: string, texte: string): EvenementParType['text_delta'] => ({ type: 'text_delta', seq: seq++, run_id: run, text: texte }),
  effacement: (run: string): EvenementParType['text_reset'] => ({ type: 'text_reset', seq: seq++, run_id: run }),
  finie: (
    run: string,
    runSeq: number,
    raison: EvenementParType['run_finished']['reason'],
    texte = '',
  ): EvenementParType['run_finished'] => ({
    type: 'run_finished',
    ...base(run, runSeq),
    reason: raison,
    turns: 1,
    tokens_in: 0,
    tokens_out: 0,
    tokens_cached: null,
    text: texte,
    error: null,
    stop_reason: null,
    questions: null,
  }),
  conversation: (id: string, runs: string[]): EvenementParType['conversation'] => ({
    type: 'conversation',
    seq: seq++,
    command_id: 'c1',
    conversation_id: id,
    title: 'Titre',
    agent: 'assistant',
    runs,
    files: [],
    model: null,
    effort: null,
  }),
  /** The account, signed in (with an address) or not. */
  compte: (connected: boolean): EvenementParType['account'] => ({
    type: 'account',
    seq: seq++,
    command_id: 'c',
    connected,
    email: connected ? 'a@b.fr' : null,
    code_required: false,
    login_pending: null,
    conditions_required: null,
    conditions_url: null,
    model: 'gpt-5.6-luna',
    effort: 'medium',
    mode: 'copilot',
    efforts: ['low', 'medium', 'high'],
    models: [],
  }),
  erreur: (code: EvenementParType['error']['code'], message: string, commandId: string | null): EvenementParType['error'] => ({
    type: 'error',
    seq: seq++,
    code,
    message,
    command_id: commandId,
  }),
};

/**
 * The whole window mounted in `langue` on a bridge whose shell has started its runtime
 * (the given bridge, else a new one).
 */
export async function monterLaFenetre(langue = 'fr', pont = new PontFactice()): Promise<{ pont: PontFactice; montage: Montage }> {
  localStorage.setItem(CLE_LANGUE, langue);
  document.body.innerHTML = '<div id="racine"></div>';
  pont.repondre('etat_runtime', () => ({ contract_version: '1.50.0', runtime_version: '1', pid: 1, demarrage_ms: 1 }));
  let montage: Montage | undefined;
  await act(async () => {
    montage = monter(pont);
  });
  return { pont, montage: montage! };
}
