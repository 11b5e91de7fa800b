import { describe, expect, it } from 'vitest';
import type { CarnetDeMemoire, FicheDuCatalogue, MembreEquipe, ResumeConversation } from '../src/contrat/genere';
import type { Suivi } from '../src/coeur/coeur';
import { identiteDeTete } from '../src/chat/tetes/Tete';
import { creerTraduction } from '../src/textes/langue';
import {
  chargeDuProfil,
  couleurNormalisee,
  dossierDeTravail,
  ficheDeDepart,
  fichesGardees,
  libelleDeCarnet,
  libellesDesOutils,
  listeDesCarnets,
  optionsDeSpecialisation,
  parLots,
  profilValide,
  specialisationInitiale,
  statutsDesMembres,
} from '../src/vues/equipe/equipe';

const fr = creerTraduction('fr').t;
const en = creerTraduction('en').t;

function membre(id: string, champs: Partial<MembreEquipe> = {}): MembreEquipe {
  return { id, template: 'assistant', name: 'Assistant', role: 'Assistant', instructions: '', welcome: '', tools: [], ...champs };
}

const conv = (id: string, agent: string | null, state: ResumeConversation['state'] = null, updated_at = '2026-01-01T00:00:00Z'): ResumeConversation => ({
  id,
  title: id,
  agent,
  updated_at,
  files: 0,
  state,
});

describe('statut des agents', () => {
  const membres = [membre('a'), membre('b'), membre('c')];
  const vide: Suivi = { attentes: {}, finies: [] };
  it.each<[string, ResumeConversation[], Suivi, Record<string, string>]>([
    ['sans conversation, tous disponibles', [], vide, { a: 'repos', b: 'repos', c: 'repos' }],
    [
      'une question en attente et une conversation qui tourne : la question prime',
      [conv('1', 'b', 'running'), conv('2', 'b', 'awaiting')],
      { attentes: { '2': 'question' }, finies: [] },
      { a: 'repos', b: 'question', c: 'repos' },
    ],
    ['une attente sans genre noté attend un accord', [conv('1', 'b', 'awaiting')], vide, { a: 'repos', b: 'accord', c: 'repos' }],
    [
      'l’accord prime sur la question, quel que soit l’ordre',
      [conv('1', 'c', 'awaiting'), conv('2', 'c', 'awaiting')],
      { attentes: { '1': 'question', '2': 'accord' }, finies: [] },
      { a: 'repos', b: 'repos', c: 'accord' },
    ],
    [
      'une conversation sans agent compte pour l’agent par défaut',
      [conv('1', null, 'running')],
      vide,
      { a: 'travaille', b: 'repos', c: 'repos' },
    ],
    [
      'une run finie non rouverte donne « A fini », sous le travail en cours',
      [conv('1', 'b'), conv('2', 'c'), conv('3', 'c', 'running')],
      { attentes: {}, finies: ['1', '2'] },
      { a: 'repos', b: 'fini', c: 'travaille' },
    ],
    ['la conversation d’un agent renvoyé ne compte pour personne', [conv('1', 'x', 'running')], vide, { a: 'repos', b: 'repos', c: 'repos' }],
  ])('%s', (_cas, conversations, suivi, attendu) => {
    expect(Object.fromEntries(statutsDesMembres(membres, conversations, suivi))).toEqual(attendu);
  });
});

describe('recherche dans le catalogue', () => {
  const catalogue: FicheDuCatalogue[] = [
    { template: 'assistant', name: 'Assistant', description: 'Un assistant polyvalent : il lit vos documents, répond à vos questions et rédige des documents simples.', specialties: [{ id: 'rh', name: 'Ressources humaines' }] },
    { template: 'juriste', name: 'Juriste', description: 'Contrats', specialties: [{ id: 'btp', name: 'BTP' }] },
    { template: 'maison', name: 'Métreur', description: 'Quantités', specialties: null },
  ];
  it.each<[string, typeof fr, string, string[]]>([
    ['vide', fr, '   ', ['assistant', 'juriste', 'maison']],
    ['par le nom, sans casse, espaces retirés', fr, '  JURI ', ['juriste']],
    ['par la description', fr, 'quantités', ['maison']],
    ['par une spécialité', fr, 'ressources', ['assistant']],
    ['par le nom traduit affiché', en, 'legal', ['juriste']],
    ['par la spécialité traduite', en, 'human resources', ['assistant']],
    ['le nom français d’une fiche intégrée ne se cherche plus en anglais', en, 'juriste', []],
    ['sans correspondance', fr, 'plombier', []],
  ])('%s', (_cas, t, recherche, attendu) => {
    expect(fichesGardees(t, catalogue, recherche).map((f) => f.template)).toEqual(attendu);
  });
});

