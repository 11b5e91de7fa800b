import { useEffect, useState, type ComponentType, type ReactNode } from 'react';

/**
 * A view whose code comes in its own chunk, fetched the first time it is
 * needed or when `precharger` asks (once the first screen is up): the first
 * paint never waits for it. Until it is there, `enAttente` stands in; once it
 * is, it renders at once, with no suspended frame. A chunk that cannot load
 * leaves the stand-in.
 */
export interface VueDifferee<P> {
  Vue: ComponentType<P>;
  precharger: () => Promise<unknown>;
}

export function differe<P extends object>(
  charger: () => Promise<ComponentType<P>>,
  enAttente: (proprietes: P) => ReactNode = () => null,
): VueDifferee<P> {
  let chargee: ComponentType<P> | null = null;
  let chargement: Promise<ComponentType<P> | null> | null = null;
  const precharger = () =>
    (chargement ??= charger().then(
      (vue) => (chargee = vue),
      () => null,
    ));

  function Vue(proprietes: P) {
    const [Chargee, setChargee] = useState<ComponentType<P> | null>(() => chargee);
    useEffect(() => {
      if (Chargee) return;
      let vivante = true;
      void precharger().then((vue) => {
        if (vivante && vue) setChargee(() => vue);
      });
      return () => {
        vivante = false;
      };
    }, [Chargee]);
    return Chargee ? <Chargee {...proprietes} /> : <>{enAttente(proprietes)}</>;
  }
  return { Vue, precharger };
}
