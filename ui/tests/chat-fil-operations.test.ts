import { describe, expect, it } from 'vitest';
import type { EvenementAppelOutil, EvenementResultatOutil, EvenementRunTerminee } from '../src/contrat/genere';
import type { EntreeDuFil } from '../src/coeur/coeur';
import type { Delta } from '../src/coeur/tampon';
import { apparence, appliquerMorceaux, clore, finir, regrouper } from '../src/chat/fil/operations';
import { pasDeRevelation, raccourcirChemins } from '../src/chat/fil/textes';

let id = 1;
const delta = (run: string, text: string): Delta => ({ type: 'text_delta', seq: 0, run_id: run, text });
const reset = (run: string): Delta => ({ type: 'text_reset', seq: 0, run_id: run });
const textes = (fil: EntreeDuFil[]) =>
  fil.map((e) => (e.genre === 'assistant' ? `${e.run}:${e.texte}${e.enCours ? '…' : ''}` : e.genre));

const appel = (run: string, call: string, tool = 'read_file', args: Record<string, unknown> = {}): EntreeDuFil => ({
  id: id++,
  genre: 'appel',
  evenement: { type: 'tool_call', seq: 0, run_id: run, run_seq: 0, at: '', call_id: call, tool, arguments: args, effect_class: null, subagent: null, subagent_call: null } as EvenementAppelOutil,
});
const resultat = (run: string, tool: string, ok: boolean, fichiers: string[] = []): EntreeDuFil => ({
  id: id++,
  genre: 'resultat',
  evenement: {
    type: 'tool_result', seq: 0, run_id: run, run_seq: 0, at: '', call_id: 'x', tool, ok, summary: ok ? 'ok' : 'Fichier introuvable',
    effect: false, mutation: null, approval: null, produced_files: fichiers.map((path) => ({ path, open: path })), subagent: null, subagent_call: null, outcome: null,
  } as EvenementResultatOutil,
});
const demande = (texte: string): EntreeDuFil => ({ id: id++, genre: 'utilisateur', texte, fichiers: [] });
const reponse = (run: string, texte: string): EntreeDuFil => ({ id: id++, genre: 'assistant', run, texte, enCours: false, liens: [] });
const fin = (run: string, reason: EvenementRunTerminee['reason']): EntreeDuFil => ({
  id: id++,
  genre: 'fin',
  evenement: { type: 'run_finished', run_id: run, reason } as EvenementRunTerminee,
});

describe('morceaux de texte', () => {
  it.each<[string, Delta[], string[]]>([
    ['deux morceaux de la même run forment une seule réponse', [delta('r1', 'Bon'), delta('r1', 'jour')], ['r1:Bonjour…']],
    ['un effacement entre deux morceaux ne laisse que la suite', [delta('r1', 'Brouillon'), reset('r1'), delta('r1', 'Net')], ['r1:Net…']],
    ['un effacement seul retire la réponse en cours', [delta('r1', 'x'), reset('r1')], []],
    ['deux runs entrelacées gardent chacune sa bulle', [delta('r1', 'a'), delta('r2', 'b'), delta('r1', 'c')], ['r1:a…', 'r2:b…', 'r1:c…']],
  ])('%s', (_nom, deltas, attendu) => {
    expect(textes(appliquerMorceaux([], deltas))).toEqual(attendu);
  });

  it('ne change jamais le fil reçu', () => {
    const fil = appliquerMorceaux([], [delta('r1', 'a')]);
    const copie = structuredClone(fil);
    appliquerMorceaux(fil, [delta('r1', 'b'), reset('r1')]);
    expect(fil).toEqual(copie);
  });

  it('anime une réponse née des morceaux, pas une réponse arrivée entière', () => {
    const [enFlux] = appliquerMorceaux([], [delta('r1', 'a')]);
    const [entiere] = clore([], 'r1', 'Tout', null);
    expect(enFlux).toMatchObject({ anime: true, enCours: true });
    expect(entiere).toMatchObject({ anime: false, enCours: false });
  });
});

describe('clore et finir', () => {
  const enFlux = () => appliquerMorceaux([], [delta('r1', 'Bon'), delta('r1', 'jour')]);
  it.each<[string, EntreeDuFil[], (f: EntreeDuFil[]) => EntreeDuFil[], string[]]>([
    ['le texte final remplace ce qui a été écrit', enFlux(), (f) => clore(f, 'r1', 'Bonjour à vous', null), ['r1:Bonjour à vous']],
    ['sans texte final ce qui est écrit reste', enFlux(), (f) => clore(f, 'r1', null), ['r1:Bonjour']],
    ['un texte vide sans réponse en cours n’ajoute rien', [], (f) => clore(f, 'r1', '  '), []],
    ['une fin en erreur retire la réponse à moitié écrite', enFlux(), (f) => finir(f, 'r1', 'error'), []],
    ['une fin normale garde le texte écrit', enFlux(), (f) => finir(f, 'r1', 'done'), ['r1:Bonjour']],
    ['la fin d’une autre run ne touche pas la réponse', enFlux(), (f) => finir(f, 'r2', 'error'), ['r1:Bonjour…']],
  ])('%s', (_nom, fil, f, attendu) => {
    expect(textes(f(fil))).toEqual(attendu);
  });

  it('garde les liens donnés avec le texte final', () => {
    const lien = { match: 'CCTP', kind: 'file', path: '/a/cctp.pdf', name: 'cctp.pdf', page: 3, page_count: 10 } as never;
    const [e] = clore(appliquerMorceaux([], [delta('r1', 'x')]), 'r1', 'Voir CCTP', [lien]);
    expect(e).toMatchObject({ liens: [lien], anime: true });
  });
});

