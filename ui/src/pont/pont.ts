import type { CommandeAEnvoyer, Evenement } from '../contrat/genere';

/** The handshake record of the runtime the shell holds. */
export interface RecordRuntime {
  contract_version: string;
  runtime_version: string;
  pid: number;
  demarrage_ms: number;
}

/** The shell's update information as the interface reads it. */
export interface InfoMaj {
  version: string;
  notes?: string | null;
  prete: boolean;
  recus?: number | null;
  total?: number | null;
  [autre: string]: unknown;
}

/** Drop payload of the window: the paths and the position in physical pixels. */
export interface Depot {
  paths: string[];
  position: { x: number; y: number };
}

/** Payload of each event the shell sends to the page. */
export interface EvenementsDeLaCoquille {
  'runtime://evenement': Evenement;
  'runtime://relance': RecordRuntime;
  'runtime://perdu': string;
  'maj-disponible': InfoMaj;
  'maj-progression': InfoMaj;
  'maj-prete': InfoMaj;
  'fenetre://fermeture-demandee': null;
  'fenetre://glisser-entree': unknown;
  'fenetre://glisser-sortie': null;
  'fenetre://depot': Depot;
}
export type NomDEvenementDeLaCoquille = keyof EvenementsDeLaCoquille;

export type BordDeFenetre = 'North' | 'South' | 'East' | 'West' | 'NorthEast' | 'NorthWest' | 'SouthEast' | 'SouthWest';

/** The shell's commands the page may invoke, with their arguments and results. */
export interface CommandesDeLaCoquille {
  envoyer_commande: { args: { commande: CommandeAEnvoyer }; resultat: string };
  etat_runtime: { args: Record<string, never>; resultat: RecordRuntime };
  maj_etat: { args: Record<string, never>; resultat: InfoMaj | null };
  installer_maj: { args: Record<string, never>; resultat: null };
  'plugin:window|minimize': { args: Record<string, never>; resultat: null };
  'plugin:window|toggle_maximize': { args: Record<string, never>; resultat: null };
  'plugin:window|close': { args: Record<string, never>; resultat: null };
  'plugin:window|destroy': { args: Record<string, never>; resultat: null };
  'plugin:window|start_dragging': { args: Record<string, never>; resultat: null };
  /** A resize by the window manager from one of the undecorated window's edges. */
  'plugin:window|start_resize_dragging': { args: { direction: BordDeFenetre }; resultat: null };
  /** Opens an https address in the system browser; the shell's scope refuses any other. */
  'plugin:opener|open_url': { args: { url: string }; resultat: null };
  /** The native save dialog: the chosen destination, or null when cancelled. */
  'plugin:dialog|save': {
    args: { options: { title?: string; defaultPath?: string } };
    resultat: string | null;
  };
  /** The native open dialog: the chosen paths, or null when cancelled. */
  'plugin:dialog|open': {
    args: {
      options: {
        title?: string;
        multiple?: boolean;
        directory?: boolean;
        defaultPath?: string;
        /** The kinds of file offered, each named and given by its extensions. */
        filters?: Array<{ name: string; extensions: string[] }>;
      };
    };
    resultat: string | string[] | null;
  };
}
export type NomDeCommandeDeLaCoquille = keyof CommandesDeLaCoquille;

/** What a listener gets beside the payload: the close request may be cancelled. */
export interface Annulable {
  preventDefault(): void;
}

export type Rappel<E extends NomDEvenementDeLaCoquille> = (
  payload: EvenementsDeLaCoquille[E],
  evenement: Annulable,
) => void;

/** The page's only way to the shell. */
export interface Pont {
  invoquer<C extends NomDeCommandeDeLaCoquille>(
    commande: C,
    args?: CommandesDeLaCoquille[C]['args'],
  ): Promise<CommandesDeLaCoquille[C]['resultat']>;
  ecouter<E extends NomDEvenementDeLaCoquille>(evenement: E, rappel: Rappel<E>): Promise<() => void>;
}

/** The shell's error text of a rejected invoke: the shell rejects with a string. */
export function texteDErreur(erreur: unknown): string {
  if (typeof erreur === 'string') return erreur;
  if (erreur instanceof Error) return erreur.message;
  return String(erreur);
}
