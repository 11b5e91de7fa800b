// The shell serves dist/ with script-src and style-src 'self' only: any inline
// script or style, or code built from strings, would be blocked at run time.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const dist = resolve(dirname(fileURLToPath(import.meta.url)), '../dist');
const fautes = [];

const page = readFileSync(join(dist, 'index.html'), 'utf8');
for (const m of page.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
  if (!/\bsrc=/.test(m[1] ?? '') || (m[2] ?? '').trim() !== '') fautes.push('index.html : script en ligne');
}
if (/<style\b/i.test(page)) fautes.push('index.html : style en ligne');
if (/\son[a-z]+=/i.test(page)) fautes.push('index.html : gestionnaire en ligne');

// A preloaded font the stylesheet does not use is a download for nothing, in
// the first screen's path.
const feuilles = readdirSync(join(dist, 'assets'))
  .filter((nom) => nom.endsWith('.css'))
  .map((nom) => readFileSync(join(dist, 'assets', nom), 'utf8'))
  .join('\n');
for (const m of page.matchAll(/<link\b[^>]*\brel="preload"[^>]*>/gi)) {
  const adresse = /\bhref="\/([^"]+)"/.exec(m[0])?.[1];
  if (!/\bas="font"/.test(m[0])) continue;
  if (!adresse || !existsSync(join(dist, adresse))) fautes.push(`index.html : police préchargée absente (${adresse ?? m[0]})`);
  else if (!feuilles.includes(adresse.slice(adresse.lastIndexOf('/') + 1))) fautes.push(`index.html : police préchargée que la feuille de style n'emploie pas (${adresse})`);
}

for (const nom of readdirSync(join(dist, 'assets'))) {
  if (!nom.endsWith('.js')) continue;
  const code = readFileSync(join(dist, 'assets', nom), 'utf8');
  if (/\beval\s*\(|new\s+Function\s*\(/.test(code)) fautes.push(`${nom} : code construit à partir de texte`);
}

if (fautes.length > 0) {
  console.error(fautes.join('\n'));
  process.exit(1);
}
