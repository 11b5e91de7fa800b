import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Entry } from '../src/contrat/genere';
import { PageMemoire } from '../src/vues/memoire/PageMemoire';
import { ev } from './aides';
import { equipe, membre, memoire, monterPage } from './equipe-aides';

afterEach(() => {
  document.body.innerHTML = '';
});

const MEMBRES = [membre('m1'), membre('m2', { template: 'juriste', name: 'Juriste', role: 'Juriste' })];
const note = (id: string, champs: Partial<Entry> = {}): Entry => ({
  id,
  date: '2026-03-04T10:00:00Z',
  text: `Note ${id}`,
  key: null,
  third_party: false,
  sources: [],
  ...champs,
});
const CARNETS = [
  { agent_id: 'm2', count: 1 },
  { agent_id: 'parti', count: 2 },
  { agent_id: null, count: 3 },
];

const carnets = () =>
  within(screen.getByRole('navigation', { name: 'Carnets' }))
    .getAllByRole('button')
    .map((b) => [b.querySelector('strong')!.textContent, b.querySelector('span')!.textContent, b.getAttribute('aria-current')]);

describe('page de la mémoire', () => {
  it('chaque membre (« aucune note » sans carnet), puis les carnets de personne : agent retiré, carnet commun', () => {
    monterPage(PageMemoire, [equipe(MEMBRES), memoire({ notebooks: CARNETS, notebook: { agent_id: null } })]);
    expect(carnets()).toEqual([
      ['Assistant', 'aucune note', null],
      ['Juriste', '1 note', null],
      ['Agent retiré', '2 notes', null],
      ['Carnet commun', '3 notes', 'true'],
    ]);
    expect(screen.getByRole('heading', { level: 2, name: 'Carnet commun' })).toBeTruthy();
  });

  it('« Chargement de la mémoire… » jusqu’au premier carnet ; un refus de lecture prend sa place', async () => {
    const b = monterPage(PageMemoire, [equipe(MEMBRES)]);
    expect(screen.getByText('Chargement de la mémoire…')).toBeTruthy();
    await act(async () => b.coeur.aller('memoire'));
    b.recevoir(ev.erreur('unavailable', 'ce runtime ne sert ni documents ni mémoire', b.dernierId()));
    expect(screen.queryByText('Chargement de la mémoire…')).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe('Cette page n’a pas pu être chargée : ce runtime ne sert ni documents ni mémoire');
  });

  it('le carnet commun se lit et s’efface sans agent_id ; celui d’un agent retiré avec le sien', () => {
    const b = monterPage(PageMemoire, [equipe(MEMBRES), memoire({ notebooks: CARNETS, notebook: { agent_id: 'm1' } })]);
    const nav = screen.getByRole('navigation', { name: 'Carnets' });
    fireEvent.click(within(nav).getByRole('button', { name: /Carnet commun/ }));
    b.recevoir(memoire({ notebooks: CARNETS, notebook: { agent_id: null }, entries: [note('c1')] }));
    fireEvent.click(screen.getByRole('button', { name: 'Effacer la note : Note c1' }));
    fireEvent.click(screen.getByRole('button', { name: 'Effacer définitivement' }));
    fireEvent.click(within(nav).getByRole('button', { name: /Agent retiré/ }));
    b.recevoir(memoire({ notebooks: CARNETS, notebook: { agent_id: 'parti' }, entries: [note('p1')] }));
    expect(screen.getByRole('heading', { level: 2, name: 'Agent retiré' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Effacer la note : Note p1' }));
    fireEvent.click(screen.getByRole('button', { name: 'Effacer définitivement' }));
    expect(b.envoyees()).toEqual([
      { type: 'list_memory' },
      { type: 'delete_memory', id: 'c1' },
      { type: 'list_memory', agent_id: 'parti' },
      { type: 'delete_memory', id: 'p1', agent_id: 'parti' },
    ]);
  });

  it('« Effacer » puis « Garder » n’envoie rien ; la confirmation prend le focus', () => {
    const b = monterPage(PageMemoire, [equipe(MEMBRES), memoire({ notebook: { agent_id: 'm1' }, entries: [note('n1', { text: 'x'.repeat(80) })] })]);
    fireEvent.click(screen.getByRole('button', { name: `Effacer la note\u202f: ${'x'.repeat(60)}` }));
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Effacer définitivement' }));
    fireEvent.click(screen.getByRole('button', { name: 'Garder' }));
    expect(screen.queryByRole('button', { name: 'Effacer définitivement' })).toBeNull();
    expect(b.envoyees()).toEqual([]);
  });

  it.each([
    ['fr', note('a'), 'Notée le 04/03/2026'],
    ['fr', note('b', { key: 'tva' }), 'Notée le 04/03/2026 · remplace la note « tva »'],
    [
      'fr',
      note('c', { key: 'tva', third_party: true, sources: ['https://a.fr', 'devis.pdf'] }),
      'Notée le 04/03/2026 · remplace la note « tva » · écrite après lecture de contenu extérieur (https://a.fr, devis.pdf)',
    ],
    ['en', note('d', { third_party: true, sources: ['devis.pdf'] }), 'Noted on 3/4/26 · written after reading outside content (devis.pdf)'],
  ] as const)('ligne d’une note (%s) : %s', (langue, n, attendu) => {
    monterPage(PageMemoire, [equipe(MEMBRES), memoire({ notebook: { agent_id: 'm1' }, entries: [n] })], langue);
    expect(screen.getByText(n.text).nextElementSibling?.textContent).toBe(attendu);
  });

  it('un long carnet finit par montrer toutes ses notes, et une note effacée disparaît', () => {
    const longues = Array.from({ length: 120 }, (_, i) => note(`l${i}`));
    const b = monterPage(PageMemoire, [equipe(MEMBRES), memoire({ notebook: { agent_id: 'm1' }, entries: longues })]);
    expect(document.querySelectorAll('.note')).toHaveLength(120);
    b.recevoir(memoire({ notebook: { agent_id: 'm1' }, entries: longues.filter((n) => n.id !== 'l77') }));
    expect(document.querySelectorAll('.note')).toHaveLength(119);
    expect(screen.queryByText('Note l77')).toBeNull();
  });

  it('un carnet vide a son texte', () => {
    monterPage(PageMemoire, [equipe(MEMBRES), memoire({ notebook: { agent_id: 'm2' } })]);
    expect(screen.getByText('Aucune note dans ce carnet. L’agent y écrit quand vous lui demandez de retenir quelque chose.')).toBeTruthy();
  });
});
