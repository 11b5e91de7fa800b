import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { AvisDeVeille, CodeVueVeille, EvenementParType } from '../src/contrat/genere';
import type { Montage } from '../src/racine';
import { Cadre } from '../src/vues/Application';
import { ev, monterLaFenetre } from './aides';

beforeAll(async () => {
  await Cadre.precharger();
});

let montage: Montage | null = null;
afterEach(() => {
  act(() => montage?.racine.unmount());
  montage = null;
  document.body.innerHTML = '';
});

type Veille = EvenementParType['tenders'];
let seq = 900;

const avis = (id: string, champs: Partial<AvisDeVeille> = {}): AvisDeVeille => ({
  id,
  source: 'boamp',
  nature: 'avis',
  title: `Avis ${id}`,
  buyer: `Acheteur ${id}`,
  place: 'Grenoble',
  departments: ['38'],
  published: '2026-03-01',
  deadline: '2026-03-30',
  days_left: 20,
  amount: null,
  notice_url: `https://www.boamp.fr/avis/${id}`,
  documents_url: '',
  rectified_on: null,
  also_on: [],
  state: 'vu',
  score_low: 6,
  score_high: 6,
  recommendation: 'approfondir',
  reason: 'Dans votre zone',
  motives: [],
  highlight: [],
  hidden_reason: null,
  ...champs,
});

const veille = (champs: Partial<Veille> = {}): Veille => ({
  type: 'tenders',
  seq: seq++,
  command_id: 'cmd-veille',
  view: 'a_trier',
  items: [],
  counts: { a_trier: 0, suivis: 0, ecartes: 0, masques: 0 },
  hidden_reasons: {},
  watch: { running: false, last_run: '2026-03-10T08:00:00+00:00', new_since_last: 0, sources: [] },
  criteria: { departments: ['38', '73'], trades: ['couverture'], amount_min: null, amount_max: null, from_profile: false },
  trade_options: [
    { id: 'couverture', name: 'Couverture' },
    { id: 'peinture', name: 'Peinture' },
    { id: 'plomberie', name: 'Plomberie' },
  ],
  prepared: null,
  ...champs,
});

const TROIS = [avis('a1', { state: 'nouveau' }), avis('a2'), avis('a3', { state: 'suivi' })];

/** The whole window on the tender watch page, opened as the navigation does; `envoyees` counts from the opening. */
async function surLaVeille(premier?: Veille) {
  const monte = await monterLaFenetre('fr');
  const pont = monte.pont;
  montage = monte.montage;
  const recevoir = (...evenements: Array<EvenementParType[keyof EvenementParType]>) =>
    act(async () => {
      for (const e of evenements) pont.emettre('runtime://evenement', e);
    });
  await recevoir(ev.compte(true));
  const deja = pont.commandesEnvoyees().length;
  await act(async () => montage!.coeur.aller('veille'));
  await screen.findByRole('heading', { level: 1, name: 'Veille des appels d’offres' });
  if (premier) await recevoir(premier);
  const envoyees = () => pont.commandesEnvoyees().slice(deja);
  return { pont, envoyees, recevoir, coeur: montage.coeur };
}

const liste = () => screen.getByRole('listbox');
const choisie = () => within(liste()).getByRole('option', { selected: true });
const titreChoisi = () => choisie().querySelector('.ligne-avis-titre')!.textContent;
const touche = (key: string, options: Partial<KeyboardEventInit> = {}) =>
  act(async () => {
    fireEvent.keyDown(liste(), { key, ...options });
  });
const annonce = () => document.querySelector('.veille-annonce')!.textContent;
const marquages = (envoyees: () => Array<Record<string, unknown>>) => envoyees().filter((c) => c.type === 'mark_tender');

