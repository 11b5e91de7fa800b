#!/usr/bin/env node
// A deterministic stand-in for the framework's command line, copied by the
// fixture projects to node_modules/@remotion/cli/remotion-cli.js and run in
// the project folder as the project tools run the real one:
//
//   remotion-cli.js still  <entry> <composition> <file.png> --frame=N --scale=S
//   remotion-cli.js render <entry> <composition> <output.mp4>
//   remotion-cli.js render <entry> <composition> <folder> --sequence --image-format=png
//
// It reads the code as written, never runs it: the entry's registerRoot(X),
// the root file X comes from, its <Composition id="…" component={Y}
// durationInFrames={N} fps={F} …/> tags and the file Y is imported from. A
// frame shows the component names written as JSX elements (<Name) inside the
// <Sequence from={a} durationInFrames={d}> elements of that file whose range
// holds the frame (the whole file when it has no Sequence), a component the
// file itself defines standing for the names of its definition. Each name that
// doublure.json (at the project root) knows is drawn in order over a magenta
// (#FF00FF) 1920 × 1080 picture by ffmpeg (found on the search path):
//   "Name": {"fond": "#RRGGBB"}                          the whole frame
//   "Name": {"bande": {"haut": Y, "couleur": "#RRGGBB"}} full width, from Y down
//   "Name": {"boite": {"x": X, "y": Y, "l": W, "h": H, "couleur": "#RRGGBB"}}
//   "Name": "leve"                                       throws: draws nothing
// A name the map lacks draws nothing. Cues in the same file:
//   "echouer": "still" | "render" | "sequence"  prints about 10,000 characters
//       of coloured stack and progress lines, then "Error: boom from the
//       stand-in", and exits with 1;
//   "bloquer": "still" | "render" | "sequence"  never ends (until killed).
// A render to .mp4 writes a small video lasting durationInFrames / fps.
'use strict';

const fs = require('fs');
const path = require('path');
const {spawnSync} = require('child_process');

const LARGEUR = 1920;
const HAUTEUR = 1080;

function mourir(message) {
  process.stdout.write(message + '\n');
  process.exit(1);
}

function lire(fichier) {
  try {
    return fs.readFileSync(fichier, 'utf8');
  } catch (e) {
    mourir('Error: cannot read ' + fichier);
  }
}

// A relative import resolved as a bundler would: as written, with an
// extension, or as a folder's index.
function resoudre(depuis, specifiant) {
  const base = path.resolve(path.dirname(depuis), specifiant);
  const candidats = [base];
  for (const ext of ['.tsx', '.ts', '.jsx', '.js']) candidats.push(base + ext);
  for (const ext of ['.tsx', '.ts', '.jsx', '.js']) candidats.push(path.join(base, 'index' + ext));
  for (const c of candidats) if (fs.existsSync(c) && fs.statSync(c).isFile()) return c;
  return null;
}

// The file a name is imported from in `fichier`, resolved.
function source_du_nom(fichier, texte, nom) {
  const motif = /import\s+(?:type\s+)?([\s\S]*?)\s+from\s+['"]([^'"]+)['"]/g;
  let m;
  while ((m = motif.exec(texte)) !== null) {
    const noms = m[1].replace(/[{}]/g, ',').split(',').map((s) => s.trim().split(/\s+as\s+/).pop().trim());
    if (noms.includes(nom) && m[2].startsWith('.')) return resoudre(fichier, m[2]);
  }
  return null;
}

function attribut(tag, nom) {
  const m = new RegExp('\\b' + nom + '\\s*=\\s*(?:"([^"]*)"|\'([^\']*)\'|\\{\\s*["\']?([^}"\']*)["\']?\\s*\\})').exec(tag);
  if (!m) return null;
  return (m[1] ?? m[2] ?? m[3]).trim();
}

