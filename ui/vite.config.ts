import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The typeface's Latin range draws every text of the first screen. Found by the
// stylesheet only once the script has rendered, it used to arrive last, and
// chromium counts no text as painted while its web font is still loading.
const POLICE_DU_PREMIER_ECRAN = 'outfit-latin-wght-normal.woff2';

function precharger(nom: string): Plugin {
  return {
    name: 'orvalin-precharger-police',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, { bundle }) {
        const fichier = Object.values(bundle ?? {}).find(
          (f) => f.type === 'asset' && (f.originalFileNames.some((o) => o.endsWith(`/${nom}`)) || f.names.includes(nom)),
        );
        if (!fichier) throw new Error(`police à précharger absente du paquet : ${nom}`);
        return [
          {
            tag: 'link',
            // Fonts are always fetched in CORS mode: the preload must be too, or
            // the stylesheet's request would not reuse it.
            attrs: { rel: 'preload', href: `/${fichier.fileName}`, as: 'font', type: 'font/woff2', crossorigin: '' },
            injectTo: 'head',
          },
        ];
      },
    },
  };
}

// The shell serves dist/ under a strict content security policy: one external
// module script, external stylesheets, no inline code and no eval.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  plugins: [precharger(POLICE_DU_PREMIER_ECRAN)],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    rollupOptions: {
      // The motion library marks its modules for server components; nothing to do here.
      onwarn(avertissement, suite) {
        if (avertissement.code === 'MODULE_LEVEL_DIRECTIVE') return;
        suite(avertissement);
      },
      output: {
        // React and the translation library change far less often than the
        // interface and load in parallel with it: each its own chunk. The motion
        // library is left to the bundler, so that its light core goes with the
        // first screen and its animation features into the chunk fetched after it.
        manualChunks(id) {
          if (!id.includes('/node_modules/')) return undefined;
          if (/\/node_modules\/(react|react-dom|scheduler)\//.test(id)) return 'react';
          if (/\/node_modules\/(i18next|react-i18next|html-parse-stringify|void-elements)\//.test(id)) return 'textes';
          return undefined;
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}'],
    setupFiles: ['tests/preparation.ts'],
    // Bounds that only tell a hang: a busy two-core machine runs these tests
    // several times slower than a quiet one.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    watch: false,
  },
});
