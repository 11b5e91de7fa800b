import { bench, describe } from 'vitest';
import type { LienDeSource } from '../src/contrat/genere';
import { analyserMarkdown } from '../src/chat/markdown/analyse';

// A long answer as the agents write them: headings, lists, tables, code, bold
// passages, links and citations, about 100 KB in all.
const section = (n: number) => `## Lot ${n} : menuiseries extérieures

Le **CCTP lot ${n}** impose des menuiseries *aluminium* à rupture de pont thermique, avec un \`Uw ≤ 1,3\`.
Voir le [guide](https://exemple.fr/guide/${n}) et https://exemple.fr/annexe-${n}.

- Délai d'exécution : **12 semaines**, dont 2 de préparation
- Pénalités : 1/3000 du montant par jour de retard
  - plafonnées à 10 %
  - sauf cas de force majeure
1. Visite obligatoire le 12 mars
2. Remise des offres avant le 30 mars

| Pièce | Page | Exigence |
|:--|:-:|--:|
| RC | 4 | Visite obligatoire |
| CCTP lot ${n} | 12 | Classement AEV ~~A*2~~ A*3 |

> Le maître d'ouvrage attend un mémoire de 20 pages au plus.

\`\`\`text
Article ${n}.2 — Menuiseries
\`\`\`

`;

let texte = '';
for (let n = 1; texte.length < 100_000; n++) texte += section(n);
const liens: LienDeSource[] = [
  { match: 'CCTP lot 3', kind: 'file', path: '/dce/cctp.pdf', name: 'cctp.pdf', page: 12, page_count: 80 },
  { match: 'RC', kind: 'file', path: '/dce/rc.pdf', name: 'rc.pdf', page: 4, page_count: null },
];

describe(`analyserMarkdown, réponse de ${Math.round(texte.length / 1024)} Ko`, () => {
  bench('réponse finie, avec liens de source', () => {
    analyserMarkdown(texte, false, liens);
  });
  bench('réponse en flux (réparée)', () => {
    analyserMarkdown(texte.slice(0, -7), true);
  });
});
