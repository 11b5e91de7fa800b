import { act } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { ProprietesMarkdown } from '../src/chat/markdown/Markdown';
import { prechargerLeChat } from '../src/chat/differees';
import { ev } from './aides';
import { monterPageChat } from './page-chat';

// How often the thread asks for each answer's Markdown view, and how often each text is parsed, by text.
const compte = vi.hoisted(() => ({ vues: new Map<string, number>(), analyses: new Map<string, number>() }));
const plus = (m: Map<string, number>, texte: string) => m.set(texte, (m.get(texte) ?? 0) + 1);

vi.mock('../src/chat/markdown/analyse', async (original) => {
  const m = await original<typeof import('../src/chat/markdown/analyse')>();
  return {
    ...m,
    analyserMarkdown: (texte: string, ...reste: [boolean?, never?]) => {
      plus(compte.analyses, texte);
      return m.analyserMarkdown(texte, ...reste);
    },
  };
});

vi.mock('../src/chat/markdown/Markdown', async (original) => {
  const m = await original<typeof import('../src/chat/markdown/Markdown')>();
  const Markdown = (p: ProprietesMarkdown) => {
    plus(compte.vues, p.texte);
    return <m.Markdown {...p} />;
  };
  return { ...m, Markdown };
});

const N = 200;
const question = (i: number) => `Le métré du lot ${i} ?`;
const reponse = (i: number) =>
  `Lot ${i} :\n\n| Poste | Quantité |\n|---|---|\n| Enduit | ${i} m² |\n| Peinture | ${2 * i} m² |\n\n\`\`\`\nprix = quantite * tarif\n\`\`\`\n`;

describe('un long fil rouvert', () => {
  it('rejoué évènement par évènement, chaque réponse est analysée et dessinée un nombre borné de fois', async () => {
    await prechargerLeChat();
    const { coeur } = monterPageChat();
    const runs = Array.from({ length: N }, (_, k) => `r${k + 1}`);
    act(() => coeur.recevoir(ev.conversation('conv-200', runs)));
    // Each event comes in its own message from the runtime, so each is its own render.
    runs.forEach((run, k) => {
      for (const e of [ev.demarree(run, 0, 'conv-200', question(k + 1)), ev.texte(run, 1, reponse(k + 1)), ev.finie(run, 2, 'done')]) {
        act(() => coeur.recevoir(e));
      }
    });

    // The state the replay leaves: every exchange once, in order, closed.
    const fil = coeur.etat.ouverte.fil;
    expect(fil.map((e) => (e.genre === 'utilisateur' || e.genre === 'assistant' ? [e.genre, e.texte] : [e.genre]))).toEqual(
      runs.flatMap((_, k) => [['utilisateur', question(k + 1)], ['assistant', reponse(k + 1)], ['fin']]),
    );
    expect(fil.every((e) => e.genre !== 'assistant' || !e.enCours)).toBe(true);
    expect(new Set(fil.map((e) => e.id)).size).toBe(fil.length);
    expect(coeur.etat.ouverte.phase).toBeNull();

    // Everything is drawn: a table and a code block in each answer.
    const bulles = [...document.querySelectorAll('.fil .bulle.assistant.md')];
    expect(bulles).toHaveLength(N);
    expect(bulles.filter((b) => b.querySelector('table') && b.querySelector('pre')).length).toBe(N);

    // An answer that no longer changes is neither drawn nor parsed again as later events arrive.
    for (let i = 1; i <= N; i++) {
      expect(compte.vues.get(reponse(i)) ?? 0, `vues du lot ${i}`).toBeGreaterThan(0);
      expect(compte.vues.get(reponse(i)), `vues du lot ${i}`).toBeLessThanOrEqual(3);
      expect(compte.analyses.get(reponse(i)), `analyses du lot ${i}`).toBeLessThanOrEqual(3);
    }
    // Six hundred renders of a growing page take about a minute of processor
    // time in the test's document; the bound only tells a hang from a busy machine.
  }, 600_000);
});
