import { act, render, screen } from '@testing-library/react';
import type { ReactElement } from 'react';
import { describe, expect, it } from 'vitest';
import { differe } from '../src/vues/differe';
import { ev } from './aides';
import { monterPageChat } from './page-chat';

// The order matters: the chunks of this file's views load once for the whole file.

function promesse<T>() {
  let tenir!: (v: T) => void;
  let rompre!: (e: unknown) => void;
  const p = new Promise<T>((a, b) => {
    tenir = a;
    rompre = b;
  });
  return { p, tenir, rompre };
}

describe('vue différée', () => {
  it('montre sa doublure pendant le chargement, puis la vue, sans démonter ce qui l’entoure', async () => {
    const charge = promesse<(p: { nom: string }) => ReactElement>();
    const { Vue } = differe<{ nom: string }>(() => charge.p, ({ nom }) => <p>en attente de {nom}</p>);
    render(
      <section aria-label="cadre">
        <Vue nom="Léa" />
      </section>,
    );
    const cadre = screen.getByRole('region', { name: 'cadre' });
    expect(cadre.textContent).toBe('en attente de Léa');
    await act(async () => charge.tenir(({ nom }) => <p>bonjour {nom}</p>));
    expect(screen.getByRole('region', { name: 'cadre' })).toBe(cadre);
    expect(cadre.textContent).toBe('bonjour Léa');
  });

  it('un morceau qui ne se charge pas laisse la doublure, sans erreur', async () => {
    const charge = promesse<() => ReactElement>();
    const { Vue, precharger } = differe<object>(() => charge.p, () => <p>texte brut</p>);
    render(<Vue />);
    await act(async () => {
      charge.rompre(new Error('morceau absent'));
      await precharger();
    });
    expect(screen.getByText('texte brut')).toBeTruthy();
  });

  it('préchargée, la vue est là dès le premier rendu', async () => {
    const { Vue, precharger } = differe<object>(
      () => Promise.resolve(() => <p>prête</p>),
      () => <p>doublure</p>,
    );
    await precharger();
    render(<Vue />);
    expect(screen.getByText('prête')).toBeTruthy();
    expect(screen.queryByText('doublure')).toBeNull();
  });
});

describe('réponses du fil', () => {
  it('une réponse déjà là au premier rendu se lit en texte brut, puis mise en forme dès que son code arrive', async () => {
    const tableau = '| Lot | Prix |\n|---|---|\n| Gros œuvre | 12 |';
    monterPageChat((coeur, images) => {
      const id = coeur.etat.ouverte.id!;
      coeur.recevoir(ev.demarree('r1', 0, id, 'Résume'));
      coeur.recevoir(ev.texte('r1', 1, tableau));
      coeur.recevoir(ev.finie('r1', 2, 'done'));
      images.tirer();
    });
    expect(document.querySelector('.md-brut')?.textContent).toBe(tableau);
    expect((await screen.findByRole('table')).textContent).toContain('Gros œuvre');
    expect(document.querySelector('.md-brut')).toBeNull();
  });
});
