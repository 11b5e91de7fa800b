import type { Dictionnaire } from '../fr';

export const miseEnPage: Dictionnaire['miseEnPage'] = {
  fins: { nom_deja_pris: 'Another style already has this name.' },
};
