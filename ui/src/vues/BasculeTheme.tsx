import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { basculerTheme, lireTheme, type Theme } from '../coeur/theme';
import { differe } from './differe';
import { DessinDeTheme } from './IconeDeTheme';

// The start-up and sign-in screens show this button: the motion library that
// turns its icon comes after them, and until then the icon stands still.
const Icone = differe(
  () => import('./IconeDeThemeAnimee').then((m) => m.IconeDeThemeAnimee),
  ({ theme }: { theme: Theme }) => (
    <span>
      <DessinDeTheme theme={theme} />
    </span>
  ),
);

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
      <Icone.Vue theme={theme} />
    </button>
  );
}
