import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

/**
 * Contrast of the two themes, computed from the design tokens of the
 * stylesheet itself: text at 4.5:1 and controls (disabled ones included) at
 * 3:1 against the ground they stand on, as WCAG 2.1 measures them.
 */

const JETONS = readFileSync(join(__dirname, '../src/styles/jetons.css'), 'utf8');

function declarations(selecteur: string): Map<string, string> {
  const debut = JETONS.indexOf(`${selecteur} {`);
  if (debut < 0) throw new Error(`bloc ${selecteur} absent de jetons.css`);
  const corps = JETONS.slice(debut, JETONS.indexOf('}', debut));
  const r = new Map<string, string>();
  for (const m of corps.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) r.set(m[1]!, m[2]!.trim());
  return r;
}

const CLAIR = declarations(':root');
const SOMBRE_ATTRIBUT = declarations(":root[data-theme='dark']");
const SOMBRE_SYSTEME = declarations('  :root:not([data-theme])');
const THEMES = {
  clair: CLAIR,
  sombre: new Map([...CLAIR, ...SOMBRE_ATTRIBUT]),
};

interface Couleur {
  r: number;
  g: number;
  b: number;
  a: number;
}

/** A token's value as one colour: hex, `transparent`, `var()` and `color-mix(in srgb, …)`. */
function evaluer(expression: string, jetons: Map<string, string>, profondeur = 0): Couleur {
  if (profondeur > 20) throw new Error(`référence circulaire : ${expression}`);
  const e = expression.trim();
  const reference = /^var\((--[\w-]+)\)$/.exec(e);
  if (reference) {
    const valeur = jetons.get(reference[1]!);
    if (valeur === undefined) throw new Error(`jeton ${reference[1]} absent`);
    return evaluer(valeur, jetons, profondeur + 1);
  }
  if (e === 'transparent') return { r: 0, g: 0, b: 0, a: 0 };
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i.exec(e);
  if (hex) {
    let h = hex[1]!;
    if (h.length === 3) h = [...h].map((c) => c + c).join('');
    const octet = (i: number) => (i < h.length ? parseInt(h.slice(i, i + 2), 16) : 255);
    return { r: octet(0), g: octet(2), b: octet(4), a: octet(6) / 255 };
  }
  const melange = /^color-mix\(in srgb,\s*(.+?)\s+(\d+(?:\.\d+)?)%,\s*(.+)\)$/.exec(e);
  if (melange) {
    const p = Number(melange[2]) / 100;
    const a = evaluer(melange[1]!, jetons, profondeur + 1);
    const b = evaluer(melange[3]!, jetons, profondeur + 1);
    // CSS mixes premultiplied by alpha.
    const alpha = a.a * p + b.a * (1 - p);
    const canal = (x: number, y: number) => (alpha === 0 ? 0 : (x * a.a * p + y * b.a * (1 - p)) / alpha);
    return { r: canal(a.r, b.r), g: canal(a.g, b.g), b: canal(a.b, b.b), a: alpha };
  }
  throw new Error(`couleur non lue : ${e}`);
}

function sur(avant: Couleur, fond: Couleur): Couleur {
  const m = (x: number, y: number) => x * avant.a + y * (1 - avant.a);
  return { r: m(avant.r, fond.r), g: m(avant.g, fond.g), b: m(avant.b, fond.b), a: 1 };
}

