import type { Dictionnaire } from '../fr';

export const equipe: Dictionnaire['equipe'] = {};
