import { useContext, useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { Pont } from '../../pont/pont';
import { ContexteServices } from '../../vues/contexte';

export type GenreDeJoint = 'fichiers' | 'dossier';

/** The native dialog of several files or several folders; null when cancelled or failed. */
export async function choisirChemins(pont: Pont, genre: GenreDeJoint, titre: string): Promise<string[] | null> {
  try {
    const r = await pont.invoquer('plugin:dialog|open', { options: { title: titre, multiple: true, directory: genre === 'dossier' } });
    if (r === null || r === undefined) return null;
    const chemins = (Array.isArray(r) ? r : [r]).filter((c): c is string => typeof c === 'string' && c !== '');
    return chemins.length > 0 ? chemins : null;
  } catch {
    return null;
  }
}

export interface ProprietesMenuJoindre {
  /** Receives the chosen paths; the core sends them in batches. */
  joindre: (chemins: string[]) => void;
  /** Set while an approval is pending. */
  desactive?: boolean;
  /** The dialog; by default the shell's native one. */
  choisir?: (genre: GenreDeJoint, titre: string) => Promise<string[] | null>;
}

function Trombone() {
  return (
    <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true" focusable="false">
      <path
        d="M10.5 4.5 5.8 9.2a1.5 1.5 0 0 0 2.1 2.1l5-5a3 3 0 0 0-4.2-4.2l-5.2 5.2a4.5 4.5 0 0 0 6.4 6.4L14 9.6"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.4"
        strokeLinecap="round"
      />
    </svg>
  );
}

/** The message bar's paper clip: files or a folder, through the native dialog. */
export function MenuJoindre({ joindre, desactive = false, choisir }: ProprietesMenuJoindre) {
  const { t } = useTranslation();
  const services = useContext(ContexteServices);
  const id = useId();
  const [ouvert, setOuvert] = useState(false);
  // Once disabled, the menu closes, and stays closed when enabled again.
  const [desactiveVu, setDesactiveVu] = useState(desactive);
  if (desactive !== desactiveVu) {
    setDesactiveVu(desactive);
    if (desactive) setOuvert(false);
  }
  const bouton = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!ouvert) return;
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    const dehors = (ev: MouseEvent) => {
      const cible = ev.target as Node;
      if (!menu.current?.contains(cible) && !bouton.current?.contains(cible)) setOuvert(false);
    };
    document.addEventListener('mousedown', dehors);
    return () => document.removeEventListener('mousedown', dehors);
  }, [ouvert]);

  const ouvrirDialogue = async (genre: GenreDeJoint) => {
    setOuvert(false);
    const titre = genre === 'dossier' ? t('chat:joindre.dossierTitre') : t('chat:joindre.fichiersTitre');
    const dialogue = choisir ?? (services ? (g: GenreDeJoint, ti: string) => choisirChemins(services.pont, g, ti) : null);
    const chemins = dialogue ? await dialogue(genre, titre).catch(() => null) : null;
    bouton.current?.focus();
    if (chemins && chemins.length > 0) joindre(chemins);
  };

  const clavier = (ev: KeyboardEvent<HTMLDivElement>) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    const i = items.indexOf(document.activeElement as HTMLElement);
    if (ev.key === 'Escape') {
      ev.preventDefault();
      ev.stopPropagation();
      setOuvert(false);
      bouton.current?.focus();
    } else if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
      ev.preventDefault();
      const n = items.length;
      items[(i + (ev.key === 'ArrowDown' ? 1 : n - 1) + n) % n]?.focus();
    }
  };

  return (
    <div className="joindre">
      <button
        ref={bouton}
        type="button"
        className="bouton-joindre"
        title={t('chat:joindre.aide')}
        aria-haspopup="menu"
        aria-expanded={ouvert}
        aria-controls={ouvert ? id : undefined}
        disabled={desactive}
        onClick={() => setOuvert((o) => !o)}
      >
        <Trombone />
        {t('chat:joindre.bouton')}
      </button>
      {ouvert && (
        <div ref={menu} id={id} role="menu" aria-label={t('chat:joindre.aide')} className="menu-joindre" onKeyDown={clavier}>
          <button type="button" role="menuitem" onClick={() => void ouvrirDialogue('fichiers')}>
            {t('chat:joindre.fichiers')}
          </button>
          <button type="button" role="menuitem" onClick={() => void ouvrirDialogue('dossier')}>
            {t('chat:joindre.dossier')}
          </button>
        </div>
      )}
    </div>
  );
}
