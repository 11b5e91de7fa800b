import { useLayoutEffect, type RefObject } from 'react';

/**
 * The message input grows with its text up to 40 % of the window (the
 * stylesheet's `max-height: 40vh`), then scrolls. An engine that knows
 * `field-sizing: content` does it in CSS alone; the others, the window's
 * WebKitGTK among them, get the height of the text measured here.
 */
export const tailleAuContenuNative = (): boolean =>
  typeof CSS !== 'undefined' && typeof CSS.supports === 'function' && CSS.supports('field-sizing', 'content');

/**
 * Sets the field's height to its text's: back to its smallest first, so that
 * it shrinks too, then the text's height plus its borders. The stylesheet's
 * bounds (`min-height`, `max-height`) still apply, and past the maximum the
 * field scrolls.
 */
export function ajusterLaHauteur(champ: HTMLTextAreaElement): void {
  champ.style.height = 'auto';
  const bords = champ.offsetHeight - champ.clientHeight;
  champ.style.height = `${champ.scrollHeight + bords}px`;
}

/**
 * Keeps `champ` as high as its text where the engine cannot: after each
 * change of `texte`, and when the field's width changes (the window resized,
 * the navigation folded), which rewraps its lines.
 */
export function useHauteurAuContenu(champ: RefObject<HTMLTextAreaElement | null>, texte: string): void {
  const natif = tailleAuContenuNative();
  useLayoutEffect(() => {
    if (!natif && champ.current) ajusterLaHauteur(champ.current);
  }, [champ, texte, natif]);
  useLayoutEffect(() => {
    const c = champ.current;
    if (natif || !c || typeof ResizeObserver === 'undefined') return;
    let largeur = c.clientWidth;
    const observateur = new ResizeObserver(() => {
      if (c.clientWidth === largeur) return;
      largeur = c.clientWidth;
      ajusterLaHauteur(c);
    });
    observateur.observe(c);
    return () => observateur.disconnect();
  }, [champ, natif]);
}
