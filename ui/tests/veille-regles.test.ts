import { describe, expect, it } from 'vitest';
import { creerTraduction } from '../src/textes/langue';
import {
  actionDAnnulation,
  apresDecision,
  casseDuTitre,
  chiffresSeuls,
  departementsSaisis,
  indiceChoisi,
  montantCourt,
  morceauxSurlignes,
  nomDeSource,
  plageDeMontant,
  quandDeLaPasse,
  texteDeDelai,
} from '../src/vues/veille/veille';

const fr = creerTraduction('fr').t;
const en = creerTraduction('en').t;
// French groups thousands with a narrow no-break space.
const fine = '\u202f';

describe('casse des titres', () => {
  it.each([
    // 11 letters in capitals: left as they are.
    ['LOT 1 PEINTURE', 'LOT 1 PEINTURE'],
    ['ÉLÉMENTAIRE', 'ÉLÉMENTAIRE'],
    // 12 letters, all capitals: lower case with its first letter in capital.
    ['LOT 1 PEINTURES', 'Lot 1 peintures'],
    ['ÉLÉMENTAIRES', 'Élémentaires'],
    ['RÉFECTION DE TOITURE - LOT 2', 'Réfection de toiture - lot 2'],
    // Punctuation and digits before the first letter stay where they are.
    ['« 2026 » RÉNOVATION ÉCOLE', '« 2026 » Rénovation école'],
    // 80 % of capitals exactly is enough; under it the title is kept.
    ['ABCDEFGHIJKLmno', 'Abcdefghijklmno'],
    ['ABCDEFGHIJKmno', 'ABCDEFGHIJKmno'],
    ['Réfection de la toiture du gymnase', 'Réfection de la toiture du gymnase'],
    ['', ''],
  ])('« %s » → « %s »', (titre, attendu) => {
    expect(casseDuTitre(titre, 'fr')).toBe(attendu);
  });

  it('baisse la casse selon la langue de l’interface', () => {
    // The Turkish dotted capital I would lower to "i̇" in Turkish only; French and English lower it alike.
    expect(casseDuTitre('ISOLATION ÎLOT NORD', 'en')).toBe('Isolation îlot nord');
  });
});

describe('montants courts', () => {
  it.each([
    [0, '0 €'],
    [999, '999 €'],
    [999.4, '999 €'],
    [1_000, '1 k€'],
    [250_000, '250 k€'],
    [250_499, '250 k€'],
    [1_500_000, '1,5 M€'],
    [2_000_000, '2,0 M€'],
    [12_345_678, '12,3 M€'],
  ])('%d € → « %s »', (euros, attendu) => {
    expect(montantCourt(fr, 'fr', euros)).toBe(attendu);
  });

  it('suivent la langue : séparateurs et place du symbole', () => {
    expect(montantCourt(fr, 'fr', 999_400)).toBe(`999 k€`);
    expect(montantCourt(fr, 'fr', 999_600)).toBe(`1${fine}000 k€`);
    expect(montantCourt(en, 'en', 1_500_000)).toBe('€1.5M');
    expect(montantCourt(en, 'en', 250_000)).toBe('€250k');
  });

  it.each([
    [null, null, 'tous'],
    [50_000, null, 'dès 50 k€'],
    [null, 2_000_000, 'jusqu’à 2,0 M€'],
    [40_000, 1_500_000, 'dès 40 k€ jusqu’à 1,5 M€'],
    [0, null, 'dès 0 €'],
  ])('plage %s – %s → « %s »', (min, max, attendu) => {
    expect(plageDeMontant(fr, 'fr', min, max)).toBe(attendu);
  });
});

describe('texte de l’échéance', () => {
  it.each([
    [{ nature: 'avis', published: null, days_left: 12 }, 'J-12', false],
    [{ nature: 'avis', published: null, days_left: 8 }, 'J-8', false],
    [{ nature: 'avis', published: null, days_left: 7 }, 'J-7', true],
    [{ nature: 'avis', published: null, days_left: 0 }, 'J-0', true],
    // A deadline already passed reads J-0 and is near.
    [{ nature: 'avis', published: null, days_left: -3 }, 'J-0', true],
    [{ nature: 'avis', published: '2026-03-01', days_left: null }, 'échéance non publiée', false],
    [{ nature: 'projet', published: '2026-04-15T00:00:00Z', days_left: 2 }, 'publication prévue le 15/04/2026', false],
    [{ nature: 'projet', published: null, days_left: null }, 'date non publiée', false],
  ] as const)('%o → « %s », proche : %s', (avis, texte, proche) => {
    expect(texteDeDelai(fr, 'fr', avis)).toEqual({ texte, proche });
  });
});

