/**
 * The end-to-end rig seen from the scenarios: the fake outside services, the
 * shell's rig (`orvalin-banc`) with the real runtime, and Debian's chromium
 * driven by playwright-core. Nothing leaves 127.0.0.1: the browser resolves
 * no name and every request to another address is aborted.
 */
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { AxeResults, Result as ViolationAxe } from 'axe-core';
import { chromium, type BrowserContext, type Locator, type Page, type WebSocket as PriseObservee } from 'playwright-core';

const ICI = dirname(fileURLToPath(import.meta.url));
export const RACINE = resolve(ICI, '../..');

export const CHROMIUM = process.env.ORVALIN_CHROMIUM ?? '/usr/bin/chromium';
export const CAPTURES = process.env.ORVALIN_CAPTURES ?? join(RACINE, 'build/test/captures');
const DIST = process.env.ORVALIN_INTERFACE ?? join(RACINE, 'ui/dist');

/** The flags every headless chromium of the project runs with, plus no name resolution at all. */
const DRAPEAUX = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1',
];

function programme(variable: string): string {
  const chemin = process.env[variable];
  if (!chemin || !existsSync(chemin)) throw new Error(`${variable} : programme absent (${chemin ?? 'non défini'})`);
  return chemin;
}

/** Whether the scenarios can run here at all, and why not. */
export function absences(): string[] {
  const manque: string[] = [];
  if (!existsSync(CHROMIUM)) manque.push(`${CHROMIUM} est absent`);
  for (const v of ['ORVALIN_BANC', 'ORVALIN_RUNTIME', 'ORVALIN_FAUX_SERVICES'])
    if (!process.env[v] || !existsSync(process.env[v]!)) manque.push(`${v} n'est pas défini`);
  if (!existsSync(join(DIST, 'index.html'))) manque.push(`${DIST} n'est pas construit (npm run build)`);
  return manque;
}

/**
 * A child program that announces itself with one JSON line on stdout and keeps its stderr for the log;
 * the JSON lines it writes after its announcement go to `suite`.
 */
class Enfant {
  readonly journal: string[] = [];
  private constructor(
    readonly nom: string,
    readonly processus: ChildProcessWithoutNullStreams,
  ) {
    processus.stderr.setEncoding('utf8');
    processus.stderr.on('data', (morceau: string) => this.journal.push(morceau));
  }

  static async lancer<T>(
    nom: string,
    chemin: string,
    args: string[],
    env: NodeJS.ProcessEnv,
    suite: (ligne: Record<string, unknown>) => void = () => undefined,
  ): Promise<[Enfant, T]> {
    const processus = spawn(chemin, args, { env, stdio: 'pipe' });
    const enfant = new Enfant(nom, processus);
    const annonce = await new Promise<T>((resoudre, rejeter) => {
      let tampon = '';
      let annonce = false;
      const minuterie = setTimeout(() => rejeter(new Error(`${nom} : pas d'annonce en 30 s\n${enfant.journal.join('')}`)), 30_000);
      processus.stdout.setEncoding('utf8');
      processus.stdout.on('data', (morceau: string) => {
        tampon += morceau;
        for (let fin = tampon.indexOf('\n'); fin >= 0; fin = tampon.indexOf('\n')) {
          const ligne = tampon.slice(0, fin);
          tampon = tampon.slice(fin + 1);
          try {
            const objet = JSON.parse(ligne) as unknown;
            if (annonce) suite(objet as Record<string, unknown>);
            else {
              annonce = true;
              clearTimeout(minuterie);
              resoudre(objet as T);
            }
          } catch (erreur) {
            if (!annonce) {
              clearTimeout(minuterie);
              rejeter(erreur);
            } else enfant.journal.push(`[${nom}] ligne illisible : ${ligne}\n`);
          }
        }
      });
      processus.once('exit', (code) => {
        clearTimeout(minuterie);
        rejeter(new Error(`${nom} s'est arrêté (${code}) avant son annonce\n${enfant.journal.join('')}`));
      });
    });
    return [enfant, annonce];
  }

