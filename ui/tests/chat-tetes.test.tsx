import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { couleursDeTete, fnv1a, identiteDeTete, Tete, type MembreAvecTete } from '../src/chat/tetes/Tete';

describe('identiteDeTete', () => {
  it('hache l’identifiant en FNV-1a 32 bits', () => {
    expect(fnv1a('')).toBe(0x811c9dc5);
    expect(fnv1a('a')).toBe(0xe40c292c);
    expect(fnv1a('foobar')).toBe(0xbf9cf968);
  });

  // Expected values computed apart from this code, from the hash of each id.
  it.each<[string, MembreAvecTete, { forme: string; couleur: string }]>([
    ['sans apparence propre, tirée de l’identifiant', { id: 'a' }, { forme: 'tele', couleur: '#2e4a8b' }],
    ['un identifiant vide', { id: '' }, { forme: 'hexa', couleur: '#8a94a6' }],
    ['forme et couleur propres gardées', { id: 'a', shape: 'pilule', color: '#3cc4a8' }, { forme: 'pilule', couleur: '#3cc4a8' }],
    ['un triangle tiré avec une couleur chaude tirée : la couleur change', { id: 'agent-0' }, { forme: 'triangle', couleur: '#7b5cd6' }],
    ['un triangle tiré avec une couleur froide reste tel quel', { id: 'agent-33' }, { forme: 'triangle', couleur: '#2e4a8b' }],
    [
      'un triangle tiré avec sa propre couleur chaude : la forme suivante, en revenant au début',
      { id: 'agent-0', color: '#f2c230' },
      { forme: 'boule', couleur: '#f2c230' },
    ],
    [
      'un triangle propre avec une couleur chaude tirée : la couleur change',
      { id: 'agent-0', shape: 'triangle' },
      { forme: 'triangle', couleur: '#7b5cd6' },
    ],
    [
      'un triangle et une couleur chaude tous deux choisis restent',
      { id: 'agent-0', shape: 'triangle', color: '#f2c230' },
      { forme: 'triangle', couleur: '#f2c230' },
    ],
    [
      'une forme inconnue et une couleur en majuscules comptent comme absentes',
      { id: 'agent-0', shape: 'etoile', color: '#F2C230' },
      { forme: 'triangle', couleur: '#7b5cd6' },
    ],
  ])('%s', (_nom, membre, attendu) => {
    expect(identiteDeTete(membre)).toEqual(attendu);
  });

  it('assombrit le corps à 62 % pour l’ombre, en hexadécimal minuscule', () => {
    expect(couleursDeTete('#3fa7d6')).toEqual({ corps: '#3fa7d6', ombre: '#276885', visiere: '#1d2238', oeil: '#e6fbff', reflet: '#ffffff' });
    expect(couleursDeTete('#f2c230').ombre).toBe('#96781e');
  });
});

describe('Tete', () => {
  const dessin = (taille?: number) => {
    const { container } = render(<Tete membre={{ id: 'agent-0', shape: 'cube' }} taille={taille} />);
    return container.querySelector('svg') as SVGSVGElement;
  };

  it('dessine la même tête à toutes les tailles, décorative sans nom', () => {
    const petite = dessin(20);
    const grande = dessin(64);
    expect(petite.innerHTML).toBe(grande.innerHTML);
    expect(petite.getAttribute('width')).toBe('20');
    expect(petite.getAttribute('viewBox')).toBe('0 0 64 64');
    expect(petite.getAttribute('aria-hidden')).toBe('true');
    expect(petite.getAttribute('class')).toBe('tete-robot');
  });

  it('est une image nommée quand on lui donne un nom', () => {
    const { getByRole } = render(<Tete apparence={{ forme: 'boule', couleur: '#6bbf59' }} nom="Assistant" />);
    expect(getByRole('img', { name: 'Assistant' }).getAttribute('width')).toBe('32');
  });

  it('dessine le cube dans l’ordre : antenne, oreilles, corps, reflet, visière, yeux', () => {
    const svg = dessin();
    const parties = [...svg.children].map((e) => `${e.tagName}:${e.getAttribute('fill')}`);
    expect(parties).toEqual([
      'rect:#94453a',
      'circle:#ef6f5e',
      'rect:#94453a',
      'rect:#94453a',
      'rect:#ef6f5e',
      'path:none',
      'rect:#1d2238',
      'circle:#e6fbff',
      'circle:#e6fbff',
    ]);
    expect(svg.querySelector('circle')?.getAttribute('stroke-width')).toBe('2.5');
  });
});
