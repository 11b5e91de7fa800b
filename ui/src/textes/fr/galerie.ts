export const galerie = {
  nomVide: 'Donnez-lui un nom.',
  existeDeja: '« {{nom}} » existe déjà.',
};
