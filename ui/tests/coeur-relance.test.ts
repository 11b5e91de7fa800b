import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Evenement, ResumeConversation } from '../src/contrat/genere';
import { Coeur, DELAI_SONDAGE_MAJ_MS, lecturesDePage } from '../src/coeur/coeur';
import { PontFactice } from '../src/pont/factice';
import { ImagesManuelles, ev } from './aides';

const record = { contract_version: '1.50.0', runtime_version: '0.1.0', pid: 43, demarrage_ms: 90 };
async function vider(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

function banc(options: ConstructorParameters<typeof Coeur>[1] = {}) {
  const pont = new PontFactice();
  const images = new ImagesManuelles();
  const coeur = new Coeur(pont, { images, maintenant: () => 1000, ...options });
  return { pont, images, coeur };
}

const resume = (id: string, state: ResumeConversation['state'] = null): ResumeConversation => ({
  id,
  title: id,
  agent: 'assistant',
  updated_at: '2026-01-01T00:00:00Z',
  files: 0,
  state,
  step: state ? 2 : null,
  total: state ? 5 : null,
});

const demande = (run: string, runSeq: number): Evenement =>
  ({
    type: 'confirmation_request',
    seq: 900 + runSeq,
    run_id: run,
    run_seq: runSeq,
    at: '2026-01-01T00:00:00Z',
    request_id: 'q1',
    call_id: 'c1',
    tool: 'write_file',
    subagent: null,
  }) as unknown as Evenement;

describe('relance du runtime', () => {
  it('relit les conversations, oublie les attentes et reprend les runs qui jouaient pour recevoir leur fin interrompue', async () => {
    const relancees: string[][] = [];
    const { pont, coeur } = banc({ surRelance: (runs) => relancees.push(runs) });
    coeur.recevoir(ev.conversation('conv-1', []));
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    coeur.recevoir(ev.texte('r1', 4, 'partiel'));
    coeur.recevoir(ev.demarree('r2', 0, 'conv-2'));
    coeur.recevoir(ev.finie('r2', 1, 'awaiting_confirmation'));
    coeur.recevoir({ type: 'conversations', seq: 1, command_id: 'c', conversations: [resume('conv-1', 'running'), resume('conv-2', 'awaiting')] } as Evenement);
    expect(coeur.etat.suivi.attentes).toEqual({ 'conv-2': 'accord' });

    const avant = pont.commandesEnvoyees().length;
    coeur.relance(record);
    await vider();

    expect(pont.commandesEnvoyees().slice(avant)).toEqual([
      { type: 'list_conversations' },
      { type: 'resume', run_id: 'r1', after_run_seq: 4 },
    ]);
    expect(Object.keys(coeur.etat.vivantes)).toEqual(['r1']);
    expect(coeur.etat.suivi.attentes).toEqual({});
    expect(coeur.etat.conversations.map((c) => c.state ?? null)).toEqual([null, null]);
    expect(relancees).toEqual([['r1', 'r2']]);

    coeur.recevoir(ev.finie('r1', 5, 'interrupted'));
    expect(coeur.etat.vivantes).toEqual({});
    expect(coeur.etat.ouverte.phase).toBeNull();
    expect(coeur.etat.ouverte.fil.at(-1)).toMatchObject({ genre: 'fin', evenement: { reason: 'interrupted' } });
  });

  it('efface l’accord en attente de la conversation ouverte sans la reprendre', async () => {
    const { pont, coeur } = banc();
    coeur.recevoir(ev.conversation('conv-1', []));
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    coeur.recevoir(demande('r1', 1));
    coeur.recevoir(ev.finie('r1', 2, 'awaiting_confirmation'));
    expect(coeur.etat.ouverte.phase).toBe('attente_accord');
    expect(coeur.etat.ouverte.accord).not.toBeNull();
    const avant = pont.commandesEnvoyees().length;
    coeur.relance(record);
    await vider();
    expect(coeur.etat.ouverte.phase).toBeNull();
    expect(coeur.etat.ouverte.accord).toBeNull();
    expect(coeur.etat.vivantes).toEqual({});
    expect(pont.commandesEnvoyees().slice(avant)).toEqual([{ type: 'list_conversations' }]);
  });

  it('laisse tomber sans bruit une run que le nouveau runtime ne connaît pas, et libère l’arrêt qui l’attendait', async () => {
    const { pont, coeur } = banc();
    pont.repondre('envoyer_commande', (args) => `id-${args.commande.type}`);
    coeur.recevoir(ev.conversation('conv-1', []));
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    let arrete = false;
    void coeur.arreterTout('logout').then(() => (arrete = true));
    coeur.relance(record);
    await vider();
    const fil = coeur.etat.ouverte.fil.length;
    coeur.recevoir(ev.erreur('unknown_run', 'run inconnue', 'id-resume'));
    await vider();
    expect(coeur.etat.vivantes).toEqual({});
    expect(coeur.etat.ouverte.phase).toBeNull();
    expect(coeur.etat.ouverte.fil).toHaveLength(fil);
    expect(arrete).toBe(true);
  });
});

describe('entrées mal formées', () => {
  it.each([
    ['rien', null],
    ['un nombre', 42],
    ['un objet sans type', { run_id: 'r1' }],
    ['un type inconnu', { type: 'meteo', seq: 1 }],
    ['un type inconnu avec run_seq', { type: 'meteo', seq: 1, run_id: 'r1', run_seq: 9 }],
    ['un run_seq qui n’est pas un entier', { type: 'text', seq: 1, run_id: 'r1', run_seq: 1.5, text: 'x' }],
    ['un run_seq texte', { type: 'text', seq: 1, run_id: 'r1', run_seq: '2', text: 'x' }],
    ['un run_seq sans run', { type: 'text', seq: 1, run_seq: 2, text: 'x' }],
    ['une liste de conversations absente', { type: 'conversations', seq: 1, command_id: null }],
    ['un text_delta sans run', { type: 'text_delta', seq: 1 }],
  ])('%s est ignoré sans rien casser', (_nom, evenement) => {
    const { coeur } = banc();
    coeur.recevoir(ev.conversation('conv-1', []));
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    const avant = coeur.etat;
    expect(() => coeur.recevoir(evenement as Evenement)).not.toThrow();
    expect(coeur.etat.ouverte.fil).toEqual(avant.ouverte.fil);
    expect(coeur.etat.conversations).toEqual([]);
    expect(Object.keys(coeur.etat.vivantes)).toEqual(['r1']);
  });

  it('ne montre qu’une fois un run_seq répété, et jamais un run_seq en retard', () => {
    const { coeur } = banc();
    coeur.recevoir(ev.conversation('conv-1', []));
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1'));
    coeur.recevoir(ev.texte('r1', 2, 'deux'));
    coeur.recevoir(ev.texte('r1', 2, 'deux encore'));
    coeur.recevoir(ev.texte('r1', 1, 'un en retard'));
    const textes = coeur.etat.ouverte.fil.filter((e) => e.genre === 'assistant').map((e) => e.genre === 'assistant' && e.texte);
    expect(textes).toEqual(['deux']);
  });

  it('un rejeu entrelacé avec les événements vivants ne double rien', () => {
    const { coeur, images } = banc();
    coeur.recevoir(ev.conversation('conv-1', ['r1']));
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1', 'Question'));
    coeur.recevoir(ev.delta('r1', 'vivant '));
    coeur.recevoir(ev.texte('r1', 1, 'Un'));
    coeur.recevoir(ev.texte('r1', 3, 'Trois (vivant)'));
    coeur.recevoir(ev.texte('r1', 2, 'Deux (rejoué, dépassé)'));
    coeur.recevoir(ev.texte('r1', 3, 'Trois (rejoué)'));
    coeur.recevoir(ev.demarree('r1', 0, 'conv-1', 'Question'));
    images.tirer();
    const genres = coeur.etat.ouverte.fil.map((e) => e.genre);
    expect(genres.filter((g) => g === 'utilisateur')).toHaveLength(1);
    const textes = coeur.etat.ouverte.fil.filter((e) => e.genre === 'assistant').map((e) => e.genre === 'assistant' && e.texte);
    expect(textes).toEqual(['Un', 'Trois (vivant)']);
    expect(Object.keys(coeur.etat.vivantes)).toEqual(['r1']);
  });

  it('une erreur sans command_id va au fil', () => {
    const { coeur } = banc();
    coeur.recevoir(ev.erreur('invalid_command', 'ligne illisible', null));
    expect(coeur.etat.ouverte.fil).toMatchObject([{ genre: 'erreur', texte: 'ligne illisible' }]);
  });

  it('une perte dont le texte n’est pas une chaîne est gardée comme texte', () => {
    const { coeur } = banc();
    coeur.perdu({ raison: 'x' });
    expect(typeof coeur.etat.erreurDemarrage).toBe('string');
  });
});

describe('mise à jour qui échoue', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('apprend l’échec quand maj_etat répond vide pendant le téléchargement, et l’oublie à l’annonce suivante', async () => {
    const { pont, coeur } = banc();
    let info: unknown = { version: '2.0.0', notes: null, prete: false, recus: 10, total: 100 };
    pont.repondre('maj_etat', () => info as never);
    pont.repondre('etat_runtime', () => record);
    const arreter = coeur.demarrer();
    await vider();
    expect(coeur.etat.maj?.version).toBe('2.0.0');
    await vi.advanceTimersByTimeAsync(DELAI_SONDAGE_MAJ_MS);
    expect(coeur.etat.maj?.recus).toBe(10);
    info = null;
    await vi.advanceTimersByTimeAsync(DELAI_SONDAGE_MAJ_MS);
    expect(coeur.etat.maj).toBeNull();
    expect(coeur.etat.majEchouee).toBe('2.0.0');
    const sondages = pont.appels.filter((a) => a.commande === 'maj_etat').length;
    await vi.advanceTimersByTimeAsync(DELAI_SONDAGE_MAJ_MS * 3);
    expect(pont.appels.filter((a) => a.commande === 'maj_etat').length).toBe(sondages);

    coeur.recevoirMaj({ version: '2.0.1', notes: null, prete: false, recus: 0, total: null });
    expect(coeur.etat.majEchouee).toBeNull();
    coeur.recevoirMaj({ version: '2.0.1', notes: null, prete: true, recus: 9, total: 9 });
    info = null;
    await vi.advanceTimersByTimeAsync(DELAI_SONDAGE_MAJ_MS * 2);
    expect(coeur.etat.maj?.prete).toBe(true);
    arreter();
  });

  it('ne sonde plus une fois démonté', async () => {
    const { pont, coeur } = banc();
    pont.repondre('etat_runtime', () => record);
    const arreter = coeur.demarrer();
    coeur.recevoirMaj({ version: '2.0.0', notes: null, prete: false, recus: 0, total: null });
    arreter();
    const avant = pont.appels.length;
    await vi.advanceTimersByTimeAsync(DELAI_SONDAGE_MAJ_MS * 2);
    expect(pont.appels.length).toBe(avant);
  });
});

