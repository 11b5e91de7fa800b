import type { Dictionnaire } from '../fr';

export const compte: Dictionnaire['compte'] = {};
