import { useEffect, useEffectEvent, useLayoutEffect, useState, type RefObject } from 'react';

/** A rectangle in window coordinates. */
export interface Rectangle {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export type Sens = 'haut' | 'bas';
export type Alignement = 'gauche' | 'droite';

export interface Placement {
  top: number | null;
  bottom: number | null;
  left: number;
  maxHeight: number;
  sens: Sens;
  /** The panel's width: never wider than the window less its two margins. */
  largeur: number;
}

export interface DonneesDePlacement {
  ancre: Rectangle;
  /** The panel's natural width and the height of its whole content. */
  panneau: { largeur: number; hauteur: number };
  fenetre: { largeur: number; hauteur: number };
  obstacles: readonly Rectangle[];
  prefere: Sens;
  aligne: Alignement;
}

/** From the window's edges, between a menu and an obstacle, and between a menu and its anchor. */
export const MARGE = 8;

type Bande = readonly [haut: number, bas: number];

function bandesLibres(obstacles: readonly Rectangle[], gauche: number, largeur: number, hauteurFenetre: number): Bande[] {
  const bloquees = obstacles
    .filter((o) => o.left < gauche + largeur && o.right > gauche && o.bottom > o.top)
    .map((o): Bande => [o.top - MARGE, o.bottom + MARGE])
    .sort((a, b) => a[0] - b[0]);
  const fin = hauteurFenetre - MARGE;
  const libres: Bande[] = [];
  let curseur = MARGE;
  for (const [haut, bas] of bloquees) {
    const borne = Math.min(haut, fin);
    if (borne > curseur) libres.push([curseur, borne]);
    curseur = Math.max(curseur, bas);
  }
  if (fin > curseur) libres.push([curseur, fin]);
  return libres;
}

const hauteurDe = (b: Bande) => b[1] - b[0];

function plusHaute(bandes: readonly Bande[]): Bande | null {
  let meilleure: Bande | null = null;
  for (const b of bandes) if (!meilleure || hauteurDe(b) > hauteurDe(meilleure)) meilleure = b;
  return meilleure;
}

/**
 * Where a floating menu goes: on the preferred side of its anchor when it fits
 * there, else on the other, else in the taller room, scrolling inside; never
 * over the page's obstacles, never out of the window.
 */
export function placerMenu(d: DonneesDePlacement): Placement {
  const largeur = Math.max(0, Math.min(d.panneau.largeur, d.fenetre.largeur - 2 * MARGE));
  const depart = d.aligne === 'gauche' ? d.ancre.left : d.ancre.right - largeur;
  const left = Math.min(Math.max(depart, MARGE), Math.max(MARGE, d.fenetre.largeur - largeur - MARGE));

  const libres = bandesLibres(d.obstacles, left, largeur, d.fenetre.hauteur);
  const limiteHaut = d.ancre.top - MARGE;
  const limiteBas = d.ancre.bottom + MARGE;
  const dessus = libres
    .map((b): Bande => [b[0], Math.min(b[1], limiteHaut)])
    .filter((b) => hauteurDe(b) > 0)
    .sort((a, b) => b[1] - a[1]);
  const dessous = libres
    .map((b): Bande => [Math.max(b[0], limiteBas), b[1]])
    .filter((b) => hauteurDe(b) > 0)
    .sort((a, b) => a[0] - b[0]);

  const cotes: Record<Sens, Bande[]> = { haut: dessus, bas: dessous };
  const autre: Sens = d.prefere === 'haut' ? 'bas' : 'haut';
  const H = d.panneau.hauteur;
  let sens: Sens = d.prefere;
  let bande = cotes[d.prefere].find((b) => hauteurDe(b) >= H);
  if (!bande) {
    bande = cotes[autre].find((b) => hauteurDe(b) >= H);
    if (bande) sens = autre;
  }
  if (!bande) {
    const p = plusHaute(cotes[d.prefere]);
    const a = plusHaute(cotes[autre]);
    if (a && (!p || hauteurDe(a) > hauteurDe(p))) {
      bande = a;
      sens = autre;
    } else if (p) {
      bande = p;
    }
  }
  if (!bande) {
    bande = [MARGE, Math.max(MARGE, limiteHaut)];
    sens = 'haut';
  }

  const maxHeight = Math.max(0, Math.floor(hauteurDe(bande)));
  return sens === 'haut'
    ? { top: null, bottom: d.fenetre.hauteur - bande[1], left, maxHeight, sens, largeur }
    : { top: bande[0], bottom: null, left, maxHeight, sens, largeur };
}

/** One child of the panel: where it ends (its bottom plus the margin) and whether it is or holds a menu item. */
export interface EnfantDuPanneau {
  bas: number;
  item: boolean;
}

/** The panel's height so that it never ends in the middle of an item and always shows its first item. */
export function hauteurAItemsEntiers(maxHeight: number, enfants: readonly EnfantDuPanneau[]): number {
  if (enfants.every((e) => e.bas <= maxHeight)) return maxHeight;
  const premierItem = enfants.find((e) => e.item);
  const plancher = premierItem ? premierItem.bas : 0;
  let meilleur = 0;
  for (const e of enfants) if (e.bas <= maxHeight && e.bas > meilleur) meilleur = e.bas;
  return Math.max(meilleur, plancher);
}

/**
 * What the page's menus must never cover. The chat view `.page-chat` sits in
 * the page region of the same class, so its own rules go through its direct
 * children: the region never carries `en-accord`.
 */
export const SELECTEUR_OBSTACLES = [
  '.page.chat > header',
  '.page-chat > header',
  '.accord',
  '.file-attente',
  '.page.chat:not(.en-accord) form.saisie',
  '.page-chat:not(.en-accord) > .zone-saisie > form.saisie',
].join(', ');

const SELECTEUR_ITEM = '[role^="menuitem"]';

function rectangle(e: Element): Rectangle {
  const r = e.getBoundingClientRect();
  return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
}

export interface OptionsDuMenuFlottant {
  ancre: RefObject<HTMLElement | null>;
  panneau: RefObject<HTMLElement | null>;
  prefere: Sens;
  aligne: Alignement;
  eviter?: () => Element | null | undefined;
}

/** The placed panel, with the height cut after its last whole item. */
export interface PlacementFlottant extends Placement {
  hauteur: number;
}

const memes = (a: PlacementFlottant | null, b: PlacementFlottant) =>
  a !== null &&
  a.top === b.top &&
  a.bottom === b.bottom &&
  a.left === b.left &&
  a.maxHeight === b.maxHeight &&
  a.sens === b.sens &&
  a.largeur === b.largeur &&
  a.hauteur === b.hauteur;

/** Where the panel goes now, read from the page: its anchor, itself and what it must avoid. */
function mesurer(
  a: HTMLElement | null,
  p: HTMLElement | null,
  { prefere, aligne, eviter }: Pick<OptionsDuMenuFlottant, 'prefere' | 'aligne' | 'eviter'>,
): PlacementFlottant | null {
  if (!a || !p) return null;
  const obstacles = [...document.querySelectorAll(SELECTEUR_OBSTACLES)];
  const evite = eviter?.();
  if (evite) obstacles.push(evite);
  const base = placerMenu({
    ancre: rectangle(a),
    panneau: { largeur: p.scrollWidth || p.offsetWidth, hauteur: p.scrollHeight },
    fenetre: { largeur: window.innerWidth, hauteur: window.innerHeight },
    obstacles: obstacles.filter((o) => !p.contains(o)).map(rectangle),
    prefere,
    aligne,
  });
  const enfants = [...p.children].map((e) => {
    const h = e as HTMLElement;
    return { bas: h.offsetTop + h.offsetHeight + MARGE, item: h.matches(SELECTEUR_ITEM) || h.querySelector(SELECTEUR_ITEM) !== null };
  });
  return { ...base, hauteur: hauteurAItemsEntiers(base.maxHeight, enfants) };
}

/**
 * Places a floating panel after every render, on resize and on any scroll of
 * the page; null until the first placement (the panel is then measured
 * invisible at the top left).
 */
export function useMenuFlottant({ ancre: ancreRef, panneau: panneauRef, prefere, aligne, eviter }: OptionsDuMenuFlottant): PlacementFlottant | null {
  const [placement, setPlacement] = useState<PlacementFlottant | null>(null);

  // Read from the page through the two refs, which their names tell the hooks' checks; the same
  // placement as before keeps the state as it is, which ends the round of renders.
  const placer = useEffectEvent(() => {
    const suivant = mesurer(ancreRef.current, panneauRef.current, { prefere, aligne, eviter });
    if (suivant) setPlacement((avant) => (memes(avant, suivant) ? avant : suivant));
  });

  // After every render: the panel's items, and the page around it, may have moved.
  useLayoutEffect(() => placer());

  useEffect(() => {
    const replacer = () => placer();
    window.addEventListener('resize', replacer);
    window.addEventListener('scroll', replacer, true);
    return () => {
      window.removeEventListener('resize', replacer);
      window.removeEventListener('scroll', replacer, true);
    };
  }, []);

  return placement;
}