describe('pages', () => {
  it.each([
    ['profil', null, [{ type: 'get_profile' }]],
    ['veille', null, [{ type: 'list_tenders', view: 'a_trier' }]],
    ['veille', 'suivis', [{ type: 'list_tenders', view: 'suivis' }]],
    ['memoire', null, [{ type: 'get_team' }, { type: 'list_memory' }]],
    ['espace', null, [{ type: 'get_space_admin' }, { type: 'get_space_files' }]],
    ['productions', null, [{ type: 'get_productions' }, { type: 'get_team' }]],
    ['reglages', null, [{ type: 'get_local_ai' }, { type: 'manage_layouts', action: 'list' }]],
    ['chat', null, []],
  ] as const)('%s (vue %s) lit %j', (page, vue, attendu) => {
    expect(lecturesDePage(page, vue)).toEqual(attendu);
  });

  it('aller envoie les lectures puis montre la page', async () => {
    const { pont, coeur } = banc();
    coeur.aller('memoire');
    await vider();
    expect(pont.commandesEnvoyees()).toEqual([{ type: 'get_team' }, { type: 'list_memory' }]);
    expect(coeur.etat.page).toBe('memoire');
  });
});

describe('départs', () => {
  it('la déconnexion sans run vivante envoie stop puis logout ; avec une run, le dialogue demande d’abord', async () => {
    const { pont, coeur } = banc();
    coeur.seDeconnecter();
    await vider();
    expect(pont.commandesEnvoyees()).toEqual([{ type: 'stop', scope: 'all', reason: 'logout' }, { type: 'logout' }]);

    coeur.recevoir(ev.demarree('r1', 0, 'x'));
    coeur.seDeconnecter();
    const confirmation = coeur.etat.confirmation;
    expect(confirmation).toMatchObject({ genre: 'd1', depart: 'deconnexion' });
    expect(pont.commandesEnvoyees()).toHaveLength(2);
    if (confirmation?.genre !== 'd1') throw new Error('dialogue attendu');
    confirmation.suite();
    expect(coeur.etat.confirmation).toBeNull();
    await vider();
    coeur.recevoir(ev.finie('r1', 1, 'stopped'));
    await vider();
    expect(pont.commandesEnvoyees().slice(2)).toEqual([{ type: 'stop', scope: 'all', reason: 'logout' }, { type: 'logout' }]);
  });
});

