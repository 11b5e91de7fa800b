import type { Dictionnaire } from '../fr';

export const apercu: Dictionnaire['apercu'] = {
  reglages: { horsBornes: 'Value refused: between {{min}} and {{max}}.' },
};
