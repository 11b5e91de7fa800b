export const memoire = {
  compte_zero: 'aucune note',
  compte_one: '{{count}} note',
  compte_many: '{{count}} notes',
  compte_other: '{{count}} notes',
};
