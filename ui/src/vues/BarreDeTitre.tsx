import { useTranslation } from 'react-i18next';
import type { Pont } from '../pont/pont';

function Icone({ d }: { d: string }) {
  return (
    <svg width="10" height="10" viewBox="0 0 10 10" fill="none" stroke="currentColor" strokeWidth="1" aria-hidden="true">
      <path d={d} />
    </svg>
  );
}

/** The self-drawn title bar; the workspace selector joins its middle later. */
export function BarreDeTitre({ pont, milieu }: { pont: Pont; milieu?: React.ReactNode }) {
  const { t } = useTranslation();
  const glisser = (e: React.MouseEvent) => {
    if (e.button === 0 && e.target === e.currentTarget) void pont.invoquer('plugin:window|start_dragging').catch(() => undefined);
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
  );
}
