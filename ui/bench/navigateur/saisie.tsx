import '../../src/styles/jetons.css';
import '../../src/styles/base.css';
import '../../src/styles/chat.css';
import { useLayoutEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';
import { ajusterLaHauteur, useHauteurAuContenu } from '../../src/chat/saisie/hauteur';
import { demonter, monter, pause } from './mesures';

// Timings of the message input's growth in the browser, production build:
// driven by scripts/banc-saisie.mjs, which reads `window.mesurer()`. Chromium
// sizes the field in CSS; here it is made to lack `field-sizing`, as the
// window's WebKitGTK does, so that each keystroke runs the growth script.

const soutien = CSS.supports.bind(CSS) as (...a: string[]) => boolean;
CSS.supports = ((...a: string[]) => (a[0] === 'field-sizing' ? false : soutien(...a))) as typeof CSS.supports;

/** The keystrokes of a message: words, and a new line every 60 characters or so. */
function frappes(n: number): string[] {
  const phrase = 'Bonjour, pouvez-vous me préparer le devis du chantier de la rue Jaurès ? ';
  const textes: string[] = [];
  let texte = '';
  for (let i = 0; i < n; i++) {
    texte += i % 61 === 60 ? '\n' : phrase[i % phrase.length]!;
    textes.push(texte);
  }
  return textes;
}

let taper: (texte: string) => void = () => undefined;

function Champ({ grandit }: { grandit: boolean }) {
  const champ = useRef<HTMLTextAreaElement>(null);
  const [texte, setTexte] = useState('');
  useLayoutEffect(() => {
    taper = setTexte;
  }, []);
  return grandit ? <AvecCroissance champ={champ} texte={texte} /> : <Zone champ={champ} texte={texte} />;
}

function Zone({ champ, texte }: { champ: React.RefObject<HTMLTextAreaElement | null>; texte: string }) {
  return (
    <form className="saisie">
      <textarea ref={champ} value={texte} onChange={() => undefined} aria-label="Votre message" />
    </form>
  );
}

function AvecCroissance(p: { champ: React.RefObject<HTMLTextAreaElement | null>; texte: string }) {
  useHauteurAuContenu(p.champ, p.texte);
  return <Zone {...p} />;
}

/** One keystroke: the text rendered and laid out. */
function frappe(element: HTMLElement, texte: string): void {
  flushSync(() => taper(texte));
  void element.offsetHeight;
}

/**
 * The mean milliseconds of a keystroke over `textes`, in a field that does (`grandit`) or does not
 * grow, page-like, 1100 × 720: timed over the whole series, the browser's clock being coarse.
 */
function taperTout(hote: HTMLElement, grandit: boolean, textes: string[]): number {
  const m = monter(hote, <Champ grandit={grandit} />);
  // The window's engine sizes the field from its fixed height only.
  m.element.querySelector('textarea')!.style.setProperty('field-sizing', 'fixed');
  const debut = performance.now();
  for (const t of textes) frappe(m.element, t);
  const ms = (performance.now() - debut) / textes.length;
  demonter(m);
  return ms;
}

/** The script alone, on a field whose text has just changed and been laid out: its mean milliseconds. */
function ajusterTout(hote: HTMLElement, textes: string[]): number {
  const m = monter(hote, <Zone champ={{ current: null }} texte="" />);
  const champ = m.element.querySelector('textarea')!;
  champ.style.setProperty('field-sizing', 'fixed');
  let ms = 0;
  for (const t of textes) {
    champ.value = t;
    void champ.offsetHeight;
    const debut = performance.now();
    ajusterLaHauteur(champ);
    ms += performance.now() - debut;
  }
  demonter(m);
  return ms / textes.length;
}

async function mesurer(tours: number): Promise<Record<string, number[]>> {
  const hote = document.getElementById('banc')!;
  // Six lines, then sixty: past 40 % of the window the field stops and scrolls.
  const courts = frappes(6 * 61);
  const longs = frappes(60 * 61).slice(-300);
  const r: Record<string, number[]> = { temoins: [], frappes: [], temoinsLongs: [], frappesLongues: [], ajustements: [] };
  for (let i = 0; i < tours; i++) {
    r.temoins!.push(taperTout(hote, false, courts));
    await pause();
    r.frappes!.push(taperTout(hote, true, courts));
    await pause();
    r.temoinsLongs!.push(taperTout(hote, false, longs));
    await pause();
    r.frappesLongues!.push(taperTout(hote, true, longs));
    await pause();
    r.ajustements!.push(ajusterTout(hote, courts));
    await pause();
  }
  return r;
}

declare global {
  interface Window {
    mesurer: (tours: number) => Promise<Record<string, number[]>>;
  }
}

window.mesurer = mesurer;
