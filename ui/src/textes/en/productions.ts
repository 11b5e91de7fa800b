import type { Dictionnaire } from '../fr';

export const productions: Dictionnaire['productions'] = {
  introuvable: 'not found (moved or deleted)',
};
