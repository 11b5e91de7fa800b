import { LazyMotion, MotionConfig } from 'framer-motion';
import type { ReactNode } from 'react';

const animations = () => import('./animations').then((m) => m.default);

/**
 * The animation features and the motion configuration, around each view that
 * animates. They are not at the root: the library comes in as one block, and
 * the start-up and sign-in screens are drawn without it.
 */
export function AvecMouvement({ children }: { children: ReactNode }) {
  return (
    <LazyMotion features={animations} strict>
      <MotionConfig reducedMotion="user">{children}</MotionConfig>
    </LazyMotion>
  );
}
