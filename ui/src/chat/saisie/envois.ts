import type { Coeur, EtatCoeur } from '../../coeur/coeur';
import type { CodeDecision, CommandeAEnvoyer, EvenementRunTerminee, ReponseAQuestion } from '../../contrat/genere';
import type { Pont } from '../../pont/pont';
import { noterDernierAgent } from './agent';
import {
  LONGUEUR_MAX_MESSAGE,
  composerMessage,
  devientCollage,
  enLots,
  joindre,
  pointsDeCode,
  type Collage,
} from './composer';

export type Menu = 'modele' | 'agent' | null;

/** What the input of one conversation holds; it follows the conversation when another is opened. */
export interface EtatDeSaisie {
  texte: string;
  collages: Collage[];
  file: string | null;
  modification: boolean;
  menu: Menu;
}

const SAISIE_VIDE: EtatDeSaisie = { texte: '', collages: [], file: null, modification: false, menu: null };

interface Relance {
  conversation: string;
  texte: string;
  model: string | null;
}

/** A message handed to the shell and not yet taken up by the runtime. */
interface EnVol {
  conversation: string;
  texte: string;
  collages: Collage[];
}

export type Traduire = (cle: string, v?: Record<string, unknown>) => string;

export const DELAI_GARDE_ACCORD_MS = 500;

/**
 * The sending side of the chat page. It outlives the page's view (a queued
 * message must still go out when the user is on another page), so it is kept
 * once per core.
 */
export class Envois {
  private etatCourant: EtatDeSaisie = SAISIE_VIDE;
  private readonly gardees = new Map<string, EtatDeSaisie>();
  private readonly relances = new Map<string, Relance>();
  private readonly enVol = new Map<string, EnVol>();
  private readonly abonnes = new Set<() => void>();
  private idOuvert: string | null;
  private choixOuvert: { model: string | null; effort: string | null };
  /** The next-message choice each kept conversation had when it was left. */
  private readonly choixGardes = new Map<string, { model: string | null; effort: string | null }>();
  /** The conversation of every run seen live, so a relaunch can reach the input its follow-ups belong to. */
  private readonly conversationDeRun = new Map<string, string>();
  /** Runs lost with a relaunched runtime: their end, when it comes, sends nothing. */
  private readonly mortes = new Set<string>();
  /** Time of the last key press in the input. */
  derniereTouche = -Infinity;
  /** The current agent as the page resolves it from the team; the conversation's own by default. */
  private agentCourant: () => string | null = () => this.coeur.etat.ouverte.agent;
  /** Puts the focus in the input, once its view has said how. */
  private focaliser: () => void = () => undefined;

  constructor(
    private readonly coeur: Coeur,
    pont: Pont,
    private readonly t: Traduire,
    private readonly maintenant: () => number = () => Date.now(),
  ) {
    this.idOuvert = coeur.etat.ouverte.id;
    this.choixOuvert = coeur.etat.ouverte.choix;
    this.etatCourant = { ...SAISIE_VIDE, texte: coeur.etat.ouverte.saisie };
    coeur.abonner(() => this.suivreLaConversation(coeur.etat));
    coeur.ecouterFinsDeRun((run, e, conversation) => this.finDeRun(run, e, conversation));
    coeur.ecouterRelances((runs) => this.apresRelance(runs));
    void pont.ecouter('runtime://evenement', (e) => {
      if (e.type === 'error' && e.command_id !== null) this.rendre(e.command_id);
      else if (e.type === 'run_started' && e.command_id !== null) this.enVol.delete(e.command_id);
      else if (e.type === 'question_answer') {
        const conv = coeur.etat.vivantes[e.run_id]?.conversation ?? coeur.etat.ouverte.id;
        for (const [id, v] of this.enVol) if (v.conversation === conv) this.enVol.delete(id);
      }
    });
  }

  /** The page says how it resolves the current agent from the team. */
  suivreLAgent(agentCourant: () => string | null): void {
    this.agentCourant = agentCourant;
  }