  /** Closes its standard input (its signal to end) and waits, then kills. */
  async arreter(): Promise<number | null> {
    if (this.processus.exitCode !== null) return this.processus.exitCode;
    const fin = new Promise<number | null>((r) => this.processus.once('exit', (code) => r(code)));
    this.processus.stdin.end();
    const minuterie = setTimeout(() => this.processus.kill('SIGKILL'), 15_000);
    const code = await fin;
    clearTimeout(minuterie);
    mkdirSync(CAPTURES, { recursive: true });
    writeFileSync(join(CAPTURES, `${this.nom}.log`), this.journal.join(''));
    return code;
  }
}

export interface Compte {
  email: string;
  mot_de_passe: string;
  code: string;
}

/** A tool call the hub's answer asks for. */
export interface AppelDOutil {
  id: string;
  name: string;
  arguments: Record<string, unknown>;
}

/** A window gesture the rig plays in place of the window system. */
export type Geste = { survol: boolean } | { depot: { paths: string[]; position?: { x: number; y: number } } };

/** An account's team workspaces as the fake services hold them (see `faux-services`). */
export interface EspacesProgrammes {
  email: string;
  espaces: Array<Record<string, unknown>>;
  invitations?: Array<Record<string, unknown>>;
}

/** The local model file the fake services serve: its size and digest. */
export interface ModeleServi {
  octets: number;
  sha256: string;
}

/** A request for a local model file: its path and its Range header ("" for the whole file). */
export interface RequeteDeModele {
  chemin: string;
  plage: string;
}

/** The fake authentication service, store service, model hub and hub of local model files. */
export class Services {
  private constructor(
    private readonly enfant: Enfant,
    readonly auth: string,
    readonly hub: string,
    readonly store: string,
    readonly comptes: Compte[],
    /** The bodies of the generation requests the hub received, in their order. */
    readonly requetesDuHub: Array<Record<string, unknown>>,
    /** The accounts whose workspaces are in place. */
    private readonly programmes: string[],
    /** The base of the local model files' hub, and the one model it serves. */
    readonly modeles: string,
    readonly modeleServi: ModeleServi,
    /** The requests for local model files, in their order. */
    readonly requetesDesModeles: RequeteDeModele[],
    private readonly allures: boolean[],
    /** The bodies of the requests the hub's image routes received, in their order. */
    readonly requetesDImages: Array<Record<string, unknown>>,
    private readonly imagesProgrammees: boolean[],
  ) {}

  static async lancer(): Promise<Services> {
    const requetes: Array<Record<string, unknown>> = [];
    const programmes: string[] = [];
    const requetesDesModeles: RequeteDeModele[] = [];
    const allures: boolean[] = [];
    const requetesDImages: Array<Record<string, unknown>> = [];
    const imagesProgrammees: boolean[] = [];
    const [enfant, a] = await Enfant.lancer<{
      auth: string;
      hub: string;
      store: string;
      comptes: Compte[];
      modeles: string;
      modele_local: ModeleServi;
    }>('faux-services', programme('ORVALIN_FAUX_SERVICES'), [], process.env, (ligne) => {
      const corps = ligne.requete_hub;
      if (corps !== null && typeof corps === 'object') requetes.push(corps as Record<string, unknown>);
      if (typeof ligne.espaces_programmes === 'string') programmes.push(ligne.espaces_programmes);
      const modele = ligne.requete_modeles;
      if (modele !== null && typeof modele === 'object') requetesDesModeles.push(modele as RequeteDeModele);
      if (ligne.modeles_programmes === true) allures.push(true);
      const image = ligne.requete_image;
      if (image !== null && typeof image === 'object') requetesDImages.push(image as Record<string, unknown>);
      if (ligne.image_programmee === true) imagesProgrammees.push(true);
    });
    return new Services(
      enfant, a.auth, a.hub, a.store, a.comptes, requetes, programmes, a.modeles, a.modele_local, requetesDesModeles, allures,
      requetesDImages, imagesProgrammees,
    );
  }

  /**
   * The answer of the hub's image route to its next request: `battements` keep-alive lines, then the
   * image (`b64`, PNG in Base64); with `retenue`, the image waits for `libererLImage`, the connection
   * open. Resolves once in place.
   */
  async programmerLImage(image: { b64: string; battements?: number; retenue?: boolean }): Promise<void> {
    const avant = this.imagesProgrammees.length;
    this.enfant.processus.stdin.write(JSON.stringify({ image }) + '\n');
    await attendre(() => (this.imagesProgrammees.length > avant ? true : undefined), () => 'image du hub non programmée');
  }

