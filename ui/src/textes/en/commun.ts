import type { Dictionnaire } from '../fr';

export const commun: Dictionnaire['commun'] = {
  action: {
    annuler: 'Cancel',
    retirer: 'Remove',
    enregistrer: 'Save',
    creer: 'Create',
    modifier: 'Edit',
    supprimer: 'Delete',
    refuser: 'Decline',
    fermer: 'Close',
    ajouter: 'Add',
  },
  langue: {
    titre: 'Language',
    libelle: 'Interface language',
    systeme: 'System language',
    reponses: {
      titre: 'Language of the answers',
      interface: 'Follow the interface',
      source: {
        user: 'Answers and documents are written in {{langue}}.',
        space: "Answers and documents are written in {{langue}}, the workspace's language.",
        interface: 'Answers and documents are written in {{langue}}, like the interface.',
      },
    },
  },
  taille: { o: '{{n}} B', ko: '{{n}} KB', mo: '{{n}} MB', go: '{{n}} GB' },
  fenetre: { reduire: 'Minimise', agrandir: 'Maximise', fermer: 'Close' },
  theme: {
    versSombre: 'Switch to the dark theme',
    versClair: 'Switch to the light theme',
    sombre: 'Dark theme',
    clair: 'Light theme',
  },
  maj: {
    nouveautes: "What's new: {{notes}}",
    telechargement: 'Downloading the update',
    pourcentage: '{{pourcentage}}%',
    enCours: 'The Orvalin {{version}} update is downloading; it will be offered to you when done.',
    echec: 'The Orvalin {{version}} update could not be downloaded. You can keep working; Orvalin will try again later.',
  },
  montant: { euros: '€{{montant}}', millions: '€{{montant}}M', milliers: '€{{montant}}k' },
  introuvable: 'not found (moved or deleted?)',
  chargement: 'Loading…',
  touche: { entree: 'Enter', suppr: 'Del' },
};