function composition_de(entree, id) {
  const texte_entree = lire(entree);
  const enregistre = /registerRoot\(\s*(\w+)\s*\)/.exec(texte_entree);
  const racine = enregistre ? source_du_nom(entree, texte_entree, enregistre[1]) || entree : entree;
  const texte = lire(racine);
  const tags = texte.match(/<(?:Composition|Still)\b[\s\S]*?\/>/g) || [];
  for (const tag of tags) {
    if (attribut(tag, 'id') !== id) continue;
    const composant = attribut(tag, 'component');
    const fichier = composant ? source_du_nom(racine, texte, composant) : null;
    return {
      fichier,
      images: parseInt(attribut(tag, 'durationInFrames') || '1', 10),
      fps: parseInt(attribut(tag, 'fps') || '30', 10),
    };
  }
  mourir('Error: Could not find composition with ID ' + id);
}

// The component names a frame shows, in order.
function noms_a(fichier, image) {
  if (!fichier) return [];
  const texte = lire(fichier);
  const sequences = [];
  const motif = /<Sequence\b([^>]*)>([\s\S]*?)<\/Sequence>/g;
  let m;
  while ((m = motif.exec(texte)) !== null) sequences.push({tag: m[1], corps: m[2]});
  const corps = [];
  if (sequences.length === 0) corps.push(texte);
  for (const s of sequences) {
    const de = parseInt(attribut(s.tag, 'from') || '0', 10);
    const duree = parseInt(attribut(s.tag, 'durationInFrames') || '1000000', 10);
    if (image >= de && image < de + duree) corps.push(s.corps);
  }
  const noms = [];
  for (const c of corps) for (const n of c.matchAll(/<([A-Z]\w*)/g)) noms.push(...deplies(texte, n[1], 0));
  return noms;
}

// A name, then, when the file itself defines that component (a small
// component wrapping a block, as the system writes them), the names its
// definition shows, in order.
function deplies(texte, nom, profondeur) {
  const noms = [nom];
  if (profondeur >= 4) return noms;
  const debut = texte.search(new RegExp('^(?:export\\s+)?const\\s+' + nom + '\\b[^\\n]*=>', 'm'));
  if (debut < 0) return noms;
  const fin = texte.indexOf('\n};', debut);
  const definition = texte.slice(debut, fin < 0 ? texte.length : fin);
  for (const n of definition.matchAll(/<([A-Z]\w*)/g))
    if (n[1] !== nom) noms.push(...deplies(texte, n[1], profondeur + 1));
  return noms;
}

function couleur(texte) {
  return '0x' + String(texte || '#000000').replace('#', '');
}

// The ffmpeg filters drawing the names the map knows.
function filtres(noms, carte) {
  const dessins = [];
  for (const nom of noms) {
    const d = carte[nom];
    if (!d || d === 'leve' || typeof d !== 'object') continue;
    if (d.fond) dessins.push(`drawbox=x=0:y=0:w=${LARGEUR}:h=${HAUTEUR}:color=${couleur(d.fond)}:t=fill`);
    if (d.bande) {
      const haut = Math.max(0, Math.min(HAUTEUR - 1, d.bande.haut | 0));
      dessins.push(`drawbox=x=0:y=${haut}:w=${LARGEUR}:h=${HAUTEUR - haut}:color=${couleur(d.bande.couleur)}:t=fill`);
    }
    if (d.boite) {
      const b = d.boite;
      dessins.push(`drawbox=x=${b.x | 0}:y=${b.y | 0}:w=${b.l | 0}:h=${b.h | 0}:color=${couleur(b.couleur)}:t=fill`);
    }
  }
  return dessins;
}

function ffmpeg(args) {
  const r = spawnSync('ffmpeg', ['-v', 'error', '-y', ...args], {stdio: ['ignore', 'ignore', 'pipe']});
  if (r.error) mourir('Error: ffmpeg could not start: ' + r.error.message);
  if (r.status !== 0) mourir('Error: ffmpeg failed: ' + String(r.stderr));
}

