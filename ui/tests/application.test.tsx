import { act, fireEvent, screen, within } from '@testing-library/react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { DELAI_SONDAGE_MAJ_MS, pourcentageMaj } from '../src/coeur/coeur';
import { appliquerCouleursDEspace } from '../src/coeur/espace';
import { PontFactice } from '../src/pont/factice';
import { ev, monterLaFenetre } from './aides';
import { iaLocale } from './reglages-aides';
import type { Montage } from '../src/racine';
import { Cadre } from '../src/vues/Application';

// The window fetches the signed-in screen's chunk at start, long before an
// account arrives: here too it is in memory before the screen is drawn.
beforeAll(async () => {
  await Cadre.precharger();
});

const compte = ev.compte(true);

let racine: Root | null = null;
let montage: Montage | null = null;
afterEach(() => {
  act(() => racine?.unmount());
  racine = null;
  document.body.innerHTML = '';
});

async function application(pont: PontFactice) {
  montage = (await monterLaFenetre('fr', pont)).montage;
  racine = montage.racine;
  await act(async () => {
    pont.emettre('runtime://evenement', compte);
  });
}

describe('mise à jour obligatoire', () => {
  it('pendant le téléchargement, avertit sans bloquer ; la boîte ne s’ouvre qu’une fois la mise à jour prête', async () => {
    const pont = new PontFactice();
    await application(pont);
    await act(async () => {
      pont.emettre('maj-progression', { version: '2.1.0', prete: false, recus: 333, total: 1000, notes: '' });
    });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(screen.getAllByRole('status').some((e) => (e.textContent ?? '').includes('Orvalin 2.1.0 se télécharge'))).toBe(true);
    expect(screen.getByRole('progressbar').getAttribute('value')).toBe('33');
    expect(screen.getByRole('button', { name: 'Nouvelle conversation' })).toBeTruthy();
    await act(async () => {
      pont.emettre('maj-prete', { version: '2.1.0', prete: true, recus: 1000, total: 1000, notes: 'Plus rapide' });
    });
    const boite = screen.getByRole('alertdialog');
    expect(boite.textContent).toContain('Mise à jour obligatoire : Orvalin 2.1.0');
    expect(boite.textContent).toContain('Nouveautés : Plus rapide');
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(screen.queryByRole('alertdialog')).not.toBeNull();
  });

  it('un téléchargement qui échoue (maj_etat vide) est dit dans les deux langues et ne bloque rien', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const pont = new PontFactice();
      await application(pont);
      await act(async () => {
        pont.emettre('maj-disponible', { version: '2.1.0', prete: false, recus: 0, total: null, notes: null });
      });
      await act(async () => {
        await vi.advanceTimersByTimeAsync(DELAI_SONDAGE_MAJ_MS);
      });
      expect(screen.queryByRole('alertdialog')).toBeNull();
      expect(screen.getByRole('alert').textContent).toContain(
        'La mise à jour Orvalin 2.1.0 n’a pas pu être téléchargée.',
      );
      await act(async () => montage?.langues.choisirLangue('en'));
      expect(screen.getByRole('alert').textContent).toContain('The Orvalin 2.1.0 update could not be downloaded.');
      await act(async () => {
        within(screen.getByRole('alert')).getByRole('button', { name: 'Close' }).click();
      });
      expect(screen.queryByRole('alert')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('une fois prête, installe après l’arrêt des runs ; un refus de la coquille va au fil', async () => {
    const pont = new PontFactice();
    await application(pont);
    pont.repondre('installer_maj', () => {
      throw 'coquille:maj_absente';
    });
    await act(async () => {
      pont.emettre('maj-prete', { version: '2.1.0', prete: true, recus: 1000, total: 1000, notes: null });
    });
    expect(screen.getByRole('alertdialog').textContent).toContain(
      'Elle est prête : Orvalin va se fermer, s’installer puis se rouvrir.',
    );
    await act(async () => {
      screen.getByRole('button', { name: 'Mettre à jour et redémarrer' }).click();
    });
    const ordre = pont.appels.map((a) => a.commande).filter((c) => c === 'installer_maj' || c === 'envoyer_commande');
    expect(ordre.slice(-2)).toEqual(['envoyer_commande', 'installer_maj']);
    expect(pont.commandesEnvoyees().at(-1)).toEqual({ type: 'stop', scope: 'all', reason: 'app_close' });
    expect(await screen.findByText('Aucune mise à jour n’est prête à installer.')).toBeTruthy();
  });

  it.each([
    [{ recus: 50, total: 200 }, 25],
    [{ recus: 999, total: 1000 }, 100],
    [{ recus: 5000, total: 1000 }, 100],
    [{ recus: 10, total: 0 }, null],
    [{ recus: 10, total: null }, null],
  ])('pourcentage de %j : %s', (info, attendu) => {
    expect(pourcentageMaj(info)).toBe(attendu);
  });
});

describe('relance du runtime', () => {
  it('garde la fenêtre, la conversation et le texte tapé, sous un avis qui ne bloque rien', async () => {
    const pont = new PontFactice();
    await application(pont);
    const champ = (await screen.findByRole('textbox', { name: 'Votre message' })) as HTMLTextAreaElement;
    await act(async () => {
      fireEvent.change(champ, { target: { value: 'Le devis du lot 3' } });
    });
    await act(async () => {
      pont.emettre('runtime://perdu', 'coquille:runtime_relance');
    });
    const avis = screen.getAllByRole('status').find((e) => e.classList.contains('avis-moteur'));
    expect(avis?.textContent).toBe('Le moteur d’Orvalin s’est arrêté\u202f: il redémarre.');
    expect(screen.getByRole('button', { name: 'Nouvelle conversation' })).toBeTruthy();
    expect((screen.getByRole('textbox', { name: 'Votre message' }) as HTMLTextAreaElement).value).toBe('Le devis du lot 3');

    await act(async () => {
      pont.emettre('runtime://relance', { contract_version: '1.50.0', runtime_version: '1', pid: 2, demarrage_ms: 1 });
    });
    expect(document.querySelector('.avis-moteur')).toBeNull();
    expect((screen.getByRole('textbox', { name: 'Votre message' }) as HTMLTextAreaElement).value).toBe('Le devis du lot 3');

    // Given up: an alert, over the same window.
    await act(async () => {
      pont.emettre('runtime://perdu', 'coquille:runtime_abandon|5');
    });
    expect(screen.getAllByRole('alert').some((e) => (e.textContent ?? '').startsWith('Le moteur d’Orvalin s’est arrêté 5 fois de suite'))).toBe(true);
    expect(screen.getByRole('textbox', { name: 'Votre message' })).toBeTruthy();
  });
});

describe('langue', () => {
  it('le choix de l’utilisateur redessine les textes et part au runtime', async () => {
    const pont = new PontFactice();
    await application(pont);
    expect(screen.getByRole('button', { name: 'Réduire' })).toBeTruthy();
    await act(async () => montage?.langues.choisirLangue('en'));
    expect(screen.getByRole('button', { name: 'Minimise' })).toBeTruthy();
    expect(document.documentElement.lang).toBe('en');
    await act(async () => montage?.langues.choisirLangue('systeme'));
    expect(pont.commandesEnvoyees().filter((c) => c.type === 'set_language')).toEqual([
      { type: 'set_language', interface: 'en' },
      { type: 'set_language', interface: null },
    ]);
    // No local AI panel shown yet: nothing more to ask.
    expect(pont.commandesEnvoyees().filter((c) => c.type === 'get_local_ai')).toEqual([]);
  });

  it('le panneau de l’IA locale déjà reçu est redemandé après le changement, pour ses phrases venues du runtime', async () => {
    const pont = new PontFactice();
    await application(pont);
    await act(async () => pont.emettre('runtime://evenement', iaLocale()));
    const avant = pont.commandesEnvoyees().length;
    await act(async () => montage?.langues.choisirLangue('en'));
    expect(pont.commandesEnvoyees().slice(avant).map((c) => c.type)).toEqual(['set_language', 'get_local_ai']);
  });
});

describe('couleurs de l’espace', () => {
  it.each([
    [{ color: '#12AbEf', kind: 'team' }, '#12AbEf', 'color-mix(in srgb, #12AbEf 7%, transparent)', 'team'],
    [{ color: '', kind: 'personal' }, 'var(--text-muted)', 'color-mix(in srgb, var(--text-muted) 7%, transparent)', 'personal'],
    [{ color: 'red', kind: 'team' }, 'red', 'color-mix(in srgb, var(--text-muted) 7%, transparent)', 'team'],
    [null, 'var(--text-muted)', 'color-mix(in srgb, var(--text-muted) 7%, transparent)', 'personal'],
  ])('%j', (espace, couleur, teinte, genre) => {
    const racine = document.createElement('div');
    appliquerCouleursDEspace(espace && ({ id: 'e', name: 'E', role: 'owner', ...espace } as never), racine);
    expect(racine.style.getPropertyValue('--couleur-espace')).toBe(couleur);
    expect(racine.style.getPropertyValue('--teinte-espace')).toBe(teinte);
    expect(racine.dataset.espace).toBe(genre);
  });
});