  /** The input's view says how to give it the focus; null once it is gone. */
  brancherLeFocus(focaliser: (() => void) | null): void {
    this.focaliser = focaliser ?? (() => undefined);
  }

  // ---- store ----

  abonner = (f: () => void): (() => void) => {
    this.abonnes.add(f);
    return () => this.abonnes.delete(f);
  };

  lire = (): EtatDeSaisie => this.etatCourant;

  private changer(f: (e: EtatDeSaisie) => Partial<EtatDeSaisie>): void {
    this.etatCourant = { ...this.etatCourant, ...f(this.etatCourant) };
    for (const a of [...this.abonnes]) a();
  }

  private suivreLaConversation(etat: EtatCoeur): void {
    for (const [run, v] of Object.entries(etat.vivantes)) this.conversationDeRun.set(run, v.conversation);
    // The menus belong to the chat page: leaving it closes them.
    if (etat.page !== 'chat' && this.etatCourant.menu !== null) this.changer(() => ({ menu: null }));
    const id = etat.ouverte.id;
    if (id === this.idOuvert) {
      this.choixOuvert = etat.ouverte.choix;
      return;
    }
    if (this.idOuvert !== null) {
      this.gardees.set(this.idOuvert, { ...this.etatCourant, menu: null, modification: false });
      this.choixGardes.set(this.idOuvert, this.choixOuvert);
    }
    this.choixOuvert = etat.ouverte.choix;
    this.idOuvert = id;
    const gardee = id !== null ? this.gardees.get(id) : undefined;
    if (id !== null) this.gardees.delete(id);
    this.etatCourant = gardee ?? { ...SAISIE_VIDE, texte: etat.ouverte.saisie };
    for (const a of [...this.abonnes]) a();
    // The choice kept with the input wins, field by field, over the one the runtime remembers.
    const garde = id !== null ? this.choixGardes.get(id) : undefined;
    if (id !== null) this.choixGardes.delete(id);
    if (garde && (garde.model !== null || garde.effort !== null)) {
      const choix = etat.ouverte.choix;
      const model = garde.model ?? choix.model;
      const effort = (garde.effort ?? choix.effort) as typeof choix.effort;
      if (model !== choix.model || effort !== choix.effort) this.coeur.choisirModele({ model, effort });
    }
  }

  gardeeDe(conversation: string): EtatDeSaisie | undefined {
    return this.gardees.get(conversation);
  }

  // ---- composing ----

  taper(texte: string): void {
    this.changer(() => ({ texte }));
  }

  noterTouche(): void {
    this.derniereTouche = this.maintenant();
  }

  /** True when the paste became a chip rather than text in the input. */
  coller(texte: string): boolean {
    if (!devientCollage(texte)) return false;
    this.changer((e) => ({ collages: [...e.collages, { id: `${this.maintenant()}-${e.collages.length}`, texte }] }));
    return true;
  }

  retirerCollage(id: string): void {
    this.changer((e) => ({ collages: e.collages.filter((c) => c.id !== id) }));
  }

  ouvrirMenu(menu: Menu): void {
    this.changer(() => ({ menu }));
  }

  basculerMenu(menu: Exclude<Menu, null>): void {
    this.changer((e) => ({ menu: e.menu === menu ? null : menu }));
  }

  suggerer(texte: string): void {
    this.changer(() => ({ texte }));
    this.focaliser();
  }

  modifier(texte: string): void {
    this.changer((e) => ({
      texte: e.texte.trim() === '' || e.texte === texte ? texte : `${texte}\n\n${e.texte}`,
      modification: true,
    }));
    this.focaliser();
  }

  annulerModification(): void {
    this.changer(() => ({ modification: false, texte: '' }));
  }

  // ---- sending ----