// PNG files of `compte` identical frames from `premiere` on, named element-N.png.
function images_png(dessins, sortie, compte, premiere, echelle) {
  const chaine = ['format=rgb24', ...dessins];
  if (echelle !== 1) chaine.push(`scale=${Math.max(1, Math.round(LARGEUR * echelle))}:${Math.max(1, Math.round(HAUTEUR * echelle))}`);
  const args = ['-f', 'lavfi', '-i', `color=c=0xFF00FF:s=${LARGEUR}x${HAUTEUR}:r=30`];
  if (chaine.length) args.push('-vf', chaine.join(','));
  args.push('-frames:v', String(compte));
  if (premiere !== null) args.push('-start_number', String(premiere));
  args.push(sortie);
  ffmpeg(args);
}

// About 10,000 characters as the framework fails: stack frames, progress and
// log lines, coloured, the error stated last.
function echouer() {
  let texte = '';
  let i = 0;
  while (texte.length < 10000) {
    texte += `\x1b[31m    at fonction${i} (/projet/src/Element${i}.tsx:${i}:12)\x1b[39m\n`;
    if (i % 3 === 0) texte += `Rendering frames ${i}/90\n`;
    texte += `\x1b[33mjournal ${i} : composant Element${i} monté avec ses propriétés par défaut\x1b[39m\n`;
    i += 1;
  }
  texte += 'Rendered 12/90\n';
  texte += '\x1b[31mError: boom from the stand-in\x1b[39m\n';
  process.stdout.write(texte);
  process.exitCode = 1;
}

function principal() {
  const args = process.argv.slice(2);
  const commande = args[0];
  const positionnels = args.slice(1).filter((a) => !a.startsWith('--'));
  const options = Object.fromEntries(
    args.slice(1).filter((a) => a.startsWith('--')).map((a) => {
      const [k, v] = a.slice(2).split('=');
      return [k, v === undefined ? true : v];
    }),
  );
  if ((commande !== 'still' && commande !== 'render') || positionnels.length < 3)
    mourir('Error: usage: remotion-cli.js still|render <entry> <composition> <output>');
  const [entree, id, cible] = positionnels;
  const nature = commande === 'still' ? 'still' : options.sequence ? 'sequence' : 'render';

  let carte = {};
  if (fs.existsSync('doublure.json')) carte = JSON.parse(lire('doublure.json'));
  if (carte.bloquer === nature) {
    process.stdout.write('Bundling 10%\n');
    setInterval(() => {}, 1 << 30);
    return;
  }
  if (carte.echouer === nature) return echouer();

  const composition = composition_de(path.resolve(entree), id);
  process.stdout.write('Bundling 100%\n');
  if (nature === 'still') {
    const image = parseInt(options.frame || '0', 10);
    fs.mkdirSync(path.dirname(path.resolve(cible)), {recursive: true});
    images_png(filtres(noms_a(composition.fichier, image), carte), cible, 1, null, parseFloat(options.scale || '1'));
    process.stdout.write('Rendered still ' + cible + '\n');
    return;
  }
  if (nature === 'sequence') {
    fs.mkdirSync(cible, {recursive: true});
    // Consecutive frames that show the same names are drawn by one ffmpeg.
    let debut = 0;
    while (debut < composition.images) {
      const noms = noms_a(composition.fichier, debut).join(',');
      let fin = debut + 1;
      while (fin < composition.images && noms_a(composition.fichier, fin).join(',') === noms) fin += 1;
      images_png(filtres(noms_a(composition.fichier, debut), carte), path.join(cible, 'element-%03d.png'), fin - debut, debut, 1);
      debut = fin;
    }
    process.stdout.write(`Rendered ${composition.images}/${composition.images}\n`);
    return;
  }
  fs.mkdirSync(path.dirname(path.resolve(cible)), {recursive: true});
  const duree = Math.max(1, composition.images) / Math.max(1, composition.fps);
  ffmpeg(['-f', 'lavfi', '-i', `color=c=0xFF00FF:s=320x180:r=${composition.fps}:d=${duree}`,
          '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', cible]);
  process.stdout.write(`Rendered ${composition.images}/${composition.images}\n`);
}

principal();
