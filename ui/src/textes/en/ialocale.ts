import type { Dictionnaire } from '../fr';

export const ialocale: Dictionnaire['ialocale'] = {};
