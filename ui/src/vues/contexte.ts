import { createContext, useContext, useSyncExternalStore } from 'react';
import type { Coeur, EtatCoeur } from '../coeur/coeur';
import type { Pont } from '../pont/pont';
import type { Langues } from '../textes/langue';

export interface Services {
  coeur: Coeur;
  pont: Pont;
  langues: Langues;
}

export const ContexteServices = createContext<Services | null>(null);

export function useServices(): Services {
  const s = useContext(ContexteServices);
  if (!s) throw new Error('services absents');
  return s;
}

export function useEtat(): EtatCoeur {
  const { coeur } = useServices();
  return useSyncExternalStore(coeur.abonner, coeur.lire);
}
