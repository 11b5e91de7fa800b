import type { Dictionnaire } from '../fr';

export const entreprise: Dictionnaire['entreprise'] = {};
