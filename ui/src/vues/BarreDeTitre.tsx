import { useTranslation } from 'react-i18next';
import type { BordDeFenetre, Pont } from '../pont/pont';

function Icone({ d }: { d: string }) {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" strokeWidth="1" aria-hidden="true">
      <path d={d} />
    </svg>
  );
}

const SEUIL_DE_DEPLACEMENT = 4;

const BORDS: ReadonlyArray<BordDeFenetre> = ['North', 'South', 'East', 'West', 'NorthEast', 'NorthWest', 'SouthEast', 'SouthWest'];

/**
 * The self-drawn title bar; the workspace selector joins its middle later.
 * The window has no frame of its own: the bar moves it (a double click
 * maximises it or gives it its size back), and thin edges around the page
 * resize it, both through the window manager.
 */
export function BarreDeTitre({ pont, milieu }: { pont: Pont; milieu?: React.ReactNode }) {
  const { t } = useTranslation();
  // The move starts once the pressed pointer has gone a few pixels: a press
  // handed to the window manager at once would take the second press of a
  // double click, which maximises.
  const glisser = (e: React.MouseEvent) => {
    if (e.button !== 0 || e.target !== e.currentTarget) return;
    if (e.detail === 2) {
      void pont.invoquer('plugin:window|toggle_maximize').catch(() => undefined);
      return;
    }
    const x = e.screenX;
    const y = e.screenY;
    const fin = () => {
      window.removeEventListener('mousemove', bouge);
      window.removeEventListener('mouseup', fin);
    };
    const bouge = (m: MouseEvent) => {
      if ((m.buttons & 1) === 0) return fin();
      if (Math.abs(m.screenX - x) < SEUIL_DE_DEPLACEMENT && Math.abs(m.screenY - y) < SEUIL_DE_DEPLACEMENT) return;
      fin();
      void pont.invoquer('plugin:window|start_dragging').catch(() => undefined);
    };
    window.addEventListener('mousemove', bouge);
    window.addEventListener('mouseup', fin);
  };
  const redimensionner = (direction: BordDeFenetre) => (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    void pont.invoquer('plugin:window|start_resize_dragging', { direction }).catch(() => undefined);
  };
  const bouton = (cle: string, commande: 'plugin:window|minimize' | 'plugin:window|toggle_maximize' | 'plugin:window|close', d: string, classe = '') => (
    <button
      type="button"
      className={classe || undefined}
      aria-label={t(cle)}
      title={t(cle)}
      onClick={() => void pont.invoquer(commande).catch(() => undefined)}
    >
      <Icone d={d} />
    </button>
  );
  return (
    <>
      {BORDS.map((b) => (
        <div key={b} className={`bord-fenetre bord-${b}`} aria-hidden="true" onMouseDown={redimensionner(b)} />
      ))}
      <header className="barre-titre" data-drag-region onMouseDown={glisser}>
        <div className="marque" data-drag-region onMouseDown={glisser}>
          <span>Orvalin</span>
        </div>
        <div className="actions" data-drag-region onMouseDown={glisser}>
          {milieu}
        </div>
        <div className="fenetre">
          {bouton('commun:fenetre.reduire', 'plugin:window|minimize', 'M0 5h10')}
          {bouton('commun:fenetre.agrandir', 'plugin:window|toggle_maximize', 'M0.5 0.5h9v9h-9z')}
          {bouton('commun:fenetre.fermer', 'plugin:window|close', 'M0 0l10 10M10 0L0 10', 'fermer')}
        </div>
      </header>
    </>
  );
}
