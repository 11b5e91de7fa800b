import { useSyncExternalStore } from 'react';
import type { EvenementParType } from '../../contrat/genere';

/** What the workspace selector asks of the main component. */
export interface GestesDEspace {
  changer: (espace: string) => void;
  creer: (nom: string, couleur: string) => void;
  rejoindre: (invitation: string) => void;
  ouvrirLaPage: () => void;
}

export interface ContenuDuSelecteur {
  espaces: EvenementParType['spaces'];
  gestes: GestesDEspace;
}

/**
 * The title bar lives outside the main component: the selector reads the last
 * `spaces` event and the gestures from here, written together each time a new
 * event is stored, so that the gestures always act on the latest data.
 */
export class MagasinDEspaces {
  private contenu: ContenuDuSelecteur | null = null;
  private readonly abonnes = new Set<() => void>();

  lire = (): ContenuDuSelecteur | null => this.contenu;

  abonner = (abonne: () => void): (() => void) => {
    this.abonnes.add(abonne);
    return () => this.abonnes.delete(abonne);
  };

  ecrire(espaces: EvenementParType['spaces'], gestes: GestesDEspace): void {
    this.contenu = { espaces, gestes };
    for (const a of [...this.abonnes]) a();
  }
}

export function useMagasinDEspaces(magasin: MagasinDEspaces): ContenuDuSelecteur | null {
  return useSyncExternalStore(magasin.abonner, magasin.lire);
}
