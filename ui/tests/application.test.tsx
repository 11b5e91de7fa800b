import { act, screen } from '@testing-library/react';
import type { Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import type { EvenementParType } from '../src/contrat/genere';
import { pourcentageMaj } from '../src/coeur/coeur';
import { appliquerCouleursDEspace } from '../src/coeur/espace';
import { PontFactice } from '../src/pont/factice';
import { monter, type Montage } from '../src/racine';
import { CLE_LANGUE } from '../src/textes/langue';

const compte: EvenementParType['account'] = {
  type: 'account',
  seq: 1,
  command_id: 'c',
  connected: true,
  email: 'a@b.fr',
  code_required: false,
  login_pending: null,
  conditions_required: null,
  conditions_url: null,
  model: 'gpt-5.6-luna',
  effort: 'medium',
  mode: 'copilot',
  efforts: ['low', 'medium', 'high'],
  models: [],
};

let racine: Root | null = null;
let montage: Montage | null = null;
afterEach(() => {
  act(() => racine?.unmount());
  racine = null;
  document.body.innerHTML = '';
});

async function application(pont: PontFactice) {
  localStorage.setItem(CLE_LANGUE, 'fr');
  document.body.innerHTML = '<div id="racine"></div>';
  pont.repondre('etat_runtime', () => ({ contract_version: '1.50.0', runtime_version: '1', pid: 1, demarrage_ms: 1 }));
  await act(async () => {
    montage = monter(pont);
    racine = montage.racine;
  });
  await act(async () => {
    pont.emettre('runtime://evenement', compte);
  });
}

describe('mise à jour obligatoire', () => {
  it('montre le téléchargement en cours, bouton d’installation éteint', async () => {
    const pont = new PontFactice();
    await application(pont);
    await act(async () => {
      pont.emettre('maj-progression', { version: '2.1.0', prete: false, recus: 333, total: 1000, notes: '' });
    });
    const boite = screen.getByRole('alertdialog');
    expect(boite.textContent).toContain('Mise à jour obligatoire : Orvalin 2.1.0');
    expect(boite.textContent).toContain("Elle se télécharge ; le bouton d'installation s'active à la fin.");
    expect(screen.getByRole('progressbar').getAttribute('value')).toBe('33');
    expect((screen.getByRole('button', { name: 'Téléchargement…' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(screen.queryByRole('alertdialog')).not.toBeNull();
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
      "Elle est prête : Orvalin va se fermer, s'installer puis se rouvrir.",
    );
    await act(async () => {
      screen.getByRole('button', { name: 'Mettre à jour et redémarrer' }).click();
    });
    const ordre = pont.appels.map((a) => a.commande).filter((c) => c === 'installer_maj' || c === 'envoyer_commande');
    expect(ordre.slice(-2)).toEqual(['envoyer_commande', 'installer_maj']);
    expect(pont.commandesEnvoyees().at(-1)).toEqual({ type: 'stop', scope: 'all', reason: 'app_close' });
    expect(await screen.findByText("Aucune mise à jour n'est prête à installer.")).toBeTruthy();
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
