import type { Dictionnaire } from '../fr';

export const galerie: Dictionnaire['galerie'] = {
  nomVide: 'Give it a name.',
  existeDeja: '“{{nom}}” already exists.',
};
