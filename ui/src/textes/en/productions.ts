import type { Dictionnaire } from '../fr';

export const productions: Dictionnaire['productions'] = {
  titre: 'Productions',
  intro:
    'Everything your agents have produced — documents, images, videos, folders — from newest to oldest. Open it, find it in its folder, save a copy or go back to the conversation. Nothing is dropped here: files for all your agents go in “My company”, files for one agent in its Library (My team).',
  vide: 'Nothing yet: the documents, images and videos your agents produce will appear here.',
  chargement: 'Loading productions…',
  introuvable: 'not found (moved or deleted)',
  conversation: 'Back to the conversation',
  par: 'by {{agent}}',
  dans: 'in “{{conversation}}”',
  dossier: 'Show in folder',
  filtre: 'Search',
  aucunResultat: 'No production matches.',
  introDeLAgent: 'Everything this agent has produced, from newest to oldest.',
  agent: 'The agent',
};