  /** Lets the held image go to the runtime. */
  libererLImage(): void {
    this.enfant.processus.stdin.write(JSON.stringify({ liberer: true }) + '\n');
  }

  /**
   * The pace of the local model files' hub: a pause before each chunk of `morceau` bytes. It holds at
   * once, even for a file being served; resolves once in place.
   */
  async reglerLAllureDesModeles(allure: { pause_ms: number; morceau?: number }): Promise<void> {
    const avant = this.allures.length;
    this.enfant.processus.stdin.write(JSON.stringify({ modeles: allure }) + '\n');
    await attendre(() => (this.allures.length > avant ? true : undefined), () => 'allure des modèles non réglée');
  }

  /** Gives the account its team workspaces, their libraries and its invitations; resolves once in place. */
  async programmerLesEspaces(espaces: EspacesProgrammes): Promise<void> {
    const avant = this.programmes.filter((e) => e === espaces.email).length;
    this.enfant.processus.stdin.write(JSON.stringify({ espaces }) + '\n');
    await attendre(
      () => (this.programmes.filter((e) => e === espaces.email).length > avant ? true : undefined),
      () => `espaces de ${espaces.email} non programmés`,
    );
  }

  compte(avecCode: boolean): Compte {
    const c = this.comptes.find((x) => (x.code !== '') === avecCode);
    if (!c) throw new Error('compte de test absent');
    return c;
  }

  /**
   * The hub's answer to its next generation request, streamed piece by piece;
   * with `appels`, the answer asks for those tool calls.
   */
  programmerLeHub(morceaux: string[], pauseMs: number, appels: AppelDOutil[] = []): void {
    const hub = appels.length ? { morceaux, pause_ms: pauseMs, appels } : { morceaux, pause_ms: pauseMs };
    this.enfant.processus.stdin.write(JSON.stringify({ hub }) + '\n');
  }

  arreter(): Promise<number | null> {
    return this.enfant.arreter();
  }
}

/** Members of a team file as the runtime stores them: one card (`template`) each. */
export type Equipe = Array<{ id: string; template: string; name: string }>;

/** A native dialog the page opened, with the options it asked for (`title`, `defaultPath`…). */
export interface DialogueOuvert {
  commande: 'plugin:dialog|open' | 'plugin:dialog|save';
  options: Record<string, unknown>;
}

/**
 * A recording `xdg-open`, first on the runtime's PATH: each call appends its
 * argument to a log the scenario reads, and nothing is opened on the machine.
 */
