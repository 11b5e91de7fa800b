import { describe, expect, it } from 'vitest';
import type { CommandeAEnvoyer, StyleDocument, StylesDEncadreItem } from '../src/contrat/genere';
import {
  actionDeLaTouche,
  actionsDeLaCarte,
  apparenceDEncadre,
  champDeCommandeHorsDuContrat,
  champHorsDuContrat,
  listesDeLaGalerie,
  nomDeStyleSaisi,
  nomLibre,
  nouveauStyleDEncadre,
  pastillesDeCouleur,
  policesProposees,
  prochaineEcheance,
  rayonsProposes,
  resumeDuModele,
  stylesIdentiques,
  suppressionsEchues,
  valeurNumerique,
  verifierLeNom,
} from '../src/vues/reglages/galerie';
import { disposition } from './galerie-aides';

const MIENNES = [disposition('a', 'Chantier', { updated: '2026-01-02' }), disposition('b', 'Offre bleue (2)')];

describe('les noms des mises en page', () => {
  it.each([
    ['aucune du même nom : le nom de base', 'Nouvelle mise en page', [], 'Nouvelle mise en page'],
    ['le nom pris, dans une autre casse', 'Chantier', [{ name: 'CHANTIER' }], 'Chantier (2)'],
    ['le (2) pris aussi', 'Chantier', [{ name: 'chantier' }, { name: 'Chantier (2)' }], 'Chantier (3)'],
    ['un trou dans la suite', 'Chantier', [{ name: 'Chantier' }, { name: 'Chantier (3)' }], 'Chantier (2)'],
  ])('nom libre : %s', (_cas, base, miennes, attendu) => {
    expect(nomLibre(base, miennes, 'fr')).toBe(attendu);
  });

  it.each([
    ['vide', '   ', null, { erreur: 'vide' }],
    ['celui d’une autre, en capitales et blancs doublés', '  CHANTIER ', null, { erreur: 'pris', nom: 'Chantier' }],
    ['les blancs intérieurs réduits avant la comparaison', 'offre   BLEUE (2)', null, { erreur: 'pris', nom: 'Offre bleue (2)' }],
    ['son propre nom en d’autres capitales', 'CHANTIER', 'a', { nom: 'CHANTIER' }],
    ['le nom d’un modèle Orvalin, permis', ' Classique ', 'a', { nom: 'Classique' }],
  ])('nom vérifié : %s', (_cas, saisie, sauf, attendu) => {
    expect(verifierLeNom(saisie, MIENNES, sauf, 'fr')).toEqual(attendu);
  });
});

describe('les cartes', () => {
  it('les miennes : celle par défaut d’abord, puis la plus récente ; les suppressions en attente à part', () => {
    const toutes = [
      disposition('m1', 'Modèle', { builtin: true }),
      disposition('vieille', 'Vieille', { updated: '2026-01-01T10:00:00Z' }),
      disposition('recente', 'Récente', { updated: '2026-03-01T10:00:00Z' }),
      disposition('defaut', 'Défaut', { updated: '2025-01-01T10:00:00Z', default: true }),
      disposition('partie', 'Partie', { updated: '2026-04-01T10:00:00Z' }),
      disposition('m2', 'Autre modèle', { builtin: true }),
    ];
    const { miennes, modeles } = listesDeLaGalerie(toutes, new Set(['partie']));
    expect(miennes.map((d) => d.id)).toEqual(['defaut', 'recente', 'vieille']);
    expect(modeles.map((d) => d.id)).toEqual(['m1', 'm2']);
  });

  it.each([
    [{ builtin: true, default: false }, ['defaut', 'dupliquer', 'voir']],
    [{ builtin: true, default: true }, ['dupliquer', 'voir']],
    [{ builtin: false, default: false }, ['defaut', 'modifier', 'dupliquer', 'renommer', 'supprimer']],
    [{ builtin: false, default: true }, ['modifier', 'dupliquer', 'renommer', 'supprimer']],
  ])('actions de %o', (carte, attendues) => {
    expect(actionsDeLaCarte(carte)).toEqual(attendues);
  });

  it.each([
    ['Enter', { builtin: true, default: false }, 'voir'],
    ['Enter', { builtin: false, default: false }, 'modifier'],
    ['F2', { builtin: true, default: false }, null],
    ['F2', { builtin: false, default: true }, 'renommer'],
    ['Delete', { builtin: true, default: false }, null],
    ['Delete', { builtin: false, default: false }, 'supprimer'],
    ['a', { builtin: false, default: false }, null],
  ])('la touche %s sur %o', (touche, carte, attendue) => {
    expect(actionDeLaTouche(touche, carte)).toBe(attendue);
  });
});