describe('la page de veille', () => {
  it('à l’ouverture demande la vue « à trier », montre le chargement, puis le refus du runtime', async () => {
    const monte = await monterLaFenetre('fr');
    montage = monte.montage;
    const recevoir = (e: EvenementParType[keyof EvenementParType]) =>
      act(async () => {
        monte.pont.emettre('runtime://evenement', e);
      });
    await recevoir(ev.compte(true));
    await act(async () => montage!.coeur.aller('veille'));
    await screen.findByRole('heading', { level: 1, name: 'Veille des appels d’offres' });
    const [commande] = monte.pont.appels.filter((a) => a.commande === 'envoyer_commande').slice(-1);
    expect(commande!.args).toEqual({ commande: { type: 'list_tenders', view: 'a_trier' } });
    expect(screen.getByText('Chargement…')).toBeTruthy();
    const id = monte.pont.commandesEnvoyees().length;
    await recevoir(ev.erreur('invalid_command', "ce runtime ne tient pas de veille des appels d'offres", `cmd-${id}`));
    expect(screen.getByRole('alert').textContent).toBe(
      "Cette page n’a pas pu être chargée : ce runtime ne tient pas de veille des appels d'offres",
    );
    expect(screen.queryByText('Chargement…')).toBeNull();
    // The answer a page command gets is the page's, never the chat thread's.
    expect(montage!.coeur.etat.ouverte.fil).toEqual([]);
  });

  it('redit le moment de la dernière passe à chaque minute, la page restant ouverte', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'], now: Date.parse('2026-03-10T09:00:30Z') });
    try {
      await surLaVeille(veille({ watch: { running: false, last_run: '2026-03-10T08:59:00+00:00', new_since_last: 0, sources: [] } }));
      const passe = document.querySelector('.veille-passe')!;
      expect(passe.textContent).toContain('Dernière passe\u202f: à l’instant');
      await act(async () => vi.advanceTimersByTime(60_000));
      expect(passe.textContent).toContain('Dernière passe\u202f: il y a 2\u00a0min ·');
    } finally {
      vi.useRealTimers();
    }
  });

  it('l’en-tête : dernière passe, sources, nouveaux, critères tirés du profil, bouton de passe', async () => {
    const il_y_a_3_h = new Date(Date.now() - 3 * 3_600_000).toISOString();
    const { envoyees, recevoir } = await surLaVeille(
      veille({
        watch: {
          running: false,
          last_run: il_y_a_3_h,
          new_since_last: 4,
          sources: [
            { source: 'boamp', status: 'ok', read: 12, new: 3, detail: '', last_success: il_y_a_3_h },
            { source: 'ted', status: 'ok', read: 1, new: 0, detail: '', last_success: il_y_a_3_h },
            { source: 'approch', status: 'echec', read: 0, new: 0, detail: 'HTTP 500', last_success: null },
            { source: 'marches-online', status: 'hors_perimetre', read: 0, new: 0, detail: '', last_success: null },
          ],
        },
        criteria: { departments: ['38', '2A'], trades: ['peinture', 'zinguerie'], amount_min: 40_000, amount_max: 1_500_000, from_profile: true },
      }),
    );
    const passe = document.querySelector('.veille-passe')!;
    expect(passe.textContent!.replace(/[\u00a0\u202f]/g, ' ')).toBe(
      'Dernière passe : il y a 3 h · BOAMP : 12 lus · TED : 1 lu · APProch : en panne · marches-online : non interrogée · 4 nouveaux',
    );
    const enPanne = within(passe as HTMLElement).getByText('APProch : en panne');
    expect(enPanne.className).toContain('alerte');
    expect(enPanne.getAttribute('title')).toBe('HTTP 500');
    expect(within(passe as HTMLElement).getByText('BOAMP : 12 lus').className).not.toContain('alerte');
    expect(passe.querySelector('strong')!.textContent).toBe('4 nouveaux');
    expect(document.querySelector('.criteres-ligne')!.textContent).toBe(
      'Zone : 38, 2A · Métiers : Peinture, zinguerie · Montant : dès 40 k€ jusqu’à 1,5 M€ (tirés du profil) Modifier',
    );

    await act(async () => screen.getByRole('button', { name: 'Lancer une passe' }).click());
    expect(envoyees().at(-1)).toEqual({ type: 'run_tender_watch' });
    await recevoir(veille({ watch: { running: true, last_run: null, new_since_last: 0, sources: [] } }));
    expect((screen.getByRole('button', { name: 'Passe en cours…' }) as HTMLButtonElement).disabled).toBe(true);
    // No pass yet: never, and no count of new notices.
    expect(document.querySelector('.veille-passe')!.textContent).toBe('Dernière passe : jamais');
  });

  it.each<[string, Partial<Veille>, string]>([
    ['avant toute passe', { watch: { running: false, last_run: null, new_since_last: 0, sources: [] } }, 'Aucune passe encore : lancez la première pour voir les avis de vos 30 derniers jours.'],
    ['rien à trier, un masqué', { hidden_reasons: { hors_zone: 1 } }, 'Rien à trier. 1 avis masqué par le juge.'],
    ['rien à trier, plusieurs masqués', { hidden_reasons: { hors_zone: 2, national: 3, rectificatif: null } }, 'Rien à trier. 5 avis masqués par le juge.'],
    ['une autre vue vide', { view: 'suivis', hidden_reasons: { hors_zone: 2 } }, 'Aucun avis dans cette vue.'],
  ])('liste vide %s', async (_cas, champs, texte) => {
    await surLaVeille(veille(champs));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.querySelector('.veille-vide')!.textContent).toBe(texte);
  });

  it('une ligne : note, recommandation, titre en capitales ramené, termes surlignés, échéance proche, motif masqué', async () => {
    await surLaVeille(
      veille({
        view: 'masques',
        items: [
          avis('m1', {
            title: 'RÉFECTION DE LA TOITURE DU GYMNASE',
            highlight: ['toiture', ' '],
            days_left: -2,
            score_low: 7.5,
            recommendation: 'repondre',
            hidden_reason: 'hors_zone',
            reason: 'Couverture, 38',
            state: 'nouveau',
          }),
          avis('m2', { nature: 'projet', published: '2026-05-04', hidden_reason: 'inconnu_du_juge', reason: 'Projet' }),
        ],
        hidden_reasons: { hors_zone: 1, inconnu_du_juge: 1 } as Veille['hidden_reasons'],
      }),
    );
    expect(document.querySelector('.veille-masques')!.textContent).toBe(
      'Le juge masque, il ne supprime rien : 1 hors de votre zone, 1 inconnu_du_juge.',
    );
    const [premiere, seconde] = within(liste()).getAllByRole('option');
    expect(premiere!.className).toContain('nouveau');
    expect(premiere!.querySelector('.ligne-avis-score')!.className).toBe('ligne-avis-score repondre');
    expect(premiere!.querySelector('.ligne-avis-score')!.textContent).toBe('7,5/10Répondre');
    expect(premiere!.querySelector('.ligne-avis-titre')!.textContent).toBe('Réfection de la toiture du gymnase');
    expect([...premiere!.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(['toiture']);
    const delai = premiere!.querySelector('.delai')!;
    expect(delai.className).toBe('delai proche');
    expect(delai.textContent).toBe('J-0 (échéance proche)');
    expect(premiere!.querySelector('.ligne-avis-raison')!.textContent).toBe('Masqué : hors de votre zone · Couverture, 38');
    expect(seconde!.className).not.toContain('nouveau');
    expect(seconde!.querySelector('small')!.textContent).toBe('Acheteur m2 · publication prévue le 04/05/2026');
    expect(seconde!.querySelector('.ligne-avis-raison')!.textContent).toBe('Masqué : inconnu_du_juge · Projet');
  });

  it('le détail de l’avis choisi : motifs, note, liens, autres sources', async () => {
    const { pont } = await surLaVeille(
      veille({
        items: [
          avis('d1', {
            place: 'Chambéry',
            departments: ['73', '38'],
            motives: [
              { criterion: 'zone', text: 'Dans votre zone', points: 3, of: 3, known: true },
              { criterion: 'montant', text: 'Montant inconnu', points: 0, of: 2, known: false },
            ],
            score_low: 5,
            score_high: 7,
            amount: 250_000,
            deadline: '2026-03-30T12:00:00+02:00',
            rectified_on: '2026-03-05',
            documents_url: 'https://marches.example.fr/dce/d1',
            also_on: ['ted', 'atexo'],
          }),
        ],
      }),
    );
    const detail = screen.getByRole('region', { name: 'L’avis choisi' });
    expect(within(detail).getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Écarter e',
      'Suivre s',
      'Analyser a',
      'Ouvrir l’avis (BOAMP) o',
      'Dossier de consultation',
    ]);
    expect(detail.querySelector('.detail-avis-acheteur')!.textContent).toBe('Acheteur d1 · Chambéry (73, 38)');
    const motifs = [...detail.querySelectorAll('.detail-avis-motifs li')];
    expect(motifs.map((m) => m.textContent)).toEqual(['Dans votre zone (3/3)', 'Montant inconnu (non compté)']);
    expect(motifs.map((m) => m.className)).toEqual(['', 'non-compte']);
    expect(detail.querySelector('.detail-avis-note')!.textContent).toBe(
      'Note 5/10 (jusqu’à 7 si les données manquantes sont favorables) · montant estimé 250 k€ HT · réponse avant le 30/03/2026 · rectifié le 05/03/2026',
    );
    expect(detail.querySelector('.detail-avis-aussi')!.textContent).toBe('Aussi publié : TED, Atexo');

    await act(async () => within(detail).getByRole('button', { name: 'Dossier de consultation' }).click());
    await touche('o');
    expect(pont.appels.filter((a) => a.commande === 'plugin:opener|open_url').map((a) => a.args)).toEqual([
      { url: 'https://marches.example.fr/dce/d1' },
      { url: 'https://www.boamp.fr/avis/d1' },
    ]);
  });

  it.each<[CodeVueVeille, string[]]>([
    ['a_trier', ['Écarter e', 'Suivre s', 'Analyser a']],
    ['suivis', ['Écarter e', 'Remettre à trier', 'Analyser a']],
    ['ecartes', ['Suivre s', 'Remettre à trier', 'Analyser a']],
    ['masques', ['Écarter e', 'Suivre s', 'Analyser a']],
  ])('les décisions offertes dans la vue %s', async (view, boutons) => {
    await surLaVeille(veille({ view, items: [avis('v1', { notice_url: '' })] }));
    const detail = screen.getByRole('region', { name: 'L’avis choisi' });
    expect(within(detail).getAllByRole('button').map((b) => b.textContent)).toEqual(boutons);
  });

  it('trie au clavier : avancer, écarter, annuler avec z qui remet l’avis et le choisit', async () => {
    const { envoyees, recevoir } = await surLaVeille(veille({ items: TROIS }));
    expect(liste().getAttribute('aria-label')).toBe(
      'Avis À trier : flèches ou j/k pour avancer, e écarter, s suivre, a analyser, o ouvrir l’avis, z annuler',
    );
    expect(titreChoisi()).toBe('Avis a1');
    expect(liste().getAttribute('aria-activedescendant')).toBe(choisie().id);
    await touche('j');
    expect(titreChoisi()).toBe('Avis a2');
    await touche('ArrowDown');
    await touche('ArrowDown');
    expect(titreChoisi()).toBe('Avis a3');
    await touche('k');
    await touche('Home');
    expect(titreChoisi()).toBe('Avis a1');
    await touche('End');
    expect(titreChoisi()).toBe('Avis a3');
    await touche('ArrowUp');
    expect(titreChoisi()).toBe('Avis a2');

    await touche('e');
    expect(marquages(envoyees)).toEqual([{ type: 'mark_tender', tender_id: 'a2', action: 'dismiss', view: 'a_trier' }]);
    expect(titreChoisi()).toBe('Avis a3');
    expect(annonce()).toBe('Avis écarté — Annuler avec z. Annuler');
    // The runtime's answer no longer lists it.
    await recevoir(veille({ items: [TROIS[0]!, TROIS[2]!] }));
    expect(titreChoisi()).toBe('Avis a3');

    await touche('z');
    expect(marquages(envoyees).at(-1)).toEqual({ type: 'mark_tender', tender_id: 'a2', action: 'restore', view: 'a_trier' });
    expect(annonce()).toBe('Décision annulée.');
    await recevoir(veille({ items: TROIS }));
    expect(titreChoisi()).toBe('Avis a2');
    // Nothing left to undo.
    await touche('z');
    expect(marquages(envoyees)).toHaveLength(2);
  });

  it('écarter le dernier avis choisit celui d’avant ; l’annulation le remet et le choisit', async () => {
    const { envoyees, recevoir } = await surLaVeille(veille({ items: TROIS }));
    await touche('End');
    await touche('e');
    expect(titreChoisi()).toBe('Avis a2');
    await recevoir(veille({ items: TROIS.slice(0, 2) }));
    expect(titreChoisi()).toBe('Avis a2');
    // The link does what z does.
    await act(async () => screen.getByRole('button', { name: 'Annuler' }).click());
    // a3 was followed before it was dismissed: undoing follows it again.
    expect(marquages(envoyees).at(-1)).toEqual({ type: 'mark_tender', tender_id: 'a3', action: 'follow', view: 'a_trier' });
    expect(document.activeElement).toBe(liste());
    await recevoir(veille({ items: TROIS }));
    expect(titreChoisi()).toBe('Avis a3');
  });

  it('dans « Suivis », e écarte un avis suivi et z le suit de nouveau ; s y est sans effet', async () => {
    const suivis = [avis('s1', { state: 'suivi' }), avis('s2', { state: 'suivi' })];
    const { envoyees } = await surLaVeille(veille({ view: 'suivis', items: suivis }));
    await touche('s');
    expect(marquages(envoyees)).toEqual([]);
    await touche('e');
    await touche('z');
    expect(marquages(envoyees)).toEqual([
      { type: 'mark_tender', tender_id: 's1', action: 'dismiss', view: 'suivis' },
      { type: 'mark_tender', tender_id: 's1', action: 'follow', view: 'suivis' },
    ]);
  });

  it('dans « Écartés », e est sans effet, « Remettre à trier » s’annonce et s’annule en écartant', async () => {
    const { envoyees } = await surLaVeille(veille({ view: 'ecartes', items: [avis('x1', { state: 'ecarte' }), avis('x2', { state: 'ecarte' })] }));
    await touche('e');
    expect(marquages(envoyees)).toEqual([]);
    await act(async () => screen.getByRole('button', { name: 'Remettre à trier' }).click());
    expect(annonce()).toBe('Avis remis à trier. Annuler');
    expect(titreChoisi()).toBe('Avis x2');
    await touche('z');
    expect(marquages(envoyees)).toEqual([
      { type: 'mark_tender', tender_id: 'x1', action: 'restore', view: 'ecartes' },
      { type: 'mark_tender', tender_id: 'x1', action: 'dismiss', view: 'ecartes' },
    ]);
  });

  it('les touches avec Ctrl, Cmd ou Alt et les autres touches ne décident rien ; o sans adresse n’ouvre rien', async () => {
    const { envoyees, pont } = await surLaVeille(veille({ items: [avis('t1', { notice_url: '' }), avis('t2')] }));
    const avant = envoyees().length;
    await touche('e', { ctrlKey: true });
    await touche('s', { metaKey: true });
    await touche('j', { altKey: true });
    await touche('x');
    await touche('o');
    expect(envoyees()).toHaveLength(avant);
    expect(titreChoisi()).toBe('Avis t1');
    expect(pont.appels.some((a) => a.commande === 'plugin:opener|open_url')).toBe(false);
  });

  it('un clic choisit l’avis et met le focus sur la liste ; changer de vue oublie le choix', async () => {
    const { envoyees, recevoir } = await surLaVeille(veille({ items: TROIS, counts: { a_trier: 3, suivis: 1, ecartes: 0, masques: 7 } }));
    const onglets = screen.getByRole('tablist', { name: 'Vues de la veille' });
    expect(within(onglets).getAllByRole('tab').map((o) => o.textContent)).toEqual([
      'À trier (3)',
      'Suivis (1)',
      'Écartés (0)',
      'Masqués par le juge (7)',
    ]);
    await act(async () => fireEvent.click(within(liste()).getAllByRole('option')[2]!));
    expect(titreChoisi()).toBe('Avis a3');
    expect(document.activeElement).toBe(liste());

    await act(async () => within(onglets).getByRole('tab', { name: 'Suivis (1)' }).click());
    expect(envoyees().at(-1)).toEqual({ type: 'list_tenders', view: 'suivis' });
    await recevoir(veille({ view: 'suivis', items: [avis('a3', { state: 'suivi' }), avis('a4'), avis('a5')] }));
    expect(within(onglets).getByRole('tab', { selected: true }).textContent).toBe('Suivis (0)');
    expect(titreChoisi()).toBe('Avis a3');
    await touche('j');
    await act(async () => within(onglets).getByRole('tab', { name: 'À trier (0)' }).click());
    await recevoir(veille({ items: [avis('b1'), avis('a4')] }));
    // The choice went with the view: the first notice, not a4 nor the index 1.
    expect(titreChoisi()).toBe('Avis b1');
  });

  it('le juge et les critères : l’éditeur garde les départements valides et lance une passe avec eux', async () => {
    const { envoyees } = await surLaVeille(veille({ items: TROIS }));
    const modifier = screen.getByRole('button', { name: 'Modifier' });
    await act(async () => modifier.click());
    expect(modifier.getAttribute('aria-expanded')).toBe('true');
    const departements = screen.getByLabelText('Départements (numéros séparés par des virgules)') as HTMLInputElement;
    expect(departements.value).toBe('38, 73');
    expect(departements.placeholder).toBe('38, 69, 73');
    const cases = () => screen.getAllByRole('checkbox') as HTMLInputElement[];
    expect(cases().map((c) => [c.parentElement!.textContent!.trim(), c.checked])).toEqual([
      ['Couverture', true],
      ['Peinture', false],
      ['Plomberie', false],
    ]);
    const enregistrer = screen.getByRole('button', { name: 'Enregistrer et lancer une passe' }) as HTMLButtonElement;

    fireEvent.change(departements, { target: { value: '1, 977 2C' } });
    expect(enregistrer.disabled).toBe(true);
    fireEvent.change(departements, { target: { value: '75; 2a 974,1' } });
    expect(enregistrer.disabled).toBe(false);
    fireEvent.click(cases()[0]!);
    expect(enregistrer.disabled).toBe(true);
    fireEvent.click(cases()[2]!);
    fireEvent.click(cases()[1]!);
    const minimum = screen.getByLabelText('Montant minimum (€ HT)') as HTMLInputElement;
    fireEvent.change(minimum, { target: { value: '40 000 €' } });
    expect(minimum.value).toBe('40000');
    const maximum = screen.getByLabelText('Montant maximum (€ HT)') as HTMLInputElement;
    fireEvent.change(maximum, { target: { value: 'abc' } });
    expect(maximum.value).toBe('');

    await act(async () => enregistrer.click());
    expect(envoyees().at(-1)).toEqual({
      type: 'run_tender_watch',
      criteria: { departments: ['75', '2A', '974'], trades: ['peinture', 'plomberie'], amount_min: 40000, amount_max: null },
    });
    expect(screen.queryByRole('button', { name: 'Enregistrer et lancer une passe' })).toBeNull();

    // Cancel closes without sending, and a new opening starts again from the criteria received.
    const avant = envoyees().length;
    await act(async () => screen.getByRole('button', { name: 'Modifier' }).click());
    expect((screen.getByLabelText('Départements (numéros séparés par des virgules)') as HTMLInputElement).value).toBe('38, 73');
    await act(async () => screen.getByRole('button', { name: 'Annuler' }).click());
    expect(screen.queryByLabelText('Départements (numéros séparés par des virgules)')).toBeNull();
    expect(envoyees()).toHaveLength(avant);
  });

  it('analyser : Entrée envoie la demande, et la réponse préparée ouvre une nouvelle conversation, message non envoyé', async () => {
    const { envoyees, recevoir, coeur } = await surLaVeille(veille({ items: TROIS }));
    await touche('j');
    await touche('Enter');
    await touche('a');
    expect(envoyees().filter((c) => c.type === 'analyze_tender')).toEqual([
      { type: 'analyze_tender', tender_id: 'a2' },
      { type: 'analyze_tender', tender_id: 'a2' },
    ]);
    const avant = coeur.etat.ouverte.id;
    const prompt = 'Analyse l’avis « Avis a2 » et dis-moi s’il faut y répondre.';
    await recevoir(veille({ items: TROIS, prepared: { tender_id: 'a2', path: '/docs/Veille/a2.md', prompt, agent_id: 'agt-go' } }));
    expect(coeur.etat.page).toBe('chat');
    expect(coeur.etat.ouverte.id).not.toBe(avant);
    expect(coeur.etat.ouverte.agent).toBe('agt-go');
    const saisie = (await screen.findByRole('textbox', { name: 'Votre message' })) as HTMLTextAreaElement;
    expect(saisie.value).toBe(prompt);
    expect(envoyees().some((c) => c.type === 'send_message')).toBe(false);
  });
});
