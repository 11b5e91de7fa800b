import { useTranslation } from 'react-i18next';
import type { BordDeFenetre, Pont } from '../pont/pont';

function Icone({ d }: { d: string }) {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" strokeWidth="1" aria-hidden="true">
      <path d={d} />
    </svg>
  );
}

const BORDS: ReadonlyArray<BordDeFenetre> = ['North', 'South', 'East', 'West', 'NorthEast', 'NorthWest', 'SouthEast', 'SouthWest'];

/**
 * The self-drawn title bar; the workspace selector joins its middle later.
 * The window has no frame of its own: the bar moves it (a double click
 * maximises it or gives it its size back), and thin edges around the page
 * resize it, both through the window manager.
 */
export function BarreDeTitre({ pont, milieu }: { pont: Pont; milieu?: React.ReactNode }) {
  const { t } = useTranslation();
  const glisser = (e: React.MouseEvent) => {
    if (e.button !== 0 || e.target !== e.currentTarget) return;
    // The second press of a double click maximises: no move is started for it.
    if (e.detail === 2) void pont.invoquer('plugin:window|toggle_maximize').catch(() => undefined);
    else if (e.detail < 2) void pont.invoquer('plugin:window|start_dragging').catch(() => undefined);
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