describe('les suppressions en attente', () => {
  it('échues à leur échéance, la plus proche ensuite', () => {
    const attente = new Map([
      ['a', 6_000],
      ['b', 9_000],
    ]);
    expect(prochaineEcheance(attente)).toBe(6_000);
    expect(suppressionsEchues(attente, 5_999)).toEqual({ echues: [], restantes: attente });
    const { echues, restantes } = suppressionsEchues(attente, 6_000);
    expect(echues).toEqual(['a']);
    expect(prochaineEcheance(restantes)).toBe(9_000);
    expect(prochaineEcheance(new Map())).toBeNull();
  });
});

describe('le style de l’éditeur', () => {
  it('une clé remise à null compte comme un changement', () => {
    expect(stylesIdentiques({ couleur: '#17375E' }, { couleur: '#17375E' })).toBe(true);
    expect(stylesIdentiques({}, { couleur: null })).toBe(false);
    // The runtime writes a style back with its keys sorted, callout styles included.
    const tries: StyleDocument = { couleur: '#17375E', modele: 'sobre', styles_d_encadre: [{ fond: '#FFFFFF', forme: 'barre', nom: 'A', trait: '#000000' }] };
    const dansLOrdre: StyleDocument = { modele: 'sobre', styles_d_encadre: [{ nom: 'A', forme: 'barre', fond: '#FFFFFF', trait: '#000000' }], couleur: '#17375E' };
    expect(stylesIdentiques(dansLOrdre, tries)).toBe(true);
    expect(stylesIdentiques(dansLOrdre, { ...tries, styles_d_encadre: [{ ...tries.styles_d_encadre![0]!, nom: 'B' }] })).toBe(false);
  });

  it.each([
    ['Sobre et lisible. Pour les offres et les rapports.', 'Pour les offres et les rapports'],
    ['Un style clair', 'Un style clair'],
    ['Deux phrases. Pour tout. Et plus.', 'Pour tout. Et plus'],
  ])('résumé du modèle « %s »', (description, attendu) => {
    expect(resumeDuModele(description)).toBe(attendu);
  });

  it('les couleurs du logo d’abord, puis les teintes qui n’y sont pas', () => {
    expect(pastillesDeCouleur(['#0b6e69', '#AA0000'])).toEqual([
      { couleur: '#0B6E69', duLogo: true },
      { couleur: '#AA0000', duLogo: true },
      ...['#17375E', '#7A1F2B', '#2E4A1F', '#5B2C83', '#262E33'].map((couleur) => ({ couleur, duLogo: false })),
    ]);
  });

  it.each([
    [null, 'Segoe UI'],
    ['Lora', 'Segoe UI'],
    ['/home/u/polices/MaPolice-Bold.ttf', 'MaPolice-Bold'],
    ['C:\\Polices\\Titre.OTF', 'Titre'],
  ])('polices proposées avec %s', (courante, premiere) => {
    const offertes = policesProposees(courante);
    expect(offertes[0]!.libelle).toBe(premiere);
    expect(offertes.length).toBe(courante === null || courante === 'Lora' ? 29 : 30);
  });

  it.each([
    ['taille_corps', '15', undefined],
    ['taille_corps', '7.5', undefined],
    ['taille_corps', '', null],
    ['taille_corps', '  ', null],
    ['taille_corps', '10,5', 10.5],
    ['interligne', '1.15', 1.15],
    ['marge_haut', 'abc', undefined],
    ['marge_gauche', '5', 5],
  ] as const)('%s saisi « %s »', (champ, saisie, attendu) => {
    expect(valeurNumerique(champ, saisie)).toBe(attendu);
  });
});

