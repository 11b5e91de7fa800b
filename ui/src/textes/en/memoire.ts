import type { Dictionnaire } from '../fr';

export const memoire: Dictionnaire['memoire'] = {
  compte_zero: 'no notes',
  compte_one: '{{count}} note',
  compte_many: '{{count}} notes',
  compte_other: '{{count}} notes',
};
