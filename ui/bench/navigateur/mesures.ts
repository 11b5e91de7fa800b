import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';

// What the browser timing pages share: a view mounted in a page region and
// timed to its layout, and the wait for a view that fills in the background.

export interface Montee {
  racine: Root;
  element: HTMLElement;
  ms: number;
}

/** Mounts `vue` in a new page region of `hote`; `ms` runs to the end of its layout. */
export function monter(hote: HTMLElement, vue: React.ReactNode): Montee {
  const element = document.createElement('div');
  element.className = 'page';
  hote.append(element);
  const racine = createRoot(element);
  const debut = performance.now();
  flushSync(() => racine.render(vue));
  void element.offsetHeight;
  return { racine, element, ms: performance.now() - debut };
}

export function demonter({ racine, element }: Pick<Montee, 'racine' | 'element'>): void {
  racine.unmount();
  element.remove();
}

/** Resolves once `fini` holds under `cible` (watched with its subtree), laid out, with the time since `debut`. */
export function quandPret(cible: HTMLElement, fini: () => boolean, debut: number): Promise<number> {
  return new Promise((resoudre) => {
    const essayer = () => {
      if (!fini()) return false;
      void cible.offsetHeight;
      resoudre(performance.now() - debut);
      return true;
    };
    if (essayer()) return;
    const observateur = new MutationObserver(() => {
      if (essayer()) observateur.disconnect();
    });
    observateur.observe(cible, { childList: true, subtree: true });
  });
}

export const pause = () => new Promise((r) => setTimeout(r, 20));
