export const miseEnPage = {
  fins: { nom_deja_pris: 'Un autre style porte déjà ce nom.' },
};
