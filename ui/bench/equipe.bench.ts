import { bench, describe } from 'vitest';
import type { MembreEquipe, ResumeConversation } from '../src/contrat/genere';
import type { Suivi } from '../src/coeur/coeur';
import { statutsDesMembres } from '../src/vues/equipe/equipe';

// The team page computes every member's status again at each conversation
// list and each run's end: 20 members over 5,000 conversations must take
// under 1 ms.

const MEMBRES = Array.from({ length: 20 }, (_, i) => ({ id: `agt-${i}` }) as MembreEquipe);
const CONVERSATIONS: ResumeConversation[] = Array.from({ length: 5000 }, (_, i) => ({
  id: `conv-${i}`,
  title: `Conversation ${i}`,
  // One in ten without an agent counts for the default agent; a few of a dismissed one.
  agent: i % 10 === 0 ? null : i % 97 === 0 ? 'agt-parti' : `agt-${i % 20}`,
  updated_at: new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString(),
  files: 0,
  state: i % 250 === 0 ? 'awaiting' : i % 120 === 0 ? 'running' : null,
}));
const SUIVI: Suivi = {
  attentes: Object.fromEntries(CONVERSATIONS.filter((c) => c.state === 'awaiting').map((c, i) => [c.id, i % 2 ? 'question' : 'accord'])),
  finies: CONVERSATIONS.filter((_, i) => i % 7 === 0).map((c) => c.id),
};

describe('statuts de l’équipe, 20 membres, 5 000 conversations', () => {
  bench('statuts de tous les membres', () => {
    statutsDesMembres(MEMBRES, CONVERSATIONS, SUIVI);
  });
});
