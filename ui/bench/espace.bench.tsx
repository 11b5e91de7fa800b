import { bench, describe } from 'vitest';
import type { Espace } from '../src/contrat/genere';
import { filtrerEspaces, indexerEspaces } from '../src/vues/selecteur/Selecteur';

// The selector filters its workspaces at each keystroke: 500 of them must take
// under 2 ms. The drawing of the workspace views is timed in the browser
// (scripts/banc-espace.mjs): jsdom builds its DOM far slower than a browser.

const PRENOMS = ['Jeanne', 'Marc', 'Paul', 'Léa', 'Zoé', 'Hugo', 'Inès', 'Louis', 'Chloé', 'Noé'];
const ESPACES: Espace[] = Array.from({ length: 500 }, (_, i) => ({
  id: `e${i}`,
  kind: i === 0 ? 'personal' : 'team',
  name: i === 0 ? 'Mon espace' : `${['Étude', 'Maçonnerie', 'Électricité', 'Plâtrerie', 'Charpente'][i % 5]} ${PRENOMS[i % PRENOMS.length]} ${i}`,
  color: '#2563EB',
  role: 'member',
}));
const FRAPPES = ['e', 'el', 'ele', 'elec', 'elect', 'electr', 'electri', 'electric', 'electrici', 'electricit', 'electricite', 'electricite l', ''];
const index = indexerEspaces(ESPACES);

describe('sélecteur, 500 espaces', () => {
  let n = 0;
  bench('filtre d’une frappe', () => {
    filtrerEspaces(index, FRAPPES[n++ % FRAPPES.length]!);
  });

  bench('index des noms (à chaque évènement des espaces)', () => {
    indexerEspaces(ESPACES);
  });
});
