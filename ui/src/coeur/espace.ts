import type { Espace } from '../contrat/genere';

const HEXA = /^#[0-9A-Fa-f]{6}$/;

/** The title bar's line and tint follow the active workspace's colour. */
export function appliquerCouleursDEspace(actif: Espace | null, racine: HTMLElement = document.documentElement): void {
  const couleur = actif?.color ? actif.color : 'var(--text-muted)';
  const base = actif?.color && HEXA.test(actif.color) ? actif.color : 'var(--text-muted)';
  racine.style.setProperty('--couleur-espace', couleur);
  racine.style.setProperty('--teinte-espace', `color-mix(in srgb, ${base} 7%, transparent)`);
  racine.dataset.espace = actif?.kind ?? 'personal';
}
