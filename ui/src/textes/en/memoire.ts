import type { Dictionnaire } from '../fr';

export const memoire: Dictionnaire['memoire'] = {
  note: {
    notee: 'Noted on {{date}}',
    remplace: ' · replaces the note “{{cle}}”',
    exterieur: ' · written after reading outside content ({{sources}})',
    effacerDefinitivement: 'Delete for good',
    garder: 'Keep',
    effacerLaNote: 'Delete the note: {{texte}}',
    effacer: 'Delete',
  },
  compte_zero: 'no notes',
  compte_one: '{{count}} note',
  compte_many: '{{count}} notes',
  compte_other: '{{count}} notes',
  titre: 'Memory',
  intro:
    "What your agents remember from one conversation to the next. Each agent has its own notebook: an agent never reads another's. The company profile and its files stay shared by all.",
  carnets: 'Notebooks',
  parAgent: 'By agent',
  chargement: 'Loading memory…',
  vide: 'No notes in this notebook. The agent writes here when you ask it to remember something.',
  carnet: {
    commun: 'Shared notebook',
    agentRetire: 'Dismissed agent',
  },
};