  /**
   * Hands a message to the shell and keeps it until the runtime takes it up,
   * so a refusal gives it back instead of losing it.
   */
  private async expedier(
    commande: Extract<CommandeAEnvoyer, { type: 'send_message' }>,
    brouillon: { texte: string; collages: Collage[] },
  ): Promise<boolean> {
    const longueur = pointsDeCode(commande.text);
    if (longueur > LONGUEUR_MAX_MESSAGE) {
      this.coeur.ajouterErreur(this.t('chat:envoi.tropLong', { longueur, max: LONGUEUR_MAX_MESSAGE }));
      return false;
    }
    const id = await this.coeur.envoyer(commande);
    if (id === null) return false;
    this.enVol.set(id, { conversation: commande.conversation_id, ...brouillon });
    return true;
  }

  /** Puts a refused message back where it was typed. */
  private rendre(commandId: string): void {
    const v = this.enVol.get(commandId);
    if (!v) return;
    this.enVol.delete(commandId);
    const fusion = (e: EtatDeSaisie): EtatDeSaisie => ({
      ...e,
      texte: e.texte.trim() === '' ? v.texte : v.texte.trim() === '' ? e.texte : `${v.texte}\n\n${e.texte}`,
      collages: [...v.collages, ...e.collages],
    });
    if (v.conversation === this.idOuvert) this.changer(fusion);
    else this.gardees.set(v.conversation, fusion(this.gardees.get(v.conversation) ?? SAISIE_VIDE));
  }

  async envoyerMessage(texte: string, model: string | null = null, brouillon = { texte: '', collages: [] as Collage[] }): Promise<boolean> {
    const o = this.coeur.etat.ouverte;
    if (o.id === null) return false;
    const commande: Extract<CommandeAEnvoyer, { type: 'send_message' }> = { type: 'send_message', conversation_id: o.id, text: texte };
    const agent = this.agentCourant();
    if (!o.aDesRuns && agent) commande.agent_id = agent;
    if (agent) noterDernierAgent(this.coeur.etat.derniers.spaces?.active.id, agent);
    const modele = model ?? o.choix.model;
    if (modele) commande.model = modele;
    if (o.choix.effort) commande.effort = o.choix.effort;
    const envoye = await this.expedier(commande, brouillon);
    // A retry with another model makes it the conversation's model from then on.
    if (envoye && model !== null && this.coeur.etat.ouverte.id === o.id) {
      this.coeur.choisirModele({ ...this.coeur.etat.ouverte.choix, model });
    }
    return envoye;
  }

  async envoyerAilleurs(conversation: string, texte: string, model: string | null, choix?: { model: string | null; effort: string | null }): Promise<boolean> {
    const commande: Extract<CommandeAEnvoyer, { type: 'send_message' }> = { type: 'send_message', conversation_id: conversation, text: texte };
    const modele = model ?? choix?.model ?? null;
    if (modele) commande.model = modele;
    if (choix?.effort) commande.effort = choix.effort as never;
    return this.expedier(commande, { texte: '', collages: [] });
  }

  /** Submitting the form: queued while the agent works, sent otherwise. */
  async soumettre(options: { maintenant?: boolean } = {}): Promise<void> {
    const o = this.coeur.etat.ouverte;
    const e = this.etatCourant;
    if (o.phase === 'attente_accord') return;
    const message = composerMessage(e.texte, e.collages, o.fichiers, this.t);
    if (message === null) return;
    if (o.phase === 'tourne') {
      if (options.maintenant && o.runCourante) {
        this.relances.set(o.runCourante, { conversation: o.id ?? '', texte: joindre(e.file, message), model: null });
        this.changer(() => ({ file: null, texte: '', collages: [] }));
        void this.arreter();
      } else {
        this.changer((s) => ({ file: joindre(s.file, message), texte: '', collages: [] }));
      }
      return;
    }
    const brouillon = { texte: e.texte, collages: e.collages };
    if (await this.envoyerMessage(message, null, brouillon)) {
      this.changer(() => ({ texte: '', collages: [], modification: false }));
      this.coeur.viderAlertes();
      this.focaliser();
    }
  }

  async arreter(): Promise<void> {
    const o = this.coeur.etat.ouverte;
    if (o.runCourante && (o.phase === 'tourne' || o.phase === 'attente_accord')) {
      await this.coeur.envoyer({ type: 'stop', run_id: o.runCourante });
    }
  }

