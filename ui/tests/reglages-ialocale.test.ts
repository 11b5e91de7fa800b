import { describe, expect, it } from 'vitest';
import { creerTraduction } from '../src/textes/langue';
import { commandeDeLAction, vueIALocale, type GenreDAction, type VueIALocale } from '../src/vues/reglages/ialocale';
import { iaLocale, MODELES } from './reglages-aides';

const GIO = 1024 ** 3;
const t = creerTraduction('fr').t;

/** The view as a table row: level, title, explanation, progress, programs, main action, others. */
function resume(v: VueIALocale) {
  return {
    niveau: v.niveau,
    titre: v.titre,
    explication: v.explication,
    progression: v.progression,
    programmes: v.programmes,
    principale: v.principale && `${v.principale.genre}: ${v.principale.libelle}`,
    autres: v.autres.map((a) => `${a.genre}: ${a.libelle}`),
  };
}

const RAISON = 'Carte graphique de 12 Go : le modèle y tient entier.';

describe('la vue du panneau IA sur cet ordinateur', () => {
  it.each<[string, Parameters<typeof iaLocale>[0], string | null, Partial<ReturnType<typeof resume>>]>([
    [
      'un téléchargement dont le total est encore 0 prend la taille du modèle ; 0 reçu fait 0 %',
      { download: { state: 'running', received: 0, total: 0 } },
      'gpt-5.6-luna',
      {
        niveau: 'ok',
        titre: 'Téléchargement de Qwen 3.5 9B',
        explication: RAISON,
        progression: { pourcent: 0, texte: '0 Go sur 5,3 Go' },
        principale: 'arreter: Arrêter (reprendra plus tard)',
        autres: [],
      },
    ],
    [
      'à mi-chemin, la part entière du pourcentage',
      { download: { state: 'running', received: 2.6 * GIO, total: 5.3 * GIO } },
      null,
      { progression: { pourcent: 49, texte: '2,6 Go sur 5,3 Go' }, principale: 'arreter: Arrêter (reprendra plus tard)' },
    ],
    [
      'sans taille ni total, rien ne divise par zéro',
      { model: { id: 'x', label: 'X', size: 0, license: '' }, download: { state: 'running', received: 0, total: 0 } },
      null,
      { progression: { pourcent: 0, texte: '0 Go sur 0 Go' } },
    ],
    [
      'la vérification montre la barre, sans bouton',
      { download: { state: 'verifying', received: 5.3 * GIO, total: 5.3 * GIO } },
      null,
      { titre: 'Vérification de Qwen 3.5 9B', progression: { pourcent: 100, texte: '5,3 Go sur 5,3 Go' }, principale: null, autres: [] },
    ],
    [
      'un essai de vitesse en cours',
      { installed: true, test: { state: 'running' } },
      null,
      {
        titre: 'Essai de vitesse de Qwen 3.5 9B',
        explication: 'Préparation de la carte graphique : environ une minute, la première fois seulement.',
        principale: null,
        autres: [],
      },
    ],
    [
      'prêt sur un PC lent : prêt quand même, la raison dit la lenteur',
      { installed: true, verdict: { level: 'lente', reason: 'Sans carte graphique : lent.' } },
      'local',
      { niveau: 'ok', titre: 'L’IA locale est prête sur ce PC', explication: 'Sans carte graphique : lent.', principale: null },
    ],
    [
      'prêt, essai pas encore fait',
      { installed: true },
      'gpt-5.6-luna',
      {
        niveau: 'ok',
        titre: 'L’IA locale est prête sur ce PC',
        explication: RAISON,
        principale: 'utiliser: Utiliser Qwen 3.5 9B',
        autres: ['tester: Tester la vitesse'],
      },
    ],
    [
      'prêt avec le modèle local déjà choisi : seulement le test',
      { installed: true },
      'local',
      { titre: 'L’IA locale est prête sur ce PC', principale: null, autres: ['tester: Tester la vitesse'] },
    ],
    [
      'prêt après un essai réussi : plus de bouton de test',
      { installed: true, test: { state: 'done', tokens_per_s: 23.5 } },
      'gpt-5.6-luna',
      { principale: 'utiliser: Utiliser Qwen 3.5 9B', autres: [] },
    ],
    [
      'un essai échoué sur un PC prêt : avertissement, message de l’essai, relance',
      { installed: true, test: { state: 'failed', message: "L'IA locale n'a pas pu démarrer pour l'essai." } },
      'gpt-5.6-luna',
      {
        niveau: 'attention',
        titre: 'L’IA locale est prête sur ce PC',
        explication: "L'IA locale n'a pas pu démarrer pour l'essai.",
        principale: 'utiliser: Utiliser Qwen 3.5 9B',
        autres: ['tester: Relancer l’essai de vitesse'],
      },
    ],
    [
      'un essai échoué sans message garde l’explication du verdict',
      { installed: true, test: { state: 'failed', message: null } },
      'local',
      { niveau: 'attention', explication: RAISON, principale: null, autres: ['tester: Relancer l’essai de vitesse'] },
    ],
    [
      'un autre moteur cache l’état prêt',
      { installed: true, other_engines: 1 },
      'gpt-5.6-luna',
      {
        niveau: 'attention',
        titre: 'Un autre moteur d’IA occupe la carte graphique',
        explication:
          'Un autre moteur d’IA (llama-server) tourne déjà sur ce PC, peut-être un ancien Orvalin resté ouvert : fermez-le, sinon l’IA locale ira bien plus lentement.',
        principale: 'reverifier: Je l’ai fermé : revérifier',
        autres: [],
      },
    ],
    [
      'pas assez de mémoire libre : les programmes à fermer et trois issues',
      {
        installed: true,
        now: {
          possible: false,
          reason: 'Il manque 3,1 Go de mémoire libre.',
          close: [
            { name: 'chrome', bytes: 7624736768 },
            { name: 'Teams', bytes: 1.5 * GIO },
          ],
        },
      },
      'gpt-5.6-luna',
      {
        niveau: 'attention',
        titre: 'Pas assez de mémoire libre maintenant',
        explication: 'Il manque 3,1 Go de mémoire libre.',
        programmes: ['chrome — 7,1 Go', 'Teams — 1,5 Go'],
        principale: 'reverifier: J’ai fermé des programmes : revérifier',
        autres: ['utiliser: Utiliser quand même (plus lent)', 'cloud: Utiliser l’IA en ligne cette fois'],
      },
    ],
    [
      'pas assez de mémoire avec le modèle local choisi : pas de « quand même »',
      { installed: true, now: { possible: false, reason: 'Mémoire pleine.' } },
      'local',
      { programmes: [], autres: ['cloud: Utiliser l’IA en ligne cette fois'] },
    ],
    [
      'un PC insuffisant sans le modèle',
      { verdict: { level: 'insuffisante', reason: 'Moins de 8 Go de mémoire.' } },
      null,
      {
        niveau: 'non',
        titre: 'L’IA locale ne peut pas tourner sur ce PC',
        explication: 'Moins de 8 Go de mémoire.',
        principale: 'cloud: Utiliser l’IA en ligne',
        autres: [],
      },
    ],
    [
      'un PC confortable sans le modèle',
      {},
      null,
      { niveau: 'ok', titre: 'Ce PC peut faire tourner l’IA locale', principale: 'activer: Activer l’IA locale (5,3 Go à télécharger)' },
    ],
    [
      'un PC lent sans le modèle',
      { verdict: { level: 'lente', reason: 'Sans carte graphique : lent.' } },
      null,
      { niveau: 'attention', titre: 'Ce PC peut faire tourner l’IA locale, mais lentement', explication: 'Sans carte graphique : lent.' },
    ],
    [
      'un téléchargement arrêté se reprend',
      { download: { state: 'stopped', received: GIO, total: 5.3 * GIO } },
      null,
      { progression: null, principale: 'activer: Reprendre le téléchargement' },
    ],
    [
      'un téléchargement échoué avec un message',
      { download: { state: 'failed', message: 'Le téléchargement a été coupé. Relancez : il reprendra où il s\'est arrêté.' } },
      null,
      {
        niveau: 'attention',
        explication: "Le téléchargement a été coupé. Relancez : il reprendra où il s'est arrêté.",
        principale: 'activer: Activer l’IA locale (5,3 Go à télécharger)',
      },
    ],
  ])('%s', (_cas, champs, choisi, attendu) => {
    expect(resume(vueIALocale(iaLocale(champs), choisi, t, 'fr'))).toMatchObject(attendu);
  });

  it('en anglais, les mêmes règles dans les textes anglais', () => {
    const en = creerTraduction('en').t;
    const vue = vueIALocale(iaLocale({ download: { state: 'running', received: GIO, total: 4 * GIO } }), null, en, 'en');
    expect(vue.titre).toBe('Downloading Qwen 3.5 9B');
    expect(vue.progression).toEqual({ pourcent: 25, texte: '1 GB of 4 GB' });
    expect(vue.principale?.libelle).toBe('Stop (resumes later)');
  });
});

describe('la commande de chaque bouton', () => {
  it.each<[GenreDAction, unknown]>([
    ['activer', { type: 'enable_local_ai' }],
    ['arreter', { type: 'stop_local_ai' }],
    ['reverifier', { type: 'get_local_ai' }],
    ['tester', { type: 'test_local_ai' }],
    ['utiliser', { type: 'set_model', model: 'local' }],
    ['cloud', { type: 'set_model', model: 'gpt-5.6-luna' }],
  ])('%s', (genre, commande) => {
    expect(commandeDeLAction(genre, MODELES)).toEqual(commande);
  });

  it('« cloud » prend le premier modèle en ligne de la liste, et rien sans modèle en ligne', () => {
    const [luna, mini, local] = MODELES;
    expect(commandeDeLAction('cloud', [local!, mini!, luna!])).toEqual({ type: 'set_model', model: 'gpt-5-mini' });
    expect(commandeDeLAction('cloud', [local!])).toBeNull();
    expect(commandeDeLAction('cloud', [])).toBeNull();
    expect(commandeDeLAction('cloud', undefined)).toBeNull();
  });
});
