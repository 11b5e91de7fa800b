import type { CSSProperties, KeyboardEventHandler, ReactNode, RefObject } from 'react';
import { createPortal } from 'react-dom';
import { useMenuFlottant, type Alignement, type Sens } from './placement';

export interface ProprietesPanneauFlottant {
  ancre: RefObject<HTMLElement | null>;
  panneau: RefObject<HTMLDivElement | null>;
  prefere: Sens;
  aligne: Alignement;
  id: string;
  label: string;
  /** Id of the element that describes the menu. */
  decrit?: string;
  eviter?: () => Element | null | undefined;
  className?: string;
  onKeyDown?: KeyboardEventHandler<HTMLDivElement>;
  children: ReactNode;
}

/** A menu floating over the page next to the button that opened it, at the end of the body. */
export function PanneauFlottant({ ancre, panneau, prefere, aligne, id, label, decrit, eviter, className, onKeyDown, children }: ProprietesPanneauFlottant) {
  const placement = useMenuFlottant({ ancre, panneau, prefere, aligne, eviter });
  const style: CSSProperties = placement
    ? {
        position: 'fixed',
        left: placement.left,
        top: placement.top ?? undefined,
        bottom: placement.bottom ?? undefined,
        maxWidth: placement.largeur,
        maxHeight: placement.hauteur,
        overflowY: 'auto',
      }
    : { position: 'fixed', left: 0, top: 0, visibility: 'hidden' };
  return createPortal(
    <div
      ref={panneau}
      role="menu"
      id={id}
      aria-label={label}
      aria-describedby={decrit}
      data-sens={placement?.sens}
      className={className}
      style={style}
      onKeyDown={onKeyDown}
    >
      {children}
    </div>,
    document.body,
  );
}
