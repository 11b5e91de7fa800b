// Timings of the file viewer in Debian's chromium: bench/navigateur/visionneuse.tsx
// built for production, served on 127.0.0.1, measured by the page itself.
//   node scripts/banc-visionneuse.mjs [rounds]
// Budget: a `file_view` of five 1568 px pages painted within 100 ms of the event.
import { imprimer, mesurerDansChromium } from './navigateur.mjs';

const TOURS = Number(process.argv[2] ?? 30);
const mesures = await mesurerDansChromium('visionneuse', TOURS);

imprimer(mesures, [
  ['temoins', 'témoin : les 5 mêmes images posées à la main, peintes', null],
  ['dessinees', 'visionneuse, 5 pages de 1568 px : en place', null],
  ['visibles', 'visionneuse : les pages en vue décodées et peintes', null],
  ['peintes', 'visionneuse, 5 pages de 1568 px : décodées et peintes', 100],
]);