function ecrireUnXdgOpenEnregistreur(maison: string): { dossier: string; journal: string } {
  const dossier = join(maison, 'bin');
  const journal = join(maison, 'xdg-open.log');
  mkdirSync(dossier, { recursive: true });
  const script = join(dossier, 'xdg-open');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${journal.replace(/'/g, `'\\''`)}'\n`);
  chmodSync(script, 0o755);
  return { dossier, journal };
}

/** What a scenario adds to a rig's start: extra environment and a hook that seeds the scratch home. */
export interface OptionsDuBanc {
  env?: NodeJS.ProcessEnv;
  /** Runs on the scratch home before the runtime starts (files a user would already have). */
  amorcer?: (maison: string) => void;
  /** The program the rig takes for the runtime (named `orvalin-runtime`); the built one by default. */
  runtime?: string;
}

/** The stand-in of the local model server (beside the runtime unless told where). */
export function fauxLlamaServer(): string {
  const chemin = process.env.ORVALIN_FAUX_LLAMA_SERVER ?? join(dirname(programme('ORVALIN_RUNTIME')), 'faux_llama_server');
  if (!existsSync(chemin)) throw new Error(`serveur local factice absent : ${chemin}`);
  return chemin;
}

/** The local model entry a rig's runtime puts in its catalogue. */
export interface ModeleLocalDuBanc {
  id: string;
  fichier: string;
  octets: number;
  sha256: string;
  nom: string;
  licence: string;
}

/**
 * The local AI of a rig: the test model's catalogue entry (given to the runtime by its environment),
 * the stand-in server program where the runtime looks for it, with its behaviour (`scenario`, see
 * `faux_llama_server`), and, with `contenu`, the model file already on the PC.
 */
export function iaLocaleDuBanc(
  modele: ModeleLocalDuBanc,
  { contenu, scenario = {} }: { contenu?: Buffer; scenario?: Record<string, unknown> } = {},
): OptionsDuBanc {
  const dossier = mkdtempSync(join(tmpdir(), 'orvalin-modele-'));
  const entree = join(dossier, 'modele.json');
  writeFileSync(entree, JSON.stringify(modele));
  return {
    env: { ORVALIN_MODELE_LOCAL_D_ESSAI: entree },
    amorcer: (maison) => {
      // The runtime's local folder is the XDG data folder the rig gives it.
      const local = join(maison, 'donnees/Orvalin');
      const serveur = join(local, 'llama-server/b11524-vulkan');
      mkdirSync(serveur, { recursive: true });
      copyFileSync(fauxLlamaServer(), join(serveur, 'llama-server'));
      writeFileSync(join(serveur, 'scenario.json'), JSON.stringify(scenario));
      if (contenu) {
        mkdirSync(join(local, 'modeles'), { recursive: true });
        writeFileSync(join(local, 'modeles', modele.fichier), contenu);
      }
    },
  };
}

/** A small model file and its catalogue entry, for a model already on the PC. */
export function modeleInstalle(nom = "Modèle d'essai"): { modele: ModeleLocalDuBanc; contenu: Buffer } {
  const contenu = Buffer.from("GGUF modèle d'essai pour le banc de l'interface", 'utf8');
  return {
    contenu,
    modele: {
      id: 'essai-1b',
      fichier: 'essai.gguf',
      octets: contenu.length,
      sha256: createHash('sha256').update(contenu).digest('hex'),
      nom,
      licence: 'Apache-2.0',
    },
  };
}

/** The catalogue entry of the model the fake services serve, to be downloaded. */
export function modeleATelecharger(services: Services, nom = "Modèle d'essai"): ModeleLocalDuBanc {
  return { id: 'essai-1b', fichier: 'essai.gguf', ...services.modeleServi, nom, licence: 'Apache-2.0' };
}

/** The shell's rig with the real runtime on a scratch home. */
export class Banc {
  private constructor(
    private readonly enfant: Enfant,
    readonly page: string,
    readonly maison: string,
    private readonly journalXdgOpen: string,
    /** The native dialogs the page opened, in order. */
    readonly dialogues: DialogueOuvert[],
  ) {}

  static async lancer(services: Services, nom = 'banc', equipe?: Equipe, options: OptionsDuBanc = {}): Promise<Banc> {
    const maison = mkdtempSync(join(tmpdir(), 'orvalin-banc-'));
    options.amorcer?.(maison);
    if (equipe) {
      // The runtime reads its team at start: written before it starts, as a user's earlier recruits would be.
      const config = join(maison, 'config/Orvalin');
      mkdirSync(config, { recursive: true });
      writeFileSync(join(config, 'equipe.json'), JSON.stringify({ version: 1, members: equipe }));
    }
    const xdgOpen = ecrireUnXdgOpenEnregistreur(maison);
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      ORVALIN_BASE_AUTH: services.auth,
      ORVALIN_BASE_HUB: services.hub,
      ORVALIN_BASE_STORE: services.store,
      ORVALIN_BASE_MODELES: services.modeles,
      LANG: 'fr_FR.UTF-8',
      LANGUAGE: 'fr',
      ...options.env,
    };
    env.PATH = `${xdgOpen.dossier}:${env.PATH ?? '/usr/bin:/bin'}`;
    const dialogues: DialogueOuvert[] = [];
    const [enfant, a] = await Enfant.lancer<{ page: string }>(
      nom,
      programme('ORVALIN_BANC'),
      ['--interface', DIST, '--runtime', options.runtime ?? programme('ORVALIN_RUNTIME'), '--maison', maison],
      env,
      (ligne) => {
        if (ligne.dialogue !== null && typeof ligne.dialogue === 'object') dialogues.push(ligne.dialogue as DialogueOuvert);
      },
    );
    return new Banc(enfant, a.page, maison, xdgOpen.journal, dialogues);
  }

  /** The runtime processes the rig has started and not yet reaped. */
  runtimes(): number[] {
    const pid = this.enfant.processus.pid;
    const pids: number[] = [];
    for (const tache of readdirSync(`/proc/${pid}/task`)) {
      const enfants = readFileSync(`/proc/${pid}/task/${tache}/children`, 'utf8').trim();
      if (enfants) pids.push(...enfants.split(/\s+/).map(Number));
    }
    return pids.filter((p) => {
      try {
        return readFileSync(`/proc/${p}/comm`, 'utf8').trim().startsWith('orvalin-runtime');
      } catch {
        return false;
      }
    });
  }

  journal(): string {
    return this.enfant.journal.join('');
  }

  /**
   * Writes a finished conversation into the personal workspace's store of the rig's runtime, as the
   * runtime itself keeps it; the runtime reads it when the page lists or opens its conversations.
   */
  conserverUneConversation(conversation: ConversationConservee): void {
    ecrireUneConversation(join(this.maison, 'config/Orvalin/conversations/personnel'), conversation);
  }

  /** Plays a window gesture: the rig sends its event to the page as the window would. */
  jouer(geste: Geste): void {
    this.enfant.processus.stdin.write(JSON.stringify(geste) + '\n');
  }

  /**
   * Queues the answer of the next native dialog the page opens (a path, paths, or null for
   * a cancel); a dialog already open gets it at once.
   */
  repondreAuDialogue(reponse: string | string[] | null): void {
    this.enfant.processus.stdin.write(JSON.stringify({ dialogue: reponse }) + '\n');
  }

  /** The arguments the runtime gave `xdg-open`, one call a line, in order. */
  ouvertures(): string[] {
    if (!existsSync(this.journalXdgOpen)) return [];
    return readFileSync(this.journalXdgOpen, 'utf8').split('\n').filter((l) => l !== '');
  }

  async arreter(): Promise<number | null> {
    const code = await this.enfant.arreter();
    rmSync(this.maison, { recursive: true, force: true });
    return code;
  }
}

