export const compte = {
  connexion: {
    titre: 'Connexion',
    googleEnCours: 'Continuez dans la page Google qui vient de s’ouvrir dans votre navigateur, puis revenez ici.',
    invitation: 'Connectez-vous avec votre compte Orvalin pour lancer l’agent.',
    google: 'Continuer avec Google',
    ou: 'ou',
    code: 'Code de double authentification',
    email: 'Email',
    motDePasse: 'Mot de passe',
    validerCode: 'Valider le code',
    seConnecter: 'Se connecter',
  },
  conditions: {
    titre: 'Conditions d’utilisation',
    bienvenue: 'Bienvenue sur Orvalin',
    texte:
      'Le compte <strong>{{email}}</strong> est nouveau. Pour continuer, acceptez les conditions d’utilisation d’Orvalin : <strong>{{url}}</strong>.',
    accepter: 'J’accepte les conditions d’utilisation',
    revenir: 'Revenir à la connexion',
  },
  monCompte: {
    titre: 'Mon compte',
    connecte: 'Connecté avec <strong>{{email}}</strong>',
    seDeconnecter: 'Se déconnecter',
  },
  reglages: {
    titre: 'Réglages',
    ia: 'Intelligence artificielle',
    ouTravailleLIA: 'Où travaille l’IA',
    moteurs:
      'Moteurs utilisés : en ligne, un modèle GPT d’OpenAI servi par Orvalin ; en local, Qwen 3.5 9B (Alibaba, licence Apache 2.0) exécuté par llama.cpp sur votre ordinateur.',
  },
};
