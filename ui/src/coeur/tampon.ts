import type { EvenementMorceauDeTexte, EvenementTexteEfface } from '../contrat/genere';

export type Delta = EvenementMorceauDeTexte | EvenementTexteEfface;

export interface Images {
  demander(rappel: () => void): number;
  annuler(id: number): void;
}

export const imagesDuNavigateur: Images = {
  demander: (rappel) => window.requestAnimationFrame(() => rappel()),
  annuler: (id) => window.cancelAnimationFrame(id),
};

/**
 * Text deltas arrive far faster than the screen redraws: they are kept in
 * arrival order and applied all at once on the next animation frame.
 */
export class TamponDeDeltas {
  private deltas: Delta[] = [];
  private image: number | null = null;

  constructor(
    private readonly appliquer: (deltas: Delta[]) => void,
    private readonly images: Images = imagesDuNavigateur,
  ) {}

  ajouter(delta: Delta): void {
    this.deltas.push(delta);
    if (this.image === null) {
      this.image = this.images.demander(() => {
        this.image = null;
        this.vider();
      });
    }
  }

  /** Applies what is pending now, before a change that must follow it. */
  vider(): void {
    if (this.image !== null) {
      this.images.annuler(this.image);
      this.image = null;
    }
    if (this.deltas.length === 0) return;
    const deltas = this.deltas;
    this.deltas = [];
    this.appliquer(deltas);
  }

  abandonner(): void {
    if (this.image !== null) this.images.annuler(this.image);
    this.image = null;
    this.deltas = [];
  }

  get enAttente(): number {
    return this.deltas.length;
  }
}
