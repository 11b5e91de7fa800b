import { act, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Voyage } from '../src/vues/Voyage';
import {
  Deroule,
  GRAINE,
  demandeEnCours,
  fermerVoyage,
  mulberry32,
  nombreDeParticules,
  nouvelleParticule,
  ouvrirVoyage,
} from '../src/vues/voyage';

describe('déroulé du voyage', () => {
  it('ouvert tout couvert puis fermé aussitôt : tient 340 ms, puis se lève en 400 ms', () => {
    const d = new Deroule();
    d.demarrer(1000, true);
    expect(d.etat).toBe('tient');
    expect(d.coverP).toBe(1);
    d.fermetureDemandee = true;
    expect(d.avancer(1339)).toBe('tient');
    expect(d.avancer(1340)).toBe('leve');
    expect(d.avancer(1540)).toBe('leve');
    expect(d.revealP).toBeCloseTo(0.5);
    expect(d.avancer(1740)).toBe('repos');
  });

  it('sans fermeture, se lève seul 20 s après avoir fini de couvrir', () => {
    const d = new Deroule();
    d.demarrer(0, false);
    expect(d.etat).toBe('couvre');
    expect(d.avancer(210)).toBe('couvre');
    expect(d.coverP).toBeCloseTo(0.5);
    expect(d.avancer(420)).toBe('tient');
    expect(d.avancer(20419)).toBe('tient');
    expect(d.avancer(20420)).toBe('leve');
  });
});

describe('scène du voyage', () => {
  it.each([
    ['dark', 1280, 720, 190],
    ['dark', 200, 200, 67],
    ['dark', 4000, 3000, 240],
    ['light', 1280, 720, 22],
    ['light', 100, 100, 9],
  ] as const)('%s %i×%i : %i particules', (theme, l, h, n) => {
    expect(nombreDeParticules(theme, l, h)).toBe(n);
  });

  it('tire toujours le même ciel depuis sa graine, dans ses bornes', () => {
    const a = mulberry32(GRAINE);
    const b = mulberry32(GRAINE);
    const premiers = Array.from({ length: 5 }, () => a());
    expect(Array.from({ length: 5 }, () => b())).toEqual(premiers);
    for (const v of premiers) expect(v >= 0 && v < 1).toBe(true);
    const alea = mulberry32(GRAINE);
    for (let i = 0; i < 200; i++) {
      const p = nouvelleParticule('dark', alea, true);
      expect(p.z).toBeGreaterThanOrEqual(0.18);
      expect(p.z).toBeLessThan(3.2);
      expect(Math.hypot(p.x, p.y / 0.75)).toBeLessThan(1);
    }
    expect(nouvelleParticule('light', alea, false).z).toBe(3.2);
  });
});

describe('superposition', () => {
  it('une demande faite avant le montage est gardée ; sans dessin possible, elle reste au repos et laisse passer les clics', () => {
    ouvrirVoyage('Connexion');
    expect(demandeEnCours()).toEqual({ libelle: 'Connexion', immediat: false });
    const { container } = render(<Voyage />);
    const voyage = container.querySelector('.voyage');
    expect(voyage?.className).toBe('voyage');
    expect(voyage?.getAttribute('aria-hidden')).toBe('true');
    act(() => fermerVoyage());
    expect(demandeEnCours()).toBeNull();
  });
});