/** A question and the model's answer, one run of a kept conversation. */
export interface Echange {
  question: string;
  reponse: string;
}

export interface ConversationConservee {
  id: string;
  titre: string;
  echanges: Echange[];
  /** When its first run started; each next one starts a second later. */
  debut: Date;
}

/** JSON as the runtime writes its journals and digests: sorted keys, no white space. */
function canonique(valeur: unknown): string {
  const trier = (v: unknown): unknown =>
    Array.isArray(v)
      ? v.map(trier)
      : v !== null && typeof v === 'object'
        ? Object.fromEntries(
            Object.keys(v)
              .sort()
              .map((k) => [k, trier((v as Record<string, unknown>)[k])]),
          )
        : v;
  return JSON.stringify(trier(valeur));
}

const ORIGINE = '0'.repeat(64);

/** A run's journal: one line per entry, each chained to the previous one by its digest. */
function journalDeRun(entrees: Array<{ type: string; donnees: Record<string, unknown>; horodatage: string }>): string {
  let precedente = ORIGINE;
  return entrees
    .map(({ type, donnees, horodatage }, seq) => {
      const charge = canonique(donnees);
      const empreinte = createHash('sha256')
        .update(`${canonique({ horodatage, precedente, seq, type })}\n${charge}`)
        .digest('hex');
      const ligne = `{"donnees":${charge},"empreinte":"${empreinte}","horodatage":${JSON.stringify(horodatage)},"precedente":"${precedente}","seq":${seq},"type":${JSON.stringify(type)}}`;
      precedente = empreinte;
      return ligne + '\n';
    })
    .join('');
}

/** The runtime's time stamps: milliseconds and an explicit UTC offset. */
const heureDuRuntime = (t: number) => new Date(t).toISOString().replace('Z', '+00:00');

/**
 * One folder per conversation: its metadata, the history the model reads, and one journal per run
 * (started, its turn, the tokens, the text, finished), private to their owner like the runtime's.
 */
