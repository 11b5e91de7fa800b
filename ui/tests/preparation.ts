import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// A wait for the page (findBy…, waitFor) ends on what it waits for; its
// bound only tells a hang, and a loaded machine may take seconds to load a
// view's chunk.
configure({ asyncUtilTimeout: 30_000 });

// jsdom has no matchMedia; the motion library asks it for reduced motion.
if (typeof window !== 'undefined' && !window.matchMedia) {
  window.matchMedia = (requete: string) =>
    ({
      matches: false,
      media: requete,
      onchange: null,
      addListener: () => undefined,
      removeListener: () => undefined,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
      dispatchEvent: () => false,
    }) as MediaQueryList;
}

// jsdom draws nothing: a canvas without a 2D context is what the travel
// overlay expects there, and it then stays at rest.
if (typeof HTMLCanvasElement !== 'undefined') {
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
}

afterEach(() => {
  cleanup();
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
});
