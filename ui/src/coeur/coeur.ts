import type {
  CodeNiveauEffort,
  CodeRaisonArret,
  CodeVueVeille,
  CommandeAEnvoyer,
  Evenement,
  EvenementAppelOutil,
  EvenementDemandeAccord,
  EvenementAvancement,
  EvenementDeRun,
  EvenementParType,
  EvenementResultatOutil,
  EvenementRunTerminee,
  EvenementSources,
  FichierDepose,
  LienDeSource,
  ResumeConversation,
} from '../contrat/genere';
import { texteDErreur, type InfoMaj, type Pont, type RecordRuntime } from '../pont/pont';
import { ERREUR_DEMARRAGE } from './erreurs';
import { TamponDeDeltas, imagesDuNavigateur, type Delta, type Images } from './tampon';
import { appliquerMorceaux, clore, finir } from '../chat/fil/operations';
import { reduireSousAgents, SOUS_AGENTS_VIDES, type SousAgents } from '../chat/sousAgents/reduire';
import { nouvelIdDeConversation } from '../chat/saisie/composer';
import { avecMarqueur } from '../chat/choix/modeles';

export type Phase = null | 'tourne' | 'attente_accord' | 'attente_reponse';
export type Page = 'chat' | 'productions' | 'espace' | 'equipe' | 'veille' | 'memoire' | 'profil' | 'reglages';

export interface RunVivante {
  conversation: string;
  attente: boolean;
  question?: boolean;
  step?: number;
  total?: number;
}

export type Depart = 'espace' | 'deconnexion' | 'fermeture';

/** One live run as the departure dialog lists it. */
export interface TravailEnCours {
  run: string;
  conversation: string;
  attente: boolean;
  question?: boolean;
  step?: number;
  total?: number;
}

/** The one confirm dialog the root view may hold open. */
export type Confirmation =
  | { genre: 'd1'; depart: Depart; travaux: TravailEnCours[]; suite: () => void }
  | {
      genre: 'd2';
      /** Member id and shown name (null when unknown). */
      agent: string;
      nom: string | null;
      ou: 'repos' | 'reponse' | 'accord' | 'long';
      step?: number;
      total?: number;
      /** The model notice: the member's designation with a capital and the model's label. */
      avis?: { agent: string; modele: string } | null;
      suite: (reprendre: boolean) => void;
    }
  | { genre: 'd3'; modele: string | null; step: number; total: number; suite: () => void };

export interface Suivi {
  attentes: Record<string, 'accord' | 'question'>;
  finies: string[];
}

/** One entry of the conversation thread; errors keep the shell's raw text, translated when shown. */
export type EntreeDuFil =
  | { id: number; genre: 'utilisateur'; texte: string; fichiers: FichierDepose[] }
  | { id: number; genre: 'assistant'; run: string; texte: string; enCours: boolean; liens: LienDeSource[]; anime?: boolean }
  | { id: number; genre: 'appel'; evenement: EvenementAppelOutil }
  | { id: number; genre: 'resultat'; evenement: EvenementResultatOutil }
  | { id: number; genre: 'noteAccord'; cle: string }
  | { id: number; genre: 'fin'; evenement: EvenementRunTerminee }
  | { id: number; genre: 'sources'; evenement: EvenementSources }
  | { id: number; genre: 'erreur'; texte: string }
  /** A change of model or reasoning effort for the next message. */
  | { id: number; genre: 'reglage'; texte: string };

type SansId<T> = T extends unknown ? Omit<T, 'id'> : never;

export interface ConversationOuverte {
  id: string | null;
  agent: string | null;
  aDesRuns: boolean;
  runsMontrees: ReadonlySet<string>;
  runCourante: string | null;
  phase: Phase;
  accord: EvenementDemandeAccord | null;
  accordRecuA: number | null;
  avancement: EvenementAvancement | null;
  fil: EntreeDuFil[];
  fichiers: FichierDepose[];
  alertes: string[];
  choix: { model: string | null; effort: CodeNiveauEffort | null };
  signatures: Record<string, { model: string; effort: CodeNiveauEffort }>;
  saisie: string;
  sousAgents: SousAgents;
}

/** The last event of each kind the interface keeps whole. */
export type GenreGarde =
  | 'account'
  | 'settings'
  | 'local_ai'
  | 'file_view'
  | 'document'
  | 'style_preview'
  | 'layouts'
  | 'profile'
  | 'productions'
  | 'memory'
  | 'spaces'
  | 'space_admin'
  | 'space_files'
  | 'team'
  | 'tenders';
export type Derniers = { [K in GenreGarde]?: EvenementParType[K] };

export interface EtatCoeur {
  runtime: RecordRuntime | null;
  erreurDemarrage: string | null;
  derniers: Derniers;
  conversations: ResumeConversation[];
  moteurLocal: { etat: EvenementParType['local_engine']; recuA: number } | null;
  erreurConnexion: string | null;
  /**
   * What the runtime or the shell refused to a page's own commands (its reads
   * on opening, a save), by page and command type: the page shows it in place
   * of its loading line or next to its form, never the chat thread.
   */
  refusDesPages: RefusDesPages;
  /** A dictionary key or a received message, never both. */
  alerteDocument: { cle: string } | { texte: string } | null;
  vivantes: Record<string, RunVivante>;
  suivi: Suivi;
  ouverte: ConversationOuverte;
  page: Page;
  maj: InfoMaj | null;
  /** The version whose download or signature failed since it was announced. */
  majEchouee: string | null;
  confirmation: Confirmation | null;
  /** Files are being dragged over the window. */
  survol: boolean;
}

export type TypeDeCommandeAEnvoyer = CommandeAEnvoyer['type'];
export type RefusDesPages = Partial<Record<Page, Partial<Record<TypeDeCommandeAEnvoyer, string>>>>;

