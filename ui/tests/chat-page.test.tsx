import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ev } from './aides';
import { monterPageChat } from './page-chat';

const monter = () => monterPageChat();

describe('page de conversation', () => {
  it('un refus arrivé pendant que le fil est remonté est amené sous les yeux', async () => {
    // jsdom has no layout: the thread is 2,000 px tall in a 500 px window.
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(2000);
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(500);
    try {
      const { images, coeur } = monter();
      const id = coeur.etat.ouverte.id!;
      act(() => {
        coeur.recevoir(ev.demarree('r1', 0, id, 'RC.pdf'));
        coeur.recevoir(ev.delta('r1', 'Voici le résumé.'));
        images.tirer();
      });
      const defilement = document.querySelector<HTMLElement>('.defilement')!;
      defilement.scrollTop = 200;
      fireEvent.scroll(defilement);
      expect(await screen.findByRole('button', { name: 'Aller à la fin de la conversation' })).toBeTruthy();

      act(() => coeur.ajouterErreur('plan.dwg : format non pris en charge'));
      expect(screen.getByText('plan.dwg : format non pris en charge')).toBeTruthy();
      expect(defilement.scrollTop).toBe(2000);
      // A new piece of an answer leaves a thread scrolled up where it is.
      defilement.scrollTop = 300;
      fireEvent.scroll(defilement);
      act(() => {
        coeur.recevoir(ev.delta('r1', ' Suite.'));
        images.tirer();
      });
      expect(defilement.scrollTop).toBe(300);
    } finally {
      vi.restoreAllMocks();
    }
  });

  it.each([
    ['tué sous la run', 'le runtime s\'est arrêté pendant la run', 'Le travail s’est arrêté\u202f: le moteur d’Orvalin s’est arrêté pendant qu’il travaillait.'],
    ['sans raison', null, 'Le travail s’est arrêté.'],
    ['autre raison', 'disque plein', 'Travail interrompu — disque plein.'],
  ])('une run interrompue dit pourquoi (%s)', (_cas, erreur, texte) => {
    const { coeur } = monter();
    const id = coeur.etat.ouverte.id!;
    act(() => {
      coeur.recevoir(ev.demarree('r1', 0, id, 'Le métré'));
      coeur.recevoir({ ...ev.finie('r1', 1, 'interrupted'), error: erreur });
    });
    expect(document.querySelector('.fin-interrupted')?.textContent).toContain(texte);
  });

  it('montre les suggestions, puis la demande et la réponse écrite par morceaux', async () => {
    const { images, coeur } = monter();
    expect(screen.getByRole('list', { name: 'Suggestions' })).toBeTruthy();
    const id = coeur.etat.ouverte.id!;
    act(() => {
      coeur.recevoir(ev.demarree('r1', 0, id, 'C:\\Users\\lea\\DCE\\RC.pdf'));
      coeur.recevoir(ev.delta('r1', 'Voici '));
      coeur.recevoir(ev.delta('r1', 'le résumé.'));
      images.tirer();
    });
    expect(screen.getByText('RC.pdf')).toBeTruthy();
    // The bubble reveals the text over a few frames.
    await waitFor(() => expect(screen.getByRole('log', { name: 'Conversation' }).textContent).toContain('Voici le résumé.'));
    expect(screen.getByRole('button', { name: /Arrêter/ })).toBeTruthy();
  });

  it('ouvre le panneau d’accord sur une demande en attente, et Entrée n’envoie rien', async () => {
    const { pont, coeur } = monter();
    const id = coeur.etat.ouverte.id!;
    act(() => {
      coeur.recevoir(ev.demarree('r1', 0, id));
      coeur.recevoir({
        type: 'confirmation_request', seq: 9, run_id: 'r1', run_seq: 1, at: '', request_id: 'q1', call_id: 'c1', tool: 'web_search',
        arguments: {}, effect_class: 'sortant', reason: '', folder: null, level: null, subagent: null, subagent_call: null, motives: null,
      });
      coeur.recevoir(ev.finie('r1', 2, 'awaiting_confirmation'));
    });
    // The panel's code comes in its own chunk: it shows once that is there.
    expect(await screen.findByRole('heading', { name: /demande votre accord/ })).toBeTruthy();
    expect(screen.getByText(/Répondez d’abord à la demande d’accord/)).toBeTruthy();
    const champ = screen.getByRole('textbox', { name: 'Votre message' });
    fireEvent.change(champ, { target: { value: 'oui' } });
    fireEvent.keyDown(champ, { key: 'Enter' });
    await act(async () => undefined);
    expect(pont.commandesEnvoyees().filter((c) => c.type === 'send_message')).toEqual([]);
  });

  /** A write waiting for approval in the open conversation, its panel on screen for a second already. */
  async function enAttenteDAccord() {
    const debut = Date.now();
    const horloge = vi.spyOn(Date, 'now').mockReturnValue(debut);
    const monte = monter();
    const id = monte.coeur.etat.ouverte.id!;
    act(() => {
      monte.coeur.recevoir(ev.demarree('r1', 0, id));
      monte.coeur.recevoir({
        type: 'confirmation_request', seq: 9, run_id: 'r1', run_seq: 1, at: '', request_id: 'q1', call_id: 'c1', tool: 'write_file',
        arguments: { path: '/home/lea/Chantier/devis.txt' }, effect_class: 'ecriture', reason: '', folder: '/home/lea/Chantier',
        level: 'ecriture', subagent: null, subagent_call: null, motives: null,
      });
      monte.coeur.recevoir(ev.finie('r1', 2, 'awaiting_confirmation'));
    });
    await screen.findByRole('heading', { name: /demande votre accord/ });
    horloge.mockReturnValue(debut + 1000);
    const modes = () => monte.pont.commandesEnvoyees().filter((c) => c.type === 'set_mode' || c.type === 'answer_confirmation');
    return { ...monte, modes };
  }

  it('Maj+Tab pendant une demande d’accord laisse le focus partir et n’envoie rien ; sans demande il change de mode', async () => {
    try {
      const { coeur, modes } = await enAttenteDAccord();
      const champ = screen.getByRole('textbox', { name: 'Votre message' });
      champ.focus();
      // Not prevented: the browser moves the focus back, towards the panel.
      expect(fireEvent.keyDown(champ, { key: 'Tab', shiftKey: true })).toBe(true);
      await act(async () => undefined);
      expect(modes()).toEqual([]);
      expect(screen.getByRole('heading', { name: /demande votre accord/ })).toBeTruthy();

      // Once answered, the same key switches the mode, and only that.
      act(() => coeur.recevoir({ type: 'confirmation_answer', seq: 10, run_id: 'r1', run_seq: 3, at: '', request_id: 'q1', call_id: 'c1', decision: 'deny', subagent: null, subagent_call: null }));
      expect(fireEvent.keyDown(champ, { key: 'Tab', shiftKey: true })).toBe(false);
      await act(async () => undefined);
      expect(modes()).toEqual([{ type: 'set_mode', mode: 'autopilot' }]);
    } finally {
      vi.restoreAllMocks();
    }
  });

  it('le bouton autopilote pendant une demande demande avant de l’autoriser', async () => {
    try {
      const { modes } = await enAttenteDAccord();
      const bouton = screen.getByRole('button', { name: 'Copilote' });
      fireEvent.click(bouton);
      const boite = await screen.findByRole('alertdialog', { name: 'Passer en autopilote ?' });
      expect(modes()).toEqual([]);
      // Kept in copilot: nothing sent, the request still waits.
      fireEvent.click(within(boite).getByRole('button', { name: 'Rester en copilote' }));
      await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
      expect(modes()).toEqual([]);
      expect(screen.getByRole('heading', { name: /demande votre accord/ })).toBeTruthy();

      fireEvent.click(bouton);
      const encore = await screen.findByRole('alertdialog', { name: 'Passer en autopilote ?' });
      fireEvent.click(within(encore).getByRole('button', { name: 'Passer en autopilote et autoriser' }));
      await act(async () => undefined);
      expect(modes()).toEqual([
        { type: 'set_mode', mode: 'autopilot' },
        { type: 'answer_confirmation', run_id: 'r1', request_id: 'q1', decision: 'allow_folder' },
      ]);
    } finally {
      vi.restoreAllMocks();
    }
  });
});
