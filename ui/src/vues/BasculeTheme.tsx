import { AnimatePresence, m } from 'framer-motion';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { basculerTheme, lireTheme, type Theme } from '../coeur/theme';
import { MOUVEMENT } from './mouvement';

function Soleil() {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <circle cx="12" cy="12" r="4" />
      <path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4" />
    </svg>
  );
}

function Croissant() {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <path d="M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8z" />
    </svg>
  );
}

export function BasculeTheme() {
  const { t } = useTranslation();
  const [theme, setTheme] = useState<Theme>(lireTheme);
  const versSombre = theme === 'light';
  const libelle = t(versSombre ? 'commun:theme.versSombre' : 'commun:theme.versClair');
  return (
    <button
      type="button"
      className="bascule-theme"
      aria-label={libelle}
      // Drawn by the stylesheet from this attribute: a native tooltip keeps
      // its old text after a click until the pointer moves.
      data-bulle={t(versSombre ? 'commun:theme.sombre' : 'commun:theme.clair')}
      onClick={() => setTheme(basculerTheme(theme))}
    >
      <AnimatePresence mode="wait" initial={false}>
        <m.span
          key={theme}
          initial={{ rotate: -90, scale: 0.6, opacity: 0 }}
          animate={{ rotate: 0, scale: 1, opacity: 1 }}
          exit={{ rotate: 90, scale: 0.6, opacity: 0 }}
          transition={{ duration: MOUVEMENT.hover / 1000, ease: MOUVEMENT.courbe }}
        >
          {theme === 'light' ? <Soleil /> : <Croissant />}
        </m.span>
      </AnimatePresence>
    </button>
  );
}
