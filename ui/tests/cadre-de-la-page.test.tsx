import { act, render, screen } from '@testing-library/react';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { I18nextProvider } from 'react-i18next';
import type { Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { PontFactice } from '../src/pont/factice';
import { monter } from '../src/racine';
import { CLE_LANGUE, creerTraduction } from '../src/textes/langue';
import { BarreDeTitre } from '../src/vues/BarreDeTitre';

// The page's own title bar, drawn before the script runs.
const PAGE = readFileSync(join(__dirname, '../index.html'), 'utf8');
function cadreDeLaPage(): Element {
  const page = new DOMParser().parseFromString(PAGE, 'text/html');
  const cadre = page.getElementById('racine')?.firstElementChild;
  if (!cadre) throw new Error('index.html : pas de cadre dans #racine');
  return cadre;
}

// What the frame may hold differently from the working bar: texts for
// assistive technology, which the frame hides, and its dead buttons' tab order.
const PROPRES_AU_CADRE = new Set(['aria-label', 'title', 'tabindex']);

/** The element's tree as drawn: tags, attributes that style it, texts. */
function dessin(e: Element, racine = true): string {
  const attributs = [...e.attributes]
    .filter((a) => !PROPRES_AU_CADRE.has(a.name) && !(racine && a.name === 'aria-hidden'))
    .map((a) => `${a.name}="${a.value}"`)
    .sort()
    .join(' ');
  const enfants = [...e.childNodes]
    .map((n) => (n.nodeType === Node.ELEMENT_NODE ? dessin(n as Element, false) : (n.textContent ?? '').trim()))
    .join('');
  return `<${e.tagName.toLowerCase()} ${attributs}>${enfants}</${e.tagName.toLowerCase()}>`;
}

let racines: Root[] = [];
afterEach(() => {
  act(() => racines.forEach((r) => r.unmount()));
  racines = [];
  document.body.innerHTML = '';
});

describe('cadre de la page avant le script', () => {
  it('est dessiné comme la barre de titre du premier rendu', () => {
    const { container } = render(
      <I18nextProvider i18n={creerTraduction('fr')}>
        <BarreDeTitre pont={new PontFactice()} />
      </I18nextProvider>,
    );
    const barre = container.querySelector('.barre-titre');
    expect(barre).not.toBeNull();
    expect(dessin(cadreDeLaPage())).toBe(dessin(barre!));
  });

  it('reste hors de portée tant que ses boutons ne font rien', () => {
    const cadre = cadreDeLaPage();
    expect(cadre.getAttribute('aria-hidden')).toBe('true');
    const boutons = [...cadre.querySelectorAll('button, a, input, [tabindex]')];
    expect(boutons.length).toBeGreaterThan(0);
    for (const b of boutons) expect(b.getAttribute('tabindex')).toBe('-1');
  });

  it('laisse sa place à la barre qui fonctionne au premier rendu', async () => {
    document.body.innerHTML = new DOMParser().parseFromString(PAGE, 'text/html').body.innerHTML;
    localStorage.setItem(CLE_LANGUE, 'fr');
    const pont = new PontFactice();
    pont.repondre('etat_runtime', () => {
      throw 'coquille:runtime_demarrage';
    });
    await act(async () => {
      racines.push(monter(pont).racine);
    });
    await screen.findByText('Démarrage d’Orvalin…');
    const barres = document.querySelectorAll('.barre-titre');
    expect(barres).toHaveLength(1);
    expect(barres[0]!.getAttribute('aria-hidden')).toBeNull();
    await act(async () => {
      screen.getByRole('button', { name: 'Réduire' }).click();
    });
    expect(pont.appels.map((a) => a.commande)).toContain('plugin:window|minimize');
  });
});
