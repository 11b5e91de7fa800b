import { act, render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LigneDuMoteur, ligneMoteurLocal, resumeMoteurLocal, type MoteurLocal } from '../src/chat/moteur/LigneDuMoteur';
import type { EvenementMoteurLocal } from '../src/contrat/genere';
import { creerTraduction } from '../src/textes/langue';

const i18n = creerTraduction('fr');
const t = i18n.t;

const evenement = (state: EvenementMoteurLocal['state'], elapsed_ms = 0, autres: Partial<EvenementMoteurLocal> = {}): EvenementMoteurLocal => ({
  type: 'local_engine',
  seq: 1,
  state,
  model: 'local',
  size: 1.5 * 1024 ** 3,
  elapsed_ms,
  message: null,
  action: null,
  ...autres,
});

const moteur = (e: EvenementMoteurLocal, recuA = 10_000): MoteurLocal => ({ etat: e, recuA });

describe('ligneMoteurLocal', () => {
  it.each<[string, MoteurLocal | null, number, string | null]>([
    ['un chargement de 58,5 s reçu il y a 3 s', moteur(evenement('loading', 58_500)), 13_000, 'Chargement du modèle en mémoire (1,5 Go)… 1 min 1 s'],
    ['une vérification', moteur(evenement('checking', 2_400)), 10_000, 'Vérification du modèle local… 2 s'],
    ['un démarrage', moteur(evenement('starting', 0)), 12_999, 'Démarrage du moteur local… 2 s'],
    ['une préparation', moteur(evenement('warming', 600_000)), 10_000, 'Préparation du moteur (première fois)… 10 min 0 s'],
    ['une horloge en arrière ne retire rien', moteur(evenement('starting', 5_000)), 1_000, 'Démarrage du moteur local… 5 s'],
    ['prêt : plus de ligne', moteur(evenement('ready', 5_000)), 10_000, null],
    ['en échec : plus de ligne', moteur(evenement('failed')), 10_000, null],
    ['sans événement', null, 10_000, null],
  ])('%s', (_nom, m, maintenant, attendu) => {
    expect(ligneMoteurLocal(m, maintenant, t, 'fr')?.replace(/\s/g, ' ') ?? null).toBe(attendu);
  });
});

describe('resumeMoteurLocal', () => {
  it.each<[string, EvenementMoteurLocal | null, unknown]>([
    ['sans événement', null, null],
    ['arrêté', evenement('stopped'), null],
    ['prêt', evenement('ready'), { genre: 'pret', texte: 'Prêt' }],
    ['en échec avec un message', evenement('failed', 0, { message: 'Mémoire insuffisante.' }), { genre: 'erreur', texte: 'Mémoire insuffisante.' }],
    ['en échec sans message', evenement('failed'), { genre: 'erreur', texte: 'Le modèle local n’a pas démarré.' }],
    ['en chargement', evenement('loading'), { genre: 'demarrage', texte: 'Démarrage du modèle local…' }],
  ])('%s', (_nom, e, attendu) => {
    expect(resumeMoteurLocal(e, t)).toEqual(attendu);
  });
});

describe('LigneDuMoteur', () => {
  afterEach(() => vi.useRealTimers());

  // The line shown for a first state, on a clock the test moves by hand.
  const monter = (premier: MoteurLocal) => {
    vi.useFakeTimers();
    const horloge = { maintenant: 10_000 };
    const montrer = (m: MoteurLocal) => (
      <I18nextProvider i18n={i18n}>
        <LigneDuMoteur moteurLocal={m} maintenant={() => horloge.maintenant} />
      </I18nextProvider>
    );
    const { container, rerender } = render(montrer(premier));
    const ligne = () => container.querySelector('p.travail.demarrage-local')?.textContent ?? null;
    return { horloge, ligne, remontrer: (m: MoteurLocal) => rerender(montrer(m)) };
  };

  it('compte les secondes tant que le moteur démarre, puis disparaît quand il est prêt', () => {
    const { horloge, ligne, remontrer } = monter(moteur(evenement('starting', 1_000)));
    expect(ligne()).toBe('Démarrage du moteur local… 1 s');
    act(() => {
      horloge.maintenant += 2_000;
      vi.advanceTimersByTime(2_000);
    });
    expect(ligne()).toBe('Démarrage du moteur local… 3 s');
    remontrer(moteur(evenement('ready', 3_000), horloge.maintenant));
    expect(ligne()).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('compte un nouvel état du moteur à partir de maintenant, sans attendre la seconde suivante', () => {
    const { horloge, ligne, remontrer } = monter(moteur(evenement('starting', 1_000)));
    // Nine tenths of a second later, before any tick: a state received eight tenths of a second ago.
    horloge.maintenant += 900;
    remontrer(moteur(evenement('loading', 1_500), 10_100));
    expect(ligne()).toBe('Chargement du modèle en mémoire (1,5 Go)… 2 s');
  });
});
