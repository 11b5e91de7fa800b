import { describe, expect, it } from 'vitest';
import type { LienDeSource } from '../src/contrat/genere';
import { analyserEnLigne, analyserMarkdown, reparerEnFlux, type Bloc, type NoeudEnLigne } from '../src/chat/markdown/analyse';

/** A compact, readable form of inline nodes: the tests compare shapes, not objects. */
function forme(noeuds: NoeudEnLigne[]): string {
  return noeuds
    .map((n) => {
      switch (n.type) {
        case 'texte':
          return n.texte;
        case 'saut':
          return '⏎';
        case 'code':
          return `code(${n.texte})`;
        case 'lien':
          return `lien[${n.url}](${forme(n.enfants)})`;
        case 'source':
          return `source[${n.lien.path}](${forme(n.enfants)})`;
        default:
          return `${n.type}(${forme(n.enfants)})`;
      }
    })
    .join('|');
}

function formeBlocs(blocs: Bloc[]): string[] {
  return blocs.map((b) => {
    switch (b.type) {
      case 'titre':
        return `titre${b.niveau}:${forme(b.contenu)}`;
      case 'paragraphe':
        return `p:${forme(b.contenu)}`;
      case 'code':
        return `code[${b.langage}]:${b.texte}`;
      case 'filet':
        return 'filet';
      case 'citation':
        return `citation{${formeBlocs(b.blocs).join(';')}}`;
      case 'liste':
        return `${b.ordonnee ? `ol${b.debut}` : 'ul'}{${b.elements
          .map((e) => forme(e.contenu) + (e.enfants.length ? `{${formeBlocs(e.enfants).join(';')}}` : ''))
          .join(' / ')}}`;
      case 'tableau':
        return `table[${b.alignements.join(',')}]{${[b.entete, ...b.lignes].map((r) => r.map(forme).join(',')).join(' / ')}}`;
    }
  });
}

const lien = (match: string, path: string, page: number | null = null): LienDeSource => ({
  match,
  kind: 'file',
  path,
  name: path.split('/').pop() ?? path,
  page,
  page_count: null,
});

describe('analyserEnLigne', () => {
  it.each([
    ['un mot entre astérisques est en italique', 'a *b* c', 'a |italique(b)| c'],
    ['un mot avec des soulignés dedans reste tel quel', 'snake_case_nom', 'snake_case_nom'],
    ['deux astérisques sans fermeture restent littéraux', 'a **b', 'a **b'],
    ['le gras avec astérisques ou soulignés', '**a** et __b__', 'gras(a)| et |gras(b)'],
    ['le barré', '~~non~~', 'barre(non)'],
    ['un astérisque suivi d’un blanc n’ouvre rien', '2 * 3 * 4', '2 * 3 * 4'],
    ['le code en ligne garde son texte brut', 'x `a*b*` y', 'x |code(a*b*)| y'],
    ['le code perd une espace de chaque côté', '`` `a` ``', 'code(`a`)'],
    ['une suite de backticks sans sa pareille reste du texte', '``a`', '``a`'],
    ['l’échappement donne le caractère', '\\*pas italique\\*', '*pas italique*'],
    ['un saut de ligne retire les espaces avant lui', 'a  \nb', 'a|⏎|b'],
    ['un lien https devient un lien', '[voir](https://ex.fr/a "titre")', 'lien[https://ex.fr/a](voir)'],
    ['un lien http ne montre que son libellé', '[voir](http://ex.fr)', 'voir'],
    ['une image ne montre que son libellé', '![chat](https://ex.fr/c.png)', 'chat'],
    ['des parenthèses imbriquées dans l’adresse', '[a](https://ex.fr/x_(y))', 'lien[https://ex.fr/x_(y)](a)'],
    ['une adresse nue https, sans le point final', 'voir https://ex.fr/a.', 'voir |lien[https://ex.fr/a](https://ex.fr/a)|.'],
    ['une adresse nue http reste du texte', 'voir http://ex.fr', 'voir http://ex.fr'],
    ['une adresse collée à un mot n’est pas reconnue', 'xhttps://ex.fr', 'xhttps://ex.fr'],
    ['un lien non fermé reste du texte', '[a](https://ex.fr', '[a](|lien[https://ex.fr](https://ex.fr)'],
    ['un lien coupé par un saut de ligne reste du texte', '[a\nb](https://ex.fr)', '[a|⏎|b](|lien[https://ex.fr](https://ex.fr)|)'],
    ['un javascript: ne devient jamais un lien', '[x](javascript:alert(1))', 'x'],
    ['du HTML reste du texte', '<script>alert(1)</script><b>x</b>', '<script>alert(1)</script><b>x</b>'],
  ])('%s', (_nom, texte, attendu) => {
    expect(forme(analyserEnLigne(texte))).toBe(attendu);
  });

  it('arrête l’imbrication à huit niveaux et laisse le reste en texte', () => {
    expect(analyserEnLigne('**a *b* c**', 7)).toEqual([{ type: 'gras', enfants: [{ type: 'texte', texte: 'a *b* c' }] }]);
    expect(analyserEnLigne('**a**', 8)).toEqual([{ type: 'texte', texte: '**a**' }]);
  });
});

