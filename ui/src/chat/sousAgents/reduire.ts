import type { EvenementDeRun } from '../../contrat/genere';

export type EtatSousAgent = 'en_cours' | 'attente_accord' | 'termine' | 'echoue' | 'refuse' | 'arrete';

export interface EtapeDeSousAgent {
  outil: string;
  cible: string;
  ok: boolean | null;
}

export interface LigneDeSousAgent {
  appel: string;
  run: string;
  nom: string;
  tache: string;
  /** A dictionary key with its count, for a task the interface words itself. */
  tacheCle?: { cle: string; count?: number };
  etat: EtatSousAgent;
  debut: string;
  fin: string | null;
  derniere: string | null;
  etapes: EtapeDeSousAgent[];
  jetons: number;
  partiel: boolean;
}

export interface SousAgents {
  run: string | null;
  lignes: LigneDeSousAgent[];
}

export const SOUS_AGENTS_VIDES: SousAgents = { run: null, lignes: [] };

export const dernierComposant = (chemin: string) => chemin.split(/[\\/]/).filter((p) => p !== '').pop() ?? '';

const ouverte = (l: LigneDeSousAgent) => l.etat === 'en_cours' || l.etat === 'attente_accord';
const refusParLUtilisateur = (s: string) => s.toLowerCase().startsWith("refusé par l'utilisateur");

function changerLigne(s: SousAgents, appel: string | null, f: (l: LigneDeSousAgent) => LigneDeSousAgent): SousAgents {
  if (appel === null) return s;
  const i = s.lignes.findIndex((l) => l.appel === appel);
  if (i < 0) return s;
  const lignes = [...s.lignes];
  lignes[i] = f(lignes[i]!);
  return { ...s, lignes };
}

/** The sub-agent lines after one shown event of a run; the given value is never changed. */
export function reduireSousAgents(s: SousAgents, e: EvenementDeRun): SousAgents {
  if (typeof e.run_id !== 'string') return s;
  if (e.type === 'run_started') return e.run_id === s.run ? s : { run: e.run_id, lignes: [] };
  if (s.run !== null && e.run_id !== s.run) return s;
  switch (e.type) {
    case 'tool_call': {
      if (e.subagent_call) {
        const path = e.arguments?.['path'];
        const cible = typeof path === 'string' ? dernierComposant(path) : '';
        return changerLigne(s, e.subagent_call, (l) => ({
          ...l,
          derniere: e.tool,
          etapes: [...l.etapes, { outil: e.tool, cible, ok: null }],
        }));
      }
      if ((e.tool !== 'agent' && e.tool !== 'sequence') || s.lignes.some((l) => l.appel === e.call_id)) return s;
      const args = e.arguments ?? {};
      const description = args['description'];
      const fichiers = args['files'];
      const ligne: LigneDeSousAgent = {
        appel: e.call_id,
        run: e.run_id,
        nom: typeof args['subagent_type'] === 'string' ? args['subagent_type'] : '',
        tache: typeof description === 'string' && description.trim() !== '' ? description.trim() : '',
        etat: 'en_cours',
        debut: e.at,
        fin: null,
        derniere: null,
        etapes: [],
        jetons: 0,
        partiel: false,
      };
      if (ligne.tache === '') {
        ligne.tacheCle =
          e.tool === 'sequence' && Array.isArray(fichiers)
            ? { cle: 'chat:sousAgents.lecture', count: fichiers.length }
            : { cle: 'chat:sousAgents.tacheDeleguee' };
      }
      return { run: s.run ?? e.run_id, lignes: [...s.lignes, ligne] };
    }
    case 'turn_usage':
      return changerLigne(s, e.subagent_call, (l) => ({ ...l, jetons: l.jetons + e.tokens_in + e.tokens_out }));
    case 'confirmation_request':
      return changerLigne(s, e.subagent_call ?? e.call_id, (l) => ({ ...l, etat: 'attente_accord' }));
    case 'confirmation_answer':
      return changerLigne(s, e.subagent_call ?? e.call_id, (l) => (l.etat === 'attente_accord' ? { ...l, etat: 'en_cours' } : l));
    case 'tool_result': {
      if (e.subagent_call) {
        return changerLigne(s, e.subagent_call, (l) => {
          const etapes = [...l.etapes];
          for (let i = etapes.length - 1; i >= 0; i--) {
            const etape = etapes[i]!;
            if (etape.ok === null && etape.outil === e.tool) {
              etapes[i] = { ...etape, ok: e.ok };
              break;
            }
          }
          return { ...l, etapes };
        });
      }
      return changerLigne(s, e.call_id, (l) => {
        if (e.outcome) {
          const etats = { completed: 'termine', failed: 'echoue', refused: 'refuse', stopped: 'arrete' } as const;
          return { ...l, fin: e.at, etat: etats[e.outcome.state] ?? l.etat, partiel: e.outcome.partial };
        }
        const partiel = e.summary.startsWith('[Rapport partiel');
        let etat: EtatSousAgent = e.ok ? 'termine' : 'echoue';
        if (!e.ok && refusParLUtilisateur(e.summary)) etat = 'refuse';
        if (partiel && /\([^)]*(stopped|arrêt demandé)[^)]*\)/.test(e.summary)) etat = 'arrete';
        return { ...l, fin: e.at, etat, partiel };
      });
    }
    case 'run_finished': {
      const vers: EtatSousAgent | null =
        e.reason === 'error' ? 'echoue' : e.reason === 'stopped' || e.reason === 'interrupted' ? 'arrete' : null;
      if (vers === null || !s.lignes.some(ouverte)) return s;
      return { ...s, lignes: s.lignes.map((l) => (ouverte(l) ? { ...l, etat: vers, fin: e.at } : l)) };
    }
    default:
      return s;
  }
}

/** The shown name of a sub-agent card, or null for the generic word. */
export function nomDeSousAgent(nom: unknown, t: (cle: string) => string): string {
  if (typeof nom !== 'string' || nom === '') return t('chat:sousAgents.sousAgent');
  if (nom === 'lecteur-dce') return t('chat:sousAgents.nom.lecteurDce');
  const espace = nom.replace(/[-_]/g, ' ');
  return espace.charAt(0).toUpperCase() + espace.slice(1);
}