/** The commands a kept event answers: its arrival clears their refusals, on every page. */
const COMMANDES_SERVIES_PAR: Partial<Record<GenreGarde, TypeDeCommandeAEnvoyer[]>> = {
  team: ['get_team', 'recruit_agent', 'set_agent', 'dismiss_agent', 'set_agent_files'],
  profile: ['get_profile', 'set_profile'],
  productions: ['get_productions'],
  memory: ['list_memory', 'delete_memory'],
  local_ai: ['get_local_ai', 'enable_local_ai', 'stop_local_ai', 'test_local_ai'],
  layouts: ['manage_layouts'],
  space_admin: ['get_space_admin'],
  space_files: ['get_space_files', 'manage_space_files'],
  tenders: ['list_tenders', 'mark_tender', 'run_tender_watch', 'analyze_tender'],
};

/** Page commands whose answer has not come yet are remembered at most this many at once. */
const IDS_DE_PAGE_MAX = 256;

export type CibleDeDepot = 'photo' | 'logo';

/** Pages that register to receive dropped files themselves. */
export interface Recepteurs {
  galerie?: (chemin: string, cible: CibleDeDepot) => void;
  equipe?: (chemins: string[]) => void;
  /** The chat page joins dropped files to its conversation, in batches. */
  chat?: (chemins: string[]) => void;
}

export const LOT_DE_DEPOT = 200;
const IMAGE = /\.(png|jpe?g)$/i;

