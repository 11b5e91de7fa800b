import { describe, expect, it } from 'vitest';
import { CODES_DE_LA_COQUILLE, traduireErreurCoquille } from '../src/coeur/erreurs';
import { en } from '../src/textes/en';
import { fr } from '../src/textes/fr';
import { CLE_LANGUE, creerTraduction, Langues, resoudreChoix } from '../src/textes/langue';
import { CLES_ATTENDUES_A } from './cles-attendues-a';
import { CLES_ATTENDUES_B } from './cles-attendues-b';
import { CLES_ATTENDUES_CHAT } from './cles-attendues-chat';

function aplatir(objet: unknown, prefixe = ''): Map<string, string> {
  const sortie = new Map<string, string>();
  for (const [cle, valeur] of Object.entries(objet as Record<string, unknown>)) {
    const chemin = prefixe ? `${prefixe}.${cle}` : cle;
    if (typeof valeur === 'string') sortie.set(chemin, valeur);
    else for (const [c, v] of aplatir(valeur, chemin)) sortie.set(c, v);
  }
  return sortie;
}

const marques = (texte: string) => [...texte.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe('dictionnaire', () => {
  const textesFr = aplatir(fr);
  const textesEn = aplatir(en);

  it('a exactement les mêmes clés en français et en anglais', () => {
    const manquantEnAnglais = [...textesFr.keys()].filter((k) => !textesEn.has(k));
    const manquantEnFrancais = [...textesEn.keys()].filter((k) => !textesFr.has(k));
    expect(manquantEnAnglais).toEqual([]);
    expect(manquantEnFrancais).toEqual([]);
  });

  it('garde les mêmes marques de valeurs dans les deux langues', () => {
    const ecarts = [...textesFr].filter(([k, v]) => marques(v).join() !== marques(textesEn.get(k) ?? '').join());
    expect(ecarts.map(([k]) => k)).toEqual([]);
  });

  it('donne chaque texte pluriel sous ses trois formes', () => {
    const bases = new Set([...textesFr.keys()].filter((k) => /_(one|many|other)$/.test(k)).map((k) => k.replace(/_(one|many|other)$/, '')));
    const incomplets = [...bases].filter((b) => !['one', 'many', 'other'].every((s) => textesFr.has(`${b}_${s}`)));
    expect(incomplets).toEqual([]);
  });

  it.each([
    ['fr', fr, (nom: string) => `«\u00A0${nom}\u00A0»`],
    ['en', en, (nom: string) => `“${nom}”`],
  ] as const)('nomme la page du profil d’entreprise (%s) comme les accueils des agents et les aides la citent', (_langue, d, citer) => {
    const cite = citer(d.app.barre.profil);
    expect([d.fiches.memoire_technique.accueil, d.fiches.commercial.accueil, d.equipe.bibliotheque.droits, d.productions.intro]).toEqual([
      expect.stringContaining(cite),
      expect.stringContaining(cite),
      expect.stringContaining(cite),
      expect.stringContaining(cite),
    ]);
  });

  it('a un texte pour chaque code de la coquille, et rien de plus', () => {
    expect(Object.keys(fr.coquille).sort()).toEqual([...CODES_DE_LA_COQUILLE].sort());
  });

  it('choisit la forme du pluriel selon la langue et le zéro à part', () => {
    const t = creerTraduction('fr').t;
    expect(t('memoire:compte', { count: 0 })).toBe('aucune note');
    expect(t('memoire:compte', { count: 1 })).toBe('1 note');
    expect(t('memoire:compte', { count: 2 })).toBe('2 notes');
    expect(t('chat:maj.arret', { count: 1 })).toBe(fr.chat.maj.arret_one);
    expect(t('chat:maj.arret', { count: 1000000 })).toBe(fr.chat.maj.arret_many.replace('{{count}}', '1000000'));
    const tEn = creerTraduction('en').t;
    expect(tEn('memoire:compte', { count: 0 })).toBe('no notes');
    expect(tEn('memoire:compte', { count: 1 })).toBe('1 note');
  });

  it('insère une valeur telle quelle, sans l’interpréter', () => {
    const t = creerTraduction('fr').t;
    expect(t('coquille:runtime_introuvable', { a: '<b>&amp;' })).toBe('Le moteur d’Orvalin est introuvable : <b>&amp;');
  });

  it('montre la clé d’un texte absent', () => {
    expect(creerTraduction('fr').t('chat:inexistant.cle')).toContain('inexistant.cle');
  });
});

describe('traduireErreurCoquille', () => {
  const t = creerTraduction('fr').t;
  it.each([
    ['coquille:version_refusee|2.0.0|1', 'Version du moteur incompatible : « 2.0.0 » (attendue 1.x). Réinstallez Orvalin.'],
    ['coquille:runtime_abandon|5', 'Le moteur d’Orvalin s’est arrêté 5 fois de suite : il ne redémarre plus. Fermez et rouvrez Orvalin.'],
    ['coquille:runtime_relance', 'Le moteur d’Orvalin s’est arrêté : il redémarre.'],
    ['coquille:lancement|Accès refusé (os error 5)\nsuite', 'Le moteur d’Orvalin n’a pas pu démarrer : Accès refusé (os error 5)\nsuite'],
    ['coquille:flux_absent', 'Le moteur d’Orvalin ne répond pas ( absent).'],
    ['coquille:code_inconnu|x', 'coquille:code_inconnu|x'],
    ['coquille:Runtime_relance', 'coquille:Runtime_relance'],
    ['verrou', 'verrou'],
    ['le runtime a dit non', 'le runtime a dit non'],
  ])('%s', (entree, attendu) => {
    expect(traduireErreurCoquille(entree, t)).toBe(attendu);
  });

  it('suit la langue active', () => {
    expect(traduireErreurCoquille('coquille:maj_absente', creerTraduction('en').t)).toBe('No update is ready to install.');
  });
});

describe('langue de l’interface', () => {
  it.each([
    [['de-DE', 'en-US'], 'en'],
    [['fr-CA'], 'fr'],
    [['FR_be'], 'fr'],
    [['ja'], 'en'],
    [[], 'en'],
  ] as const)('système %j donne %s', (systeme, attendu) => {
    expect(resoudreChoix('systeme', systeme)).toBe(attendu);
  });

  it('prend le choix stocké avant le système, et ignore un choix inconnu', () => {
    localStorage.setItem(CLE_LANGUE, 'fr');
    expect(new Langues(() => ['en-US']).langueCourante).toBe('fr');
    localStorage.setItem(CLE_LANGUE, 'klingon');
    const l = new Langues(() => ['en-US']);
    expect(l.choixDeLangue).toBe('systeme');
    expect(l.langueCourante).toBe('en');
    expect(document.documentElement.lang).toBe('en');
  });

  it('s’aligne sur la langue résolue par le runtime sans en faire un choix', () => {
    const l = new Langues(() => ['fr-FR']);
    expect(l.langueCourante).toBe('fr');
    l.alignerLangue({ interface: 'en', interface_source: 'system' });
    expect(l.langueCourante).toBe('en');
    expect(l.choixDeLangue).toBe('systeme');
    expect(localStorage.getItem(CLE_LANGUE)).toBeNull();
    l.alignerLangue({ interface: 'fr', interface_source: 'user' });
    expect(l.langueCourante).toBe('fr');
    expect(localStorage.getItem(CLE_LANGUE)).toBe('fr');
  });

  it('prévient ses écouteurs quand l’utilisateur choisit', () => {
    const l = new Langues(() => ['fr']);
    const recus: unknown[] = [];
    const retirer = l.ecouterLangue((choix, langue) => recus.push([choix, langue]));
    l.choisirLangue('en');
    l.choisirLangue('systeme');
    retirer();
    l.choisirLangue('en');
    expect(recus).toEqual([
      ['en', 'en'],
      ['systeme', 'fr'],
    ]);
    expect(document.documentElement.lang).toBe('en');
  });
});

describe('jeu de clés des espaces de noms des pages', () => {
  const SUFFIXE = /_(zero|one|many|other)$/;
  const attendus = { ...CLES_ATTENDUES_A, ...CLES_ATTENDUES_B, ...CLES_ATTENDUES_CHAT };
  const cas = Object.entries(attendus).flatMap(([espace, attendu]) =>
    (['fr', 'en'] as const).map((langue) => [espace, langue, attendu] as const),
  );

  it.each(cas)('%s (%s) a exactement les clés, formes plurielles et nombre de textes attendus', (espace, langue, attendu) => {
    const textes = aplatir((langue === 'fr' ? fr : en)[espace as keyof typeof fr]);
    const formes = new Map<string, string[]>();
    for (const cle of textes.keys()) {
      const base = cle.replace(SUFFIXE, '');
      const liste = formes.get(base) ?? [];
      if (base !== cle) liste.push(cle.slice(base.length + 1));
      formes.set(base, liste);
    }
    expect([...formes.keys()].sort()).toEqual([...attendu.cles].sort());
    const pluriels = Object.fromEntries([...formes].filter(([, s]) => s.length > 0).map(([b, s]) => [b, [...s].sort()]));
    expect(pluriels).toEqual(Object.fromEntries(Object.entries(attendu.pluriels).map(([b, s]) => [b, [...s].sort()])));
    expect(textes.size).toBe(attendu.textes);
  });
});
