export const app = {
  decision: {
    allow_once: 'Vous avez autorisé cette action une fois.',
    allow_folder: "Vous avez autorisé le dossier jusqu'à la fin de cette conversation.",
    deny: 'Vous avez refusé.',
    deny_and_stop: 'Vous avez refusé et arrêté le travail.',
  },
  nouvelleConversation: 'Nouvelle conversation',
  demarrage: 'Démarrage de Orvalin…',
  d2: {
    reprendre: 'Reprendre ma dernière demande',
    pieces: 'Les pièces de cette conversation ne suivent pas.',
    repondraAvec: '{{agent}} répondra avec <strong>{{modele}}</strong>.',
  },
  accord: {
    refuser: 'Refuser',
    autoriserUneFois: 'Autoriser une fois',
    refuserEtArreter: 'Refuser et arrêter',
  },
  document: {
    introuvable:
      "Ce document ne s'ouvre pas dans l'app : il n'a pas été produit ici, ou il a été déplacé depuis.",
  },
};
