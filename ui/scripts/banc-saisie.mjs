// Timings of the message input's growth in Debian's chromium, made to lack
// `field-sizing` as the window's WebKitGTK does: bench/navigateur/saisie.tsx
// built for production, served on 127.0.0.1, measured by the page itself.
//   node scripts/banc-saisie.mjs [rounds]
// Budget: the growth script costs at most 0.2 ms a keystroke (a keystroke with
// it, less one without it; and the script alone).
import { imprimer, mesurerDansChromium } from './navigateur.mjs';

const mesures = await mesurerDansChromium('saisie', Number(process.argv[2] ?? 30));
const mediane = (t) => [...t].sort((a, b) => a - b)[Math.floor(t.length / 2)];
// Each measure is one round's mean keystroke: the browser's clock counts in tenths of a millisecond.
imprimer(mesures, [
  ['temoins', 'témoin : une frappe jusqu’à six lignes, sans la croissance', null],
  ['frappes', 'une frappe jusqu’à six lignes, avec la croissance', null],
  ['temoinsLongs', 'témoin : une frappe vers soixante lignes, sans la croissance', null],
  ['frappesLongues', 'une frappe vers soixante lignes (le champ défile)', null],
  ['ajustements', 'le script de croissance seul, une frappe', 0.2],
]);
for (const [avec, sans, nom] of [
  ['frappes', 'temoins', 'six lignes'],
  ['frappesLongues', 'temoinsLongs', 'soixante lignes'],
])
  console.log(
    `coût de la croissance par frappe, ${nom} (médianes, avec − sans) : ${(mediane(mesures[avec]) - mediane(mesures[sans])).toFixed(3)} ms  budget 0.2 ms`,
  );
