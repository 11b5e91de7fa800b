import type { Dictionnaire } from '../fr';

export const app: Dictionnaire['app'] = {
  decision: {
    allow_once: 'You allowed this action once.',
    allow_folder: 'You allowed the folder until the end of this conversation.',
    deny: 'You declined.',
    deny_and_stop: 'You declined and stopped the work.',
  },
  nouvelleConversation: 'New conversation',
  demarrage: 'Starting Orvalin…',
  d2: {
    reprendre: 'Resume my last request',
    pieces: "This conversation's files do not carry over.",
    repondraAvec: '{{agent}} will answer with <strong>{{modele}}</strong>.',
  },
  accord: {
    refuser: 'Decline',
    autoriserUneFois: 'Allow once',
    refuserEtArreter: 'Decline and stop',
  },
  document: {
    introuvable: 'This document does not open in the app: it was not produced here, or it has been moved since.',
  },
};