/** Where the drop landed: the nearest `data-depot` ancestor under the point says `photo`. */
export function cibleSousLePoint(position: { x: number; y: number }): CibleDeDepot {
  if (typeof document === 'undefined') return 'logo';
  const ratio = (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
  const element = document.elementFromPoint?.(position.x / ratio, position.y / ratio) ?? null;
  return element?.closest('[data-depot]')?.getAttribute('data-depot') === 'photo' ? 'photo' : 'logo';
}

const GARDES: ReadonlySet<string> = new Set<GenreGarde>([
  'account',
  'settings',
  'local_ai',
  'file_view',
  'document',
  'style_preview',
  'layouts',
  'profile',
  'productions',
  'memory',
  'spaces',
  'space_admin',
  'space_files',
  'team',
  'tenders',
]);

function conversationVide(saisie = ''): ConversationOuverte {
  return {
    id: null,
    agent: null,
    aDesRuns: false,
    runsMontrees: new Set(),
    runCourante: null,
    phase: null,
    accord: null,
    accordRecuA: null,
    avancement: null,
    fil: [],
    fichiers: [],
    alertes: [],
    choix: { model: null, effort: null },
    signatures: {},
    saisie,
    sousAgents: SOUS_AGENTS_VIDES,
  };
}

export const DELAI_RELISTE_MS = 150;
export const DELAI_REESSAI_DEMARRAGE_MS = 150;
export const DELAI_ARRET_MS = 5000;
/**
 * The shell announces no failed download: it only clears what `maj_etat`
 * answers. While a download is announced the interface asks again this often.
 */
export const DELAI_SONDAGE_MAJ_MS = 5000;

/** Download progress in whole percent, or null when the size is not known yet. */
export function pourcentageMaj(info: Pick<InfoMaj, 'recus' | 'total'>): number | null {
  if (!info.total) return null;
  return Math.min(100, Math.round(((info.recus ?? 0) * 100) / info.total));
}

export const COMMANDES_DE_DEPART: CommandeAEnvoyer[] = [
  { type: 'get_account' },
  { type: 'get_settings' },
  { type: 'get_spaces' },
  { type: 'get_team' },
  { type: 'list_conversations' },
];

export const COMMANDES_DE_CHANGEMENT_D_ESPACE: CommandeAEnvoyer[] = [
  { type: 'list_conversations' },
  { type: 'get_team' },
  { type: 'list_tenders' },
  { type: 'get_space_admin' },
  { type: 'get_space_files' },
  { type: 'get_profile' },
];

export interface OptionsDuCoeur {
  images?: Images;
  maintenant?: () => number;
  /** Aligns the interface language on the runtime's settings. */
  alignerLangue?: (langue: EvenementParType['settings']['language']) => void;
  /** The follow-up of a finished run (queued message, stop and restart). */
  surRunFinie?: (run: string, evenement: EvenementRunTerminee) => void;
  /** A change of the active workspace, after the commands that follow it were sent. */
  surChangementDEspace?: (espaces: EvenementParType['spaces']) => void;
  /** Asks the travel overlay to close. */
  fermerVoyage?: () => void;
  /** Opens the travel overlay with a label (a change of workspace). */
  ouvrirVoyage?: (libelle: string) => void;
  /** The drop target under a point; the page's own element lookup by default. */
  cibleDeDepot?: (position: { x: number; y: number }) => CibleDeDepot;
  /**
   * The runtime was relaunched: these runs died with the old one, so what
   * waits on them (a restart after a stop, a queued answer) must be dropped.
   */
  surRelance?: (runs: string[]) => void;
  /** A page is about to show: the chat's model and agent menus close. */
  surAller?: (page: Page) => void;
}

/** The reads each page sends when it is opened, in order. */
export function lecturesDePage(page: Page, vueVeille: CodeVueVeille | null): CommandeAEnvoyer[] {
  switch (page) {
    case 'profil':
      return [{ type: 'get_profile' }];
    case 'veille':
      return [{ type: 'list_tenders', view: vueVeille ?? 'a_trier' }];
    case 'memoire':
      return [{ type: 'get_team' }, { type: 'list_memory' }];
    case 'espace':
      return [{ type: 'get_space_admin' }, { type: 'get_space_files' }];
    case 'equipe':
      return [{ type: 'get_team' }];
    case 'productions':
      return [{ type: 'get_productions' }, { type: 'get_team' }];
    case 'reglages':
      return [{ type: 'get_local_ai' }, { type: 'manage_layouts', action: 'list' }];
    case 'chat':
      return [];
  }
}

/** A run event must name its run and carry a whole, non-negative sequence number. */
function formeDeRun(e: object): 'run' | 'hors-run' | 'invalide' {
  if (!('run_seq' in e) || e.run_seq === undefined || e.run_seq === null) return 'hors-run';
  const { run_seq: n, run_id: run } = e as { run_seq: unknown; run_id?: unknown };
  return typeof n === 'number' && Number.isInteger(n) && n >= 0 && typeof run === 'string' ? 'run' : 'invalide';
}

function estInfoMaj(info: unknown): info is InfoMaj {
  return typeof info === 'object' && info !== null && typeof (info as InfoMaj).version === 'string';
}

/**
 * The interface's root state and the dispatcher of everything the shell sends.
 * It lives outside the view so that the view may be redrawn, and the logic
 * tested, without the other.
 */
export class Coeur {
  private courant: EtatCoeur;
  private readonly abonnes = new Set<() => void>();
  private readonly dernierRunSeq = new Map<string, number>();
  private readonly idsOuvrirDocument = new Set<string>();
  /** Commands a page sent on its own account, by command id: their refusals go to that page. */
  private readonly idsDePage = new Map<string, { page: Page; type: TypeDeCommandeAEnvoyer }>();
  /** `resume` commands sent after a relaunch, by command id, to the run they name. */
  private readonly idsReprise = new Map<string, string>();
  private sondageMaj: ReturnType<typeof setTimeout> | null = null;
  private recepteurs: Recepteurs = {};
  private demonte = false;
  private readonly tampon: TamponDeDeltas;
  private minuterieReliste: ReturnType<typeof setTimeout> | null = null;
  private attenteDArret: (() => void) | null = null;
  private readonly ecouteursDeFin = new Set<(run: string, evenement: EvenementRunTerminee, conversation: string) => void>();
  private readonly ecouteursDeRelance = new Set<(runs: string[]) => void>();
  private espaceActif: string | null = null;
  private prochainId = 1;
  private readonly maintenant: () => number;

  constructor(
    private readonly pont: Pont,
    private readonly options: OptionsDuCoeur = {},
  ) {
    this.maintenant = options.maintenant ?? (() => Date.now());
    this.tampon = new TamponDeDeltas((d) => this.appliquerDeltas(d), options.images ?? imagesDuNavigateur);
    this.courant = {
      runtime: null,
      erreurDemarrage: null,
      derniers: {},
      conversations: [],
      moteurLocal: null,
      erreurConnexion: null,
      refusDesPages: {},
      alerteDocument: null,
      vivantes: {},
      suivi: { attentes: {}, finies: [] },
      ouverte: { ...conversationVide(), id: nouvelIdDeConversation() },
      page: 'chat',
      maj: null,
      majEchouee: null,
      confirmation: null,
      survol: false,
    };
  }

  // ---- store ----

  get etat(): EtatCoeur {
    return this.courant;
  }

  abonner = (abonne: () => void): (() => void) => {
    this.abonnes.add(abonne);
    return () => this.abonnes.delete(abonne);
  };

  lire = (): EtatCoeur => this.courant;

  private changer(f: (e: EtatCoeur) => Partial<EtatCoeur>): void {
    this.courant = { ...this.courant, ...f(this.courant) };
    for (const a of [...this.abonnes]) a();
  }

  private changerOuverte(f: (o: ConversationOuverte) => Partial<ConversationOuverte>): void {
    this.changer((e) => ({ ouverte: { ...e.ouverte, ...f(e.ouverte) } }));
  }

  private ajouterAuFil(...entrees: SansId<EntreeDuFil>[]): void {
    const avecId = entrees.map((e) => ({ ...e, id: this.prochainId++ }) as EntreeDuFil);
    this.changerOuverte((o) => ({ fil: [...o.fil, ...avecId] }));
  }

  /** Follows every run that ends otherwise than waiting, in any conversation. */
  ecouterFinsDeRun(f: (run: string, evenement: EvenementRunTerminee, conversation: string) => void): () => void {
    this.ecouteursDeFin.add(f);
    return () => this.ecouteursDeFin.delete(f);
  }

  /** Follows runtime relaunches, with the runs that died with the old runtime. */
  ecouterRelances(f: (runs: string[]) => void): () => void {
    this.ecouteursDeRelance.add(f);
    return () => this.ecouteursDeRelance.delete(f);
  }

  /**
   * The model and effort of the open conversation's next message. A marker
   * given (text or null) replaces a marker that ends the thread, or is added.
   */
  choisirModele(choix: ConversationOuverte['choix'], marqueur?: string | null): void {
    this.changerOuverte((o) => {
      if (marqueur === undefined) return { choix };
      return { choix, fil: avecMarqueur<EntreeDuFil>(o.fil, marqueur, (texte) => ({ id: this.prochainId++, genre: 'reglage', texte })) };
    });
  }

  dernierRunSeqDe(run: string): number {
    return this.dernierRunSeq.get(run) ?? -1;
  }

  // ---- commands ----

  /**
   * Hands a command to the shell. A refusal becomes an error entry of the
   * thread unless the caller takes it.
   */
  async envoyer(commande: CommandeAEnvoyer, surEchec?: (texte: string) => void): Promise<string | null> {
    try {
      const id = await this.pont.invoquer('envoyer_commande', { commande });
      if (commande.type === 'open_document' && typeof id === 'string') this.idsOuvrirDocument.add(id);
      if (commande.type === 'resume' && typeof id === 'string') this.idsReprise.set(id, commande.run_id);
      return id;
    } catch (erreur) {
      const texte = texteDErreur(erreur);
      if (surEchec) surEchec(texte);
      else this.ajouterErreur(texte);
      return null;
    }
  }

  /**
   * Sends a page's own command (a read when it opens, a save): a refusal,
   * from the shell or from the runtime, is kept for that page in
   * `refusDesPages` in place of a thread entry. A new send of the same
   * command clears the previous refusal.
   */
  async envoyerDepuis(page: Page, commande: CommandeAEnvoyer): Promise<string | null> {
    this.noterRefus(page, commande.type, null);
    const id = await this.envoyer(commande, (texte) => this.noterRefus(page, commande.type, texte));
    if (id !== null) {
      this.idsDePage.set(id, { page, type: commande.type });
      // An answer other than a refusal also forgets the id; this bound only guards against answers that never come.
      if (this.idsDePage.size > IDS_DE_PAGE_MAX) this.idsDePage.delete(this.idsDePage.keys().next().value as string);
    }
    return id;
  }

  private noterRefus(page: Page, type: TypeDeCommandeAEnvoyer, texte: string | null): void {
    const avant = this.courant.refusDesPages[page];
    if (texte === null && (avant === undefined || !(type in avant))) return;
    const refus = { ...avant };
    if (texte === null) delete refus[type];
    else refus[type] = texte;
    this.changer((e) => ({ refusDesPages: { ...e.refusDesPages, [page]: refus } }));
  }

  ajouterErreur(texte: string): void {
    this.ajouterAuFil({ genre: 'erreur', texte });
  }

  // ---- start, relaunch, loss ----

  /**
   * Asks the shell for its runtime until it is past its start, then sends the
   * start commands in order. The returned function stops everything pending.
   */
  demarrer(): () => void {
    let fini = false;
    let minuterie: ReturnType<typeof setTimeout> | null = null;
    const essayer = async (): Promise<void> => {
      let record: RecordRuntime;
      try {
        record = await this.pont.invoquer('etat_runtime');
      } catch (erreur) {
        if (fini) return;
        const texte = texteDErreur(erreur);
        this.changer(() => ({ erreurDemarrage: texte }));
        if (texte === ERREUR_DEMARRAGE) minuterie = setTimeout(() => void essayer(), DELAI_REESSAI_DEMARRAGE_MS);
        return;
      }
      if (fini) return;
      this.changer(() => ({ runtime: record, erreurDemarrage: null }));
      for (const commande of COMMANDES_DE_DEPART) {
        if (fini) return;
        await this.envoyer(commande);
      }
    };
    void essayer();
    this.demonte = false;
    void this.pont
      .invoquer('maj_etat')
      .then((info) => {
        if (!fini && estInfoMaj(info)) this.recevoirMaj(info);
      })
      .catch(() => undefined);
    return () => {
      fini = true;
      this.demonte = true;
      if (minuterie !== null) clearTimeout(minuterie);
      if (this.sondageMaj !== null) clearTimeout(this.sondageMaj);
      this.sondageMaj = null;
    };
  }

  perdu(texte: unknown): void {
    this.changer(() => ({ runtime: null, erreurDemarrage: typeof texte === 'string' ? texte : texteDErreur(texte) }));
  }

  /**
   * A new runtime knows none of the old one's live runs: their waits are gone
   * (an answer would be refused) and the runs that were playing are closed
   * `interrupted` by their first replay, so `resume` fetches that end.
   */
  relance(record: RecordRuntime): void {
    const vivantes = this.courant.vivantes;
    const { runCourante, phase } = this.courant.ouverte;
    const perdues = Object.keys(vivantes);
    const aReprendre = perdues.filter((r) => !vivantes[r]?.attente);
    if (runCourante !== null && phase === 'tourne' && !aReprendre.includes(runCourante)) aReprendre.push(runCourante);
    const restantes: Record<string, RunVivante> = {};
    for (const r of aReprendre) {
      const v = vivantes[r];
      if (v) restantes[r] = v;
    }
    const attendait = phase === 'attente_accord' || phase === 'attente_reponse';
    this.changer((e) => ({
      runtime: record,
      erreurDemarrage: null,
      vivantes: restantes,
      suivi: { attentes: {}, finies: e.suivi.finies },
      conversations: e.conversations.map((c) => (c.state ? { ...c, state: null, step: null, total: null } : c)),
      ouverte: attendait ? { ...e.ouverte, phase: null, accord: null, accordRecuA: null } : e.ouverte,
    }));
    if (perdues.length > 0) {
      this.options.surRelance?.(perdues);
      for (const f of [...this.ecouteursDeRelance]) f(perdues);
    }
    if (Object.keys(restantes).length === 0) this.attenteDArret?.();
    void this.envoyer({ type: 'list_conversations' });
    for (const run of aReprendre) {
      void this.envoyer({ type: 'resume', run_id: run, after_run_seq: this.dernierRunSeqDe(run) });
    }
  }

  /** The new runtime does not know a run named by `resume`: it is dropped without follow-up. */
  private oublierRun(run: string): void {
    const vivantes = { ...this.courant.vivantes };
    if (!(run in vivantes)) return;
    delete vivantes[run];
    this.changer(() => ({ vivantes }));
    if (this.courant.ouverte.runCourante === run) this.changerOuverte(() => ({ phase: null, avancement: null }));
    if (Object.keys(vivantes).length === 0) this.attenteDArret?.();
  }

  recevoirMaj(info: InfoMaj): void {
    if (!estInfoMaj(info)) return;
    this.changer(() => ({ maj: info, majEchouee: null }));
    if (!info.prete) this.sonderMaj();
  }

  /** Asks `maj_etat` until the announced download ends; an empty answer means it failed. */
  private sonderMaj(): void {
    if (this.sondageMaj !== null || this.demonte) return;
    this.sondageMaj = setTimeout(() => {
      void this.pont
        .invoquer('maj_etat')
        .then(
          (info) => {
            this.sondageMaj = null;
            if (this.demonte) return;
            const avant = this.courant.maj;
            if (!avant || avant.prete) return;
            if (estInfoMaj(info)) this.recevoirMaj(info);
            else this.changer(() => ({ maj: null, majEchouee: avant.version }));
          },
          () => {
            this.sondageMaj = null;
            if (this.courant.maj && !this.courant.maj.prete) this.sonderMaj();
          },
        );
    }, DELAI_SONDAGE_MAJ_MS);
  }

  fermerEchecMaj(): void {
    this.changer(() => ({ majEchouee: null }));
  }

  /** Listens to every shell event the core handles; resolves with the removal of all. */
  async brancher(): Promise<() => void> {
    const retraits = await Promise.all([
      this.pont.ecouter('runtime://evenement', (e) => this.recevoir(e)),
      this.pont.ecouter('runtime://relance', (r) => this.relance(r)),
      this.pont.ecouter('runtime://perdu', (t) => this.perdu(t)),
      this.pont.ecouter('maj-disponible', (i) => this.recevoirMaj(i)),
      this.pont.ecouter('maj-progression', (i) => this.recevoirMaj(i)),
      this.pont.ecouter('maj-prete', (i) => this.recevoirMaj(i)),
      this.pont.ecouter('fenetre://glisser-entree', () => this.changer(() => ({ survol: true }))),
      this.pont.ecouter('fenetre://glisser-sortie', () => this.changer(() => ({ survol: false }))),
      this.pont.ecouter('fenetre://depot', (depot) => {
        this.changer(() => ({ survol: false }));
        const chemins = Array.isArray(depot?.paths) ? depot.paths.filter((c): c is string => typeof c === 'string') : [];
        const position = depot?.position ?? { x: 0, y: 0 };
        this.deposer(chemins, (this.options.cibleDeDepot ?? cibleSousLePoint)(position));
      }),
      this.pont.ecouter('fenetre://fermeture-demandee', (_p, demande) => {
        // With no live run the window closes at once and the shell stops the runtime.
        if (Object.keys(this.courant.vivantes).length === 0) return;
        demande.preventDefault();
        this.partir('fermeture', () => this.fermerApresArret());
      }),
    ]);
    return () => {
      for (const r of retraits) r();
    };
  }

  // ---- conversations ----

  nouvelleConversation(options: { agent?: string | null; saisie?: string } = {}): void {
    this.tampon.abandonner();
    this.changer(() => ({
      ouverte: { ...conversationVide(options.saisie ?? ''), id: nouvelIdDeConversation(), agent: options.agent ?? null },
      page: 'chat',
    }));
  }

  /** The agent of a conversation that has no content yet; once it has, a change of agent starts a new one. */
  changerDAgent(agent: string): void {
    this.changerOuverte(() => ({ agent }));
  }

  /**
   * Goes back to a conversation from a page: one already open is shown again
   * as it stands, another is asked of the runtime.
   */
  ouvrirLaConversation(id: string): void {
    if (this.courant.ouverte.id !== id) {
      void this.envoyer({ type: 'open_conversation', conversation_id: id });
      return;
    }
    this.changer((e) => ({ page: 'chat', suivi: { ...e.suivi, finies: e.suivi.finies.filter((c) => c !== id) } }));
  }

  /** Closes the file viewer or the document preview by forgetting the view it shows. */
  fermerVue(genre: 'file_view' | 'document'): void {
    if (this.courant.derniers[genre] === undefined) return;
    this.changer((e) => {
      const derniers = { ...e.derniers };
      delete derniers[genre];
      return { derniers };
    });
  }

  changerDePage(page: Page): void {
    this.changer(() => ({ page }));
  }

  /** Opens a page after sending the reads it shows. */
  aller(page: Page): void {
    for (const commande of lecturesDePage(page, this.courant.derniers.tenders?.view ?? null)) void this.envoyerDepuis(page, commande);
    this.options.surAller?.(page);
    this.changerDePage(page);
  }

  // ---- confirm dialogs and departures ----

  ouvrirConfirmation(confirmation: Confirmation): void {
    this.changer(() => ({ confirmation }));
  }

  fermerConfirmation(): void {
    this.changer(() => ({ confirmation: null }));
  }

  /**
   * A departure that ends work runs at once when nothing is live; otherwise
   * the departure dialog lists the live runs and runs it on confirmation.
   */
  partir(depart: Depart, action: () => Promise<void> | void): void {
    const travaux = Object.entries(this.courant.vivantes).map(([run, v]) => ({ run, ...v }));
    if (travaux.length === 0) {
      void action();
      return;
    }
    this.ouvrirConfirmation({
      genre: 'd1',
      depart,
      travaux,
      suite: () => {
        this.fermerConfirmation();
        void action();
      },
    });
  }

  /** Google sign-in: a previous sign-in error goes at once. */
  connecterGoogle(): void {
    this.changer(() => ({ erreurConnexion: null }));
    void this.envoyer({ type: 'login_google' });
  }

  // ---- workspaces ----

  changerDEspace(espace: string, nomAffiche: string): void {
    this.partir('espace', async () => {
      this.options.ouvrirVoyage?.(nomAffiche);
      await this.arreterTout('space_switch');
      await this.envoyer({ type: 'switch_space', space_id: espace });
    });
  }

  creerEspace(nom: string, couleur: string): void {
    this.partir('espace', async () => {
      await this.arreterTout('space_switch');
      await this.envoyer({ type: 'create_space', name: nom, color: couleur });
    });
  }

  rejoindreEspace(invitation: string): void {
    this.partir('espace', async () => {
      await this.arreterTout('space_switch');
      await this.envoyer({ type: 'join_space', invitation_id: invitation });
    });
  }

  // ---- drops ----

  /** A page registers its own receiver of dropped files; the result removes it. */
  enregistrerRecepteur<K extends keyof Recepteurs>(genre: K, recepteur: NonNullable<Recepteurs[K]>): () => void {
    this.recepteurs = { ...this.recepteurs, [genre]: recepteur };
    return () => {
      if (this.recepteurs[genre] === recepteur) this.recepteurs = { ...this.recepteurs, [genre]: undefined };
    };
  }

  aUnRecepteur(genre: keyof Recepteurs): boolean {
    return this.recepteurs[genre] !== undefined;
  }

  /** Files dropped on the window go where the current page takes them. */
  deposer(chemins: string[], cible: CibleDeDepot): void {
    const image = chemins.find((c) => IMAGE.test(c));
    switch (this.courant.page) {
      case 'reglages': {
        if (image === undefined) return;
        const galerie = this.recepteurs.galerie;
        if (galerie) galerie(image, cible);
        else void this.envoyer({ type: 'set_style', style: { [cible]: image } as never });
        return;
      }
      case 'espace':
      case 'profil': {
        if (chemins.length === 0) return;
        const fichiers = this.courant.derniers.space_files;
        if (fichiers?.space.kind === 'team') {
          const dossier = fichiers.folders[0]?.id;
          if (typeof dossier === 'string') {
            void this.envoyer({ type: 'manage_space_files', action: 'upload', folder_id: dossier, paths: chemins });
          }
          return;
        }
        void (async () => {
          await this.envoyer({ type: 'add_common_files', paths: chemins });
          await this.envoyer({ type: 'get_space_files' });
          if (this.courant.page === 'profil') await this.envoyer({ type: 'get_profile' });
        })();
        return;
      }
      case 'equipe':
        if (this.recepteurs.equipe && chemins.length > 0) this.recepteurs.equipe(chemins);
        return;
      case 'chat': {
        if (this.recepteurs.chat) {
          if (chemins.length > 0) this.recepteurs.chat(chemins);
          return;
        }
        const conversation = this.courant.ouverte.id;
        if (conversation === null) return;
        for (let i = 0; i < chemins.length; i += LOT_DE_DEPOT) {
          void this.envoyer({ type: 'add_conversation_files', conversation_id: conversation, paths: chemins.slice(i, i + LOT_DE_DEPOT) });
        }
        return;
      }
      default:
        return;
    }
  }

  seDeconnecter(): void {
    this.partir('deconnexion', async () => {
      await this.arreterTout('logout');
      await this.envoyer({ type: 'logout' });
    });
  }

  /** Clears the refused-file alerts of the open conversation. */
  viderAlertes(): void {
    this.changerOuverte(() => ({ alertes: [] }));
  }

  fermerAlerteDocument(): void {
    this.changer(() => ({ alerteDocument: null }));
  }

  // ---- stop of all runs ----

  /** Stops every run and waits for their ends, at most five seconds. */
  async arreterTout(raison: CodeRaisonArret): Promise<void> {
    let minuterie: ReturnType<typeof setTimeout> | null = null;
    const fin = new Promise<void>((resoudre) => {
      this.attenteDArret = resoudre;
      minuterie = setTimeout(resoudre, DELAI_ARRET_MS);
    });
    await this.envoyer({ type: 'stop', scope: 'all', reason: raison });
    if (Object.keys(this.courant.vivantes).length > 0) await fin;
    if (minuterie !== null) clearTimeout(minuterie);
    this.attenteDArret = null;
  }

  /** Closing confirmed while runs were live: stop them, then close whatever the outcome. */
  async fermerApresArret(): Promise<void> {
    try {
      await this.arreterTout('app_close');
    } finally {
      await this.pont.invoquer('plugin:window|destroy').catch(() => undefined);
    }
  }

  /** Refusing the mandatory update closes the program once the runs have stopped. */
  async refuserMaj(): Promise<void> {
    await this.arreterTout('app_close');
    await this.pont.invoquer('plugin:window|destroy').catch(() => undefined);
  }

  /** The shell stops the runtime and starts the installer. */
  async installerMaj(): Promise<void> {
    await this.arreterTout('app_close');
    try {
      await this.pont.invoquer('installer_maj');
    } catch (erreur) {
      this.ajouterErreur(texteDErreur(erreur));
    }
  }

  // ---- dispatch ----

  /**
   * Events are not validated beyond their shape: one that is not an object
   * with a type, or a run event without a usable run and sequence, is dropped;
   * a failure inside a handler is logged and never reaches the page.
   */
  recevoir(evenement: Evenement): void {
    if (typeof evenement !== 'object' || evenement === null) return;
    if (typeof (evenement as { type?: unknown }).type !== 'string') return;
    try {
      const forme = formeDeRun(evenement);
      if (forme === 'invalide') return;
      if (forme === 'run') {
        const e = evenement as EvenementDeRun;
        this.suivreLaRun(e);
        this.montrer(e);
        return;
      }
      this.recevoirHorsRun(evenement);
    } catch (erreur) {
      console.error('[coeur] évènement non traité', evenement.type, erreur);
    }
  }

  private planifierReliste(): void {
    if (this.minuterieReliste !== null) return;
    this.minuterieReliste = setTimeout(() => {
      this.minuterieReliste = null;
      void this.envoyer({ type: 'list_conversations' });
    }, DELAI_RELISTE_MS);
  }

  private garder<K extends GenreGarde>(genre: K, evenement: EvenementParType[K]): void {
    this.changer((e) => ({ derniers: { ...e.derniers, [genre]: evenement } }));
    const servies = COMMANDES_SERVIES_PAR[genre];
    if (!servies) return;
    for (const [page, refus] of Object.entries(this.courant.refusDesPages) as [Page, Record<string, string>][]) {
      for (const type of servies) if (type in refus) this.noterRefus(page, type, null);
    }
  }

  private recevoirHorsRun(evenement: Evenement): void {
    const repond = (evenement as { command_id?: unknown }).command_id;
    if (evenement.type !== 'error' && typeof repond === 'string') this.idsDePage.delete(repond);
    switch (evenement.type) {
      case 'account': {
        // Signing in or out changes which workspaces the account has: the list is read again.
        const avant = this.courant.derniers.account;
        this.garder('account', evenement);
        this.changer(() => ({ erreurConnexion: null }));
        if (avant !== undefined && avant.connected !== evenement.connected) void this.envoyer({ type: 'get_spaces' });
        if (evenement.connected || evenement.code_required) this.options.fermerVoyage?.();
        return;
      }
      case 'settings':
        this.garder('settings', evenement);
        if (evenement.language) this.options.alignerLangue?.(evenement.language);
        return;
      case 'local_ai':
        this.garder('local_ai', evenement);
        if (evenement.download.state === 'done') void this.envoyer({ type: 'get_account' });
        return;
      case 'local_engine':
        this.changer(() => ({ moteurLocal: { etat: evenement, recuA: this.maintenant() } }));
        return;
      case 'conversations':
        if (Array.isArray(evenement.conversations)) this.changer(() => ({ conversations: evenement.conversations }));
        return;
      case 'spaces':
        this.recevoirEspaces(evenement);
        return;
      case 'team':
        this.garder('team', evenement);
        return;
      case 'tenders':
        this.garder('tenders', evenement);
        if (evenement.prepared) {
          this.nouvelleConversation({ agent: evenement.prepared.agent_id, saisie: evenement.prepared.prompt });
        }
        return;
      case 'conversation_files':
        if (evenement.conversation_id !== this.courant.ouverte.id) return;
        this.changerOuverte(() => ({
          fichiers: evenement.files,
          alertes: [...evenement.refused.map((r) => `${r.name} : ${r.reason}`), ...evenement.warnings],
        }));
        void this.envoyer({ type: 'list_conversations' });
        return;
      case 'conversation':
        this.ouvrirConversation(evenement);
        return;
      case 'error': {
        const commande = typeof evenement.command_id === 'string' ? evenement.command_id : null;
        const reprise = commande !== null ? this.idsReprise.get(commande) : undefined;
        if (commande !== null && reprise !== undefined) {
          this.idsReprise.delete(commande);
          this.oublierRun(reprise);
          return;
        }
        const dePage = commande !== null ? this.idsDePage.get(commande) : undefined;
        if (commande !== null && dePage !== undefined) {
          this.idsDePage.delete(commande);
          this.noterRefus(dePage.page, dePage.type, evenement.message);
          return;
        }
        if (commande !== null && this.idsOuvrirDocument.delete(commande)) {
          this.changer(() => ({
            alerteDocument:
              evenement.code === 'not_found' ? { cle: 'app:document.introuvable' } : { texte: evenement.message },
          }));
          return;
        }
        this.options.fermerVoyage?.();
        if (evenement.code === 'login_failed') this.changer(() => ({ erreurConnexion: evenement.message }));
        else this.ajouterErreur(evenement.message);
        return;
      }
      case 'sources':
        if (this.courant.ouverte.runsMontrees.has(evenement.run_id)) {
          this.ajouterAuFil({ genre: 'sources', evenement });
        }
        return;
      case 'text_delta':
      case 'text_reset':
        if (this.courant.ouverte.runsMontrees.has(evenement.run_id)) this.tampon.ajouter(evenement);
        return;
      default:
        if (GARDES.has(evenement.type)) this.garder(evenement.type as GenreGarde, evenement as never);
    }
  }

  private recevoirEspaces(evenement: EvenementParType['spaces']): void {
    this.garder('spaces', evenement);
    this.options.fermerVoyage?.();
    const nouveau = evenement.active.id;
    if (this.espaceActif !== null && this.espaceActif !== nouveau) {
      for (const commande of COMMANDES_DE_CHANGEMENT_D_ESPACE) void this.envoyer(commande);
      const page = this.courant.page;
      this.nouvelleConversation();
      this.changerDePage(page);
    }
    this.espaceActif = nouveau;
    this.options.surChangementDEspace?.(evenement);
  }

  private ouvrirConversation(evenement: EvenementParType['conversation']): void {
    this.tampon.abandonner();
    // Forgetting what was seen of its runs lets their replay rebuild the thread.
    for (const run of evenement.runs) this.dernierRunSeq.delete(run);
    const garde = this.courant.ouverte.id === evenement.conversation_id ? this.courant.ouverte.choix : null;
    this.changer((e) => ({
      ouverte: {
        ...conversationVide(),
        id: evenement.conversation_id,
        agent: evenement.agent,
        aDesRuns: evenement.runs.length > 0,
        runsMontrees: new Set(evenement.runs),
        fichiers: evenement.files,
        choix: {
          model: garde?.model ?? evenement.model ?? null,
          effort: garde?.effort ?? evenement.effort ?? null,
        },
      },
      page: 'chat',
      suivi: { ...e.suivi, finies: e.suivi.finies.filter((c) => c !== evenement.conversation_id) },
    }));
  }

  /** Stage 1: every run event, duplicates included, keeps the live-run map true. */
  private suivreLaRun(e: EvenementDeRun): void {
    const vivantes = this.courant.vivantes;
    const entree = vivantes[e.run_id];
    const avec = (v: Record<string, RunVivante>) => this.changer(() => ({ vivantes: v }));
    switch (e.type) {
      case 'run_started':
        avec({ ...vivantes, [e.run_id]: { conversation: e.conversation_id, attente: false } });
        this.planifierReliste();
        return;
      case 'progress':
        if (entree) avec({ ...vivantes, [e.run_id]: { ...entree, step: e.step, total: e.total } });
        return;
      case 'confirmation_request':
        if (e.subagent !== null && entree) avec({ ...vivantes, [e.run_id]: { ...entree, attente: true, question: false } });
        return;
      case 'confirmation_answer':
      case 'question_answer':
        if (entree) avec({ ...vivantes, [e.run_id]: { ...entree, attente: false, question: false } });
        return;
      case 'run_finished':
        this.finDeRun(e, entree);
        this.planifierReliste();
        return;
      default:
        return;
    }
  }

  private finDeRun(e: EvenementRunTerminee, entree: RunVivante | undefined): void {
    if (!entree) return;
    const conversation = entree.conversation;
    const attentes = { ...this.courant.suivi.attentes };
    delete attentes[conversation];
    if (e.reason === 'awaiting_confirmation') attentes[conversation] = 'accord';
    if (e.reason === 'awaiting_answer') attentes[conversation] = 'question';
    const finies = this.courant.suivi.finies.filter((c) => c !== conversation);
    if (e.reason === 'done') finies.push(conversation);
    this.changer(() => ({ suivi: { attentes, finies } }));

    if (e.reason === 'awaiting_answer' || e.reason === 'awaiting_confirmation') {
      const question = e.reason === 'awaiting_answer';
      this.changer((s) => ({ vivantes: { ...s.vivantes, [e.run_id]: { ...entree, attente: true, question } } }));
      return;
    }
    this.options.surRunFinie?.(e.run_id, e);
    for (const f of [...this.ecouteursDeFin]) f(e.run_id, e, conversation);
    const vivantes = { ...this.courant.vivantes };
    delete vivantes[e.run_id];
    this.changer(() => ({ vivantes }));
    if (Object.keys(vivantes).length === 0 && this.attenteDArret) this.attenteDArret();
  }

  /** Stage 2: what the open conversation shows, each run event once. */
  private montrer(e: EvenementDeRun): void {
    const vu = this.dernierRunSeqDe(e.run_id);
    if (e.run_seq <= vu) return;
    this.dernierRunSeq.set(e.run_id, e.run_seq);
    if (e.type === 'run_started' && e.conversation_id === this.courant.ouverte.id) {
      this.changerOuverte((o) => ({ runsMontrees: new Set([...o.runsMontrees, e.run_id]) }));
    }
    if (!this.courant.ouverte.runsMontrees.has(e.run_id)) return;
    this.changerOuverte((o) => ({ sousAgents: reduireSousAgents(o.sousAgents, e) }));
    const courante = this.courant.ouverte.runCourante === e.run_id;
    switch (e.type) {
      case 'run_started':
        this.changerOuverte((o) => ({
          aDesRuns: true,
          signatures:
            e.model !== null && e.effort !== null
              ? { ...o.signatures, [e.run_id]: { model: e.model, effort: e.effort } }
              : o.signatures,
          runCourante: e.run_id,
          phase: 'tourne',
        }));
        this.ajouterAuFil({ genre: 'utilisateur', texte: e.text, fichiers: e.files ?? [] });
        void this.envoyer({ type: 'list_conversations' });
        return;
      case 'turn_started':
        if (courante) this.changerOuverte(() => ({ phase: 'tourne' }));
        return;
      case 'text':
        this.tampon.vider();
        this.fermerTexte(e.run_id, e.text, e.links ?? []);
        return;
      case 'tool_call':
        this.tampon.vider();
        this.fermerTexte(e.run_id, null, null);
        this.ajouterAuFil({ genre: 'appel', evenement: e });
        return;
      case 'progress':
        if (courante) this.changerOuverte(() => ({ avancement: e }));
        return;
      case 'tool_result':
        this.ajouterAuFil({ genre: 'resultat', evenement: e });
        return;
      case 'confirmation_request':
        this.changerOuverte(() => ({
          accord: e,
          accordRecuA: this.maintenant(),
          ...(e.subagent !== null && courante ? { phase: 'attente_accord' as const } : {}),
        }));
        return;
      case 'confirmation_answer':
        this.changerOuverte((o) => ({
          accord: o.accord?.request_id === e.request_id ? null : o.accord,
          phase: 'tourne',
        }));
        if (e.decision !== 'deny') this.ajouterAuFil({ genre: 'noteAccord', cle: `app:decision.${e.decision}` });
        return;
      case 'question_answer':
        this.changerOuverte(() => ({ phase: 'tourne' }));
        this.ajouterAuFil({ genre: 'utilisateur', texte: e.text, fichiers: [] });
        return;
      case 'run_finished': {
        this.tampon.vider();
        this.changerOuverte((o) => ({ fil: finir(o.fil, e.run_id, e.reason) }));
        const phase: Phase =
          e.reason === 'awaiting_confirmation'
            ? 'attente_accord'
            : e.reason === 'awaiting_answer'
              ? 'attente_reponse'
              : null;
        this.changerOuverte(() => ({
          avancement: null,
          ...(courante ? { phase } : {}),
          ...(phase !== 'attente_accord' ? { accord: null } : {}),
        }));
        if (phase === 'attente_reponse' && !e.questions && e.text.trim() !== '') {
          this.ajouterAuFil({ genre: 'assistant', run: e.run_id, texte: e.text, enCours: false, liens: [] });
        }
        this.ajouterAuFil({ genre: 'fin', evenement: e });
        return;
      }
      default:
        return;
    }
  }

  private readonly nouvelId = (): number => this.prochainId++;

  /**
   * Closes the run's streaming text: with a final text it replaces what was
   * streamed (or is added when nothing was); without, what was streamed stays.
   */
  private fermerTexte(run: string, texte: string | null, liens: LienDeSource[] | null): void {
    this.changerOuverte((o) => ({ fil: clore(o.fil, run, texte, liens, this.nouvelId) }));
  }

  private appliquerDeltas(deltas: Delta[]): void {
    this.changerOuverte((o) => ({ fil: appliquerMorceaux(o.fil, deltas, this.nouvelId) }));
  }
}
