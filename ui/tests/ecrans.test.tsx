import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { EvenementParType, ResumeConversation } from '../src/contrat/genere';
import { PontFactice } from '../src/pont/factice';
import { monter, type Montage } from '../src/racine';
import { creerTraduction } from '../src/textes/langue';
import { Cadre } from '../src/vues/Application';
import { BoiteDeConfirmation, DialogueDeConfirmation } from '../src/vues/BoiteDeConfirmation';
import { ev, monterLaFenetre } from './aides';

// The window fetches the signed-in screen's chunk at start, long before an
// account arrives: here too it is in memory before the screen is drawn.
beforeAll(async () => {
  await Cadre.precharger();
});

const compteBase = ev.compte(false);

let montage: Montage | null = null;
afterEach(() => {
  act(() => montage?.racine.unmount());
  montage = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
});

async function ecran(compte: Partial<EvenementParType['account']>) {
  const monte = await monterLaFenetre('fr');
  const pont = monte.pont;
  montage = monte.montage;
  await act(async () => {
    pont.emettre('runtime://evenement', { ...compteBase, ...compte });
  });
  const envoyees = () => pont.commandesEnvoyees().filter((c) => !['get_account', 'get_settings', 'get_spaces', 'get_team', 'list_conversations'].includes(c.type));
  return { pont, envoyees };
}

const taper = (libelle: string, valeur: string) => fireEvent.change(screen.getByLabelText(libelle), { target: { value: valeur } });

describe('écran de connexion', () => {
  it('Google en attente : « Annuler » envoie cancel_login', async () => {
    const { envoyees } = await ecran({ login_pending: true });
    expect(screen.getByText('Continuez dans la page Google qui vient de s’ouvrir dans votre navigateur, puis revenez ici.')).toBeTruthy();
    await act(async () => screen.getByRole('button', { name: 'Annuler' }).click());
    expect(envoyees()).toEqual([{ type: 'cancel_login' }]);
  });

  it('conditions : l’adresse s’affiche telle quelle, même avec < et & ; accepter, puis revenir envoie logout', async () => {
    const { envoyees } = await ecran({ conditions_required: true, email: '<b>a&b</b>@x.fr', conditions_url: 'https://o.fr/cgu?a=1&b=2' });
    expect(screen.getByRole('heading', { name: 'Bienvenue sur Orvalin' })).toBeTruthy();
    const gras = [...document.querySelectorAll('.connexion strong')].map((e) => e.textContent);
    expect(gras).toEqual(['<b>a&b</b>@x.fr', 'https://o.fr/cgu?a=1&b=2']);
    expect(document.querySelector('.connexion b')).toBeNull();
    await act(async () => screen.getByRole('button', { name: 'J’accepte les conditions d’utilisation' }).click());
    await act(async () => screen.getByRole('button', { name: 'Revenir à la connexion' }).click());
    expect(envoyees()).toEqual([{ type: 'accept_conditions' }, { type: 'logout' }]);
  });

  it('code : ni Google ni « ou », un seul champ, le code part sans ses blancs', async () => {
    const { envoyees } = await ecran({ code_required: true });
    expect(screen.queryByRole('button', { name: 'Continuer avec Google' })).toBeNull();
    expect(screen.queryByText('ou')).toBeNull();
    expect(screen.getAllByRole('textbox')).toHaveLength(1);
    const valider = screen.getByRole('button', { name: 'Valider le code' }) as HTMLButtonElement;
    expect(valider.disabled).toBe(true);
    taper('Code de double authentification', ' 123456 ');
    await act(async () => valider.click());
    expect(envoyees()).toEqual([{ type: 'login_code', code: '123456' }]);
  });

  it('formulaire : l’adresse part sans ses blancs, le mot de passe tel quel, une seule fois malgré le double clic', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { envoyees } = await ecran({});
    taper('Email', '  jean@btp.fr ');
    taper('Mot de passe', ' secret ');
    const bouton = screen.getByRole('button', { name: 'Se connecter' }) as HTMLButtonElement;
    await act(async () => {
      bouton.click();
      bouton.click();
    });
    expect(envoyees()).toEqual([{ type: 'login', email: 'jean@btp.fr', password: ' secret ' }]);
    expect((screen.getByLabelText('Mot de passe') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Email') as HTMLInputElement).value.trim()).toBe('jean@btp.fr');
    expect(bouton.disabled).toBe(true);
    taper('Mot de passe', 'x');
    expect(bouton.disabled).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1500);
    });
    expect(bouton.disabled).toBe(false);
  });

  it('Google efface tout de suite l’erreur de connexion précédente', async () => {
    const { pont, envoyees } = await ecran({});
    await act(async () => {
      pont.emettre('runtime://evenement', ev.erreur('login_failed', 'Mot de passe incorrect.', null));
    });
    expect(screen.getByRole('alert').textContent).toBe('Mot de passe incorrect.');
    await act(async () => screen.getByRole('button', { name: 'Continuer avec Google' }).click());
    expect(screen.queryByText('Mot de passe incorrect.')).toBeNull();
    expect(envoyees()).toEqual([{ type: 'login_google' }]);
  });
});

