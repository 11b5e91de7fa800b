// Timings of the workspace views in Debian's chromium: bench/navigateur/espace.tsx
// built for production, served on 127.0.0.1, measured by the page itself.
//   node scripts/banc-espace.mjs [rounds]
// Budgets: the members tab of 1,000 members drawn in 50 ms, its filter answering
// within a 16 ms frame, the selector filtering 500 workspaces in 2 ms a keystroke.
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const UI = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const CHROMIUM = process.env.ORVALIN_CHROMIUM ?? '/usr/bin/chromium';
const TOURS = Number(process.argv[2] ?? 15);
if (!existsSync(CHROMIUM)) {
  console.error(`banc-espace : chromium absent (${CHROMIUM})`);
  process.exit(2);
}

const sortie = mkdtempSync(join(tmpdir(), 'orvalin-banc-espace-'));
await build({
  configFile: false,
  root: UI,
  base: '/',
  logLevel: 'warn',
  esbuild: { jsx: 'automatic' },
  build: { outDir: sortie, emptyOutDir: true, target: 'es2022', rollupOptions: { input: join(UI, 'bench/navigateur/espace.html') } },
});

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const serveur = createServer((demande, reponse) => {
  const chemin = normalize(join(sortie, decodeURIComponent(new URL(demande.url ?? '/', 'http://x').pathname)));
  if (!chemin.startsWith(sortie) || !existsSync(chemin)) {
    reponse.writeHead(404).end();
    return;
  }
  reponse.writeHead(200, { 'content-type': TYPES[extname(chemin)] ?? 'application/octet-stream' }).end(readFileSync(chemin));
});
await new Promise((r) => serveur.listen(0, '127.0.0.1', r));
const adresse = `http://127.0.0.1:${serveur.address().port}/bench/navigateur/espace.html`;

const navigateur = await chromium.launch({
  executablePath: CHROMIUM,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1'],
});
let mesures;
try {
  const onglet = await navigateur.newPage({ viewport: { width: 1100, height: 720 } });
  onglet.on('pageerror', (e) => console.error(`page : ${e.message}`));
  await onglet.goto(adresse);
  await onglet.waitForFunction(() => typeof window.mesurer === 'function');
  mesures = await onglet.evaluate((tours) => window.mesurer(tours), TOURS);
} finally {
  await navigateur.close();
  serveur.close();
  rmSync(sortie, { recursive: true, force: true });
}

const LIGNES = [
  ['temoins', 'témoin : la même table écrite à la main, 1 000 lignes', null],
  ['rendus', 'onglet Membres, 1 000 membres : premier écran', 50],
  ['toutes', 'onglet Membres : les 1 000 lignes en place', null],
  ['echos', 'filtre : réponse du champ à une frappe', 16],
  ['resserre', 'filtre : table de 1 000 → 111 lignes', null],
  ['encore', 'filtre : table de 111 → 11 lignes', 16],
  ['efface', 'filtre effacé : table de 11 → 1 000 lignes', null],
  ['filtre', 'sélecteur, 500 espaces : filtre d’une frappe', 2],
  ['menu', 'sélecteur, 500 espaces : frappe, menu redessiné', 16],
];
const rang = (t, q) => t[Math.min(t.length - 1, Math.floor(q * t.length))];
for (const [cle, nom, budget] of LIGNES) {
  const t = [...mesures[cle]].sort((a, b) => a - b);
  console.log(
    `${nom.padEnd(56)} ${String(t.length).padStart(4)} mesures  médiane ${rang(t, 0.5).toFixed(2)} ms  ` +
      `p90 ${rang(t, 0.9).toFixed(2)} ms  max ${t[t.length - 1].toFixed(2)} ms${budget === null ? '' : `  budget ${budget} ms`}`,
  );
}