describe('les styles d’encadré', () => {
  const style = (forme: StylesDEncadreItem['forme'], plus: Partial<StylesDEncadreItem> = {}): StylesDEncadreItem => ({
    nom: 'S',
    forme,
    fond: '#EEEEEE',
    trait: '#112233',
    ...plus,
  });

  it.each([
    ['barre', {}, { borderLeft: '4px solid #112233', borderRadius: '0px' }, false],
    ['cadre', {}, { borderLeft: '4px solid #112233', outline: '1px solid #112233', borderRadius: '0px' }, false],
    ['carte', {}, { borderTop: '3px solid #112233', borderRadius: '3px' }, true],
    ['carte', { ombre: false, rayon: 24 }, { borderTop: '3px solid #112233', borderRadius: '6px' }, false],
    ['doux', { ombre: true, rayon: 9 }, { borderLeft: '4px solid #112233', borderRadius: '4.5px' }, true],
  ] as const)('pastille de %s %o', (forme, plus, attendu, ombre) => {
    const a = apparenceDEncadre(style(forme, plus));
    expect(a).toMatchObject({ background: '#EEEEEE', ...attendu });
    expect(a.boxShadow !== undefined).toBe(ombre);
  });

  it('un nouveau style prend la teinte et l’accent, un nom libre, et pas de quatrième', () => {
    const nommer = (n: number) => `Style ${n}`;
    expect(nouveauStyleDEncadre({}, nommer)).toEqual({ nom: 'Style 1', forme: 'barre', fond: '#EEF2F7', trait: '#1F4E79' });
    const deux: StyleDocument = { teinte: '#abcdef', accent: '#123456', styles_d_encadre: [style('barre', { nom: 'Style 2' })] };
    expect(nouveauStyleDEncadre(deux, nommer)).toEqual({ nom: 'Style 3', forme: 'barre', fond: '#ABCDEF', trait: '#123456' });
    const trois: StyleDocument = { styles_d_encadre: [style('barre'), style('cadre', { nom: 'T' }), style('doux', { nom: 'U' })] };
    expect(nouveauStyleDEncadre(trois, nommer)).toBeNull();
  });

  it.each([
    ['Autre', { nom: 'Autre' }],
    ['  Deux ', 'pris'],
    ['Un', null],
    ['   ', null],
  ] as const)('renommer le premier en « %s »', (saisie, attendu) => {
    expect(nomDeStyleSaisi(saisie, 0, [{ nom: 'Un' }, { nom: 'Deux' }])).toEqual(attendu);
  });

  it('les coins proposés gardent la valeur courante, triés', () => {
    expect(rayonsProposes(undefined)).toEqual([0, 3, 6, 9, 12, 16, 24]);
    expect(rayonsProposes(4)).toEqual([0, 3, 4, 6, 9, 12, 16, 24]);
  });
});

describe('les bornes du contrat, vérifiées avant l’envoi', () => {
  it.each([
    ['un style vide', {}, null],
    ['un style complet dans ses bornes', { modele: 'sobre-2', couleur: '#17375E', taille_corps: 14, marge_bas: 1, police: 'Lora' }, null],
    ['un modèle hors de son motif', { modele: 'Sobre' }, 'modele'],
    ['un en-tête de 201 caractères', { entete: 'é'.repeat(201) }, 'entete'],
    ['un en-tête de 200 caractères', { entete: 'é'.repeat(200) }, null],
    ['une couleur sans #', { accent: '17375E' }, 'accent'],
    ['une taille de 15 pt', { taille_corps: 15 }, 'taille_corps'],
    ['une marge de 0,5 cm', { marge_gauche: 0.5 }, 'marge_gauche'],
    ['une police ni connue ni fichier', { police_titres: 'Comic' }, 'police_titres'],
    ['un fichier de police', { police: '/p/Ma.otf' }, null],
    ['une clé remise à null', { couleur: null, taille_corps: null }, null],
    ['quatre styles d’encadré', { styles_d_encadre: Array.from({ length: 4 }, (_, i) => ({ nom: `S${i}`, forme: 'barre', fond: '#FFFFFF', trait: '#000000' })) }, 'styles_d_encadre'],
    ['un style d’encadré sans nom', { styles_d_encadre: [{ nom: '', forme: 'barre', fond: '#FFFFFF', trait: '#000000' }] }, 'styles_d_encadre'],
    ['un rayon de 30 points', { styles_d_encadre: [{ nom: 'S', forme: 'barre', fond: '#FFFFFF', trait: '#000000', rayon: 30 }] }, 'styles_d_encadre'],
  ] as Array<[string, StyleDocument, string | null]>)('%s', (_cas, style, attendu) => {
    expect(champHorsDuContrat(style)).toBe(attendu);
  });

  it.each([
    [{ type: 'manage_layouts', action: 'rename', layout_id: 'mp-1', name: 'n'.repeat(80) }, null],
    [{ type: 'manage_layouts', action: 'rename', layout_id: 'mp-1', name: 'n'.repeat(81) }, 'name'],
    [{ type: 'manage_layouts', action: 'copy', path: '' }, 'path'],
    [{ type: 'manage_layouts', action: 'update', layout_id: 'mp-1', style: { interligne: 3 } }, 'interligne'],
    [{ type: 'preview_style', style: { couleur: '#12345' } }, 'couleur'],
    [{ type: 'get_settings' }, null],
  ] as Array<[CommandeAEnvoyer, string | null]>)('commande %o', (commande, attendu) => {
    expect(champDeCommandeHorsDuContrat(commande)).toBe(attendu);
  });
});
