/** Pure rules of the message input: composing, pastes, batches, bounds. */

export interface Collage {
  id: string;
  texte: string;
}

/** The contract bounds a message's text in code points, not UTF-16 units. */
export const LONGUEUR_MAX_MESSAGE = 100_000;
export const COLLAGE_CARACTERES_MAX = 2_000;
export const COLLAGE_LIGNES_MAX = 40;
export const LOT_DE_CHEMINS = 200;

export const pointsDeCode = (texte: string): number => {
  let n = 0;
  for (const _ of texte) n++;
  return n;
};

export const compterLignes = (texte: string) => texte.split(/\r\n|\r|\n/).length;

/** A paste too long to edit comfortably in the input becomes a chip. */
export const devientCollage = (texte: string) =>
  texte.length > COLLAGE_CARACTERES_MAX || compterLignes(texte) > COLLAGE_LIGNES_MAX;

export function nouvelIdDeConversation(maintenant = Date.now(), hasard = Math.random()): string {
  const suite = hasard.toString(36).split('.')[1] ?? '';
  return `conv-${maintenant.toString(36)}-${suite.slice(0, 6)}`;
}

/**
 * The message as sent: the typed text, then each pasted chip under its header.
 * With nothing typed or pasted, the conversation's files stand for the message.
 */
export function composerMessage(
  texte: string,
  collages: readonly Collage[],
  fichiers: readonly { name: string }[],
  t: (cle: string, v?: Record<string, unknown>) => string,
): string | null {
  const parts = [texte.trim(), ...collages.map((c, i) => `${t('chat:collage.entete', { numero: i + 1 })}\n${c.texte}`)].filter(
    (p) => p !== '',
  );
  if (parts.length > 0) return parts.join('\n\n');
  if (fichiers.length > 0) return t('app:voiciLesPieces', { pieces: fichiers.map((f) => f.name).join(', ') });
  return null;
}

export const joindre = (avant: string | null, apres: string) => (avant && avant !== '' ? `${avant}\n\n${apres}` : apres);

export function enLots<T>(elements: readonly T[], taille = LOT_DE_CHEMINS): T[][] {
  const lots: T[][] = [];
  for (let i = 0; i < elements.length; i += taille) lots.push(elements.slice(i, i + taille));
  return lots;
}

/** The chip's size: its line count, or its character count in the language's number format. */
export function tailleDeCollage(texte: string, t: (cle: string, v?: Record<string, unknown>) => string, langue: string): string {
  const lignes = compterLignes(texte);
  if (lignes > 1) return t('chat:collage.lignes', { count: lignes });
  const n = pointsDeCode(texte);
  const nombre = new Intl.NumberFormat(langue).format(n).replace(/\s/g, ' ');
  return t('chat:collage.uneLigne', { count: n, nombre });
}

const SUGGESTIONS: Record<string, string[]> = {
  'memoire-technique': ['memoire.s1', 'memoire.s2', 'memoire.s3'],
  'lecteur-dce': ['memoire.s2', 'lecteur.s2', 'memoire.s3'],
  assistant: ['assistant.s1', 'assistant.s2', 'assistant.s3'],
  developpeur: ['developpeur.s1', 'developpeur.s2', 'developpeur.s3'],
  juriste: ['juriste.s1', 'juriste.s2', 'juriste.s3', 'juriste.s4'],
  'chef-de-projet': ['chef_de_projet.s1', 'chef_de_projet.s2', 'chef_de_projet.s3', 'chef_de_projet.s4'],
  commercial: ['commercial.s1', 'commercial.s2', 'commercial.s3', 'commercial.s4'],
  'gestion-facturation': ['gestion_facturation.s1', 'gestion_facturation.s2', 'gestion_facturation.s3', 'gestion_facturation.s4'],
  graphiste: ['graphiste.s1', 'graphiste.s2', 'graphiste.s3', 'graphiste.s4'],
  'motion-designer': ['motion.s1', 'motion.s2', 'motion.s3', 'motion.s4'],
};

export const clesDeSuggestions = (modele: string | null | undefined): string[] =>
  (SUGGESTIONS[modele ?? ''] ?? SUGGESTIONS['memoire-technique']!).map((c) => `chat:suggestion.${c}`);

export const placeholderDe = (modele: string | null | undefined) =>
  !modele || modele === 'memoire-technique' || modele === 'lecteur-dce' ? 'chat:placeholder.dce' : 'chat:placeholder.documents';
