import type { Dictionnaire } from '../fr';

export const veille: Dictionnaire['veille'] = {};
