import { useEffect, useId, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { PanneauFlottant } from '../menus/PanneauFlottant';
import type { Alignement } from '../menus/placement';

export interface ProprietesMenuDeChoix {
  ouvert: boolean;
  changerOuvert: (ouvert: boolean) => void;
  declencheur: ReactNode;
  infobulle: string;
  titre: string;
  classe: 'choix-agent' | 'choix-modele';
  /** Id of the text that describes the menu. */
  decrit?: string;
  /** Styles the trigger as announcing a change to come. */
  enAttente?: boolean;
  aligne?: Alignement;
  /** The items, given a function that closes the menu. */
  children: (fermer: () => void) => ReactNode;
}

const SELECTEUR_ITEMS = '[role^="menuitem"]';

function itemsActifs(menu: HTMLElement | null): HTMLElement[] {
  if (!menu) return [];
  return [...menu.querySelectorAll<HTMLElement>(SELECTEUR_ITEMS)].filter(
    (e) => e.getAttribute('aria-disabled') !== 'true' && !(e as HTMLButtonElement).disabled,
  );
}

/** A pill that opens a floating menu of choices above the message bar. */
export function MenuDeChoix({
  ouvert,
  changerOuvert,
  declencheur,
  infobulle,
  titre,
  classe,
  decrit,
  enAttente = false,
  aligne = 'droite',
  children,
}: ProprietesMenuDeChoix) {
  const id = useId();
  const bouton = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const etaitOuvert = useRef(ouvert);

  const fermer = () => changerOuvert(false);
  const fermerVersLeBouton = () => {
    changerOuvert(false);
    bouton.current?.focus();
  };

  useEffect(() => {
    if (ouvert) {
      const focaliser = () => {
        const m = menu.current;
        if (!m || m.contains(document.activeElement)) return;
        const cible = m.querySelector<HTMLElement>(`${SELECTEUR_ITEMS}[aria-checked="true"]`) ?? itemsActifs(m)[0];
        cible?.focus();
      };
      focaliser();
      // The panel is measured hidden first: try again once it is placed.
      const image = requestAnimationFrame(focaliser);
      const dehors = (ev: MouseEvent) => {
        const cible = ev.target as Node;
        if (!menu.current?.contains(cible) && !bouton.current?.contains(cible)) changerOuvert(false);
      };
      document.addEventListener('mousedown', dehors);
      return () => {
        cancelAnimationFrame(image);
        document.removeEventListener('mousedown', dehors);
      };
    }
    if (etaitOuvert.current) {
      const actif = document.activeElement;
      if (!actif || actif === document.body) bouton.current?.focus();
    }
    return undefined;
  }, [ouvert, changerOuvert]);

  useEffect(() => {
    etaitOuvert.current = ouvert;
  }, [ouvert]);

  const clavier = (ev: KeyboardEvent<HTMLDivElement>) => {
    const items = itemsActifs(menu.current);
    const i = items.indexOf(document.activeElement as HTMLElement);
    const aller = (n: number) => {
      ev.preventDefault();
      if (items.length > 0) items[(n + items.length) % items.length]?.focus();
    };
    switch (ev.key) {
      case 'Escape':
      case 'Tab':
        // The key closes the menu and goes no further: Escape on the chat page would stop the answer.
        ev.preventDefault();
        ev.stopPropagation();
        fermerVersLeBouton();
        return;
      case 'ArrowDown':
        aller(i + 1);
        return;
      case 'ArrowUp':
        aller(i === -1 ? -1 : i - 1);
        return;
      case 'Home':
        aller(0);
        return;
      case 'End':
        aller(-1);
        return;
    }
  };

  return (
    <>
      <button
        ref={bouton}
        type="button"
        className={enAttente ? 'pastille-choix en-attente' : 'pastille-choix'}
        aria-haspopup="menu"
        aria-expanded={ouvert}
        aria-controls={ouvert ? id : undefined}
        title={infobulle}
        onClick={() => changerOuvert(!ouvert)}
        onKeyDown={(ev) => {
          if (ev.key === 'ArrowDown' && !ouvert) {
            ev.preventDefault();
            changerOuvert(true);
          }
        }}
      >
        {declencheur}
        <span className="chevron" aria-hidden="true">
          ▾
        </span>
      </button>
      {ouvert && (
        <PanneauFlottant
          ancre={bouton}
          panneau={menu}
          prefere="haut"
          aligne={aligne}
          id={id}
          label={titre}
          decrit={decrit}
          className={`menu-choix ${classe}`}
          onKeyDown={clavier}
        >
          <div className="menu-choix-titre" aria-hidden="true">
            {titre}
          </div>
          {children(fermer)}
        </PanneauFlottant>
      )}
    </>
  );
}
