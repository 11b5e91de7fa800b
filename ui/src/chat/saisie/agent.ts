import type { MembreEquipe } from '../../contrat/genere';
import { ecrireStockage, lireStockage } from '../../coeur/stockage';

export const cleDernierAgent = (espace: string | null | undefined) => `orvalin.dernier-agent.${espace ?? 'personnel'}`;

/** The conversation's agent: its chosen member, a member of that card, the last one used here, or the first. */
export function agentCourant(
  membres: readonly MembreEquipe[],
  choisi: string | null,
  dernier: string | null,
): MembreEquipe | null {
  return (
    membres.find((m) => m.id === choisi) ??
    membres.find((m) => m.template === choisi) ??
    membres.find((m) => m.id === dernier) ??
    membres[0] ??
    null
  );
}

export const lireDernierAgent = (espace: string | null | undefined) => lireStockage(cleDernierAgent(espace));
export const noterDernierAgent = (espace: string | null | undefined, agent: string) => ecrireStockage(cleDernierAgent(espace), agent);
