import { bench, describe } from 'vitest';
import { creerTraduction } from '../src/textes/langue';
import { filtrer, nomDAgent, texteCherche } from '../src/vues/productions/productions';

// The productions filter as the page runs it: the searched texts are built once
// per list; each keystroke only filters them (budget: 2 ms for 5,000 entries).

const t = creerTraduction('fr').t;
const membres = Array.from({ length: 20 }, (_, i) => ({ id: `m${i}`, template: i % 2 ? 'chef-de-projet' : 'graphiste', name: `Agent ${i}` }));
const TITRES = ['Salle des fêtes', 'Ravalement Martin', 'École Jaurès — lot 2', 'Relances impayés', 'Portes ouvertes'];
const entrees = Array.from({ length: 5000 }, (_, i) => ({
  name: `Document ${i} — ${TITRES[i % TITRES.length]}.${['pdf', 'docx', 'png', 'xlsx'][i % 4]}`,
  conversation_title: `${TITRES[(i * 7) % TITRES.length]} ${i % 300}`,
  agent: i % 11 === 0 ? null : `m${i % 25}`,
}));
const agents = entrees.map((e) => nomDAgent(t, membres, e.agent));
const textes = entrees.map((e, i) => texteCherche(e, agents[i]!));
const frappes = ['r', 'ra', 'rav', 'rava', 'raval', 'ravalement', 'ravalement m', 'ravalement ma', 'ÉCOLE', 'agent 1', 'zzz'];

describe('filtre des productions, 5 000 entrées', () => {
  let k = 0;
  bench('une frappe', () => {
    filtrer(entrees, textes, frappes[k++ % frappes.length]!);
  }, { time: 1000 });
  bench('les textes cherchés, une fois par liste', () => {
    const noms = entrees.map((e) => nomDAgent(t, membres, e.agent));
    entrees.map((e, i) => texteCherche(e, noms[i]!));
  }, { time: 1000 });
});
