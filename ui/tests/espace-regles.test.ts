import { describe, expect, it } from 'vitest';
import { creerTraduction } from '../src/textes/langue';
import {
  effetDePermission,
  initiales,
  libelleDeRole,
  lireAdresses,
  lireMontant,
  lireRoles,
  montant,
  peutAgirSur,
  sansAccents,
  teinte,
  encreSur,
} from '../src/vues/espace/regles';

describe('montants saisis', () => {
  it.each([
    ['1,5', 150],
    [' 12,34 ', 1234],
    ['0', 0],
    ['', null],
    ['   ', null],
    ['1e3', 100000],
    ['1,005', 101],
    ['19.99', 1999],
    ['0,001', 0],
  ] as const)('« %s » se lit %s centimes', (texte, centimes) => {
    expect(lireMontant(texte)).toEqual({ valide: true, centimes });
  });

  it.each(['-3', 'abc', '1,5,3', '1 000', 'Infinity', '12 €', '-0,5'])('« %s » est invalide', (texte) => {
    expect(lireMontant(texte)).toEqual({ valide: false });
  });

  it('s’affiche avec deux décimales dans la langue, ou « Sans plafond »', () => {
    const fr = creerTraduction('fr').t;
    const en = creerTraduction('en').t;
    expect(montant(fr, 'fr', 150)).toBe('1,50 €');
    expect(montant(fr, 'fr', 123456)).toBe('1\u202f234,56 €');
    expect(montant(en, 'en', 123456)).toBe(en('commun:montant.euros', { montant: '1,234.56' }));
    expect(montant(fr, 'fr', null)).toBe('Sans plafond');
  });
});

describe('adresses d’invitation', () => {
  it.each([
    ['Claire@Durand.fr claire@durand.fr,paul@durand', ['claire@durand.fr'], ['paul@durand']],
    ['a@b.fr;c@d.fr\n\ne@f.com', ['a@b.fr', 'c@d.fr', 'e@f.com'], []],
    [' , ; ', [], []],
    ['a@@b.fr x@y. @b.fr a@b.c.d', ['a@b.c.d'], ['a@@b.fr', 'x@y.', '@b.fr']],
  ])('« %s »', (texte, valides, invalides) => {
    expect(lireAdresses(texte)).toEqual({ valides, invalides });
  });
});

describe('rôles', () => {
  it.each([
    ['owner', 'admin', true],
    ['admin', 'owner', false],
    ['admin', 'admin', false],
    ['admin', 'member', true],
    ['admin', 'custom:chef', true],
    ['custom:chef', 'member', false],
    ['custom:chef', 'guest', true],
    ['member', 'guest', true],
    ['guest', 'guest', false],
  ])('%s agit sur %s : %s', (utilisateur, membre, attendu) => {
    expect(peutAgirSur(utilisateur, membre)).toBe(attendu);
  });

  it('nomme un rôle : intégré, personnalisé connu ou non, vide', () => {
    const t = creerTraduction('fr').t;
    const roles = lireRoles([{ id: 'chef', name: 'Chef de chantier', base: 'member' }]);
    expect(libelleDeRole(t, '')).toBe('Membre');
    expect(libelleDeRole(t, 'guest', roles)).toBe('Invité');
    expect(libelleDeRole(t, 'custom:chef', roles)).toBe('Chef de chantier');
    expect(libelleDeRole(t, 'custom:chef')).toBe('Rôle personnalisé');
    expect(libelleDeRole(t, 'custom:autre', roles)).toBe('Rôle personnalisé');
  });

  it('l’effet d’une permission héritée suit le rôle de base', () => {
    expect(effetDePermission('admin', 'manage_library', 'inherit')).toBe(true);
    expect(effetDePermission('member', 'manage_library', 'inherit')).toBe(false);
    expect(effetDePermission('member', 'publish', 'inherit')).toBe(true);
    expect(effetDePermission('guest', 'publish', 'inherit')).toBe(false);
    expect(effetDePermission('guest', 'publish', 'allow')).toBe(true);
    expect(effetDePermission('admin', 'manage_members', 'deny')).toBe(false);
  });

  it('lit des rôles lâches : base inconnue, permissions inconnues et agents mêlés', () => {
    expect(lireRoles([{ id: 'x', base: 'owner', permissions: { publish: 'maybe', manage_agents: 'deny' }, agents: ['a', 3] }, 'rien'])).toEqual([
      { id: 'x', nom: '', base: 'member', permissions: { manage_agents: 'deny' }, agents: ['a'] },
    ]);
  });
});

describe('initiales, teinte et recherche', () => {
  it.each([
    ['Maçonnerie Durand et fils', 'MD'],
    ['  atelier  ', 'AT'],
    ['é', 'É'],
    ['', '?'],
    ['   ', '?'],
    ['𝒜bc def', '𝒜D'],
  ])('« %s » → %s', (nom, attendu) => {
    expect(initiales(nom)).toBe(attendu);
  });

  it('une couleur qui n’est pas #RRGGBB prend la couleur atténuée', () => {
    expect(teinte('#2563eb', 8)).toBe('color-mix(in srgb, #2563eb 8%, transparent)');
    expect(teinte('#25e', 8)).toBe('color-mix(in srgb, var(--text-muted) 8%, transparent)');
    expect(teinte('red;x', 8)).toBe('color-mix(in srgb, var(--text-muted) 8%, transparent)');
  });

  it.each([
    // White reads on dark colours, the dark ink on light ones; green #16a34a gives white only 3.3:1.
    ['#1d4ed8', 'var(--on-accent)'],
    ['#b91c1c', 'var(--on-accent)'],
    ['#16a34a', 'var(--on-orange)'],
    ['#f9994c', 'var(--on-orange)'],
    ['#ffffff', 'var(--on-orange)'],
    ['#000000', 'var(--on-accent)'],
    ['red', 'var(--encre-sur-discret)'],
    [null, 'var(--encre-sur-discret)'],
  ])('les initiales sur %s : %s', (couleur, encre) => {
    expect(encreSur(couleur)).toBe(encre);
  });

  it('retire les accents et les capitales des deux côtés', () => {
    expect(sansAccents('Étude Électricité')).toBe('etude electricite');
    expect(sansAccents('Zoe\u0308 ÇA')).toBe('zoe ca');
  });
});