  envoyerMaintenant(): void {
    const texte = this.etatCourant.file;
    if (texte === null) return;
    this.changer(() => ({ file: null }));
    const o = this.coeur.etat.ouverte;
    if (o.phase !== 'tourne' || !o.runCourante) {
      void this.envoyerMessage(texte, null, { texte, collages: [] });
      return;
    }
    this.relances.set(o.runCourante, { conversation: o.id ?? '', texte, model: null });
    void this.arreter();
  }

  retirerFile(): void {
    const file = this.etatCourant.file;
    this.changer((e) => ({ file: null, texte: e.texte.trim() === '' && file !== null ? file : e.texte }));
  }

  /** ArrowUp in an empty input takes the queued message back. */
  reprendreFile(): boolean {
    const file = this.etatCourant.file;
    if (file === null || this.etatCourant.texte !== '') return false;
    this.changer(() => ({ file: null, texte: file }));
    return true;
  }

  /** Stops the current run and sends the request again once it has ended, with the given model. */
  arreterEtRelancer(texte: string, model: string | null): void {
    const o = this.coeur.etat.ouverte;
    if (!o.runCourante || o.id === null) return;
    this.relances.set(o.runCourante, { conversation: o.id, texte, model });
    void this.arreter();
  }

  relancer(texte: string, model: string | null): void {
    void this.envoyerMessage(texte, model);
  }

  repondreAuxQuestions(texte: string, reponses: ReponseAQuestion[]): void {
    const id = this.coeur.etat.ouverte.id;
    if (id === null) return;
    const commande: Extract<CommandeAEnvoyer, { type: 'send_message' }> = { type: 'send_message', conversation_id: id, text: texte };
    if (reponses.length > 0) commande.answers = reponses.slice(0, 4);
    void this.expedier(commande, { texte: '', collages: [] });
  }

  /** Paths go in batches: a drop of a whole disk's worth stays within the command's bounds. */
  async joindreChemins(chemins: readonly string[]): Promise<void> {
    const id = this.coeur.etat.ouverte.id;
    if (id === null || chemins.length === 0) return;
    for (const paths of enLots(chemins)) await this.coeur.envoyer({ type: 'add_conversation_files', conversation_id: id, paths });
  }

  retirerFichier(path: string): void {
    const id = this.coeur.etat.ouverte.id;
    if (id !== null) void this.coeur.envoyer({ type: 'remove_conversation_file', conversation_id: id, path });
  }

  /** A request of the open conversation waits for the user's answer. */
  accordEnAttente(): boolean {
    return this.coeur.etat.ouverte.accord !== null;
  }

  /** The mode a switch would go to. */
  modeSuivant(): 'copilot' | 'autopilot' {
    return this.coeur.etat.derniers.account?.mode === 'autopilot' ? 'copilot' : 'autopilot';
  }

  /**
   * Whether a switch must be confirmed first: going to autopilot while a
   * request waits would answer it for its whole folder.
   */
  basculeAConfirmer(): boolean {
    return this.modeSuivant() === 'autopilot' && this.accordEnAttente();
  }

  /**
   * Switches the work mode, and nothing else: a pending request stays for
   * the user to answer, so a mode change alone never approves anything.
   */
  basculerMode(): void {
    void this.coeur.envoyer({ type: 'set_mode', mode: this.modeSuivant() });
  }

  /**
   * Autopilot confirmed while a request waits: the mode, then the request
   * answered for its folder, as autopilot would have answered it.
   */
  passerEnAutopiloteEtAutoriser(): void {
    void this.coeur.envoyer({ type: 'set_mode', mode: 'autopilot' });
    this.decider('allow_folder');
  }

  /** What is left before a decision on the pending request counts, in milliseconds (0 once it counts). */
  delaiAvantDecision(): number {
    const o = this.coeur.etat.ouverte;
    if (!o.accord || o.accordRecuA === null) return 0;
    return Math.max(0, o.accordRecuA + DELAI_GARDE_ACCORD_MS - this.maintenant());
  }

