export const espace = {
  inviter: { invalide: 'Adresse invalide : {{adresses}}' },
};
