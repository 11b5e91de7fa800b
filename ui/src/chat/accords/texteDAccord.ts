import type { CodeClasseEffet, EvenementDemandeAccord } from '../../contrat/genere';
import { dernierComposant } from '../sousAgents/reduire';

export interface TexteDAccord {
  titre: string;
  quoi: string;
  pourquoi: string;
  pourquoiApresOu: string;
  siRefus: string;
  dossier: { nom: string; chemin: string } | null;
  autoriserDossier: string;
  ou: string;
  risque: boolean;
  dossierOuvrable: boolean;
  portee: string;
}

export type Traduire = (cle: string, valeurs?: Record<string, unknown>) => string;

/**
 * Path rules follow the system the program runs on: Windows drives and
 * profiles there, the POSIX tree elsewhere.
 */
export type Dialecte = 'windows' | 'posix';

export function dialecteDuPoste(): Dialecte {
  const agent = typeof navigator !== 'undefined' ? navigator.userAgent : '';
  return /windows/i.test(agent) ? 'windows' : 'posix';
}

type Demande = Pick<EvenementDemandeAccord, 'tool' | 'arguments' | 'effect_class' | 'reason' | 'folder' | 'level' | 'motives'>;

interface Motifs {
  horsDossier: string[];
  niveau: string[];
  sortant: boolean;
  commandes: string[];
  autres: string[];
}

const morceaux = (raison: string) =>
  raison
    .split(/;\s*/)
    .map((m) => m.trim())
    .filter((m) => m !== '');

const HORS = ' : hors des dossiers accordés';
const NIVEAU = ' : dossier accordé à un niveau insuffisant';

export function lireMotifs(d: Demande): Motifs {
  const m: Motifs = { horsDossier: [], niveau: [], sortant: false, commandes: [], autres: [] };
  if (d.motives) {
    for (const motif of d.motives) {
      if (motif.code === 'outside_folders' && motif.target !== null) m.horsDossier.push(motif.target);
      if (motif.code === 'insufficient_level' && motif.target !== null) m.niveau.push(motif.target);
      if (motif.code === 'outgoing') m.sortant = true;
      if (motif.code === 'command') m.commandes.push(motif.target ?? '');
    }
    const cibles = [...m.horsDossier, ...m.niveau].map((c) => `${c} : `);
    m.autres = morceaux(d.reason).filter((p) => !p.startsWith('effet sortant :') && !cibles.some((c) => p.startsWith(c)));
    return m;
  }
  for (const p of morceaux(d.reason)) {
    if (p.endsWith(HORS)) m.horsDossier.push(p.slice(0, -HORS.length));
    else if (p.endsWith(NIVEAU)) m.niveau.push(p.slice(0, -NIVEAU.length));
    else if (p.startsWith('effet sortant :')) m.sortant = true;
    else m.autres.push(p);
  }
  return m;
}

// ---- paths ----

export function formeNormale(chemin: string, dialecte: Dialecte): string {
  if (dialecte === 'windows') return chemin.replace(/\\/g, '/').replace(/\/+$/, '').toLowerCase();
  return chemin.replace(/\/+$/, '');
}

const SYSTEME_WINDOWS = /^[a-z]:\/(windows|program files|program files \(x86\)|programdata)(\/|$)/;
// Protected with everything below them, and protected themselves only.
const ARBRES_POSIX = /^\/(etc|usr|bin|sbin|lib[^/]*|boot|dev|proc|sys|run|var|root)(\/|$)/;
const RACINES_POSIX = new Set(['/home', '/opt', '/srv', '/mnt', '/media']);
const CACHES_POSIX = /^\/home\/[^/]+\/\.(config|local|cache|ssh|gnupg)(\/|$)/;

export function estCheminSysteme(chemin: string, dialecte: Dialecte): boolean {
  const n = formeNormale(chemin, dialecte);
  if (dialecte === 'windows') return n === '' || /^[a-z]:$/.test(n) || SYSTEME_WINDOWS.test(n);
  return n === '' || n === '/' || ARBRES_POSIX.test(n) || RACINES_POSIX.has(n);
}

const dansOuEgal = (n: string, dossier: string) => n === dossier || n.startsWith(`${dossier}/`);

