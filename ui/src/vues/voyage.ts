// The travel overlay's requests, timeline and scene. Requests live at module
// level so that any part of the interface may open or close the overlay
// without a reference to it, even before it is mounted.

export interface DemandeDeVoyage {
  libelle: string | null;
  immediat: boolean;
}

export const EVENEMENT_OUVRIR = 'orvalin:voyage-ouvrir';
export const EVENEMENT_FERMER = 'orvalin:voyage-fermer';

let demande: DemandeDeVoyage | null = null;

export function ouvrirVoyage(libelle: string | null, options: { immediat?: boolean } = {}): void {
  demande = { libelle, immediat: options.immediat === true };
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(EVENEMENT_OUVRIR, { detail: demande }));
}

export function fermerVoyage(): void {
  demande = null;
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(EVENEMENT_FERMER));
}

/** The last open request not closed yet, honoured by an overlay that mounts later. */
export function demandeEnCours(): DemandeDeVoyage | null {
  return demande;
}

export type EtatVoyage = 'repos' | 'couvre' | 'tient' | 'leve';

export const COUVERTURE_MS = 420;
export const TENUE_MIN_MS = 340;
export const TENUE_MAX_MS = 20000;
export const LEVEE_MS = 400;

/** Cover, hold, lift: the overlay's clock, kept apart from any drawing. */
export class Deroule {
  etat: EtatVoyage = 'repos';
  coverP = 0;
  revealP = 0;
  fermetureDemandee = false;
  private debut = 0;
  private debutTenue = 0;
  private debutLevee = 0;

  demarrer(maintenant: number, immediat: boolean): void {
    this.debut = immediat ? maintenant - COUVERTURE_MS : maintenant;
    this.etat = 'couvre';
    this.coverP = 0;
    this.revealP = 0;
    this.avancer(maintenant);
  }

  avancer(maintenant: number): EtatVoyage {
    if (this.etat === 'repos') return this.etat;
    this.coverP = Math.min(1, (maintenant - this.debut) / COUVERTURE_MS);
    if (this.etat === 'couvre' && this.coverP >= 1) {
      this.etat = 'tient';
      this.debutTenue = maintenant;
    }
    if (this.etat === 'tient') {
      const tenue = maintenant - this.debutTenue;
      if ((this.fermetureDemandee && tenue >= TENUE_MIN_MS) || tenue >= TENUE_MAX_MS) {
        this.etat = 'leve';
        this.debutLevee = maintenant;
      }
    }
    if (this.etat === 'leve') {
      this.revealP = Math.min(1, (maintenant - this.debutLevee) / LEVEE_MS);
      if (this.revealP >= 1) this.etat = 'repos';
    }
    return this.etat;
  }
}

// ---- scene ----

export type Theme = 'dark' | 'light';

export interface Particule {
  x: number;
  y: number;
  z: number;
  size: number;
  rgb: [number, number, number];
}

export const GRAINE = 96737220;

