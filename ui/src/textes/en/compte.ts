import type { Dictionnaire } from '../fr';

export const compte: Dictionnaire['compte'] = {
  connexion: {
    titre: 'Sign in',
    googleEnCours: 'Continue in the Google page that just opened in your browser, then come back here.',
    invitation: 'Sign in with your Orvalin account to start the agent.',
    google: 'Continue with Google',
    ou: 'or',
    code: 'Two-factor authentication code',
    email: 'Email',
    motDePasse: 'Password',
    validerCode: 'Confirm the code',
    seConnecter: 'Sign in',
  },
  conditions: {
    titre: 'Terms of use',
    bienvenue: 'Welcome to Orvalin',
    texte:
      'The account <strong>{{email}}</strong> is new. To continue, accept the Orvalin terms of use: <strong>{{url}}</strong>.',
    accepter: 'I accept the terms of use',
    revenir: 'Back to sign-in',
  },
  monCompte: {
    titre: 'My account',
    connecte: 'Signed in as <strong>{{email}}</strong>',
    seDeconnecter: 'Sign out',
  },
  reglages: {
    titre: 'Settings',
    ia: 'Artificial intelligence',
    ouTravailleLIA: 'Where the AI works',
    moteurs:
      'Engines used: online, an OpenAI GPT model served by Orvalin; locally, Qwen 3.5 9B (Alibaba, Apache 2.0 licence) run by llama.cpp on your computer.',
  },
};