const resume = (id: string, titre: string, state: ResumeConversation['state'] = null, step: number | null = null, total: number | null = null): ResumeConversation => ({
  id,
  title: titre,
  agent: 'assistant',
  updated_at: '2026-01-01T00:00:00Z',
  files: 0,
  state,
  step,
  total,
});

describe('barre de navigation', () => {
  async function connecte() {
    const banc = await ecran({ connected: true, email: 'a@b.fr' });
    await act(async () => {
      banc.pont.emettre('runtime://evenement', {
        type: 'conversations',
        seq: 2,
        command_id: 'c',
        conversations: [resume('c1', 'Devis Martin', 'awaiting'), resume('c2', 'Chantier', 'running', 2, 5), resume('c3', 'Note', 'running'), resume('c4', 'Calme')],
      });
    });
    return banc;
  }

  it('montre l’état de chaque conversation vivante', async () => {
    await connecte();
    const historique = screen.getByRole('list', { name: 'Historique des conversations' });
    expect([...historique.querySelectorAll('.etat-conv')].map((e) => e.textContent)).toEqual(['vous attend', 'étape 2 sur 5', 'en cours']);
  });

  it('une entrée envoie les lectures de sa page et se marque active', async () => {
    const { envoyees } = await connecte();
    const barre = screen.getByRole('navigation', { name: 'Navigation' });
    await act(async () => within(barre).getByRole('button', { name: 'Veille' }).click());
    expect(envoyees()).toEqual([{ type: 'list_tenders', view: 'a_trier' }]);
    expect(within(barre).getByRole('button', { name: 'Veille' }).getAttribute('aria-current')).toBe('page');
    await act(async () => within(barre).getByRole('button', { name: 'Réglages' }).click());
    // The settings page arrives in its own chunk, fetched on first use.
    expect(await screen.findByRole('combobox', { name: 'Langue' })).toBeTruthy();
  });

  it.each([
    ['Entrée', '  Nouveau titre ', 'Enter', [{ type: 'rename_conversation', conversation_id: 'c4', title: 'Nouveau titre' }]],
    ['un titre blanc', '   ', 'Enter', []],
    ['Échap', 'Autre', 'Escape', []],
  ])('renommer avec %s', async (_cas, saisie, touche, attendu) => {
    const { envoyees } = await connecte();
    const boutons = screen.getAllByRole('button', { name: 'Renommer la conversation' });
    await act(async () => boutons[3]!.click());
    const champ = screen.getByRole('textbox', { name: 'Nouveau nom de la conversation' });
    fireEvent.change(champ, { target: { value: saisie } });
    await act(async () => {
      fireEvent.keyDown(champ, { key: touche });
    });
    expect(envoyees()).toEqual(attendu);
    expect(screen.getByRole('button', { name: 'Calme' })).toBeTruthy();
  });

  it('se déconnecter avec deux travaux ouvre le dialogue au pluriel ; Échap garde le travail et rend le focus', async () => {
    const { pont, envoyees } = await connecte();
    await act(async () => {
      pont.emettre('runtime://evenement', ev.demarree('r1', 0, 'c1'));
      pont.emettre('runtime://evenement', ev.finie('r1', 1, 'awaiting_confirmation'));
      pont.emettre('runtime://evenement', ev.demarree('r2', 0, 'c2'));
      pont.emettre('runtime://evenement', { type: 'progress', seq: 99, run_id: 'r2', run_seq: 1, at: '', step: 3, total: 7 } as never);
    });
    const sortir = screen.getByRole('button', { name: 'Se déconnecter' });
    sortir.focus();
    await act(async () => sortir.click());
    const boite = screen.getByRole('alertdialog', { name: 'Arrêter les travaux en cours ?' });
    expect(boite.textContent).toContain('2 travaux en cours : l’agent attend votre accord ; l’agent travaille encore, à l’étape 3 sur 7. Se déconnecter les arrête.');
    expect(document.activeElement?.textContent).toBe('Rester ici');
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.activeElement).toBe(sortir);
    expect(envoyees().filter((c) => c.type === 'stop' || c.type === 'logout')).toEqual([]);

    await act(async () => sortir.click());
    await act(async () => screen.getByRole('button', { name: 'Arrêter et se déconnecter' }).click());
    expect(envoyees().at(-1)).toEqual({ type: 'stop', scope: 'all', reason: 'logout' });
  });
});

