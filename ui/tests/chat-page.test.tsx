import { act, fireEvent, screen, waitFor } from '@testing-library/react';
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
});
