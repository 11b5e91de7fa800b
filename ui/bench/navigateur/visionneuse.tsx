import '../../src/styles/jetons.css';
import '../../src/styles/base.css';
import { useSyncExternalStore } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import type { EvenementParType } from '../../src/contrat/genere';
import { Coeur } from '../../src/coeur/coeur';
import { PontFactice } from '../../src/pont/factice';
import { Langues } from '../../src/textes/langue';
import { Visionneuse } from '../../src/vues/apercu/Visionneuse';

// Timings of the file viewer in the browser, production build: driven by
// scripts/banc-visionneuse.mjs, which reads `window.mesurer()`. A `file_view`
// of five pages 1568 px high reaches the core; the time runs until every page
// is decoded and the next frame is painted.

const langues = new Langues(() => ['fr']);
langues.choisirLangue('fr');
const pont = new PontFactice();
const coeur = new Coeur(pont);

function VueTenue() {
  const etat = useSyncExternalStore(coeur.abonner, coeur.lire);
  const vue = etat.derniers.file_view;
  if (!vue) return null;
  return (
    <Visionneuse vue={vue} fermer={() => coeur.fermerVue('file_view')} aller={() => undefined} ouvrirAilleurs={() => undefined} />
  );
}

/** A drawn page of text lines, as the runtime sends it: PNG in base64, unique to its round. */
function pagePng(tour: number, numero: number, largeur: number, hauteur: number): string {
  const toile = document.createElement('canvas');
  toile.width = largeur;
  toile.height = hauteur;
  const c = toile.getContext('2d')!;
  c.fillStyle = '#fff';
  c.fillRect(0, 0, largeur, hauteur);
  c.fillStyle = '#111';
  c.font = 'bold 42px sans-serif';
  c.fillText(`Article ${numero} — Enduits et ravalement (${tour})`, 110, 160);
  c.font = '22px sans-serif';
  for (let l = 0; l < 48; l++) c.fillText(`Ligne ${l + 1} : le ravalement des façades est réalisé à la chaux aérienne, en trois couches.`, 110, 240 + l * 27);
  return toile.toDataURL('image/png').slice('data:image/png;base64,'.length);
}

const LARGEUR = 1109;
const HAUTEUR = 1568;

let seq = 1;
/** Five pages around `page`, never drawn before: the browser decodes them anew. */
function vue(tour: number, page: number): EvenementParType['file_view'] {
  return {
    type: 'file_view',
    seq: seq++,
    command_id: 'v',
    path: '/chantiers/CCTP lot 2.pdf',
    name: 'CCTP lot 2.pdf',
    page,
    page_count: 40,
    pages: [0, 1, 2, 3, 4].map((k) => ({
      number: page - 2 + k,
      width: LARGEUR,
      height: HAUTEUR,
      png: pagePng(tour, page - 2 + k, LARGEUR, HAUTEUR),
      media_type: null,
    })),
  };
}

const hote = document.getElementById('banc')!;
createRoot(hote).render(
  <I18nextProvider i18n={langues.i18n}>
    <VueTenue />
  </I18nextProvider>,
);

const image = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
const pause = () => new Promise((r) => setTimeout(r, 150));

/** The same five images put in place by hand, without React: what the browser itself costs. */
async function temoin(evenement: EvenementParType['file_view']): Promise<number> {
  const debut = performance.now();
  const liste = document.createElement('div');
  for (const p of evenement.pages) {
    const img = document.createElement('img');
    img.src = `data:image/png;base64,${p.png}`;
    img.width = p.width;
    img.height = p.height;
    img.style.cssText = 'display:block;width:760px;height:auto';
    liste.append(img);
  }
  document.body.append(liste);
  await Promise.all([...liste.querySelectorAll('img')].map((img) => img.decode()));
  await image();
  const ms = performance.now() - debut;
  liste.remove();
  return ms;
}

async function mesurer(tours: number) {
  const temoins: number[] = [];
  const peintes: number[] = [];
  const dessinees: number[] = [];
  const visibles: number[] = [];
  for (let i = 0; i < tours; i++) {
    const evenement = vue(2 * i, 3 + (i % 30));
    const debut = performance.now();
    flushSync(() => coeur.recevoir(evenement));
    const images = [...hote.querySelectorAll('img')];
    void hote.offsetHeight;
    dessinees.push(performance.now() - debut);
    // What the window shows first: the pages in view, decoded and painted.
    const cadre = hote.querySelector('.visionneuse-pages')!.getBoundingClientRect();
    const enVue = images.filter((img) => {
      const r = img.getBoundingClientRect();
      return r.bottom > cadre.top && r.top < cadre.bottom;
    });
    await Promise.all(enVue.map((img) => img.decode()));
    await image();
    visibles.push(performance.now() - debut);
    await Promise.all(images.map((img) => img.decode()));
    await image();
    peintes.push(performance.now() - debut);
    if (images.length !== 5) throw new Error(`${images.length} pages au lieu de 5`);
    flushSync(() => coeur.fermerVue('file_view'));
    await pause();
    temoins.push(await temoin(vue(2 * i + 1, 3 + (i % 30))));
    await pause();
  }
  const octets = vue(0, 3).pages.map((p) => Math.round((p.png.length * 3) / 4 / 1024));
  console.log(`pages de ${octets.join(', ')} Kio`);
  return { temoins, dessinees, visibles, peintes };
}

(window as unknown as { mesurer: typeof mesurer }).mesurer = mesurer;
