import { describe, expect, it } from 'vitest';
import { hauteurAItemsEntiers, placerMenu, type DonneesDePlacement, type Placement, type Rectangle } from '../src/chat/menus/placement';

const rect = (top: number, bottom: number, left = 0, right = 1000): Rectangle => ({ top, bottom, left, right });

const base: DonneesDePlacement = {
  ancre: rect(500, 530, 100, 180),
  panneau: { largeur: 200, hauteur: 150 },
  fenetre: { largeur: 1000, hauteur: 800 },
  obstacles: [],
  prefere: 'haut',
  aligne: 'gauche',
};

describe('placerMenu', () => {
  it.each<[string, Partial<DonneesDePlacement>, Partial<Placement>]>([
    ['au-dessus quand il y a la place', {}, { sens: 'haut', bottom: 308, top: null, maxHeight: 484, left: 100 }],
    ['en dessous quand il le préfère', { prefere: 'bas' }, { sens: 'bas', top: 538, bottom: null, maxHeight: 254 }],
    [
      'en dessous quand le bouton est trop près du haut',
      { ancre: rect(40, 70, 100, 180) },
      { sens: 'bas', top: 78, maxHeight: 714 },
    ],
    [
      'du côté le plus haut quand rien ne suffit, l’autre côté gagnant seulement s’il est strictement plus haut',
      { ancre: rect(120, 150, 100, 180), panneau: { largeur: 200, hauteur: 400 }, fenetre: { largeur: 1000, hauteur: 300 } },
      { sens: 'bas', top: 158, maxHeight: 134 },
    ],
    [
      'à égalité, le côté préféré',
      { ancre: rect(135, 165, 100, 180), panneau: { largeur: 200, hauteur: 400 }, fenetre: { largeur: 1000, hauteur: 300 } },
      { sens: 'haut', bottom: 173, maxHeight: 119 },
    ],
    [
      'aussi large que la fenêtre moins 16 px, à 8 px du bord, dans une fenêtre étroite',
      { fenetre: { largeur: 150, hauteur: 800 } },
      { left: 8, largeur: 134 },
    ],
    ['aligné à droite sur le bouton', { aligne: 'droite', ancre: rect(500, 530, 800, 900) }, { left: 700 }],
    ['jamais hors de la fenêtre à droite', { ancre: rect(500, 530, 900, 1000) }, { left: 792 }],
    [
      'au-dessus du panneau d’accord, jamais dessus',
      { ancre: rect(700, 730, 100, 180), obstacles: [rect(400, 600)] },
      { sens: 'haut', bottom: 408, maxHeight: 384 },
    ],
    [
      'un obstacle qui ne croise pas la colonne du menu ne gêne pas',
      { ancre: rect(700, 730, 100, 180), obstacles: [rect(400, 600, 500, 900)] },
      { sens: 'haut', bottom: 108, maxHeight: 684 },
    ],
    [
      'sans aucune place, une bande vide au-dessus',
      { ancre: rect(0, 800, 100, 180) },
      { sens: 'haut', bottom: 792, maxHeight: 0 },
    ],
  ])('%s', (_nom, changements, attendu) => {
    expect(placerMenu({ ...base, ...changements })).toMatchObject(attendu);
  });
});

describe('hauteurAItemsEntiers', () => {
  const titre = (bas: number) => ({ bas, item: false });
  const item = (bas: number) => ({ bas, item: true });
  it.each([
    ['tout tient : toute la hauteur permise', 200, [titre(30), item(60), item(90)], 200],
    ['coupé après le dernier item entier', 100, [titre(30), item(60), item(90), item(120)], 90],
    ['montre toujours le premier item', 40, [titre(30), item(60), item(90)], 60],
    ['sans item, le dernier enfant entier', 40, [titre(30), titre(60)], 30],
  ])('%s', (_nom, max, enfants, attendu) => {
    expect(hauteurAItemsEntiers(max, enfants)).toBe(attendu);
  });
});
