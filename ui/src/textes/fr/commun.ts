export const commun = {
  action: {
    annuler: 'Annuler',
    retirer: 'Retirer',
    enregistrer: 'Enregistrer',
    creer: 'Créer',
    modifier: 'Modifier',
    supprimer: 'Supprimer',
    refuser: 'Refuser',
    fermer: 'Fermer',
    ajouter: 'Ajouter',
  },
  langue: {
    titre: 'Langue',
    libelle: "Langue de l'interface",
    systeme: 'Langue du système',
    reponses: {
      titre: 'Langue des réponses',
      interface: "Comme l'interface",
      source: {
        user: 'Choisie par vous',
        space: "Choisie par l'espace",
        interface: "Celle de l'interface",
      },
    },
  },
  taille: { o: '{{n}} o', ko: '{{n}} Ko', mo: '{{n}} Mo', go: '{{n}} Go' },
  fenetre: { reduire: 'Réduire', agrandir: 'Agrandir', fermer: 'Fermer' },
  theme: {
    versSombre: 'Passer en thème sombre',
    versClair: 'Passer en thème clair',
    sombre: 'Thème sombre',
    clair: 'Thème clair',
  },
  maj: {
    nouveautes: 'Nouveautés : {{notes}}',
    telechargement: 'Téléchargement de la mise à jour',
    pourcentage: '{{pourcentage}} %',
  },
  montant: { euros: '{{montant}} €', millions: '{{montant}} M€', milliers: '{{montant}} k€' },
  introuvable: 'introuvable (déplacé ou supprimé ?)',
  chargement: 'Chargement…',
  touche: { entree: 'Entrée', suppr: 'Suppr' },
};