describe('capacités', () => {
  it.each<[string[], string[]]>([
    [['read_file', 'web_search'], ['lire vos fichiers', 'chercher sur Internet']],
    [['read_file', 'outil_maison', 'read_file'], ['lire vos fichiers', 'outil_maison']],
    [['run_powershell'], ['lancer des commandes sur l’ordinateur']],
    [[], []],
  ])('%j', (outils, attendu) => {
    expect(libellesDesOutils(fr, outils)).toEqual(attendu);
  });
});

describe('spécialisations', () => {
  const specialites = [
    { id: 'rh', name: 'Ressources humaines' },
    { id: 'pedagogie', name: 'Pédagogie' },
    { id: 'maison', name: 'école' },
    { id: 'recherche', name: 'Recherche sourcée' },
  ];
  it('aucune option sans spécialisation', () => {
    expect(optionsDeSpecialisation(fr, 'fr', 'assistant', null)).toEqual([]);
    expect(optionsDeSpecialisation(fr, 'fr', 'assistant', [])).toEqual([]);
  });
  it.each([
    ['fr', fr, ['Automatique (par défaut)', 'école', 'Pédagogie', 'Recherche sourcée', 'Ressources humaines']],
    ['en', en, ['Automatic (default)', 'école', 'Human resources', 'Sourced research', 'Teaching']],
  ] as const)('automatique en tête puis par nom affiché (%s), sans casse ni accents', (langue, t, attendu) => {
    const options = optionsDeSpecialisation(t, langue, 'assistant', specialites);
    expect(options.map((o) => o.libelle)).toEqual(attendu);
    expect(options[0]!.valeur).toBe('');
  });
  it.each<[string | null | undefined, string]>([
    ['rh', 'rh'],
    ['plomberie', ''],
    [null, ''],
    [undefined, ''],
  ])('valeur de départ pour le métier %j : %j', (trade, attendu) => {
    expect(specialisationInitiale({ trade, trades: specialites })).toBe(attendu);
  });
});

describe('ce que « Enregistrer » envoie', () => {
  const brut = membre('m1', { name: 'Assistant', trades: [{ id: 'rh', name: 'RH' }] });
  const derivee = identiteDeTete(brut);
  const autreCouleur = derivee.couleur === '#2e4a8b' ? '#3fa7d6' : '#2e4a8b';
  const autreForme = derivee.forme === 'cube' ? 'boule' : 'cube';
  const base = { nom: 'Assistant', consignes: '', specialisation: '', couleur: derivee.couleur, forme: derivee.forme };

  it.each<[string, MembreEquipe, string, Partial<typeof base>, Record<string, unknown>]>([
    ['rien touché : nom stocké, consignes, ni métier ni apparence', brut, 'Assistant', {}, { name: 'Assistant', instructions: '' }],
    ['nom traduit laissé tel quel : le nom français stocké', brut, 'Assistant (EN)', { nom: ' Assistant (EN) ' }, { name: 'Assistant', instructions: '' }],
    ['nom changé : le nom saisi, sans ses blancs', brut, 'Assistant', { nom: '  Coach  ', consignes: ' Court. ' }, { name: 'Coach', instructions: ' Court. ' }],
    ['métier choisi', brut, 'Assistant', { specialisation: 'rh' }, { name: 'Assistant', instructions: '', trade: 'rh' }],
    ['retour à « Automatique » : trade null', { ...brut, trade: 'rh' }, 'Assistant', {}, { name: 'Assistant', instructions: '', trade: null }],
    ['métier inchangé : pas de trade', { ...brut, trade: 'rh' }, 'Assistant', { specialisation: 'rh' }, { name: 'Assistant', instructions: '' }],
    ['couleur changée', brut, 'Assistant', { couleur: autreCouleur }, { name: 'Assistant', instructions: '', color: autreCouleur }],
    ['couleur libre en majuscules, envoyée en minuscules', brut, 'Assistant', { couleur: '#ABCDEF' }, { name: 'Assistant', instructions: '', color: '#abcdef' }],
    ['forme changée', brut, 'Assistant', { forme: autreForme }, { name: 'Assistant', instructions: '', shape: autreForme }],
  ])('%s', (_cas, m, affiche, champs, attendu) => {
    expect(chargeDuProfil(m, affiche, { ...base, ...champs })).toEqual(attendu);
  });

  it('une apparence déjà propre au membre est renvoyée même inchangée', () => {
    const propre = { ...brut, color: '#c2457a', shape: 'tele' as const };
    expect(chargeDuProfil(propre, 'Assistant', { ...base, couleur: '#c2457a', forme: 'tele' })).toEqual({
      name: 'Assistant',
      instructions: '',
      color: '#c2457a',
      shape: 'tele',
    });
  });
});

