import type { Annulable, NomDEvenementDeLaCoquille, Pont, Rappel } from './pont';

/** The page API the desktop shell injects before any script of the page runs. */
export interface ApiDeLaCoquille {
  invoquer(commande: string, args?: unknown): Promise<unknown>;
  ecouter(
    evenement: string,
    rappel: (objet: { event: string; payload: unknown } & Annulable) => void,
  ): Promise<() => unknown>;
}

declare global {
  interface Window {
    __ORVALIN__?: ApiDeLaCoquille;
  }
}

export function apiDeLaCoquille(): ApiDeLaCoquille | undefined {
  return typeof window === 'undefined' ? undefined : window.__ORVALIN__;
}

/** The bridge over the shell's injected API. */
export function pontDeLaCoquille(api: ApiDeLaCoquille): Pont {
  return {
    invoquer: (commande, args) => api.invoquer(commande, args ?? {}) as never,
    async ecouter<E extends NomDEvenementDeLaCoquille>(evenement: E, rappel: Rappel<E>) {
      const retirer = await api.ecouter(evenement, (objet) => rappel(objet.payload as never, objet));
      return () => {
        void Promise.resolve(retirer()).catch(() => undefined);
      };
    },
  };
}