describe('analyserMarkdown: blocs', () => {
  it.each([
    ['un titre de niveau 2 avec fermeture', '## Titre ##', ['titre2:Titre']],
    ['un dièse collé au texte n’est pas un titre', '#Titre', ['p:#Titre']],
    ['une ligne de dièses seule est un titre vide', '###', ['titre3:']],
    ['trois tirets sous un texte donnent un filet après le paragraphe', 'Texte\n---', ['p:Texte', 'filet']],
    ['un filet d’astérisques espacés', '* * *', ['filet']],
    ['un paragraphe garde ses sauts de ligne', 'a\nb', ['p:a|⏎|b']],
    ['une clôture ouvre un bloc de code jusqu’à sa fermeture', '```ts\nconst a = 1;\n```\naprès', ['code[ts]:const a = 1;', 'p:après']],
    ['une clôture sans fermeture va jusqu’au bout', '~~~\na\n\nb', ['code[]:a\n\nb']],
    ['une fermeture plus courte ne ferme pas', '````\na\n```\nb\n````', ['code[]:a\n```\nb']],
    ['une citation est analysée à nouveau', '> # T\n> texte', ['citation{titre1:T;p:texte}']],
    ['une ligne sans chevron finit la citation', '> a\nb', ['citation{p:a}', 'p:b']],
    ['une seule ligne vide entre deux puces garde une liste', '- a\n\n- b', ['ul{a / b}']],
    ['deux lignes vides entre deux puces font deux listes', '- a\n\n\n- b', ['ul{a}', 'ul{b}']],
    ['un élément numéroté après des puces commence une autre liste', '- a\n1. b', ['ul{a}', 'ol1{b}']],
    ['une liste numérotée commence à son premier numéro', '3. a\n4) b', ['ol3{a / b}']],
    ['une sous-liste devient l’enfant de l’élément', '- a\n  - b\n  - c\n- d', ['ul{a{ul{b / c}} / d}']],
    ['une continuation paresseuse reste dans l’élément', '- a\nsuite', ['ul{a|⏎|suite}']],
    ['un paragraphe après une ligne vide dans un élément devient un enfant', '- a\n\n  b\n- c', ['ul{a{p:b} / c}']],
    ['une puce indentée de quatre ne commence pas de liste', '    - a', ['p:- a']],
    [
      'un tableau aligné',
      '| A | B | C |\n|:--|:-:|--:|\n| 1 | 2 | 3 |',
      ['table[gauche,centre,droite]{A,B,C / 1,2,3}'],
    ],
    ['une rangée trop longue perd ses cellules en trop', 'A|B\n-|-\n1|2|3', ['table[,]{A,B / 1,2}']],
    ['une rangée trop courte est complétée', 'A|B\n-|-\n1|', ['table[,]{A,B / 1,}']],
    ['une barre échappée reste dans sa cellule', 'A|B\n---|---\na \\| b|c', ['table[,]{A,B / a | b,c}']],
  ])('%s', (_nom, texte, attendu) => {
    expect(formeBlocs(analyserMarkdown(texte))).toEqual(attendu);
  });

  it('garde pour chaque bloc ses lignes sources exactes', () => {
    const blocs = analyserMarkdown('# T\r\n\r\n- a\n\n- b\n\ntexte\nsuite');
    expect(blocs.map((b) => b.source)).toEqual(['# T', '- a\n\n- b', 'texte\nsuite']);
  });

  it('arrête l’imbrication des citations et des listes à huit niveaux', () => {
    const citations = formeBlocs(analyserMarkdown('>'.repeat(12) + ' fond'));
    expect(citations[0]).toBe('citation{'.repeat(8) + 'p:>>>> fond' + '}'.repeat(8));
    const liste = Array.from({ length: 12 }, (_, i) => `${'  '.repeat(i)}- n${i}`).join('\n');
    const profondeurListe = (blocs: Bloc[]): number =>
      Math.max(0, ...blocs.map((b) => (b.type === 'liste' ? 1 + Math.max(0, ...b.elements.map((e) => profondeurListe(e.enfants))) : 0)));
    expect(profondeurListe(analyserMarkdown(liste))).toBe(8);
  });
});