describe('regrouper', () => {
  const sortes = (fil: EntreeDuFil[]) =>
    regrouper(fil).map((l) =>
      l.sorte === 'etapes'
        ? `etapes(${l.appels.map((a) => a.call_id).join(',')})`
        : l.sorte === 'livrables'
          ? `livrables(${l.entree.fichiers.map((f) => f.path).join(',')})`
          : l.entree.genre === 'resultat'
            ? `resultat${l.repris ? '-repris' : ''}`
            : l.entree.genre,
    );

  it('fait un groupe des appels séparés par des réussites sans fichier, et coupe au premier échec', () => {
    const fil = [appel('r1', 'A'), resultat('r1', 'read_file', true), appel('r1', 'B'), resultat('r1', 'read_file', true), appel('r1', 'C'), resultat('r1', 'read_file', false), appel('r1', 'D')];
    expect(sortes(fil)).toEqual(['etapes(A,B,C)', 'resultat-repris', 'etapes(D)']);
  });

  it.each<[string, EntreeDuFil[], boolean]>([
    ['repris par un appel de la même run', [resultat('r1', 'read_file', false), appel('r1', 'B')], true],
    ['repris par une réponse non vide', [resultat('r1', 'read_file', false), reponse('r1', 'Voilà')], true],
    ['repris par une fin terminée', [resultat('r1', 'read_file', false), fin('r1', 'done')], true],
    ['pas repris par une fin en erreur', [resultat('r1', 'read_file', false), fin('r1', 'error')], false],
    ['pas repris par une autre run', [resultat('r1', 'read_file', false), appel('r2', 'B')], false],
    ['pas repris par une réponse blanche', [resultat('r1', 'read_file', false), reponse('r1', '  ')], false],
  ])('un échec est %s', (_nom, fil, repris) => {
    const l = regrouper(fil).find((x) => x.sorte === 'entree' && x.entree.genre === 'resultat');
    expect(l && l.sorte === 'entree' && l.repris).toBe(repris);
  });

  it('liste les livrables après la dernière réponse de l’échange, un chemin une fois, le PDF plutôt que son JSON', () => {
    const fil = [
      demande('Fais le devis'),
      appel('r1', 'A', 'create_document'),
      resultat('r1', 'create_document', true, ['/d/devis.pdf', '/d/devis.json', '/d/note.docx']),
      reponse('r1', 'Premier jet'),
      appel('r1', 'B', 'edit_document'),
      resultat('r1', 'edit_document', true, ['/d/devis.pdf']),
      reponse('r1', 'Voilà'),
      fin('r1', 'done'),
      demande('Merci'),
    ];
    expect(sortes(fil)).toEqual([
      'utilisateur',
      'etapes(A)',
      'assistant',
      'etapes(B)',
      'assistant',
      'livrables(/d/note.docx,/d/devis.pdf)',
      'fin',
      'utilisateur',
    ]);
  });

  it('garde un JSON produit seul et donne à chaque ligne sa demande', () => {
    const fil = [demande('Exporte'), resultat('r1', 'write_file', true, ['/d/donnees.json']), demande('Et ensuite ?'), reponse('r1', 'Rien')];
    const lignes = regrouper(fil);
    expect(lignes.find((l) => l.sorte === 'livrables')).toMatchObject({ entree: { fichiers: [{ path: '/d/donnees.json' }] }, demande: 'Exporte' });
    expect(lignes[lignes.length - 1]!.demande).toBe('Et ensuite ?');
    expect(lignes.filter((l) => l.sorte === 'livrables').map((l) => l.cle)).toEqual(['livrables-0']);
  });
});

describe('apparence', () => {
  it('suit la forme et la couleur du membre quand elles sont valables', () => {
    expect(apparence({ id: 'x', shape: 'cube', color: '#3fa7d6' })).toEqual({ forme: 'cube', couleur: '#3fa7d6' });
  });

  it('ne dessine pas un triangle chaud : la forme passe à la suivante quand la couleur est au membre', () => {
    // Find an id whose hash picks the triangle.
    let n = 0;
    while (apparence({ id: `m${n}`, shape: null, color: '#3fa7d6' }).forme !== 'triangle') n++;
    expect(apparence({ id: `m${n}`, shape: null, color: '#f2c230' })).toEqual({ forme: 'boule', couleur: '#f2c230' });
  });

  it('refuse une couleur en majuscules et en tire une de la liste', () => {
    expect(apparence({ id: 'y', color: '#F2C230' }).couleur).not.toBe('#F2C230');
  });
});

describe('textes de la bulle de demande', () => {
  it.each([
    ['C:\\Users\\Léa\\Chantier\\devis.pdf', 'devis.pdf'],
    ['  - D:/Dossiers/DCE lot 2/', '  - DCE lot 2'],
    ['• \\\\serveur\\partage\\plan.dwg', '• plan.dwg'],
    ['/home/lea/Chantier/métré.xlsx', 'métré.xlsx'],
    ['/aide', '/aide'],
    ['Voir C:\\Users\\a.txt', 'Voir C:\\Users\\a.txt'],
  ])('%s se montre « %s »', (ligne, attendu) => {
    expect(raccourcirChemins(ligne)).toBe(attendu);
  });
});

describe('révélation', () => {
  it('avance d’au moins un caractère et s’arrête sur un blanc proche', () => {
    const texte = 'un deux trois quatre';
    const n = pasDeRevelation(texte, 0, 1);
    expect(n).toBeGreaterThanOrEqual(1);
    expect(n === texte.length || /\s/.test(texte[n]!)).toBe(true);
  });

  it('ne dépasse pas 900 caractères par seconde même très en retard', () => {
    const texte = 'a'.repeat(100_000);
    expect(pasDeRevelation(texte, 0, 100)).toBeLessThanOrEqual(90 + 24);
  });
});
