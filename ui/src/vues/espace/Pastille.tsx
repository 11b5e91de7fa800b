import { couleurSure, encreSur, initiales } from './regles';

/** A workspace's colour disc with the initials of its shown name. */
export function Pastille({ couleur, nom, grande = false }: { couleur: string | null | undefined; nom: string; grande?: boolean }) {
  return (
    <span className={grande ? 'pastille-espace grande' : 'pastille-espace'} aria-hidden="true" style={{ background: couleurSure(couleur), color: encreSur(couleur) }}>
      {initiales(nom)}
    </span>
  );
}
