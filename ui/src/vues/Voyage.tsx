import { useEffect, useRef, useState } from 'react';
import {
  Deroule,
  EVENEMENT_FERMER,
  EVENEMENT_OUVRIR,
  Scene,
  demandeEnCours,
  type DemandeDeVoyage,
  type EtatVoyage,
} from './voyage';

function prefereMoinsDeMouvement(): boolean {
  try {
    return window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
  } catch {
    return false;
  }
}

function contexte2d(toile: HTMLCanvasElement): CanvasRenderingContext2D | null {
  try {
    return toile.getContext('2d');
  } catch {
    return null;
  }
}

/**
 * The travel overlay: covers the page while the whole screen is about to
 * change, then lifts. At rest it is invisible and lets every click through.
 */
export function Voyage() {
  const toile = useRef<HTMLCanvasElement>(null);
  const [etat, setEtat] = useState<EtatVoyage>('repos');
  const [libelle, setLibelle] = useState<string | null>(null);

  useEffect(() => {
    let deroule: Deroule | null = null;
    let scene: Scene | null = null;
    let image: number | null = null;
    let precedente = 0;

    const redimensionner = () => scene?.redimensionner(window.innerWidth, window.innerHeight, window.devicePixelRatio);

    const arreter = () => {
      if (image !== null) cancelAnimationFrame(image);
      image = null;
      scene?.effacer();
      scene = null;
      deroule = null;
      window.removeEventListener('resize', redimensionner);
      setEtat('repos');
      setLibelle(null);
    };

    const pas = (maintenant: number) => {
      if (!deroule || !scene) return;
      const dt = precedente === 0 ? 0 : (maintenant - precedente) / 1000;
      precedente = maintenant;
      const suivant = deroule.avancer(maintenant);
      if (suivant === 'repos') {
        arreter();
        return;
      }
      scene.dessiner(dt, deroule.coverP, deroule.revealP);
      setEtat(suivant);
      image = requestAnimationFrame(pas);
    };

    const ouvrir = (d: DemandeDeVoyage) => {
      setLibelle(d.libelle);
      if (deroule) {
        deroule.fermetureDemandee = false;
        return;
      }
      const element = toile.current;
      if (!element || prefereMoinsDeMouvement()) return;
      const ctx = contexte2d(element);
      if (!ctx) return;
      const theme = document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
      scene = new Scene(theme, element, ctx);
      redimensionner();
      window.addEventListener('resize', redimensionner);
      deroule = new Deroule();
      const maintenant = performance.now();
      precedente = maintenant;
      deroule.demarrer(maintenant, d.immediat);
      setEtat(deroule.etat);
      image = requestAnimationFrame(pas);
    };

    const surOuvrir = (e: Event) => {
      const d = (e as CustomEvent<DemandeDeVoyage>).detail ?? demandeEnCours();
      if (d) ouvrir(d);
    };
    const surFermer = () => {
      if (deroule) deroule.fermetureDemandee = true;
    };
    window.addEventListener(EVENEMENT_OUVRIR, surOuvrir);
    window.addEventListener(EVENEMENT_FERMER, surFermer);
    const enAttente = demandeEnCours();
    if (enAttente) ouvrir(enAttente);
    return () => {
      window.removeEventListener(EVENEMENT_OUVRIR, surOuvrir);
      window.removeEventListener(EVENEMENT_FERMER, surFermer);
      if (image !== null) cancelAnimationFrame(image);
      window.removeEventListener('resize', redimensionner);
    };
  }, []);

  const repos = etat === 'repos';
  return (
    <div
      className={repos ? 'voyage' : 'voyage actif'}
      aria-hidden={repos ? true : undefined}
      role={repos ? undefined : 'status'}
    >
      <canvas ref={toile} className="voyage-toile" />
      {libelle !== null && !repos && <p className={`voyage-libelle ${etat}`}>{libelle}</p>}
    </div>
  );
}
