export const productions = {
  titre: 'Productions',
  intro:
    'Tout ce que vos agents ont produit — documents, images, vidéos, dossiers —, du plus récent au plus ancien. Ouvrez-le, retrouvez-le dans son dossier, enregistrez-en une copie ou revenez à la conversation. On n’y dépose rien : les fichiers pour tous vos agents vont dans « Mon entreprise », ceux d’un agent dans sa Bibliothèque (Mon équipe).',
  vide: 'Rien pour l’instant : les documents, images et vidéos que vos agents produiront apparaîtront ici.',
  chargement: 'Chargement des productions…',
  introuvable: 'introuvable (déplacé ou effacé)',
  conversation: 'Revenir à la conversation',
  par: 'par {{agent}}',
  dans: 'dans « {{conversation}} »',
  dossier: 'Afficher dans le dossier',
  filtre: 'Chercher',
  aucunResultat: 'Aucune production ne correspond.',
  introDeLAgent: 'Tout ce que cet agent a produit, du plus récent au plus ancien.',
  agent: 'L’agent',
};
