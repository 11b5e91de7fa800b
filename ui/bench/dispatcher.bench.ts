import { afterAll, bench, describe } from 'vitest';
import type { EvenementParType } from '../src/contrat/genere';
import { Coeur } from '../src/coeur/coeur';
import type { Images } from '../src/coeur/tampon';
import { PontFactice } from '../src/pont/factice';

// 5,000 text deltas a second reach the page while a long answer streams. At
// 60 frames a second that is about 84 deltas per frame: receiving them and
// applying them to the thread must fit well inside one frame.
const DELTAS_PAR_SECONDE = 5000;
const IMAGES_PAR_SECONDE = 60;
const BUDGET_MS = 16;
const PAR_IMAGE = Math.ceil(DELTAS_PAR_SECONDE / IMAGES_PAR_SECONDE);

/** Frames fired by the bench itself, so each one can be timed. */
class Images_ implements Images {
  private rappel: (() => void) | null = null;
  demander(rappel: () => void): number {
    this.rappel = rappel;
    return 1;
  }
  annuler(): void {
    this.rappel = null;
  }
  tirer(): void {
    const r = this.rappel;
    this.rappel = null;
    r?.();
  }
}

let seq = 1;
const base = (run: string, runSeq: number) => ({ seq: seq++, run_id: run, run_seq: runSeq, at: '2026-01-01T00:00:00Z' });

function coeurAvecUnLongFil(): { coeur: Coeur; images: Images_; vue: { lectures: number } } {
  const images = new Images_();
  const coeur = new Coeur(new PontFactice(), { images, maintenant: () => 0 });
  // A view subscribed to the store, as the page is: each notice, it reads the thread.
  const vue = { lectures: 0 };
  coeur.abonner(() => {
    if (coeur.lire().ouverte.fil.length > 0) vue.lectures += 1;
  });
  coeur.recevoir({
    type: 'conversation',
    seq: seq++,
    command_id: 'c',
    conversation_id: 'conv',
    title: 'Mémoire technique',
    agent: 'memoire-technique',
    runs: [],
    files: [],
    model: null,
    effort: null,
  });
  // An earlier long exchange: 100 runs already in the thread.
  for (let r = 0; r < 100; r++) {
    const run = `ancienne-${r}`;
    coeur.recevoir({
      type: 'run_started',
      ...base(run, 0),
      conversation_id: 'conv',
      text: 'Question',
      command_id: null,
      model: 'gpt-5.6-luna',
      effort: 'medium',
      files: null,
      agent_id: null,
    } as EvenementParType['run_started']);
    coeur.recevoir({ type: 'text', ...base(run, 1), turn: 1, text: 'Réponse '.repeat(40), links: null } as EvenementParType['text']);
  }
  coeur.recevoir({
    type: 'run_started',
    ...base('vivante', 0),
    conversation_id: 'conv',
    text: 'Rédige le mémoire',
    command_id: null,
    model: 'gpt-5.6-luna',
    effort: 'medium',
    files: null,
    agent_id: null,
  } as EvenementParType['run_started']);
  return { coeur, images, vue };
}

let pire = 0;
const durees: number[] = [];

afterAll(() => {
  durees.sort((a, b) => a - b);
  const p99 = durees[Math.floor(durees.length * 0.99)] ?? 0;
  console.log(
    `${DELTAS_PAR_SECONDE} text_delta/s, ${PAR_IMAGE} par image : pire image ${pire.toFixed(3)} ms, ` +
      `99e centile ${p99.toFixed(3)} ms, budget ${BUDGET_MS} ms, ${durees.length} images`,
  );
});

describe('répartiteur', () => {
  bench(
    `une seconde à ${DELTAS_PAR_SECONDE} text_delta par seconde, aucune image au-delà de ${BUDGET_MS} ms`,
    () => {
      const { coeur, images, vue } = coeurAvecUnLongFil();
      const lecturesAvant = vue.lectures;
      for (let image = 0; image < IMAGES_PAR_SECONDE; image++) {
        const debut = performance.now();
        for (let i = 0; i < PAR_IMAGE; i++) {
          coeur.recevoir({ type: 'text_delta', seq: seq++, run_id: 'vivante', text: 'mot ' });
        }
        images.tirer();
        const duree = performance.now() - debut;
        durees.push(duree);
        if (duree > pire) pire = duree;
        if (duree > BUDGET_MS) throw new Error(`image de ${duree.toFixed(2)} ms, au-delà du budget de ${BUDGET_MS} ms`);
      }
      if (vue.lectures === lecturesAvant) throw new Error('la vue abonnée n’a lu aucune des images');
    },
    { time: 2000, warmupTime: 200 },
  );
});
