import type {
  CommandesDeLaCoquille,
  EvenementsDeLaCoquille,
  NomDEvenementDeLaCoquille,
  NomDeCommandeDeLaCoquille,
  Pont,
  Rappel,
} from './pont';

export interface AppelFactice {
  commande: NomDeCommandeDeLaCoquille;
  args: unknown;
}

type Repondeur = (args: unknown) => unknown;

/**
 * An in-memory shell for unit tests: scripted answers per command, a log of
 * every invoke, and events pushed by hand.
 */
export class PontFactice implements Pont {
  readonly appels: AppelFactice[] = [];
  private readonly repondeurs = new Map<string, Repondeur>();
  private readonly ecouteurs = new Map<number, { evenement: string; rappel: (p: unknown, e: { preventDefault(): void }) => void }>();
  private prochainId = 1;
  private prochainCommandId = 1;

  constructor() {
    this.repondre('envoyer_commande', () => `cmd-${this.prochainCommandId++}`);
    this.repondre('maj_etat', () => null);
  }

  /** A responder returns the result, or throws (a string, as the shell does) to reject. */
  repondre<C extends NomDeCommandeDeLaCoquille>(
    commande: C,
    repondeur: (args: CommandesDeLaCoquille[C]['args']) => CommandesDeLaCoquille[C]['resultat'],
  ): void {
    this.repondeurs.set(commande, repondeur as Repondeur);
  }

  invoquer<C extends NomDeCommandeDeLaCoquille>(
    commande: C,
    args?: CommandesDeLaCoquille[C]['args'],
  ): Promise<CommandesDeLaCoquille[C]['resultat']> {
    this.appels.push({ commande, args: args ?? {} });
    const repondeur = this.repondeurs.get(commande);
    if (!repondeur) return Promise.resolve(null as never);
    try {
      return Promise.resolve(repondeur(args ?? {}) as never);
    } catch (erreur) {
      return Promise.reject(erreur);
    }
  }

  ecouter<E extends NomDEvenementDeLaCoquille>(evenement: E, rappel: Rappel<E>): Promise<() => void> {
    const id = this.prochainId++;
    this.ecouteurs.set(id, { evenement, rappel: rappel as never });
    return Promise.resolve(() => {
      this.ecouteurs.delete(id);
    });
  }

  /** Delivers an event to its listeners; true when one of them cancelled it. */
  emettre<E extends NomDEvenementDeLaCoquille>(evenement: E, payload: EvenementsDeLaCoquille[E]): boolean {
    let annule = false;
    const objet = { preventDefault: () => { annule = true; } };
    for (const e of [...this.ecouteurs.values()]) if (e.evenement === evenement) e.rappel(payload, objet);
    return annule;
  }

  nombreDEcouteurs(evenement: NomDEvenementDeLaCoquille): number {
    return [...this.ecouteurs.values()].filter((e) => e.evenement === evenement).length;
  }

  /** The contract commands sent through `envoyer_commande`, in order. */
  commandesEnvoyees(): Array<{ type: string; [cle: string]: unknown }> {
    return this.appels
      .filter((a) => a.commande === 'envoyer_commande')
      .map((a) => (a.args as { commande: { type: string } }).commande);
  }
}
