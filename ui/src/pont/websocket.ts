import type { Annulable, NomDEvenementDeLaCoquille, Pont, Rappel } from './pont';

/**
 * The bridge of the end-to-end rig: the same shell commands and events as in
 * the window, carried over a WebSocket to the rig on 127.0.0.1. Only the rig's
 * own page turns it on; inside the window the shell's injected API always wins
 * and the window's policy allows no socket anyway.
 */

/** What the bridge needs of a socket (the browser's WebSocket, or a fake). */
export interface Prise {
  readonly readyState: number;
  send(texte: string): void;
  close(): void;
  onopen: ((e: Event) => void) | null;
  onmessage: ((e: MessageEvent) => void) | null;
  onclose: ((e: CloseEvent) => void) | null;
  onerror: ((e: Event) => void) | null;
}

const OUVERTE = 1;

/** Rejection text of every call once the socket is gone. */
export const PONT_FERME = 'coquille:runtime_arrete';

/** The socket address when this page is the rig's (`http://127.0.0.1:<port>/…?banc=1`), else null. */
export function adresseDuBanc(lieu: Pick<Location, 'protocol' | 'hostname' | 'host' | 'search'>): string | null {
  if (lieu.protocol !== 'http:' || lieu.hostname !== '127.0.0.1') return null;
  if (new URLSearchParams(lieu.search).get('banc') !== '1') return null;
  return `ws://${lieu.host}/pont`;
}

interface Attente {
  resoudre(valeur: unknown): void;
  rejeter(erreur: string): void;
}

type Recu =
  | { id: number; ok: true; valeur: unknown }
  | { id: number; ok: false; erreur: string }
  | { evenement: string; charge: unknown };

function lire(donnees: unknown): Recu | null {
  if (typeof donnees !== 'string') return null;
  let objet: unknown;
  try {
    objet = JSON.parse(donnees);
  } catch {
    return null;
  }
  if (typeof objet !== 'object' || objet === null) return null;
  const o = objet as Record<string, unknown>;
  if (typeof o.evenement === 'string') return { evenement: o.evenement, charge: o.charge };
  if (typeof o.id !== 'number') return null;
  if (o.ok === true) return { id: o.id, ok: true, valeur: o.valeur };
  if (o.ok === false) return { id: o.id, ok: false, erreur: typeof o.erreur === 'string' ? o.erreur : String(o.erreur) };
  return null;
}

export function pontWebSocket(prise: Prise): Pont {
  const attentes = new Map<number, Attente>();
  const enFile: string[] = [];
  const ecouteurs = new Map<number, { evenement: string; rappel: (p: unknown, e: Annulable) => void }>();
  let prochainAppel = 1;
  let prochainEcouteur = 1;
  let fermee = false;

  const invoquer = (commande: string, args: unknown): Promise<unknown> => {
    if (fermee) return Promise.reject(PONT_FERME);
    const id = prochainAppel++;
    const texte = JSON.stringify({ id, commande, args: args ?? {} });
    return new Promise((resoudre, rejeter) => {
      attentes.set(id, { resoudre, rejeter });
      if (prise.readyState === OUVERTE) prise.send(texte);
      else enFile.push(texte);
    });
  };

  const recevoir = (evenement: string, charge: unknown) => {
    let annule = false;
    const objet: Annulable = { preventDefault: () => { annule = true; } };
    for (const e of [...ecouteurs.values()]) {
      if (e.evenement !== evenement) continue;
      try {
        e.rappel(charge, objet);
      } catch (erreur) {
        console.error(erreur);
      }
    }
    // As in the window: a close request nobody cancels closes.
    if (evenement === 'fenetre://fermeture-demandee' && !annule) void invoquer('plugin:window|destroy', {}).catch(() => undefined);
  };

  prise.onopen = () => {
    for (const texte of enFile.splice(0)) prise.send(texte);
  };
  prise.onmessage = (e) => {
    const recu = lire(e.data);
    if (!recu) return;
    if ('evenement' in recu) return recevoir(recu.evenement, recu.charge);
    const attente = attentes.get(recu.id);
    if (!attente) return;
    attentes.delete(recu.id);
    if (recu.ok) attente.resoudre(recu.valeur);
    else attente.rejeter(recu.erreur);
  };
  prise.onclose = () => {
    fermee = true;
    enFile.length = 0;
    for (const attente of attentes.values()) attente.rejeter(PONT_FERME);
    attentes.clear();
  };
  prise.onerror = () => undefined;

  return {
    invoquer: (commande, args) => invoquer(commande, args) as never,
    ecouter<E extends NomDEvenementDeLaCoquille>(evenement: E, rappel: Rappel<E>) {
      const id = prochainEcouteur++;
      ecouteurs.set(id, { evenement, rappel: rappel as never });
      return Promise.resolve(() => {
        ecouteurs.delete(id);
      });
    },
  };
}
