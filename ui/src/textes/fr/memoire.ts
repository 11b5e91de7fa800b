export const memoire = {
  note: {
    notee: 'Notée le {{date}}',
    remplace: ' · remplace la note « {{cle}} »',
    exterieur: ' · écrite après lecture de contenu extérieur ({{sources}})',
    effacerDefinitivement: 'Effacer définitivement',
    garder: 'Garder',
    effacerLaNote: 'Effacer la note : {{texte}}',
    effacer: 'Effacer',
  },
  compte_zero: 'aucune note',
  compte_one: '{{count}} note',
  compte_many: '{{count}} notes',
  compte_other: '{{count}} notes',
  titre: 'Mémoire',
  intro:
    'Ce que vos agents retiennent d’une conversation à l’autre. Chaque agent a son carnet : un agent ne lit jamais celui d’un autre. Le profil d’entreprise et ses fichiers restent communs à tous.',
  carnets: 'Carnets',
  parAgent: 'Par agent',
  chargement: 'Chargement de la mémoire…',
  vide: 'Aucune note dans ce carnet. L’agent y écrit quand vous lui demandez de retenir quelque chose.',
  carnet: {
    commun: 'Carnet commun',
    agentRetire: 'Agent retiré',
  },
};
