import type { TFunction } from 'i18next';
import type { MembreEquipe, Production } from '../../contrat/genere';
import { nomAffiche } from '../../textes/libelles';

const ICONES: ReadonlyArray<readonly [RegExp, string]> = [
  [/\.(mp4|mov|webm|mkv)$/i, '🎬'],
  [/\.(png|jpe?g|gif|webp|svg)$/i, '🖼️'],
  [/\.(pdf|docx?|odt|rtf|md|txt)$/i, '📄'],
  [/\.(xlsx?|csv|ods)$/i, '📊'],
  [/\.(pptx?|odp)$/i, '📽️'],
];

/** The icon of a produced entry: a folder, else by the name's extension, any case. */
export function iconeDe(entree: Pick<Production, 'kind' | 'name'>): string {
  if (entree.kind === 'folder') return '📁';
  return ICONES.find(([motif]) => motif.test(entree.name))?.[1] ?? '📎';
}

/** The shown name of the member who produced an entry; a member no longer on the team is "the agent". */
export function nomDAgent(t: TFunction, membres: readonly Pick<MembreEquipe, 'id' | 'template' | 'name'>[] | undefined, agent: string | null): string {
  const membre = agent === null ? undefined : membres?.find((m) => m.id === agent);
  return membre ? nomAffiche(t, membre.template, membre.name) : t('productions:agent');
}

/** What the search field looks in: the name, the conversation's title and the agent's name. */
export function texteCherche(entree: Pick<Production, 'name' | 'conversation_title'>, agent: string): string {
  return `${entree.name} ${entree.conversation_title} ${agent}`.toLowerCase();
}

/**
 * The entries the filter keeps, in their order. `textes` holds each entry's
 * searched text (built once per list, not per keystroke).
 */
export function filtrer<T>(entrees: readonly T[], textes: readonly string[], filtre: string): readonly T[] {
  const cherche = filtre.trim().toLowerCase();
  if (cherche === '') return entrees;
  return entrees.filter((_, i) => textes[i]!.includes(cherche));
}