/** mulberry32: small, fast, and the same sky every time. */
export function mulberry32(graine: number): () => number {
  let a = graine | 0;
  return () => {
    a = (a + 1831565813) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const TEINTES: Array<[number, number, number]> = [
  [249, 153, 76],
  [96, 165, 250],
  [255, 190, 150],
  [147, 197, 253],
];
const VERS_LE_BLANC = [0.14, 0.26, 0.38];

export function nouvelleParticule(theme: Theme, alea: () => number, aLaCreation: boolean): Particule {
  const a = alea() * Math.PI * 2;
  const r = theme === 'dark' ? 0.08 + alea() * 0.92 : 0.25 + alea() * 0.9;
  let rgb: [number, number, number] = [255, 255, 255];
  if (theme === 'dark' && alea() < 0.34) {
    const base = TEINTES[Math.floor(alea() * TEINTES.length)] ?? TEINTES[0]!;
    const k = VERS_LE_BLANC[Math.floor(alea() * VERS_LE_BLANC.length)] ?? 0.14;
    rgb = [0, 1, 2].map((i) => Math.round(base[i]! + (255 - base[i]!) * k)) as [number, number, number];
  }
  const z = aLaCreation ? 0.18 + alea() * 3.02 : 3.2;
  const size = theme === 'dark' ? 0.65 + alea() * 1.05 : 0.55 + alea();
  return { x: Math.cos(a) * r, y: Math.sin(a) * r * 0.75, z, size, rgb };
}

export function nombreDeParticules(theme: Theme, largeur: number, hauteur: number): number {
  const aire = (largeur * hauteur) / 921600;
  const [b, m, M] = theme === 'dark' ? [190, 60, 240] : [22, 9, 30];
  const n = Math.round(b * Math.min(1.6, Math.max(0.35, aire)));
  return Math.min(M, Math.max(m, n));
}

const clamp = (v: number) => Math.min(1, Math.max(0, v));
const lisse = (v: number) => {
  const c = clamp(v);
  return 3 * c * c - 2 * c * c * c;
};
const profondeur = (z: number, k = 0.42) => clamp((3.2 - z) / (3.2 * k));

interface Nebuleuse {
  x: number;
  y: number;
  rgb: [number, number, number];
  alpha: number;
  z0: number;
  z: number;
}

const nebuleuses = (): Nebuleuse[] => [
  { x: -0.42, y: 0.26, rgb: [96, 165, 250], alpha: 0.3, z0: 2.7, z: 2.7 },
  { x: 0.38, y: -0.3, rgb: [249, 153, 76], alpha: 0.26, z0: 3.1, z: 3.1 },
  { x: 0.1, y: 0.44, rgb: [232, 138, 61], alpha: 0.16, z0: 2.9, z: 2.9 },
];

const rgba = (rgb: readonly number[], a: number) => `rgba(${rgb[0]}, ${rgb[1]}, ${rgb[2]}, ${a})`;

export class Scene {
  largeur = 0;
  hauteur = 0;
  particules: Particule[] = [];
  private readonly alea = mulberry32(GRAINE);
  private readonly nebuleuses = nebuleuses();

  constructor(
    readonly theme: Theme,
    private readonly toile: HTMLCanvasElement,
    private readonly ctx: CanvasRenderingContext2D,
  ) {}

  redimensionner(largeur: number, hauteur: number, ratio: number): void {
    const r = Math.min(2, ratio || 1);
    this.largeur = largeur;
    this.hauteur = hauteur;
    this.toile.width = Math.round(largeur * r);
    this.toile.height = Math.round(hauteur * r);
    this.ctx.setTransform(r, 0, 0, r, 0, 0);
    const n = nombreDeParticules(this.theme, largeur, hauteur);
    this.particules = Array.from({ length: n }, () => nouvelleParticule(this.theme, this.alea, true));
  }

  effacer(): void {
    this.ctx.clearRect(0, 0, this.largeur, this.hauteur);
  }

  dessiner(dt: number, coverP: number, revealP: number): void {
    const { ctx, largeur: w, hauteur: h } = this;
    const t = Math.min(dt, 0.05);
    const cx = w / 2;
    const cy = h / 2;
    const D = 0.62 * Math.max(w, h);
    const V = 3.1 * Math.pow(clamp(coverP), 1.6) * (1 - lisse(revealP));
    let F = lisse((coverP - 0.3) / 0.55);
    if (revealP > 0) F = Math.min(F, 1 - lisse((revealP - 0.08) / 0.55));
    const P = clamp(1.6 * coverP) * (1 - lisse((revealP - 0.25) / 0.75));
    const projeter = (x: number, y: number, z: number) => [cx + (x / z) * D, cy + (y / z) * D] as const;

    ctx.clearRect(0, 0, w, h);
    if (this.theme === 'dark') {
      ctx.fillStyle = rgba([5, 8, 16], F);
      ctx.fillRect(0, 0, w, h);
      for (const n of this.nebuleuses) {
        n.z -= V * 0.2 * t;
        if (n.z < 1.6) n.z = n.z0;
        const [px, py] = projeter(n.x, n.y, n.z);
        const rayon = (1.9 / n.z) * D * 0.35;
        const g = ctx.createRadialGradient(px, py, 0, px, py, rayon);
        g.addColorStop(0, rgba(n.rgb, n.alpha * F * profondeur(n.z, 0.12)));
        g.addColorStop(1, rgba(n.rgb, 0));
        ctx.fillStyle = g;
        ctx.fillRect(0, 0, w, h);
      }
      ctx.lineCap = 'round';
      this.particules = this.particules.map((p) => {
        p.z -= V * t;
        const [px, py] = projeter(p.x, p.y, Math.max(p.z, 0.0001));
        if (p.z <= 0.18 || Math.abs(px - cx) > 1.25 * (w / 2) || Math.abs(py - cy) > 1.25 * (h / 2)) {
          return nouvelleParticule('dark', this.alea, false);
        }
        const alpha = P * profondeur(p.z);
        if (alpha > 0.01) {
          const [qx, qy] = projeter(p.x, p.y, p.z + V * 0.055);
          ctx.strokeStyle = rgba(p.rgb, alpha);
          ctx.lineWidth = Math.max(0.6, (1.5 * p.size) / Math.max(p.z, 0.35));
          ctx.beginPath();
          ctx.moveTo(qx, qy);
          ctx.lineTo(px, py);
          ctx.stroke();
        }
        return p;
      });
    } else {
      ctx.fillStyle = rgba([224, 239, 254], F);
      ctx.fillRect(0, 0, w, h);
      const ciel = ctx.createLinearGradient(0, 0, 0, h * 0.65);
      ciel.addColorStop(0, rgba([96, 165, 250], 0.55 * F));
      ciel.addColorStop(1, rgba([96, 165, 250], 0));
      ctx.fillStyle = ciel;
      ctx.fillRect(0, 0, w, h);
      const soleil = ctx.createRadialGradient(w * 0.78, h * 0.18, 0, w * 0.78, h * 0.18, 0.35 * Math.max(w, h));
      soleil.addColorStop(0, rgba([255, 236, 210], 0.75 * F));
      soleil.addColorStop(1, rgba([255, 236, 210], 0));
      ctx.fillStyle = soleil;
      ctx.fillRect(0, 0, w, h);
      for (const p of this.particules) p.z -= V * t;
      this.particules = this.particules.map((p) => (p.z <= 0.162 ? nouvelleParticule('light', this.alea, false) : p));
      const ordre = [...this.particules].sort((a, b) => b.z - a.z);
      for (const p of ordre) {
        const R = ((0.55 * p.size) / p.z) * D * 0.5;
        const alpha = P * profondeur(p.z) * clamp(p.z / (0.18 * 2.2)) * 0.9;
        if (alpha <= 0.01) continue;
        const [px, py] = projeter(p.x, p.y, p.z);
        for (const [dx, dy, k] of [
          [0, 0, 1],
          [-0.45, 0.12, 0.7],
          [0.5, 0.1, 0.75],
        ] as const) {
          const x = px + dx * R;
          const y = py + dy * R;
          const g = ctx.createRadialGradient(x, y, 0, x, y, R * k);
          g.addColorStop(0, rgba([255, 255, 255], alpha));
          g.addColorStop(0.55, rgba([255, 255, 255], 0.55 * alpha));
          g.addColorStop(1, rgba([255, 255, 255], 0));
          ctx.fillStyle = g;
          ctx.beginPath();
          ctx.arc(x, y, R * k, 0, Math.PI * 2);
          ctx.fill();
        }
      }
    }
    const vignette = ctx.createRadialGradient(cx, cy, 0.25 * Math.min(w, h), cx, cy, 0.75 * Math.max(w, h));
    const bord = this.theme === 'dark' ? rgba([0, 0, 0], 0.34 * F) : rgba([15, 23, 42], 0.1 * F);
    vignette.addColorStop(0, this.theme === 'dark' ? rgba([0, 0, 0], 0) : rgba([15, 23, 42], 0));
    vignette.addColorStop(1, bord);
    ctx.fillStyle = vignette;
    ctx.fillRect(0, 0, w, h);
  }
}
