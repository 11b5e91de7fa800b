import { act, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Markdown } from '../src/chat/markdown/Markdown';
import type { LienDeSource } from '../src/contrat/genere';
import { creerTraduction } from '../src/textes/langue';

const i18n = creerTraduction('fr');

function montrer(props: Parameters<typeof Markdown>[0]) {
  return render(
    <I18nextProvider i18n={i18n}>
      <div data-testid="md">
        <Markdown {...props} />
      </div>
    </I18nextProvider>,
  );
}

const cctp: LienDeSource = { match: 'CCTP', kind: 'file', path: 'C:\\dce\\CCTP.pdf', name: 'CCTP.pdf', page: 12, page_count: 80 };

describe('Markdown', () => {
  afterEach(() => vi.useRealTimers());

  it('ne produit que les éléments du sous-ensemble, tout texte reçu restant du texte', () => {
    const texte = '# Titre\n\n<script>alert(1)</script> <img src=x onerror=alert(1)> **gras** `code`\n\n> [x](javascript:alert(1))';
    const racine = montrer({ texte }).getByTestId('md');
    expect(racine.querySelector('script, img, a, iframe')).toBeNull();
    expect(racine.querySelector('h3.md-titre.md-t1')?.textContent).toBe('Titre');
    expect(racine.querySelector('p')?.textContent).toBe('<script>alert(1)</script> <img src=x onerror=alert(1)> gras code');
    expect(racine.querySelector('blockquote [role="link"]')).toBeNull();
  });

  it('ouvre une adresse https au clic ou à Entrée, jamais au clic du milieu', () => {
    const ouvrirAdresse = vi.fn();
    montrer({ texte: 'Voir [le guide](https://ex.fr/g).', ouvrirAdresse });
    const lien = screen.getByRole('link', { name: 'le guide' });
    expect(lien.getAttribute('title')).toBe('https://ex.fr/g — s’ouvre dans le navigateur');
    expect(lien.tabIndex).toBe(0);
    fireEvent.click(lien, { button: 1 });
    expect(ouvrirAdresse).not.toHaveBeenCalled();
    fireEvent.click(lien);
    fireEvent.keyDown(lien, { key: 'Enter' });
    expect(ouvrirAdresse.mock.calls).toEqual([['https://ex.fr/g'], ['https://ex.fr/g']]);
  });

  it('fait des passages sources des liens vers le fichier cité, et du texte sans ouvreur', () => {
    const ouvrirSource = vi.fn();
    const { rerender } = montrer({ texte: 'Selon le CCTP.', liens: [cctp], ouvrirSource });
    const source = screen.getByRole('link', { name: 'Ouvrir la source : CCTP.pdf — page 12 sur 80' });
    expect(source.className).toBe('lien-source');
    expect(source.getAttribute('title')).toBe('CCTP.pdf — page 12 sur 80 — s’ouvre dans Orvalin');
    fireEvent.click(source);
    expect(ouvrirSource).toHaveBeenCalledWith(cctp);

    rerender(
      <I18nextProvider i18n={i18n}>
        <Markdown texte="Selon le CCTP." liens={[{ ...cctp, path: '/dce/cctp.docx', page: null }]} />
      </I18nextProvider>,
    );
    expect(screen.queryByRole('link')).toBeNull();
    expect(screen.getByText('Selon le CCTP.')).toBeTruthy();
  });

  it('ne lie les sources qu’une fois la réponse finie', () => {
    const ouvrirSource = vi.fn();
    const { rerender } = montrer({ texte: 'Le CCTP **impose', enFlux: true, liens: [cctp], ouvrirSource });
    expect(screen.queryByRole('link')).toBeNull();
    expect(screen.getByText('impose').tagName).toBe('STRONG');
    rerender(
      <I18nextProvider i18n={i18n}>
        <Markdown texte={'Le CCTP **impose**\n\nEt le CCTP encore.'} enFlux={false} liens={[cctp]} ouvrirSource={ouvrirSource} />
      </I18nextProvider>,
    );
    expect(screen.getAllByRole('link')).toHaveLength(2);
  });

  it('copie un bloc de code et l’annonce 1,6 s', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    montrer({ texte: '```\nrm -rf\n```' });
    expect(screen.getByText('texte')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Copier' }));
    });
    expect(writeText).toHaveBeenCalledWith('rm -rf');
    expect(screen.getByRole('button', { name: 'Copié' })).toBeTruthy();
    act(() => vi.advanceTimersByTime(1_600));
    expect(screen.getByRole('button', { name: 'Copier' })).toBeTruthy();
  });

  it('redessine un bloc inchangé quand ses liens de source changent', () => {
    const ouvrirSource = vi.fn();
    const vue = (liens: LienDeSource[]) => (
      <I18nextProvider i18n={i18n}>
        <Markdown texte={'Le CCTP.\n\nSuite.'} liens={liens} ouvrirSource={ouvrirSource} />
      </I18nextProvider>
    );
    const { rerender } = render(vue([]));
    expect(screen.queryByRole('link')).toBeNull();
    rerender(vue([cctp]));
    expect(screen.getAllByRole('link')).toHaveLength(1);
  });
});
