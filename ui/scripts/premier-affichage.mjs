// Time to first paint of the built interface in Debian's chromium, served by
// the end-to-end rig (the runtime behind it is started but the first paint
// does not wait for it). Each load is a new page with nothing cached. Also
// reports the size of the first chunk the page loads and of those preloaded
// beside it, and, beside each load, the first contentful paint of a one-line
// page in the same browser: on a loaded machine that figure is most of the
// interface's.
//   ORVALIN_BANC=… ORVALIN_RUNTIME=… node scripts/premier-affichage.mjs [loads]
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const UI = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const CHROMIUM = process.env.ORVALIN_CHROMIUM ?? '/usr/bin/chromium';
const CHARGEMENTS = Number(process.argv[2] ?? 15);

for (const [nom, chemin] of [
  ['ORVALIN_BANC', process.env.ORVALIN_BANC],
  ['ORVALIN_RUNTIME', process.env.ORVALIN_RUNTIME],
  ['chromium', CHROMIUM],
  ['ui/dist', join(UI, 'dist', 'index.html')],
]) {
  if (!chemin || !existsSync(chemin)) {
    console.error(`premier-affichage : ${nom} absent (${chemin ?? 'non défini'})`);
    process.exit(2);
  }
}

const maison = mkdtempSync(join(tmpdir(), 'orvalin-mesure-'));
const banc = spawn(
  process.env.ORVALIN_BANC,
  ['--interface', join(UI, 'dist'), '--runtime', process.env.ORVALIN_RUNTIME, '--maison', maison],
  { stdio: ['pipe', 'pipe', 'ignore'] },
);
const page = await new Promise((resoudre, rejeter) => {
  let tampon = '';
  banc.stdout.setEncoding('utf8');
  banc.stdout.on('data', (m) => {
    tampon += m;
    if (tampon.includes('\n')) resoudre(JSON.parse(tampon.slice(0, tampon.indexOf('\n'))).page);
  });
  banc.once('exit', (code) => rejeter(new Error(`orvalin-banc s'est arrêté (${code})`)));
});

const profil = mkdtempSync(join(tmpdir(), 'orvalin-chromium-'));
const contexte = await chromium.launchPersistentContext(profil, {
  executablePath: CHROMIUM,
  headless: true,
  args: [
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
  ],
  viewport: { width: 1100, height: 720 },
});

// The paint times of a tab, once its first contentful paint is known; with
// `ecran`, also once the interface's own first screen has painted. The page
// draws the title bar before its script runs, and the first render draws it the
// same: the first largest-contentful-paint candidate well larger than the bar's
// name is the first screen the interface itself renders.
const peinturesDe = (onglet, ecran = false) =>
  onglet.evaluate(
      (ecran) =>
        new Promise((resoudre) => {
          const vues = {};
          const nom = document.querySelector('.barre-titre .marque span')?.getBoundingClientRect();
          const tailleDuNom = nom ? nom.width * nom.height : 0;
          const fini = () => 'first-contentful-paint' in vues && (!ecran || 'premier écran' in vues);
          const observateurs = [];
          const finir = () => {
            for (const o of observateurs) o.disconnect();
            resoudre(vues);
          };
          const observer = (type, noter) => {
            const o = new PerformanceObserver((liste) => {
              for (const e of liste.getEntries()) noter(e);
              if (fini()) finir();
            });
            observateurs.push(o);
            o.observe({ type, buffered: true });
          };
          observer('paint', (e) => (vues[e.name] = e.startTime));
          if (ecran) {
            observer('largest-contentful-paint', (e) => {
              if (!('premier écran' in vues) && e.size > 2 * tailleDuNom) vues['premier écran'] = e.startTime;
            });
          }
          setTimeout(finir, 10_000);
        }),
      ecran,
  );

const mesures = { 'first-paint': [], 'first-contentful-paint': [], 'premier écran': [] };
// The same browser's first contentful paint of a one-line page: what the
// machine itself costs, to read the interface's figure against.
const temoin = [];
try {
  for (let i = 0; i < CHARGEMENTS; i++) {
    const onglet = await contexte.newPage();
    await onglet.goto(page);
    const peintures = await peinturesDe(onglet, true);
    for (const nom of Object.keys(mesures)) if (nom in peintures) mesures[nom].push(peintures[nom]);
    await onglet.close();

    const vide = await contexte.newPage();
    await vide.setContent('<!doctype html><p>Orvalin</p>');
    const t = await peinturesDe(vide);
    if ('first-contentful-paint' in t) temoin.push(t['first-contentful-paint']);
    await vide.close();
  }
} finally {
  await contexte.close();
  rmSync(profil, { recursive: true, force: true });
  banc.stdin.end();
  await new Promise((r) => banc.once('exit', r));
  rmSync(maison, { recursive: true, force: true });
}

const rang = (t, q) => t[Math.min(t.length - 1, Math.floor(q * t.length))];
// Target: the interface's first contentful paint under 150 ms (median).
const CIBLE_MS = 150;
for (const [nom, valeurs] of Object.entries({ ...mesures, 'page témoin (fcp)': temoin })) {
  if (valeurs.length === 0) {
    console.error(`premier-affichage : aucune mesure de ${nom}`);
    process.exit(1);
  }
  const t = [...valeurs].sort((a, b) => a - b);
  console.log(
    `${nom.padEnd(24)} ${String(t.length).padStart(3)} chargements  médiane ${rang(t, 0.5).toFixed(1)} ms  ` +
      `min ${t[0].toFixed(1)} ms  p90 ${rang(t, 0.9).toFixed(1)} ms`,
  );
}
const mediane = (v) => rang([...v].sort((a, b) => a - b), 0.5);
const fcp = mediane(mesures['first-contentful-paint']);
console.log(
  `${'cible'.padEnd(24)} first-contentful-paint < ${CIBLE_MS} ms : ${fcp < CIBLE_MS ? 'tenue' : 'manquée'} ` +
    `(${fcp.toFixed(1)} ms ; une page d'une ligne : ${mediane(temoin).toFixed(1)} ms sur cette machine)`,
);

// The chunks the page asks for before anything else: its module script first.
const html = readFileSync(join(UI, 'dist', 'index.html'), 'utf8');
const entree = /<script type="module"[^>]*\ssrc="([^"]+)"/.exec(html)?.[1];
const precharges = [...html.matchAll(/<link rel="modulepreload"[^>]*\shref="([^"]+)"/g)].map((m) => m[1]);
if (!entree) {
  console.error('premier-affichage : index.html sans script de module');
  process.exit(1);
}
const taille = (chemin) => {
  const fichier = join(UI, 'dist', chemin);
  return { brut: statSync(fichier).size, gzip: gzipSync(readFileSync(fichier)).length };
};
const ko = (n) => `${(n / 1000).toFixed(1)} kB`;
const premier = taille(entree);
console.log(`${'premier morceau'.padEnd(24)} ${entree}  ${ko(premier.brut)} (gzip ${ko(premier.gzip)})`);
const autres = precharges.map(taille);
console.log(
  `${'préchargés avec lui'.padEnd(24)} ${autres.length} morceaux  ${ko(autres.reduce((t, x) => t + x.brut, 0))} ` +
    `(gzip ${ko(autres.reduce((t, x) => t + x.gzip, 0))})`,
);
