import { differe } from '../vues/differe';
import type { ProprietesDAccord } from './accords/PanneauDAccord';
import type { ProprietesMarkdown } from './markdown/Markdown';
import type { ProprietesDesQuestions } from './questions/QuestionsAChoix';
import type { ProprietesSousAgents } from './sousAgents/PanneauSousAgents';

/*
 * The chat page's views that its first render never shows: the answers'
 * Markdown, the approval panel, the multiple-choice questions and the
 * sub-agent panel. They come in their own chunks, fetched as soon as the chat
 * page is up, so they are there before the first answer.
 */

/** Until its code is there, an answer shows as its raw text, as it does when the view fails. */
export const MarkdownDiffere = differe<ProprietesMarkdown>(
  () => import('./markdown/Markdown').then((m) => m.Markdown),
  ({ texte }) => <p className="md-brut">{texte}</p>,
);

export const AccordDiffere = differe<ProprietesDAccord>(() =>
  import('./accords/PanneauDAccord').then((m) => m.PanneauDAccord),
);

export const QuestionsDifferees = differe<ProprietesDesQuestions>(() =>
  import('./questions/QuestionsAChoix').then((m) => m.QuestionsAChoix),
);

export const SousAgentsDifferes = differe<ProprietesSousAgents>(() =>
  import('./sousAgents/PanneauSousAgents').then((m) => m.PanneauSousAgents),
);

export function prechargerLeChat(): Promise<unknown> {
  return Promise.all([MarkdownDiffere, AccordDiffere, QuestionsDifferees, SousAgentsDifferes].map((v) => v.precharger()));
}
