// Runs a timing page of bench/navigateur in Debian's chromium: the page is
// built for production, served on 127.0.0.1, and measures itself through
// `window.mesurer(tours)`, which returns series of milliseconds by name.
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const UI = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const CHROMIUM = process.env.ORVALIN_CHROMIUM ?? '/usr/bin/chromium';
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

/** The series `window.mesurer(tours)` gives on `bench/navigateur/<nom>.html`. */
export async function mesurerDansChromium(nom, tours) {
  if (!existsSync(CHROMIUM)) {
    console.error(`banc ${nom} : chromium absent (${CHROMIUM})`);
    process.exit(2);
  }
  const sortie = mkdtempSync(join(tmpdir(), `orvalin-banc-${nom}-`));
  await build({
    configFile: false,
    root: UI,
    base: '/',
    logLevel: 'warn',
    esbuild: { jsx: 'automatic' },
    build: { outDir: sortie, emptyOutDir: true, target: 'es2022', rollupOptions: { input: join(UI, `bench/navigateur/${nom}.html`) } },
  });

  const serveur = createServer((demande, reponse) => {
    const chemin = normalize(join(sortie, decodeURIComponent(new URL(demande.url ?? '/', 'http://x').pathname)));
    if (!chemin.startsWith(sortie) || !existsSync(chemin)) {
      reponse.writeHead(404).end();
      return;
    }
    reponse.writeHead(200, { 'content-type': TYPES[extname(chemin)] ?? 'application/octet-stream' }).end(readFileSync(chemin));
  });
  await new Promise((r) => serveur.listen(0, '127.0.0.1', r));
  const adresse = `http://127.0.0.1:${serveur.address().port}/bench/navigateur/${nom}.html`;

  const navigateur = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1'],
  });
  try {
    const onglet = await navigateur.newPage({ viewport: { width: 1100, height: 720 } });
    onglet.on('pageerror', (e) => console.error(`page : ${e.message}`));
    await onglet.goto(adresse);
    await onglet.waitForFunction(() => typeof window.mesurer === 'function');
    return await onglet.evaluate((t) => window.mesurer(t), tours);
  } finally {
    await navigateur.close();
    serveur.close();
    rmSync(sortie, { recursive: true, force: true });
  }
}

/** One line per series: [key, label, budget in ms or null], median, 90th percentile and maximum. */
export function imprimer(mesures, lignes) {
  const rang = (t, q) => t[Math.min(t.length - 1, Math.floor(q * t.length))];
  for (const [cle, nom, budget] of lignes) {
    const t = [...mesures[cle]].sort((a, b) => a - b);
    console.log(
      `${nom.padEnd(56)} ${String(t.length).padStart(4)} mesures  médiane ${rang(t, 0.5).toFixed(2)} ms  ` +
        `p90 ${rang(t, 0.9).toFixed(2)} ms  max ${t[t.length - 1].toFixed(2)} ms${budget === null ? '' : `  budget ${budget} ms`}`,
    );
  }
}