describe('analyserMarkdown: en flux', () => {
  it.each([
    ['deux astérisques suivis d’un mot mettent ce mot en gras', 'voici **mot', 'voici **mot**'],
    ['deux astérisques seuls disparaissent', 'voici **', 'voici '],
    ['un nombre impair de backticks reçoit sa fermeture', 'la commande `ls', 'la commande `ls`'],
    ['un lien inachevé ne montre que son libellé', 'voir [le guide](https://ex', 'voir le guide'],
    ['un crochet ouvert montre son libellé', 'voir ![le gui', 'voir le gui'],
    ['un italique ouvert est fermé, hors puces', '* point *important', '* point *important*'],
    ['les blancs de fin sont gardés', 'a **b  ', 'a **b**  '],
    ['seule la dernière partie est réparée', '**a\n\nb', '**a\n\nb'],
    ['dans une clôture ouverte rien ne change', '```\n**a', '```\n**a'],
  ])('%s', (_nom, texte, attendu) => {
    expect(reparerEnFlux(texte)).toBe(attendu);
  });

  it('montre le texte d’une clôture non fermée comme du code', () => {
    expect(formeBlocs(analyserMarkdown('intro\n\n```py\nx = "**"', true))).toEqual(['p:intro', 'code[py]:x = "**"']);
  });

  it('n’applique aucun lien de source pendant le flux', () => {
    const blocs = analyserMarkdown('voir le CCTP', true, [lien('CCTP', '/d/cctp.pdf')]);
    expect(formeBlocs(blocs)).toEqual(['p:voir le CCTP']);
  });
});

describe('analyserMarkdown: liens de source', () => {
  it('lie chaque occurrence, la plus longue gagnant à la même place', () => {
    const liens = [lien('CCTP', '/d/court.pdf'), lien('CCTP lot 2', '/d/long.pdf'), lien('', '/d/vide.pdf')];
    expect(formeBlocs(analyserMarkdown('Le CCTP lot 2 et le CCTP.', false, liens))).toEqual([
      'p:Le |source[/d/long.pdf](CCTP lot 2)| et le |source[/d/court.pdf](CCTP)|.',
    ]);
  });

  it('cherche dans le gras, les listes, les citations et les tableaux, pas dans les liens ni le code partiel', () => {
    const liens = [lien('RC', '/d/rc.pdf', 3)];
    const texte = '**le RC**\n\n- RC\n\n> RC\n\nA|B\n-|-\nRC|`RC`\n\n[RC](https://ex.fr) `le RC`';
    expect(formeBlocs(analyserMarkdown(texte, false, liens))).toEqual([
      'p:gras(le |source[/d/rc.pdf](RC))',
      'ul{source[/d/rc.pdf](RC)}',
      'citation{p:source[/d/rc.pdf](RC)}',
      'table[,]{A,B / source[/d/rc.pdf](RC),source[/d/rc.pdf](code(RC))}',
      'p:lien[https://ex.fr](RC)| |code(le RC)',
    ]);
  });
});

describe('analyserMarkdown: entrées hostiles', () => {
  const mesurer = (texte: string, enFlux = false) => {
    const debut = performance.now();
    const blocs = analyserMarkdown(texte, enFlux, [lien('a', '/x')]);
    return { blocs, ms: performance.now() - debut };
  };

  it.each([
    ['10 000 citations imbriquées', '>'.repeat(10_000) + ' x'],
    ['10 000 citations sur des lignes', Array.from({ length: 10_000 }, (_, i) => '>'.repeat(i % 200) + ' x').join('\n')],
    ['10 000 niveaux de liste sur une ligne', '- '.repeat(10_000) + 'x'],
    ['2 000 niveaux de liste en escalier', Array.from({ length: 2_000 }, (_, i) => `${' '.repeat(i * 2)}- n`).join('\n')],
    ['50 000 backticks', '`'.repeat(50_000)],
    ['des suites de backticks de toutes les longueurs', Array.from({ length: 400 }, (_, i) => '`'.repeat(i + 1) + 'x').join(' ')],
    ['des liens jamais fermés', '[a](https://x '.repeat(20_000)],
    ['des crochets ouvrants', '['.repeat(200_000) + '](https://x)'],
    ['une ligne d’un mégaoctet', 'mot *et _autre ~~ '.repeat(60_000)],
    ['un mégaoctet d’espaces avant un texte', '```' + ' '.repeat(1_000_000) + 'x\n#' + ' '.repeat(1_000_000) + 'x'],
    ['des délimiteurs sans fermeture', '** __ ~~ * _ '.repeat(100_000)],
  ])(
    '%s : ni blocage ni débordement de pile',
    (_nom, texte) => {
      for (const enFlux of [false, true]) {
        const { blocs, ms } = mesurer(texte, enFlux);
        expect(blocs.length).toBeGreaterThan(0);
        // Only tells a hang: a walk that goes quadratic on these inputs takes
        // hours, while a busy two-core machine may take seconds for a sound one.
        expect(ms).toBeLessThan(30_000);
      }
    },
    120_000,
  );

  it('ne fait jamais d’une balise autre chose que du texte', () => {
    const blocs = analyserMarkdown('<script>alert(1)</script>\n\n<img src=x onerror=alert(1)>');
    expect(formeBlocs(blocs)).toEqual(['p:<script>alert(1)</script>', 'p:<img src=x onerror=alert(1)>']);
  });
});