describe('dernière passe', () => {
  const maintenant = Date.parse('2026-03-10T12:00:00Z');
  const avant = (ms: number) => new Date(maintenant - ms).toISOString();
  const min = 60_000;
  const h = 60 * min;
  it.each([
    [null, 'jamais'],
    [avant(0), 'à l’instant'],
    [avant(2 * min - 1), 'à l’instant'],
    // A pass stamped a little in the future (another clock) is just now too.
    [avant(-30_000), 'à l’instant'],
    [avant(2 * min), 'il y a 2 min'],
    [avant(59 * min + 59_000), 'il y a 59 min'],
    [avant(60 * min), 'il y a 1 h'],
    [avant(90 * min), 'il y a 2 h'],
    [avant(48 * h - 1), 'il y a 48 h'],
    [avant(48 * h), 'le 08/03/2026'],
    // Read at UTC: a pass late on the 7th in Paris time is still the 7th.
    ['2026-03-07T23:30:00+00:00', 'le 07/03/2026'],
    ['pas une date', 'le pas une da'],
  ])('%s → « %s »', (derniere, attendu) => {
    // The relative forms put a no-break space before their unit.
    expect(quandDeLaPasse(fr, 'fr', derniere, maintenant).replace(/[\u00a0\u202f]/g, ' ')).toBe(attendu);
  });
});

describe('départements saisis', () => {
  it.each([
    ['75; 2a 974,1', ['75', '2A', '974']],
    ['38, 69, 73', ['38', '69', '73']],
    [' 2b ;;  ,971\t976\n', ['2B', '971', '976']],
    // Three digits outside the overseas ones, a letter code other than Corsica's, a lone digit: dropped.
    ['970 977 2C 7 750 A1', []],
    // Each code once, in the order typed.
    ['69, 38, 69, 2a, 2A', ['69', '38', '2A']],
    ['', []],
  ])('« %s » → %o', (texte, attendus) => {
    expect(departementsSaisis(texte)).toEqual(attendus);
  });

  it.each([
    ['12 500', '12500'],
    ['1.5e3', '153'],
    ['-40 000 €', '40000'],
    ['abc', ''],
  ])('montant tapé « %s » garde « %s »', (texte, garde) => {
    expect(chiffresSeuls(texte)).toBe(garde);
  });
});

describe('sélection et décisions', () => {
  const ids = ['a', 'b', 'c'];
  it.each([
    [null, null, 0],
    ['b', 0, 1],
    // The selected notice left the list: the one now at the last selected index.
    ['x', 1, 1],
    ['x', 7, 2],
    ['x', -2, 0],
    ['x', null, 0],
  ])('choisi %s, dernier indice %s → %d', (choisi, dernier, attendu) => {
    expect(indiceChoisi(ids, choisi, dernier)).toBe(attendu);
  });

  it('liste vide : rien de choisi', () => {
    expect(indiceChoisi([], 'a', 3)).toBe(-1);
  });

  it.each([
    [0, { id: 'b', indice: 0 }],
    [1, { id: 'c', indice: 1 }],
    // The last one decided: the one before it.
    [2, { id: 'b', indice: 1 }],
  ])('décider sur %d choisit %o', (i, attendu) => {
    expect(apresDecision(ids, i)).toEqual(attendu);
  });

  it('décider sur le seul avis ne choisit rien', () => {
    expect(apresDecision(['a'], 0)).toEqual({ id: null, indice: 0 });
  });

  it.each([
    ['suivi', 'follow'],
    ['ecarte', 'dismiss'],
    ['nouveau', 'restore'],
    ['vu', 'restore'],
  ] as const)('annuler une décision prise sur un avis %s envoie %s', (etat, action) => {
    expect(actionDAnnulation(etat)).toBe(action);
  });
});

describe('surlignage et sources', () => {
  const surlignes = (titre: string, termes: string[]) =>
    morceauxSurlignes(titre, termes).map((m) => (m.surligne ? `[${m.texte}]` : m.texte)).join('');
  it.each([
    ['Réfection de toiture', ['toiture'], 'Réfection de [toiture]'],
    ['Réfection de TOITURE et Toiture', ['toiture'], 'Réfection de [TOITURE] et [Toiture]'],
    ['Étanchéité toiture-terrasse', ['étanchéité', 'toiture-terrasse', 'toiture'], '[Étanchéité] [toiture-terrasse]'],
    ['Lot (2) : peinture', ['(2)', '  ', ''], 'Lot [(2)] : peinture'],
    ['Voirie', [], 'Voirie'],
  ])('« %s » avec %o → %s', (titre, termes, attendu) => {
    expect(surlignes(titre, termes)).toBe(attendu);
  });

  it.each([
    ['boamp', 'BOAMP'],
    ['ted', 'TED'],
    ['approch', 'APProch'],
    ['atexo', 'Atexo'],
    ['safetender', 'SafeTender'],
    ['marches-online', 'marches-online'],
  ])('%s se nomme %s', (code, nom) => {
    expect(nomDeSource(code)).toBe(nom);
  });
});
