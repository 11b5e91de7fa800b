// Motion presets shared by every panel, in milliseconds, with one easing curve.
export const MOUVEMENT = {
  tap: 100,
  hover: 162,
  enter: 262,
  doorClick: 424,
  courbe: [0.22, 1, 0.36, 1] as [number, number, number, number],
};

export const ENTREE = {
  initial: { opacity: 0, y: 8 },
  animate: { opacity: 1, y: 0 },
  transition: { duration: MOUVEMENT.enter / 1000, ease: MOUVEMENT.courbe },
};

export const PAGE = {
  initial: { opacity: 0 },
  animate: { opacity: 1 },
  transition: { duration: MOUVEMENT.enter / 1000, ease: MOUVEMENT.courbe },
};

export const PANNEAU_D_ACCORD = {
  initial: { opacity: 0, scale: 0.97 },
  animate: { opacity: 1, scale: 1 },
  transition: { duration: MOUVEMENT.doorClick / 1000, ease: MOUVEMENT.courbe },
};