describe('menu de langue', () => {
  it('change toutes les étiquettes, part au runtime, et garde « Langue du système » choisi', async () => {
    const { envoyees } = await ecran({ connected: true, email: 'a@b.fr' });
    await act(async () => screen.getByRole('button', { name: 'Réglages' }).click());
    const menu = () => screen.getByRole('combobox', { name: /Langue|Language/ }) as HTMLSelectElement;
    await act(async () => {
      fireEvent.change(menu(), { target: { value: 'en' } });
    });
    expect(screen.getByRole('navigation', { name: 'Navigation' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Settings' })).toBeTruthy();
    expect(menu().value).toBe('en');
    await act(async () => {
      fireEvent.change(menu(), { target: { value: 'systeme' } });
    });
    expect(menu().value).toBe('systeme');
    expect(envoyees().filter((c) => c.type === 'set_language')).toEqual([
      { type: 'set_language', interface: 'en' },
      { type: 'set_language', interface: null },
    ]);
  });
});

describe('dialogues de confirmation', () => {
  const i18n = creerTraduction('fr');

  it('arrêt à une étape avec relance : le bouton de confirmation n’est pas en style danger', () => {
    const suite = vi.fn();
    const fermer = vi.fn();
    render(
      <I18nextProvider i18n={i18n}>
        <DialogueDeConfirmation
          confirmation={{ genre: 'd3', modele: 'GPT-5 mini', step: 3, total: 7, suite }}
          conversations={[]}
          membres={undefined}
          fermer={fermer}
        />
      </I18nextProvider>,
    );
    expect(screen.getByRole('alertdialog', { name: 'Arrêter à l’étape 3 sur 7 ?' }).textContent).toContain(
      'Ce qui est fait est gardé dans la conversation ; le document en cours ne sera pas terminé. La demande sera relancée avec GPT-5 mini.',
    );
    const confirmer = screen.getByRole('button', { name: 'Arrêter et relancer' });
    expect(confirmer.className).not.toContain('danger');
    confirmer.click();
    expect(fermer).toHaveBeenCalledOnce();
    expect(suite).toHaveBeenCalledOnce();
  });

  it('une boîte simple n’est pas une alerte et Échap appelle rester', () => {
    const rester = vi.fn();
    render(
      <BoiteDeConfirmation alerte={false} texte={{ titre: 'T', corps: 'C', rester: 'Non', confirmer: 'Oui' }} rester={rester} confirmer={() => undefined} />,
    );
    expect(screen.getByRole('dialog', { name: 'T' }).getAttribute('aria-describedby')).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(rester).toHaveBeenCalledOnce();
  });
});

describe('stockage local qui refuse', () => {
  it('la page monte et le thème bascule quand même', async () => {
    const espion = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    const ecriture = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    try {
      document.body.innerHTML = '<div id="racine"></div>';
      const pont = new PontFactice();
      pont.repondre('etat_runtime', () => {
        throw 'coquille:runtime_demarrage';
      });
      await act(async () => {
        montage = monter(pont);
      });
      expect(document.documentElement.getAttribute('data-theme')).toBe('light');
      const bascule = document.querySelector<HTMLButtonElement>('.bascule-theme');
      expect(bascule?.dataset.bulle).toBe('Dark theme');
      await act(async () => bascule?.click());
      expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
      // The tooltip follows the click; no native one is left to show the old text.
      expect(bascule?.dataset.bulle).toBe('Light theme');
      expect(bascule?.hasAttribute('title')).toBe(false);
    } finally {
      espion.mockRestore();
      ecriture.mockRestore();
    }
  });
});

