import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { PanneauFlottant } from '../menus/PanneauFlottant';
import { descriptionDeModele, libelleDeModele } from '../../textes/libelles';
import type { ActionsDuFil } from './Fil';

/** The label of a model up to its " — " explanation. */
const libelleCourt = (l: string) => l.split(' — ')[0] ?? l;

/** The request block the bubble answers: the nearest `.demande` before it in the thread. */
function demandeAvant(element: Element | null): Element | null {
  let e = element?.closest('.bulle')?.previousElementSibling ?? null;
  while (e && !e.classList.contains('demande')) e = e.previousElementSibling;
  return e;
}

/** Retry an answer's request, with the next-message model or another one. */
export function MenuRelancer({ actions, demande }: { actions: ActionsDuFil; demande: string }) {
  const { t } = useTranslation();
  const [ouvert, setOuvert] = useState(false);
  const id = useId();
  const bouton = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const modeles = actions.modeles.filter((m) => m.available !== false);

  const items = () => [...(menu.current?.querySelectorAll<HTMLButtonElement>('[role="menuitem"]') ?? [])];
  const fermer = () => {
    setOuvert(false);
    // A focus left nowhere goes back to the button.
    queueMicrotask(() => {
      const actif = document.activeElement;
      if (!actif || actif === document.body) bouton.current?.focus();
    });
  };

  useEffect(() => {
    if (!ouvert) return;
    items()[0]?.focus();
    // The panel is measured hidden first: focus again once it is placed.
    const image = requestAnimationFrame(() => {
      if (!menu.current?.contains(document.activeElement)) items()[0]?.focus();
    });
    const dehors = (ev: MouseEvent) => {
      const cible = ev.target as Node;
      if (!menu.current?.contains(cible) && !bouton.current?.contains(cible)) fermer();
    };
    document.addEventListener('mousedown', dehors);
    return () => {
      cancelAnimationFrame(image);
      document.removeEventListener('mousedown', dehors);
    };
  }, [ouvert]);

  const choisir = (modele: string | null) => {
    setOuvert(false);
    actions.relancer(demande, modele);
    queueMicrotask(() => {
      if (!bouton.current?.isConnected) document.querySelector<HTMLElement>('form.saisie textarea')?.focus();
    });
  };

  // The request above the bubble stays readable while the menu is open.
  const eviter = useCallback(() => demandeAvant(bouton.current), []);

  const clavier = (ev: KeyboardEvent) => {
    const liste = items();
    const i = liste.indexOf(document.activeElement as HTMLButtonElement);
    const aller = (n: number) => liste[(n + liste.length) % liste.length]?.focus();
    switch (ev.key) {
      case 'Escape':
        ev.preventDefault();
        ev.stopPropagation();
        fermer();
        return;
      case 'Tab':
        fermer();
        return;
      case 'ArrowDown':
        ev.preventDefault();
        aller(i + 1);
        return;
      case 'ArrowUp':
        ev.preventDefault();
        aller(i - 1);
        return;
      case 'Home':
        ev.preventDefault();
        aller(0);
        return;
      case 'End':
        ev.preventDefault();
        aller(liste.length - 1);
        return;
    }
  };

  return (
    <span className="relancer">
      <button
        ref={bouton}
        type="button"
        className="lien"
        aria-haspopup="menu"
        aria-expanded={ouvert}
        aria-controls={ouvert ? id : undefined}
        aria-disabled={actions.desactive}
        title={t(actions.desactive ? 'chat:relancer.indisponible' : 'chat:relancer.aide')}
        onClick={() => {
          if (!actions.desactive) setOuvert(!ouvert);
        }}
      >
        <span aria-hidden="true">↻</span> {t('chat:relancer.bouton')}
      </button>
      {ouvert && (
        <PanneauFlottant
          ancre={bouton}
          panneau={menu}
          prefere="bas"
          aligne="gauche"
          id={id}
          label={t('chat:relancer.bouton')}
          eviter={eviter}
          className="menu-choix menu-relancer"
          onKeyDown={clavier}
        >
          <button type="button" role="menuitem" onClick={() => choisir(null)}>
            {t('chat:relancer.bouton')}
          </button>
          <div className="menu-choix-sous-titre" role="presentation">
            {t('chat:relancer.avec')}
          </div>
          {modeles.map((m) => (
            <button key={m.id} type="button" role="menuitem" className="item-choix" onClick={() => choisir(m.id)}>
              <span className="item-texte">
                <span className="item-nom">{libelleCourt(libelleDeModele(t, m.id, m.label))}</span>
                {descriptionDeModele(t, m.id, m.description) && (
                  <span className="item-phrase">{descriptionDeModele(t, m.id, m.description)}</span>
                )}
              </span>
            </button>
          ))}
        </PanneauFlottant>
      )}
    </span>
  );
}
