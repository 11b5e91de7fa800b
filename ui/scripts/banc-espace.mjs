// Timings of the workspace views in Debian's chromium: bench/navigateur/espace.tsx
// built for production, served on 127.0.0.1, measured by the page itself.
//   node scripts/banc-espace.mjs [rounds]
// Budgets: the members tab of 1,000 members drawn in 50 ms, its filter answering
// within a 16 ms frame, the selector filtering 500 workspaces in 2 ms a keystroke.
import { imprimer, mesurerDansChromium } from './navigateur.mjs';

const mesures = await mesurerDansChromium('espace', Number(process.argv[2] ?? 15));
imprimer(mesures, [
  ['temoins', 'témoin : la même table écrite à la main, 1 000 lignes', null],
  ['rendus', 'onglet Membres, 1 000 membres : premier écran', 50],
  ['toutes', 'onglet Membres : les 1 000 lignes en place', null],
  ['echos', 'filtre : réponse du champ à une frappe', 16],
  ['resserre', 'filtre : table de 1 000 → 111 lignes', null],
  ['encore', 'filtre : table de 111 → 11 lignes', 16],
  ['efface', 'filtre effacé : table de 11 → 1 000 lignes', null],
  ['filtre', 'sélecteur, 500 espaces : filtre d’une frappe', 2],
  ['menu', 'sélecteur, 500 espaces : frappe, menu redessiné', 16],
]);
