import { act, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CLE_THEME } from '../src/coeur/theme';
import { PontFactice } from '../src/pont/factice';
import { monter } from '../src/racine';
import { CLE_LANGUE, creerTraduction } from '../src/textes/langue';
import { GardeDuFil } from '../src/vues/GardeDuFil';
import type { Root } from 'react-dom/client';
import { ESPACES_GARDEES } from './aides';

let racines: Root[] = [];
afterEach(() => {
  act(() => racines.forEach((r) => r.unmount()));
  racines = [];
  document.body.innerHTML = '';
});

function preparerPage() {
  document.body.innerHTML = '<div id="racine"></div>';
  // jsdom's system language is English; these screens are checked in French.
  localStorage.setItem(CLE_LANGUE, 'fr');
}

describe('montage', () => {
  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    ['sombre', 'light'],
    [null, 'light'],
  ])('le thème stocké %s donne %s avant le premier rendu', (stocke, attendu) => {
    if (stocke !== null) localStorage.setItem(CLE_THEME, stocke);
    preparerPage();
    const pont = new PontFactice();
    pont.repondre('etat_runtime', () => {
      throw 'coquille:runtime_demarrage';
    });
    racines.push(monter(pont).racine);
    // Nothing is drawn yet, the attribute is already there.
    expect(document.getElementById('racine')?.childElementCount).toBe(0);
    expect(document.documentElement.getAttribute('data-theme')).toBe(attendu);
  });

  it('s’arrête sans élément racine', () => {
    document.body.innerHTML = '';
    expect(() => monter(new PontFactice())).toThrow('élément #racine absent');
  });

  it('montre l’erreur de la coquille traduite sur l’écran de démarrage', async () => {
    preparerPage();
    const pont = new PontFactice();
    pont.repondre('etat_runtime', () => {
      throw 'coquille:version_refusee|2.0.0|1';
    });
    await act(async () => {
      racines.push(monter(pont).racine);
    });
    expect(await screen.findByText('Version du moteur incompatible : « 2.0.0 » (attendue 1.x). Réinstallez Orvalin.', ESPACES_GARDEES)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Passer en thème sombre' })).toBeTruthy();
  });

  it('bascule le thème et le garde', async () => {
    preparerPage();
    const pont = new PontFactice();
    pont.repondre('etat_runtime', () => {
      throw 'coquille:runtime_demarrage';
    });
    await act(async () => {
      racines.push(monter(pont).racine);
    });
    await act(async () => {
      screen.getByRole('button', { name: 'Passer en thème sombre' }).click();
    });
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(localStorage.getItem(CLE_THEME)).toBe('dark');
    expect(screen.getByRole('button', { name: 'Passer en thème clair' })).toBeTruthy();
  });
});

describe('GardeDuFil', () => {
  function Casse(): never {
    throw new Error('rendu impossible');
  }

  it('remplace un fil qui échoue par un avis, et se remet à zéro pour une autre conversation', () => {
    const journal = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const nouvelle = vi.fn();
    const i18n = creerTraduction('fr');
    const { rerender } = render(
      <I18nextProvider i18n={i18n}>
        <GardeDuFil conversation="c1" nouvelleConversation={nouvelle}>
          <Casse />
        </GardeDuFil>
      </I18nextProvider>,
    );
    expect(screen.getByRole('alert').textContent).toContain(
      'Cette conversation n’a pas pu s’afficher entièrement. Votre travail et vos autres conversations sont intacts.',
    );
    expect(journal.mock.calls.some((c) => c[0] === '[GardeDuFil] affichage de la conversation interrompu')).toBe(true);
    screen.getByRole('button', { name: 'Nouvelle conversation' }).click();
    expect(nouvelle).toHaveBeenCalledOnce();
    rerender(
      <I18nextProvider i18n={i18n}>
        <GardeDuFil conversation="c2" nouvelleConversation={nouvelle}>
          <p>fil sain</p>
        </GardeDuFil>
      </I18nextProvider>,
    );
    expect(screen.getByText('fil sain')).toBeTruthy();
    journal.mockRestore();
  });
});