export function estRisque(chemin: string, dialecte: Dialecte, dossier: string | null = null): boolean {
  const n = formeNormale(chemin, dialecte);
  const composants = n.split('/');
  if (composants.includes('..') || n.startsWith('//')) return true;
  if (dossier !== null && !dansOuEgal(n, formeNormale(dossier, dialecte))) return true;
  if (estCheminSysteme(chemin, dialecte)) return true;
  if (dialecte === 'windows') {
    if (!/^[a-z]:\//.test(n)) return true;
    if (composants.some((c) => c === 'all users' || c === 'default' || c === 'default user')) return true;
    if (!/^[a-z]:\/users\/[^/]+\/./.test(n)) return true;
    return /^[a-z]:\/users\/[^/]+\/appdata(\/|$)/.test(n) || /^[a-z]:\/users\/public(\/|$)/.test(n);
  }
  if (!n.startsWith('/')) return true;
  if (!/^\/home\/[^/]+\/./.test(n)) return true;
  return CACHES_POSIX.test(n);
}

const parent = (n: string) => n.slice(0, Math.max(0, n.lastIndexOf('/')));

// ---- tool phrases ----

function hote(url: unknown): string {
  if (typeof url !== 'string') return '';
  const m = /^[a-z][a-z0-9+.-]*:\/\/([^/?#:]*)/i.exec(url);
  return m ? m[1]!.toLowerCase().replace(/^www\./, '') : '';
}

function phraseDOutil(d: Demande, t: Traduire): { action: string; sans: string } | null {
  const chemin = d.arguments?.['path'];
  const nom = typeof chemin === 'string' ? dernierComposant(chemin) : '';
  switch (d.tool) {
    case 'web_search':
      return { action: t('chat:accord.action.recherche'), sans: t('chat:accord.action.rechercheSans') };
    case 'fetch_url': {
      const site = hote(d.arguments?.['url']);
      return {
        action: site ? t('chat:accord.action.pageDuSite', { site }) : t('chat:accord.action.page'),
        sans: t('chat:accord.action.pageSans'),
      };
    }
    case 'run_python_code':
      return { action: t('chat:accord.action.programme'), sans: t('chat:accord.action.programmeSans') };
    case 'run_powershell':
      return { action: t('chat:accord.action.commande'), sans: t('chat:accord.action.commandeSans') };
    case 'write_file':
      return { action: t('chat:accord.action.enregistrer', { nom }), sans: t('chat:accord.action.fichierSans') };
    case 'append_file':
    case 'edit_file':
      return { action: t('chat:accord.action.modifier', { nom }), sans: t('chat:accord.action.fichierSans') };
    default:
      return null;
  }
}

const ponctuer = (p: string) => (/[.!?]$/.test(p) ? p : `${p}.`);
const SERT = 'Cette commande sert à ';

/** Several "what this command is for" pieces read better as one sentence. */
function fusionnerUsages(autres: string[]): string[] {
  const usages = autres.filter((p) => p.startsWith(SERT));
  if (usages.length < 2) return autres;
  const buts = usages.map((p) => p.slice(SERT.length).replace(/[.!?]$/, ''));
  const phrase = `${SERT}${buts.slice(0, -1).join(', ')}, et à ${buts[buts.length - 1]}`;
  return [phrase, ...autres.filter((p) => !p.startsWith(SERT))];
}

const capitale = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

export interface OptionsDAccord {
  langue?: string;
  dialecte?: Dialecte;
}

/** The sentences and buttons of an approval request, for an author already worded. */
export function texteDAccord(d: Demande, auteur: string, t: Traduire, options: OptionsDAccord = {}): TexteDAccord {
  const dialecte = options.dialecte ?? dialecteDuPoste();
  const m = lireMotifs(d);
  const A = auteur;
  const A2 = capitale(auteur);
  const chemins = [...m.horsDossier, ...m.niveau];
  const F = chemins.map(dernierComposant);
  const N = Math.max(F.length, 1);
  const E: CodeClasseEffet | null = d.effect_class;
  const P = phraseDOutil(d, t);
  const liste = new Intl.ListFormat(options.langue ?? 'fr', { type: 'conjunction' }).format(
    F.map((nom) => t('chat:accord.cite', { nom })),
  );
  const verbe = (e: CodeClasseEffet) => t(`chat:accord.verbe.${e}`);

  let quoi: string;
  if (P && F.length === 0) quoi = t('chat:accord.quoi.action', { auteur: A2, action: P.action });
  else if (F.length > 0 && (E === 'lecture' || E === 'ecriture'))
    quoi = t('chat:accord.quoi.fichiers', { count: N, auteur: A2, verbe: verbe(E), liste });
  else if (E === 'execution') quoi = t('chat:accord.quoi.commande', { auteur: A2 });
  else if (E === 'sortant') quoi = t('chat:accord.quoi.envoi', { auteur: A2 });
  else if (F.length > 0) quoi = t('chat:accord.quoi.fichiers', { count: N, auteur: A2, verbe: verbe('parole'), liste });
  else quoi = t('chat:accord.quoi.autre', { auteur: A2 });

  const raisons: string[] = [];
  if (m.niveau.length > 0) raisons.push(t('chat:accord.pourquoi.niveau'));
  if (m.sortant) raisons.push(t('chat:accord.pourquoi.sortant'));
  if (m.autres.length === 0) {
    for (const c of m.commandes) {
      if (c === '') raisons.push(t('chat:accord.pourquoi.commande'));
      else raisons.push(t('chat:accord.pourquoi.commandeCitee', { commande: c.length > 160 ? `${c.slice(0, 157)}…` : c }));
    }
  }
  raisons.push(...fusionnerUsages(m.autres).map(ponctuer));
  const avec = (premier: string | null) => [...(premier ? [premier] : []), ...raisons].join(' ');
  const pourquoi = avec(m.horsDossier.length > 0 ? t('chat:accord.pourquoi.horsDossier', { count: N }) : null);
  const pourquoiApresOu = avec(m.horsDossier.length > 0 ? t('chat:accord.pourquoi.horsDossierPronom', { count: N }) : null);

  const sans = F.length > 0 ? t('chat:accord.sans.fichiers', { count: N }) : P ? P.sans : t('chat:accord.sans.action');
  const siRefus = t('chat:accord.siRefus', { auteur: A, sans });

  const dossier = d.folder === null ? null : { nom: dernierComposant(d.folder), chemin: d.folder };
  const tous = [...chemins, ...(d.folder !== null ? [d.folder] : [])];
  const systeme = tous.some((c) => estCheminSysteme(c, dialecte));
  const risque =
    E === 'execution' ||
    E === 'sortant' ||
    systeme ||
    chemins.some((c) => estRisque(c, dialecte, d.folder)) ||
    (d.folder !== null && estRisque(d.folder, dialecte));
  const parents = new Set(chemins.map((c) => parent(formeNormale(c, dialecte))));
  const plusieurs = parents.size > 1;
  const dossierOuvrable = dossier !== null && !systeme && !plusieurs;

  let ou = '';
  if (plusieurs) ou = t('chat:accord.ou.plusieursDossiers', { nombre: chemins.length });
  else if (dossier === null) ou = '';
  else if (systeme) ou = t('chat:accord.ou.systeme', { count: N });
  else ou = t('chat:accord.ou.dossier', { count: N, dossier: dossier.nom });

  const usage =
    d.level === 'ecriture'
      ? t('chat:accord.usage.ecriture')
      : d.level === 'execution'
        ? t('chat:accord.usage.execution')
        : t('chat:accord.usage.lecture');
  const portee =
    dossierOuvrable && dossier
      ? t('chat:accord.portee', {
          aQui: t('chat:accord.aLAuteur', { auteur: A }).replace(/^à le /, 'au '),
          usage,
          dossier: dossier.nom,
        })
      : '';

  return {
    titre: t('chat:accord.titre', { auteur: A2 }),
    quoi,
    pourquoi,
    pourquoiApresOu,
    siRefus,
    dossier,
    autoriserDossier: dossier ? t('chat:accord.autoriserTout', { dossier: dossier.nom }) : t('chat:accord.autoriserDossier'),
    ou,
    risque,
    dossierOuvrable,
    portee,
  };
}

export type Decision = 'allow_once' | 'allow_folder' | 'deny' | 'deny_and_stop';

/** Buttons left to right; the first is the one that may take the focus. */
export function boutonsDAccord(texte: Pick<TexteDAccord, 'risque' | 'dossierOuvrable'>): Decision[] {
  const b: Decision[] = texte.risque ? ['deny', 'allow_once'] : ['allow_once'];
  if (texte.dossierOuvrable) b.push('allow_folder');
  if (!texte.risque) b.push('deny');
  b.push('deny_and_stop');
  return b;
}
