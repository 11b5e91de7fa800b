import { bench, describe } from 'vitest';
import type { EntreeDuFil } from '../src/coeur/coeur';
import { regrouper } from '../src/chat/fil/operations';

/** A long working session: requests, tool calls and results (some failed, some producing files), answers, ends. */
function filDe(taille: number): EntreeDuFil[] {
  const fil: EntreeDuFil[] = [];
  let id = 0;
  for (let tour = 0; fil.length < taille; tour++) {
    const run = `r${tour}`;
    fil.push({ id: id++, genre: 'utilisateur', texte: `Demande ${tour}`, fichiers: [] });
    for (let k = 0; k < 6 && fil.length < taille; k++) {
      fil.push({
        id: id++,
        genre: 'appel',
        evenement: { type: 'tool_call', seq: 0, run_id: run, run_seq: 0, at: '', call_id: `${run}-${k}`, tool: 'read_file', arguments: { path: `/d/f${k}.pdf` }, effect_class: null, subagent: null, subagent_call: null },
      });
      fil.push({
        id: id++,
        genre: 'resultat',
        evenement: {
          type: 'tool_result', seq: 0, run_id: run, run_seq: 0, at: '', call_id: `${run}-${k}`, tool: 'read_file', ok: k !== 3, summary: 'x',
          effect: false, mutation: null, approval: null, subagent: null, subagent_call: null, outcome: null,
          produced_files: k === 5 ? [{ path: `/d/livrable-${tour}.pdf`, open: '' }, { path: `/d/livrable-${tour}.json`, open: '' }] : [],
        },
      });
    }
    fil.push({ id: id++, genre: 'assistant', run, texte: 'Voici le résultat.', enCours: false, liens: [] });
  }
  return fil.slice(0, taille);
}

const fil = filDe(5000);

describe('regrouper', () => {
  bench('5 000 entrées', () => {
    regrouper(fil);
  });
});
