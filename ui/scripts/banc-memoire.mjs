// Timings of the memory page in Debian's chromium: bench/navigateur/memoire.tsx
// built for production, served on 127.0.0.1, measured by the page itself.
//   node scripts/banc-memoire.mjs [rounds]
// Budget: a notebook of 2,000 notes painted in 50 ms (its first screenful; the
// rest follows in the background).
import { imprimer, mesurerDansChromium } from './navigateur.mjs';

const mesures = await mesurerDansChromium('memoire', Number(process.argv[2] ?? 15));
imprimer(mesures, [
  ['temoins', 'témoin : les mêmes 2 000 notes écrites à la main', null],
  ['rendus', 'page Mémoire, 2 000 notes : page montée et mise en page', 50],
  ['arrivees', 'page Mémoire ouverte : évènement de 2 000 notes, peint', 50],
  ['toutes', 'page Mémoire : les 2 000 notes en place', null],
  ['effacements', 'une note effacée : 2 000 → 1 999 notes en place', null],
]);