  /** A decision counts only once the panel has been on screen long enough to be read. */
  decider(decision: CodeDecision): boolean {
    const o = this.coeur.etat.ouverte;
    if (!o.accord || o.accordRecuA === null) return false;
    if (this.delaiAvantDecision() > 0) return false;
    void this.coeur.envoyer({ type: 'answer_confirmation', run_id: o.accord.run_id, request_id: o.accord.request_id, decision });
    this.focaliser();
    return true;
  }

  // ---- end of a run ----

  /** Puts a text back at the head of a conversation's input, open or kept. */
  private remettre(conversation: string, texte: string): void {
    const tete = (e: EtatDeSaisie): EtatDeSaisie => ({ ...e, texte: e.texte.trim() === '' ? texte : `${texte}\n\n${e.texte}` });
    if (conversation === this.idOuvert) this.changer(tete);
    else this.gardees.set(conversation, tete(this.gardees.get(conversation) ?? SAISIE_VIDE));
  }

  /** A restart or a queued message that waited on a dead run goes back to its input instead of out. */
  private rendreCeQuiAttend(run: string, conversation: string | undefined): void {
    const relance = this.relances.get(run);
    if (relance) {
      this.relances.delete(run);
      this.remettre(relance.conversation, relance.texte);
    }
    if (conversation === undefined) return;
    const file = conversation === this.idOuvert ? this.etatCourant.file : (this.gardees.get(conversation)?.file ?? null);
    if (file === null) return;
    if (conversation === this.idOuvert) this.changer(() => ({ file: null }));
    else this.gardees.set(conversation, { ...(this.gardees.get(conversation) ?? SAISIE_VIDE), file: null });
    this.remettre(conversation, file);
  }

  /**
   * The runtime was relaunched: the runs it lost end `interrupted` (or are
   * forgotten), and neither may send a follow-up the user did not see coming.
   */
  private apresRelance(runs: readonly string[]): void {
    for (const run of runs) {
      this.mortes.add(run);
      this.rendreCeQuiAttend(run, this.conversationDeRun.get(run));
    }
  }

  private finDeRun(run: string, e: EvenementRunTerminee, conversation: string): void {
    this.conversationDeRun.delete(run);
    if (this.mortes.delete(run)) {
      // The run died with the old runtime: what waited on it goes back to the input, unsent.
      this.rendreCeQuiAttend(run, conversation);
      return;
    }
    const relance = this.relances.get(run);
    if (relance) {
      this.relances.delete(run);
      if (relance.conversation === this.idOuvert) void this.envoyerMessage(relance.texte, relance.model, { texte: relance.texte, collages: [] });
      else void this.envoyerAilleurs(relance.conversation, relance.texte, relance.model, this.choixGardes.get(relance.conversation));
      return;
    }
    if (conversation === this.idOuvert) {
      const file = this.etatCourant.file;
      if (file === null) return;
      this.changer((s) => ({ file: null, ...(e.reason === 'stopped' ? { texte: s.texte.trim() === '' ? file : `${file}\n\n${s.texte}` } : {}) }));
      if (e.reason !== 'stopped') void this.envoyerMessage(file, null, { texte: file, collages: [] });
      return;
    }
    const gardee = this.gardees.get(conversation);
    if (!gardee || gardee.file === null) return;
    const file = gardee.file;
    if (e.reason === 'stopped') {
      this.gardees.set(conversation, { ...gardee, file: null, texte: gardee.texte.trim() === '' ? file : `${file}\n\n${gardee.texte}` });
    } else {
      this.gardees.set(conversation, { ...gardee, file: null });
      void this.envoyerAilleurs(conversation, file, null, this.choixGardes.get(conversation));
    }
  }
}

const parCoeur = new WeakMap<Coeur, Envois>();

/** The one sending side of a core. */
export function envoisDe(coeur: Coeur, pont: Pont, t: Traduire): Envois {
  let e = parCoeur.get(coeur);
  if (!e) {
    e = new Envois(coeur, pont, t);
    parCoeur.set(coeur, e);
  }
  return e;
}