function ecrireUneConversation(racine: string, c: ConversationConservee): void {
  const dossier = join(racine, c.id);
  mkdirSync(join(dossier, 'runs'), { recursive: true, mode: 0o700 });
  const prive = { mode: 0o600 };
  const messages: Array<Record<string, unknown>> = [];
  let fin = c.debut.getTime();
  c.echanges.forEach(({ question, reponse }, i) => {
    const debut = c.debut.getTime() + i * 1000;
    const a = (ms: number) => heureDuRuntime(debut + ms);
    const run = `run-${createHash('sha256').update(`${c.id}/${i}`).digest('hex').slice(0, 16)}`;
    const jetons = { tokens_cached: 0, tokens_in: 900 + i, tokens_out: 29 };
    const journal = journalDeRun([
      {
        type: 'run_started',
        donnees: { agent_id: 'assistant', conversation_id: c.id, effort: 'low', model: 'gpt-5.6-luna', text: question },
        horodatage: a(0),
      },
      { type: 'turn_started', donnees: { turn: 1 }, horodatage: a(4) },
      { type: 'turn_usage', donnees: { ...jetons, turn: 1 }, horodatage: a(30) },
      { type: 'text', donnees: { text: reponse, turn: 1 }, horodatage: a(34) },
      { type: 'run_finished', donnees: { error: null, reason: 'done', text: reponse, ...jetons, turns: 1 }, horodatage: a(38) },
    ]);
    writeFileSync(join(dossier, 'runs', `${run}.jsonl`), journal, prive);
    for (const [role, texte] of [['user', question], ['assistant', reponse]])
      messages.push({ role, texte, appels: [], id_appel: null, nom_outil: null });
    fin = debut + 38;
  });
  writeFileSync(join(dossier, 'messages.json'), JSON.stringify(messages), prive);
  const meta = {
    title: c.titre,
    updated_at: heureDuRuntime(fin),
    agent: 'assistant',
    files: [],
    title_from_user: false,
    version: 1,
    productions: [],
    documents: [],
  };
  writeFileSync(join(dossier, 'conversation.json'), JSON.stringify(meta, null, 1), prive);
}

/** What the page sent over the bridge, the runtime events it got, and what it reported wrong. */
export class Observation {
  readonly commandes: Array<Record<string, unknown>> = [];
  readonly evenements: Array<Record<string, unknown>> = [];
  readonly erreurs: string[] = [];
  /** The command type behind each command_id the shell gave back to the page. */
  private readonly typesParIdentifiant = new Map<string, string>();

  suivre(page: Page): void {
    page.on('pageerror', (e) => this.erreurs.push(`page : ${e.message}`));
    page.on('console', (m) => {
      if (m.type() === 'error' && /Content Security Policy|Refused to/i.test(m.text())) this.erreurs.push(`politique : ${m.text()}`);
    });
    page.on('websocket', (prise: PriseObservee) => {
      // Bridge calls of this socket still waiting for the shell's reply: the reply to a command is its command_id.
      const enVol = new Map<number, string>();
      prise.on('framesent', ({ payload }) => {
        if (typeof payload !== 'string') return;
        const appel = JSON.parse(payload) as { id?: number; commande: string; args?: { commande?: Record<string, unknown> } };
        if (appel.commande === 'envoyer_commande' && appel.args?.commande) {
          this.commandes.push(appel.args.commande);
          if (typeof appel.id === 'number') enVol.set(appel.id, String(appel.args.commande.type));
        }
      });
      prise.on('framereceived', ({ payload }) => {
        if (typeof payload !== 'string') return;
        const recu = JSON.parse(payload) as { evenement?: string; charge?: Record<string, unknown>; id?: number; ok?: boolean; valeur?: unknown };
        if (recu.evenement === 'runtime://evenement' && recu.charge) this.evenements.push(recu.charge);
        else if (typeof recu.id === 'number' && enVol.has(recu.id)) {
          if (recu.ok === true && typeof recu.valeur === 'string') this.typesParIdentifiant.set(recu.valeur, enVol.get(recu.id)!);
          enVol.delete(recu.id);
        }
      });
    });
  }

  types(): string[] {
    return this.commandes.map((c) => String(c.type));
  }

  /** The runtime's answers, received so far, to the page's commands of type `type`. */
  reponsesA(type: string): Array<Record<string, unknown>> {
    return this.evenements.filter(
      (e) => typeof e.command_id === 'string' && this.typesParIdentifiant.get(e.command_id) === type,
    );
  }
}

