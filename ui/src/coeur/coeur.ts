import type {
  CodeNiveauEffort,
  CodeRaisonArret,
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

export type Phase = null | 'tourne' | 'attente_accord' | 'attente_reponse';
export type Page = 'chat' | 'productions' | 'espace' | 'equipe' | 'veille' | 'memoire' | 'profil' | 'reglages';

export interface RunVivante {
  conversation: string;
  attente: boolean;
  question?: boolean;
  step?: number;
  total?: number;
}

export interface Suivi {
  attentes: Record<string, 'accord' | 'question'>;
  finies: string[];
}

/** One entry of the conversation thread; errors keep the shell's raw text, translated when shown. */
export type EntreeDuFil =
  | { id: number; genre: 'utilisateur'; texte: string; fichiers: FichierDepose[] }
  | { id: number; genre: 'assistant'; run: string; texte: string; enCours: boolean; liens: LienDeSource[] }
  | { id: number; genre: 'appel'; evenement: EvenementAppelOutil }
  | { id: number; genre: 'resultat'; evenement: EvenementResultatOutil }
  | { id: number; genre: 'noteAccord'; cle: string }
  | { id: number; genre: 'fin'; evenement: EvenementRunTerminee }
  | { id: number; genre: 'sources'; evenement: EvenementSources }
  | { id: number; genre: 'erreur'; texte: string };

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
  erreurEquipe: string | null;
  /** A dictionary key or a received message, never both. */
  alerteDocument: { cle: string } | { texte: string } | null;
  vivantes: Record<string, RunVivante>;
  suivi: Suivi;
  ouverte: ConversationOuverte;
  page: Page;
  maj: InfoMaj | null;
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
  };
}

export const DELAI_RELISTE_MS = 150;
export const DELAI_REESSAI_DEMARRAGE_MS = 150;
export const DELAI_ARRET_MS = 5000;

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
  /** A departure that would end live work: the departure dialog asks first. */
  surDepart?: (depart: 'fermeture') => void;
  /** Asks the travel overlay to close. */
  fermerVoyage?: () => void;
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
  private readonly tampon: TamponDeDeltas;
  private minuterieReliste: ReturnType<typeof setTimeout> | null = null;
  private attenteDArret: (() => void) | null = null;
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
      erreurEquipe: null,
      alerteDocument: null,
      vivantes: {},
      suivi: { attentes: {}, finies: [] },
      ouverte: conversationVide(),
      page: 'chat',
      maj: null,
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
      return id;
    } catch (erreur) {
      const texte = texteDErreur(erreur);
      if (surEchec) surEchec(texte);
      else this.ajouterErreur(texte);
      return null;
    }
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
    void this.pont
      .invoquer('maj_etat')
      .then((info) => {
        if (!fini && info) this.changer(() => ({ maj: info }));
      })
      .catch(() => undefined);
    return () => {
      fini = true;
      if (minuterie !== null) clearTimeout(minuterie);
    };
  }

  perdu(texte: string): void {
    this.changer(() => ({ runtime: null, erreurDemarrage: texte }));
  }

  relance(record: RecordRuntime): void {
    this.changer(() => ({ runtime: record, erreurDemarrage: null }));
    const { runCourante, phase } = this.courant.ouverte;
    if (runCourante !== null && phase !== null) {
      void this.envoyer({ type: 'resume', run_id: runCourante, after_run_seq: this.dernierRunSeqDe(runCourante) });
    }
  }

  recevoirMaj(info: InfoMaj): void {
    this.changer(() => ({ maj: info }));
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
      this.pont.ecouter('fenetre://fermeture-demandee', (_p, demande) => {
        // With no live run the window closes at once and the shell stops the runtime.
        if (Object.keys(this.courant.vivantes).length === 0) return;
        demande.preventDefault();
        this.options.surDepart?.('fermeture');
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
      ouverte: { ...conversationVide(options.saisie ?? ''), agent: options.agent ?? null },
      page: 'chat',
    }));
  }

  changerDePage(page: Page): void {
    this.changer(() => ({ page }));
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

  recevoir(evenement: Evenement): void {
    if ('run_seq' in evenement && typeof evenement.run_seq === 'number') {
      const e = evenement as EvenementDeRun;
      this.suivreLaRun(e);
      this.montrer(e);
      return;
    }
    this.recevoirHorsRun(evenement);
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
  }

  private recevoirHorsRun(evenement: Evenement): void {
    switch (evenement.type) {
      case 'account':
        this.garder('account', evenement);
        this.changer(() => ({ erreurConnexion: null }));
        if (evenement.connected || evenement.code_required) this.options.fermerVoyage?.();
        return;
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
        this.changer(() => ({ conversations: evenement.conversations }));
        return;
      case 'spaces':
        this.recevoirEspaces(evenement);
        return;
      case 'team':
        this.garder('team', evenement);
        this.changer(() => ({ erreurEquipe: null }));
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
      case 'error':
        if (evenement.command_id !== null && this.idsOuvrirDocument.delete(evenement.command_id)) {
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
        this.fermerTexte(e.run_id, null, null);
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

  /** The run's streaming text entry, the last one of the thread for that run. */
  private indexDuTexteEnCours(fil: EntreeDuFil[], run: string): number {
    for (let i = fil.length - 1; i >= 0; i--) {
      const e = fil[i];
      if (e && e.genre === 'assistant' && e.run === run && e.enCours) return i;
    }
    return -1;
  }

  /**
   * Closes the run's streaming text: with a final text it replaces what was
   * streamed (or is added when nothing was); without, what was streamed stays.
   */
  private fermerTexte(run: string, texte: string | null, liens: LienDeSource[] | null): void {
    const fil = [...this.courant.ouverte.fil];
    const i = this.indexDuTexteEnCours(fil, run);
    const e = i >= 0 ? fil[i] : undefined;
    if (e && e.genre === 'assistant') {
      fil[i] = { ...e, texte: texte ?? e.texte, liens: liens ?? e.liens, enCours: false };
      this.changerOuverte(() => ({ fil }));
    } else if (texte !== null) {
      this.ajouterAuFil({ genre: 'assistant', run, texte, enCours: false, liens: liens ?? [] });
    }
  }

  private appliquerDeltas(deltas: Delta[]): void {
    const fil = [...this.courant.ouverte.fil];
    for (const d of deltas) {
      const i = this.indexDuTexteEnCours(fil, d.run_id);
      const e = i >= 0 ? fil[i] : undefined;
      if (d.type === 'text_reset') {
        if (e && e.genre === 'assistant') fil[i] = { ...e, texte: '' };
        continue;
      }
      if (e && e.genre === 'assistant') fil[i] = { ...e, texte: e.texte + d.text };
      else fil.push({ id: this.prochainId++, genre: 'assistant', run: d.run_id, texte: d.text, enCours: true, liens: [] });
    }
    this.changerOuverte(() => ({ fil }));
  }
}