describe('bornes des formulaires', () => {
  it.each<[string, string, boolean]>([
    ['Coach', '', true],
    ['   ', '', false],
    ['x'.repeat(60), '', true],
    ['x'.repeat(61), '', false],
    [` ${'x'.repeat(60)} `, '', true],
    ['Coach', 'c'.repeat(4000), true],
    ['Coach', 'c'.repeat(4001), false],
  ])('nom de %i caractères', (nom, consignes, attendu) => {
    expect(profilValide(nom, consignes)).toBe(attendu);
  });
  it.each<[string, string | null]>([
    ['#ABCDEF', '#abcdef'],
    ['#a1b2c3', '#a1b2c3'],
    ['#abc', null],
    ['abcdef', null],
    ['#abcdeg', null],
  ])('couleur %s', (entree, attendu) => {
    expect(couleurNormalisee(entree)).toBe(attendu);
  });
});

describe('bibliothèque', () => {
  const f = (path: string, kind: 'file' | 'folder') => ({ path, name: path, kind, size: 0, source: null, added_at: '' });
  it.each([
    [[], null],
    [[f('/a.pdf', 'file')], null],
    [[f('/a.pdf', 'file'), f('/Chantier', 'folder'), f('/Autre', 'folder')], '/Chantier'],
  ] as const)('dossier de travail de %j', (fichiers, attendu) => {
    expect(dossierDeTravail(fichiers)).toBe(attendu);
  });
  it.each([
    [0, []],
    [100, [100]],
    [250, [100, 100, 50]],
  ] as const)('%i chemins partent en lots de %j, dans l’ordre', (n, tailles) => {
    const chemins = Array.from({ length: n }, (_, i) => `/f${i}`);
    const lots = parLots(chemins);
    expect(lots.map((l) => l.length)).toEqual(tailles);
    expect(lots.flat()).toEqual(chemins);
  });
});

describe('fiche de départ de la création', () => {
  const fiche = (template: string): FicheDuCatalogue => ({ template, name: template, description: '' });
  it.each([
    [[fiche('juriste'), fiche('assistant')], 'assistant'],
    [[fiche('juriste'), fiche('graphiste')], 'juriste'],
    [[], ''],
  ] as const)('%#', (catalogue, attendu) => {
    expect(ficheDeDepart(catalogue)).toBe(attendu);
  });
});

describe('carnets de la mémoire', () => {
  const membres = [membre('a', { name: 'Assistant' }), membre('b', { template: 'juriste', name: 'Juriste' })];
  const carnets: CarnetDeMemoire[] = [
    { agent_id: 'parti', count: 3 },
    { agent_id: 'b', count: 2 },
    { agent_id: null, count: 1 },
  ];
  it('les membres dans leur ordre (0 sans carnet), puis les carnets de personne dans le leur', () => {
    expect(listeDesCarnets(membres, carnets).map((c) => [c.agent_id, c.count])).toEqual([
      ['a', 0],
      ['b', 2],
      ['parti', 3],
      [null, 1],
    ]);
    expect(listeDesCarnets(membres, null).map((c) => c.count)).toEqual([0, 0]);
  });
  it.each<[string | null, typeof fr, string]>([
    [null, fr, 'Carnet commun'],
    ['b', fr, 'Juriste'],
    ['b', en, 'Legal adviser'],
    ['parti', fr, 'Agent retiré'],
  ])('libellé de %j', (agent, t, attendu) => {
    expect(libelleDeCarnet(t, agent, membres)).toBe(attendu);
  });
});
