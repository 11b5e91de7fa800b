import { AnimatePresence, m } from 'framer-motion';
import type { Theme } from '../coeur/theme';
import { AvecMouvement } from './AvecMouvement';
import { DessinDeTheme } from './IconeDeTheme';
import { MOUVEMENT } from './mouvement';

/** The theme icon, turning out and the other one turning in at each switch. */
export function IconeDeThemeAnimee({ theme }: { theme: Theme }) {
  return (
    <AvecMouvement>
      <AnimatePresence mode="wait" initial={false}>
        <m.span
          key={theme}
          initial={{ rotate: -90, scale: 0.6, opacity: 0 }}
          animate={{ rotate: 0, scale: 1, opacity: 1 }}
          exit={{ rotate: 90, scale: 0.6, opacity: 0 }}
          transition={{ duration: MOUVEMENT.hover / 1000, ease: MOUVEMENT.courbe }}
        >
          <DessinDeTheme theme={theme} />
        </m.span>
      </AnimatePresence>
    </AvecMouvement>
  );
}
