import { ecrireStockage, lireStockage } from './stockage';

export type Theme = 'light' | 'dark';
export const CLE_THEME = 'orvalin.theme';

export function lireTheme(): Theme {
  return lireStockage(CLE_THEME) === 'dark' ? 'dark' : 'light';
}

/** Always set, so the stylesheet's fallback on the system colour scheme never applies. */
export function appliquerTheme(theme: Theme, racine: HTMLElement = document.documentElement): void {
  racine.setAttribute('data-theme', theme);
}

export function basculerTheme(actuel: Theme): Theme {
  const suivant: Theme = actuel === 'dark' ? 'light' : 'dark';
  ecrireStockage(CLE_THEME, suivant);
  appliquerTheme(suivant);
  return suivant;
}
