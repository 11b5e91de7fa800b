import { useId, type ReactNode } from 'react';

/** A row of tabs over the one panel it controls; the caller keeps which tab is chosen. */
export function Onglets<O extends string>({
  libelle,
  onglets,
  actif,
  choisir,
  titre,
  classeDuPanneau,
  children,
}: {
  libelle: string;
  onglets: readonly O[];
  actif: O;
  choisir: (onglet: O) => void;
  titre: (onglet: O) => string;
  classeDuPanneau: string;
  children: ReactNode;
}) {
  const id = useId();
  return (
    <>
      <div role="tablist" aria-label={libelle} className="onglets">
        {onglets.map((o) => (
          <button
            key={o}
            type="button"
            role="tab"
            id={`${id}-${o}`}
            aria-selected={o === actif}
            aria-controls={`${id}-panneau`}
            className={o === actif ? 'actif' : undefined}
            onClick={() => choisir(o)}
          >
            {titre(o)}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`${id}-panneau`} aria-labelledby={`${id}-${actif}`} className={classeDuPanneau}>
        {children}
      </div>
    </>
  );
}
