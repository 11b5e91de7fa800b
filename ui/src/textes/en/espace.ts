import type { Dictionnaire } from '../fr';

export const espace: Dictionnaire['espace'] = {
  inviter: { invalide: 'Invalid address: {{adresses}}' },
};