function luminance(c: Couleur): number {
  const lin = (v: number) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

/** The ratio of `avant` on `fond`, both laid over the page ground where translucent. */
function ratio(avant: string, fond: string, jetons: Map<string, string>): number {
  const sol = evaluer('var(--fond)', jetons);
  const f = sur(evaluer(`var(${fond})`, jetons), sol);
  const a = sur(evaluer(`var(${avant})`, jetons), f);
  const [x, y] = [luminance(a), luminance(f)].sort((p, q) => q - p);
  return (x! + 0.05) / (y! + 0.05);
}

// The pairs the stylesheet draws: [foreground, ground].
const TEXTES: [string, string][] = [
  ['--texte', '--fond'],
  ['--text-secondary', '--fond'],
  ['--discret', '--fond'],
  ['--discret', '--bg-secondary'],
  ['--discret', '--bg-card'],
  ['--texte', '--bg-glass-solid'],
  ['--text-secondary', '--bg-secondary'],
  ['--orange-ink', '--fond'],
  ['--orange-ink', '--orange-light'],
  ['--blue-ink', '--blue-light'],
  ['--danger', '--fond'],
  ['--danger', '--fond-erreur'],
  ['--danger', '--bg-card'],
  // The initials on a workspace disc without a colour.
  ['--encre-sur-discret', '--discret'],
  ['--succes', '--fond-succes'],
  ['--avertissement', '--fond'],
  ['--avertissement', '--orange-light'],
  ['--on-orange', '--orange'],
  ['--on-orange', '--orange-dark'],
  ['--on-accent', '--danger-bouton-from'],
  ['--on-accent', '--danger-bouton-to'],
  ['--texte-inactif', '--fond-inactif'],
  ['--google-text', '--google-bg'],
  // The brand's words on the navigation's ground.
  ['--marque-1', '--fond'],
  ['--marque-2', '--fond'],
  // What fades a row or an item keeps reading: a muted ink, not a lowered opacity.
  ['--discret', '--bg-glass-solid'],
  ['--texte-inactif', '--fond'],
  ['--texte-inactif', '--bg-glass-solid'],
];
const CONTROLES: [string, string][] = [
  ['--bord-inactif', '--fond'],
  ['--bord-inactif', '--bg-card'],
  ['--bord-inactif', '--bg-glass-solid'],
  ['--focus-anneau', '--fond'],
  ['--focus-anneau', '--bg-secondary'],
  ['--focus-anneau', '--bg-card'],
  ['--focus-anneau', '--bg-glass-solid'],
  // A field's or a card's edge, against the page, inside a card or a dialog, and on a hover ground.
  ['--bord-controle', '--fond'],
  ['--bord-controle', '--bg-card'],
  ['--bord-controle', '--bg-glass-solid'],
  ['--bord-controle', '--bg-secondary'],
  ['--google-border', '--google-bg'],
];

describe('contraste des thèmes', () => {
  for (const [theme, jetons] of Object.entries(THEMES)) {
    it(`${theme} : les textes atteignent 4,5:1 et les contrôles 3:1`, () => {
      const faibles = [
        ...TEXTES.map(([a, f]) => [a, f, ratio(a, f, jetons), 4.5] as const),
        ...CONTROLES.map(([a, f]) => [a, f, ratio(a, f, jetons), 3] as const),
      ]
        .filter(([, , r, seuil]) => r < seuil)
        .map(([a, f, r, seuil]) => `${a} sur ${f} : ${r.toFixed(2)} < ${seuil}`);
      expect(faibles).toEqual([]);
    });
  }

  it('le thème du système et l’attribut sombre déclarent les mêmes jetons', () => {
    expect(SOMBRE_SYSTEME).toEqual(SOMBRE_ATTRIBUT);
  });

  it('le calcul retrouve les valeurs de référence', () => {
    const j = new Map([
      ['--fond', '#fff'],
      ['--noir', '#000'],
      ['--gris', '#777'],
      ['--voile', 'color-mix(in srgb, var(--noir) 50%, transparent)'],
    ]);
    expect(ratio('--noir', '--fond', j)).toBeCloseTo(21, 5);
    expect(ratio('--gris', '--fond', j)).toBeCloseTo(4.48, 2);
    // Half-transparent black over white is mid-grey.
    expect(ratio('--voile', '--fond', j)).toBeCloseTo(ratio('--gris', '--fond', new Map([...j, ['--gris', '#808080']])), 1);
  });
});