describe('fichiers déposés', () => {
  const equipeDEspace = (dossiers: Array<Record<string, unknown>>) =>
    ({
      type: 'space_files',
      seq: 5,
      command_id: 'c',
      space: { id: 'e1', kind: 'team', name: 'BTP', color: '#123456', role: 'owner' },
      can_manage: true,
      can_publish: true,
      common_files: null,
      folders: dossiers,
      documents: [],
      shares: [],
      refused: [],
      usage: null,
      notice: null,
    }) as unknown as Evenement;

  it('réglages : une image PNG sur la zone photo donne la cible photo ; un PDF ne fait rien', async () => {
    const { pont, coeur } = banc({ cibleDeDepot: (p) => (p.y > 100 ? 'photo' : 'logo') });
    await coeur.brancher();
    coeur.changerDePage('reglages');
    pont.emettre('fenetre://depot', { paths: ['C:/a.pdf'], position: { x: 10, y: 200 } });
    pont.emettre('fenetre://depot', { paths: ['C:/a.pdf', 'C:/Vue.PNG'], position: { x: 10, y: 200 } });
    await vider();
    expect(pont.commandesEnvoyees()).toEqual([{ type: 'set_style', style: { photo: 'C:/Vue.PNG' } }]);
    const recus: unknown[] = [];
    const retirer = coeur.enregistrerRecepteur('galerie', (chemin, cible) => recus.push([chemin, cible]));
    pont.emettre('fenetre://depot', { paths: ['C:/logo.jpeg'], position: { x: 10, y: 5 } });
    expect(recus).toEqual([['C:/logo.jpeg', 'logo']]);
    retirer();
    expect(coeur.aUnRecepteur('galerie')).toBe(false);
  });

  it('espace d’équipe : vers le premier dossier, et rien quand son id est inconnu', async () => {
    const { pont, coeur } = banc();
    coeur.changerDePage('espace');
    coeur.recevoir(equipeDEspace([{ name: 'sans id' }]));
    coeur.deposer(['C:/x.docx'], 'logo');
    coeur.recevoir(equipeDEspace([{ id: 'd1' }]));
    coeur.deposer(['C:/x.docx'], 'logo');
    await vider();
    expect(pont.commandesEnvoyees()).toEqual([{ type: 'manage_space_files', action: 'upload', folder_id: 'd1', paths: ['C:/x.docx'] }]);
  });

  it('profil personnel : fichiers communs, relecture de l’espace puis du profil', async () => {
    const { pont, coeur } = banc();
    coeur.changerDePage('profil');
    coeur.deposer(['C:/cv.pdf'], 'logo');
    await vider();
    expect(pont.commandesEnvoyees()).toEqual([
      { type: 'add_common_files', paths: ['C:/cv.pdf'] },
      { type: 'get_space_files' },
      { type: 'get_profile' },
    ]);
  });

  it('conversation : par lots de 200 chemins dans leur ordre', async () => {
    const { pont, coeur } = banc();
    coeur.recevoir(ev.conversation('conv-1', []));
    const chemins = Array.from({ length: 401 }, (_, i) => `C:/f${i}.txt`);
    coeur.deposer(chemins, 'logo');
    await vider();
    const lots = pont.commandesEnvoyees().map((c) => (c.paths as string[]).length);
    expect(lots).toEqual([200, 200, 1]);
    expect(pont.commandesEnvoyees()[2]).toEqual({ type: 'add_conversation_files', conversation_id: 'conv-1', paths: ['C:/f400.txt'] });
  });
});