export type Evenement = Record<string, unknown>;

/** Polls `trouver` until it gives a value; fails after `delai` with `quoi` and what was seen. */
export async function attendre<T>(trouver: () => T | undefined, quoi: () => string, delai = 30_000): Promise<T> {
  const limite = Date.now() + delai;
  for (;;) {
    const trouve = trouver();
    if (trouve !== undefined) return trouve;
    if (Date.now() > limite) throw new Error(quoi());
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** The first runtime event the page received, from index `depuis` on, that `critere` accepts. */
export function attendreLEvenement(o: Observation, critere: (e: Evenement) => boolean, depuis = 0): Promise<Evenement> {
  return attendre(
    () => o.evenements.slice(depuis).find(critere),
    () => `événement attendu absent ; reçus : ${JSON.stringify(o.evenements.slice(depuis))}`,
  );
}

export interface Navigateur {
  contexte: BrowserContext;
  fermer(): Promise<void>;
}

export async function ouvrirLeNavigateur(): Promise<Navigateur> {
  const profil = mkdtempSync(join(tmpdir(), 'orvalin-chromium-'));
  const contexte = await chromium.launchPersistentContext(profil, {
    executablePath: CHROMIUM,
    headless: true,
    args: DRAPEAUX,
    viewport: { width: 1100, height: 720 },
    locale: 'fr-FR',
  });
  await contexte.route('**/*', (route) => {
    const adresse = new URL(route.request().url());
    if (adresse.hostname === '127.0.0.1' || adresse.protocol === 'data:') return route.continue();
    return route.abort('blockedbyclient');
  });
  return {
    contexte,
    async fermer() {
      await contexte.close();
      rmSync(profil, { recursive: true, force: true });
    },
  };
}

/** Once the travel overlay is gone and the page's transitions have run (at most 3 s, then as it is). */
async function apaiser(page: Page): Promise<void> {
  await page
    .waitForFunction(
      () =>
        !document.querySelector('.voyage.actif') &&
        document.getAnimations().every((a) => a.playState !== 'running'),
      undefined,
      { timeout: 3_000, polling: 100 },
    )
    .catch(() => undefined);
  // Two frames: the last style change is painted before the capture.
  await page.evaluate(() => new Promise<void>((fin) => requestAnimationFrame(() => requestAnimationFrame(() => fin()))));
}

/** Saves a screenshot once the travel overlay is gone and the page's transitions have run. */
export async function capturer(page: Page, nom: string, { apaisee = true } = {}): Promise<string> {
  if (apaisee) await apaiser(page);
  mkdirSync(CAPTURES, { recursive: true });
  const chemin = join(CAPTURES, `${nom}.png`);
  await page.screenshot({ path: chemin });
  return chemin;
}

const SOURCE_D_AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/** One line per element a rule of axe-core finds at fault: the rule, what it says, where. */
function violationsLisibles(violations: ViolationAxe[]): string[] {
  return violations.flatMap((v) =>
    v.nodes.map((n) => `${v.id} : ${n.failureSummary?.replace(/\s+/g, ' ') ?? v.help} — ${n.target.join(' ')}`),
  );
}

/**
 * Every rule of axe-core over the page as it stands, once its transitions have run: the faults
 * found, one line per element (none when the page passes). Run in the page's own world, which the
 * page's policy does not guard against the driver.
 */
export async function violationsDAccessibilite(page: Page): Promise<string[]> {
  await apaiser(page);
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(SOURCE_D_AXE);
  const resultats = await page.evaluate(() =>
    (window as unknown as { axe: { run(c: Document, o: object): Promise<AxeResults> } }).axe.run(document, {
      resultTypes: ['violations'],
    }),
  );
  return violationsLisibles(resultats.violations);
}

/** The faults axe-core finds on the page in the light theme, then in the dark one; back to light. */
export async function violationsDansLesDeuxThemes(page: Page): Promise<string[]> {
  const clair = (await violationsDAccessibilite(page)).map((v) => `clair : ${v}`);
  await page.getByRole('button', { name: /^(Passer en thème sombre|Switch to the dark theme)$/ }).click();
  const sombre = (await violationsDAccessibilite(page)).map((v) => `sombre : ${v}`);
  await page.getByRole('button', { name: /^(Passer en thème clair|Switch to the light theme)$/ }).click();
  return [...clair, ...sombre];
}

/** One rig with its browser page, as every scenario file opens it. */
export interface Session {
  services: Services;
  banc: Banc;
  navigateur: Navigateur;
  page: Page;
  observation: Observation;
}

/** Starts a rig on `services`, opens its page in a new browser and watches it. */
export async function ouvrir(
  services: Services,
  nom: string,
  equipe?: Equipe,
  options?: OptionsDuBanc,
): Promise<Omit<Session, 'services'>> {
  const banc = await Banc.lancer(services, nom, equipe, options);
  const navigateur = await ouvrirLeNavigateur();
  const page = await navigateur.contexte.newPage();
  const observation = new Observation();
  observation.suivre(page);
  await page.goto(banc.page);
  return { banc, navigateur, page, observation };
}

/** Closes what `ouvrir` opened; the rig's exit status (0 when it stopped its runtime cleanly). */
export async function fermer(s: Partial<Session>): Promise<number | null | undefined> {
  await s.navigateur?.fermer();
  // The rig stops its runtime and ends cleanly when its input closes.
  const code = await s.banc?.arreter();
  await s.services?.arreter();
  return code;
}

/**
 * Starts the stand-ins and a rig into `s`, signs in with a password and waits for the chat page with
 * the sign-in's travel overlay gone, as a person would before their first gesture. What was started
 * is in `s` even when a step fails, so `fermer(s)` always stops it. Options that depend on the
 * stand-ins (their addresses, what they serve) are given as a function of them.
 */
export async function ouvrirConnecte(
  s: Partial<Session>,
  nom: string,
  equipe?: Equipe,
  options?: OptionsDuBanc | ((services: Services) => OptionsDuBanc),
  delai = 30_000,
): Promise<void> {
  const manque = absences();
  if (manque.length) throw new Error(`banc incomplet : ${manque.join(' ; ')}`);
  s.services = await Services.lancer();
  const choisies = typeof options === 'function' ? options(s.services) : options;
  Object.assign(s, await ouvrir(s.services, nom, equipe, choisies));
  const compte = s.services.compte(false);
  await seConnecter(s.page!, compte.email, compte.mot_de_passe, delai);
  await s.page!.getByRole('textbox', { name: /^(Votre message|Your message)$/ }).waitFor({ timeout: delai });
  await s.page!.waitForFunction(() => !document.querySelector('.voyage.actif'), undefined, { timeout: delai });
}

/**
 * `<nom>-clair` and `<nom>-sombre`, with `cible` scrolled into view when given and the pointer off
 * the theme toggle so its tooltip covers nothing; back to the light theme. Each theme's page also
 * passes every rule of axe-core: the faults found in either fail the scenario, named there.
 */
export async function verifierEtCapturerDansLesDeuxThemes(page: Page, nom: string, cible?: Locator): Promise<void> {
  const fautes: string[] = [];
  const prise = async (theme: string) => {
    await page.mouse.move(700, 5);
    await cible?.scrollIntoViewIfNeeded();
    await capturer(page, `${nom}-${theme}`);
    fautes.push(...(await violationsDAccessibilite(page)).map((v) => `${theme} : ${v}`));
  };
  await prise('clair');
  await page.getByRole('button', { name: /^(Passer en thème sombre|Switch to the dark theme)$/ }).click();
  await prise('sombre');
  await page.getByRole('button', { name: /^(Passer en thème clair|Switch to the light theme)$/ }).click();
  if (fautes.length) throw new Error(`axe-core sur « ${nom} » :\n${fautes.join('\n')}`);
}

/** Signs in with a password on the sign-in screen, as a person would. */
export async function seConnecter(page: Page, email: string, motDePasse: string, delai = 30_000): Promise<void> {
  await page.getByRole('form', { name: 'Connexion' }).waitFor({ timeout: delai });
  await page.getByRole('textbox', { name: 'Email' }).fill(email);
  await page.getByLabel('Mot de passe').fill(motDePasse);
  // The form blocks a second send for a moment after each one: the click waits for it.
  await page.getByRole('button', { name: 'Se connecter', exact: true }).click();
}
