export const apercu = {
  reglages: { horsBornes: 'Valeur refusée : entre {{min}} et {{max}}.' },
};
