import type { ReactNode } from 'react';
import { couleursDeTete, identiteDeTete, type Apparence, type CouleursDeTete, type MembreAvecTete } from './identite';

export { couleursDeTete, fnv1a, FORMES, identiteDeTete, PALETTE } from './identite';
export type { Apparence, CouleursDeTete, Forme, MembreAvecTete } from './identite';

const CONTOUR = 2.5;

interface Traceur {
  c: CouleursDeTete;
  n: number;
  sortie: ReactNode[];
}

const cle = (t: Traceur) => t.n++;

function rectangle(t: Traceur, role: 'corps' | 'ombre' | 'visiere', x: number, y: number, l: number, h: number, rx: number) {
  t.sortie.push(<rect key={cle(t)} x={x} y={y} width={l} height={h} rx={rx} fill={t.c[role]} />);
}

function cercle(t: Traceur, role: 'corps' | 'ombre' | 'oeil', cx: number, cy: number, r: number, contour = false) {
  t.sortie.push(
    <circle key={cle(t)} cx={cx} cy={cy} r={r} fill={t.c[role]} {...(contour ? { stroke: t.c.ombre, strokeWidth: CONTOUR } : {})} />,
  );
}

function forme(t: Traceur, d: string) {
  t.sortie.push(<path key={cle(t)} d={d} fill={t.c.corps} strokeLinejoin="round" />);
}

function trait(t: Traceur, role: 'ombre' | 'reflet', d: string, jointsRonds = false) {
  t.sortie.push(
    <path
      key={cle(t)}
      d={d}
      fill="none"
      stroke={t.c[role]}
      strokeWidth={3}
      strokeLinecap="round"
      {...(jointsRonds ? { strokeLinejoin: 'round' as const } : {})}
      {...(role === 'reflet' ? { opacity: 0.45 } : {})}
    />,
  );
}

function antenne(t: Traceur, x: number, y: number, b: number) {
  rectangle(t, 'ombre', x - 1.5, y + 2, 3, b - y - 1, 1.5);
  cercle(t, 'corps', x, y + 1, 3.6, true);
}

function yeux(t: Traceur, y: number, d = 7, r = 3.4) {
  cercle(t, 'oeil', 32 - d, y, r);
  cercle(t, 'oeil', 32 + d, y, r);
}

function visiere(t: Traceur, x: number, y: number, l: number, h: number, rx = h / 2) {
  rectangle(t, 'visiere', x, y, l, h, rx);
}

/** The head's vector parts on a 64 by 64 grid, in drawing order. */
function dessiner(apparence: Apparence): ReactNode[] {
  const t: Traceur = { c: couleursDeTete(apparence.couleur), n: 0, sortie: [] };
  switch (apparence.forme) {
    case 'boule':
      antenne(t, 32, 3, 15);
      cercle(t, 'corps', 32, 37, 22);
      trait(t, 'reflet', 'M17 30 A16 16 0 0 1 28 19');
      visiere(t, 15, 30, 34, 16);
      yeux(t, 38);
      break;
    case 'cube':
      antenne(t, 32, 3, 14);
      rectangle(t, 'ombre', 5, 30, 6, 14, 2.5);
      rectangle(t, 'ombre', 53, 30, 6, 14, 2.5);
      rectangle(t, 'corps', 10, 15, 44, 42, 9);
      trait(t, 'reflet', 'M16 26 V22 A4 4 0 0 1 20 18 H26');
      visiere(t, 15, 28, 34, 17, 7);
      yeux(t, 36.5);
      break;
    case 'hexa':
      antenne(t, 32, 3, 14);
      forme(t, 'M21 14 H43 L57 36 L43 58 H21 L7 36 Z');
      trait(t, 'reflet', 'M14 32 L22 19 H28', true);
      visiere(t, 14, 29, 36, 15);
      yeux(t, 36.5);
      break;
    case 'pilule':
      antenne(t, 32, 5, 19);
      rectangle(t, 'corps', 5, 19, 54, 36, 18);
      trait(t, 'reflet', 'M12 33 A12 12 0 0 1 22 24');
      visiere(t, 13, 29, 38, 16);
      yeux(t, 37, 8);
      break;
    case 'tambour':
      antenne(t, 32, 2, 13);
      rectangle(t, 'corps', 9, 15, 46, 42, 5);
      rectangle(t, 'ombre', 9, 15, 46, 6, 3);
      rectangle(t, 'ombre', 9, 51, 46, 6, 3);
      visiere(t, 14, 28, 36, 16, 6);
      yeux(t, 36);
      break;
    case 'tele':
      trait(t, 'ombre', 'M30 16 L20 4 M34 16 L44 4');
      cercle(t, 'corps', 20, 4, 3, true);
      cercle(t, 'corps', 44, 4, 3, true);
      rectangle(t, 'corps', 6, 15, 52, 42, 8);
      visiere(t, 11, 20, 34, 32, 7);
      cercle(t, 'ombre', 51, 27, 3);
      cercle(t, 'ombre', 51, 36, 3);
      cercle(t, 'oeil', 21, 35, 3.6);
      cercle(t, 'oeil', 35, 35, 3.6);
      break;
    case 'triangle':
      antenne(t, 32, 1, 10);
      forme(t, 'M32 10 L58 56 H6 Z');
      trait(t, 'reflet', 'M22 36 L29 23');
      visiere(t, 16, 38, 32, 13);
      yeux(t, 44.5, 6.5, 3);
      break;
  }
  return t.sortie;
}

export interface ProprietesTete {
  /** A member, for its id, shape and colour; or a ready appearance. */
  membre?: MembreAvecTete;
  apparence?: Apparence;
  taille?: number;
  /** The accessible name; without it the head is decoration. */
  nom?: string;
}

/** The robot head that stands for an agent everywhere. */
export function Tete({ membre, apparence, taille = 32, nom }: ProprietesTete) {
  const a = apparence ?? identiteDeTete(membre ?? { id: '' });
  const accessibilite = nom ? { role: 'img', 'aria-label': nom } : { 'aria-hidden': true as const };
  return (
    <svg
      className="tete-robot"
      data-forme={a.forme}
      width={taille}
      height={taille}
      viewBox="0 0 64 64"
      xmlns="http://www.w3.org/2000/svg"
      focusable="false"
      {...accessibilite}
    >
      {dessiner(a)}
    </svg>
  );
}
