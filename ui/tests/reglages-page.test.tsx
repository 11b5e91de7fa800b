import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { EvenementParType } from '../src/contrat/genere';
import type { Montage } from '../src/racine';
import { CLE_LANGUE } from '../src/textes/langue';
import { Cadre } from '../src/vues/Application';
import { ev, monterLaFenetre } from './aides';
import { compteSur, iaLocale, MODELES, reglages } from './reglages-aides';

beforeAll(async () => {
  await Cadre.precharger();
});

let montage: Montage | null = null;
afterEach(() => {
  act(() => montage?.racine.unmount());
  montage = null;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

type Evenement = EvenementParType[keyof EvenementParType];

/** The whole window on the settings page, opened as the navigation does; `envoyees` counts from the opening. */
async function surLesReglages(langue = 'fr', avant: Evenement[] = []) {
  const monte = await monterLaFenetre(langue);
  const pont = monte.pont;
  montage = monte.montage;
  const recevoir = (...evenements: Evenement[]) =>
    act(async () => {
      for (const e of evenements) pont.emettre('runtime://evenement', e);
    });
  await recevoir(...avant);
  const deja = pont.commandesEnvoyees().length;
  await act(async () => montage!.coeur.aller('reglages'));
  // The page's code arrives on demand: its first section tells it is there.
  await screen.findByRole('region', { name: /Langue de l’interface|Interface language/ });
  const envoyees = () => pont.commandesEnvoyees().slice(deja);
  return { pont, envoyees, recevoir };
}

const ANGLAIS_PAR_L_ESPACE = reglages({
  interface: 'fr',
  interface_source: 'user',
  output: 'en',
  output_source: 'space',
  system: 'fr',
  available: ['fr', 'en'],
});

const sections = () =>
  within(document.querySelector<HTMLElement>('main.page-reglages')!)
    .getAllByRole('heading', { level: 2 })
    .map((h) => h.textContent);

describe('la page des réglages', () => {
  it('à l’ouverture lit l’IA locale et les mises en page ; avant `settings`, la langue et l’IA locale seules', async () => {
    const { envoyees, recevoir } = await surLesReglages('fr', [compteSur('gpt-5.6-luna')]);
    expect(envoyees()).toEqual([{ type: 'get_local_ai' }, { type: 'manage_layouts', action: 'list' }]);
    expect(sections()).toEqual(['Langue de l’interface', 'IA sur cet ordinateur']);
    const examen = screen.getByText('Examen de ce PC…');
    expect(examen.getAttribute('aria-busy')).toBe('true');

    await recevoir(ANGLAIS_PAR_L_ESPACE);
    expect(sections()).toEqual([
      'Langue de l’interface',
      'Langue des réponses',
      'Intelligence artificielle',
      'IA sur cet ordinateur',
      'Mises en page',
    ]);
  });

  it('un `settings` sans bloc de langue laisse de côté la langue des réponses', async () => {
    await surLesReglages('fr', [compteSur('gpt-5.6-luna'), reglages(null)]);
    expect(sections()).toEqual(['Langue de l’interface', 'Intelligence artificielle', 'IA sur cet ordinateur', 'Mises en page']);
  });

  it.each([
    ['user', 'fr', 'Les réponses et les documents sont rédigés en anglais.', 'en'],
    ['space', 'fr', 'Les réponses et les documents sont rédigés en anglais, la langue de l’espace.', 'suivre'],
    ['interface', 'fr', 'Les réponses et les documents sont rédigés en anglais, comme l’interface.', 'suivre'],
    ['space', 'en', "Answers and documents are written in English, the workspace's language.", 'suivre'],
  ] as const)('langue des réponses fixée par « %s », interface en %s', async (source, interfaceEn, phrase, valeur) => {
    await surLesReglages(interfaceEn, [
      compteSur('gpt-5.6-luna'),
      reglages({ interface: interfaceEn, interface_source: 'user', output: 'en', output_source: source, system: 'fr', available: ['fr', 'en'] }),
    ]);
    const section = screen.getByRole('region', { name: interfaceEn === 'fr' ? 'Langue des réponses' : 'Language of the answers' });
    const choix = within(section).getByRole('combobox') as HTMLSelectElement;
    expect(choix.value).toBe(valeur);
    expect([...choix.options].map((o) => o.text)).toEqual(
      interfaceEn === 'fr' ? ['Suivre l’interface', 'Français', 'English'] : ['Follow the interface', 'Français', 'English'],
    );
    expect(within(section).getByText(phrase)).toBeTruthy();
  });

  it('changer la langue des réponses envoie `output`, nul pour « Suivre l’interface »', async () => {
    const { envoyees } = await surLesReglages('fr', [compteSur('gpt-5.6-luna'), ANGLAIS_PAR_L_ESPACE]);
    const choix = within(screen.getByRole('region', { name: 'Langue des réponses' })).getByRole('combobox');
    await act(async () => void fireEvent.change(choix, { target: { value: 'fr' } }));
    await act(async () => void fireEvent.change(choix, { target: { value: 'suivre' } }));
    expect(envoyees().filter((c) => c.type === 'set_language')).toEqual([
      { type: 'set_language', output: 'fr' },
      { type: 'set_language', output: null },
    ]);
  });

  it('« Langue du système » envoie `interface` nul et retire le choix gardé', async () => {
    const { envoyees } = await surLesReglages('fr', [compteSur('gpt-5.6-luna'), ANGLAIS_PAR_L_ESPACE]);
    const choix = within(screen.getByRole('region', { name: 'Langue de l’interface' })).getByRole('combobox');
    await act(async () => void fireEvent.change(choix, { target: { value: 'systeme' } }));
    expect(envoyees().filter((c) => c.type === 'set_language')).toEqual([{ type: 'set_language', interface: null }]);
    expect(localStorage.getItem(CLE_LANGUE)).toBeNull();
  });

  it('« Où travaille l’IA » : libellés et description traduits, `set_model`, puis le choix suit `account`', async () => {
    const { envoyees, recevoir } = await surLesReglages('en', [
      compteSur('gpt-5.6-luna'),
      reglages({ interface: 'en', interface_source: 'user', output: 'en', output_source: 'interface', system: 'fr', available: ['fr', 'en'] }),
    ]);
    const section = screen.getByRole('region', { name: 'Settings' });
    expect(within(section).getByRole('heading').textContent).toBe('Artificial intelligence');
    const choix = within(section).getByRole('combobox', { name: 'Where the AI works' }) as HTMLSelectElement;
    expect([...choix.options].map((o) => o.text)).toEqual(['Online', 'GPT mini', 'Local']);
    expect(choix.value).toBe('gpt-5.6-luna');
    expect(within(section).getByText('On the Orvalin servers: the richest and the fastest')).toBeTruthy();
    expect(section.querySelector('.mention-moteurs')?.textContent).toMatch(/^Engines used: online/);

    await act(async () => void fireEvent.change(choix, { target: { value: 'local' } }));
    expect(envoyees().filter((c) => c.type === 'set_model')).toEqual([{ type: 'set_model', model: 'local' }]);
    // The select follows the runtime's answer, not the gesture.
    await recevoir(compteSur('gpt-5-mini'));
    expect(choix.value).toBe('gpt-5-mini');
    expect(within(section).getByText('Fast and economical')).toBeTruthy();
  });

  it('la mention des moteurs, mot pour mot', async () => {
    await surLesReglages('fr', [compteSur('local'), reglages(null)]);
    expect(document.querySelector('.mention-moteurs')?.textContent).toBe(
      'Moteurs utilisés : en ligne, un modèle GPT d’OpenAI servi par Orvalin ; en local, Qwen 3.5 9B (Alibaba, licence Apache 2.0) exécuté par llama.cpp sur votre ordinateur.',
    );
  });
});

describe('le panneau IA sur cet ordinateur', () => {
  it('une lecture refusée remplace « Examen de ce PC… » et ne va pas dans le fil', async () => {
    const { pont, recevoir } = await surLesReglages('fr', [compteSur('gpt-5.6-luna')]);
    const lecture = pont.commandesEnvoyees().findLastIndex((c) => c.type === 'get_local_ai');
    await recevoir(ev.erreur('unavailable', "l'examen du PC a échoué", `cmd-${lecture + 1}`));
    const panneau = screen.getByRole('region', { name: 'IA sur cet ordinateur' });
    expect(within(panneau).getByRole('alert').textContent).toBe("Cette page n’a pas pu être chargée : l'examen du PC a échoué");
    expect(within(panneau).queryByText('Examen de ce PC…')).toBeNull();
    // The reading that comes after replaces the refusal.
    await recevoir(iaLocale({ installed: true }));
    expect(within(panneau).queryByRole('alert')).toBeNull();
    expect(within(panneau).getByText('L’IA locale est prête sur ce PC')).toBeTruthy();
  });

  it('un téléchargement : barre accessible, texte, puis « Arrêter » envoie `stop_local_ai`', async () => {
    const { envoyees, recevoir } = await surLesReglages('fr', [compteSur('gpt-5.6-luna')]);
    await recevoir(iaLocale({ download: { state: 'running', received: 0, total: 0 } }));
    const barre = screen.getByRole('progressbar', { name: 'Téléchargement du modèle' }) as HTMLProgressElement;
    expect([barre.max, barre.value]).toEqual([100, 0]);
    expect(screen.getByText('0 % · 0 Go sur 5,3 Go')).toBeTruthy();
    await act(async () => screen.getByRole('button', { name: 'Arrêter (reprendra plus tard)' }).click());
    expect(envoyees().at(-1)).toEqual({ type: 'stop_local_ai' });
  });

  it('prêt : icône, titre, ligne du modèle, « Utiliser … » en principal, le test en secondaire', async () => {
    const { envoyees } = await surLesReglages('fr', [compteSur('gpt-5.6-luna'), iaLocale({ installed: true, model: { id: 'q', label: 'Qwen 3.5 9B', size: 1, license: '' } })]);
    const panneau = screen.getByRole('region', { name: 'IA sur cet ordinateur' });
    expect(panneau.querySelector('.icone')?.getAttribute('aria-hidden')).toBe('true');
    expect(panneau.querySelector('.icone')?.textContent).toBe('✅');
    expect(within(panneau).getByText('Qwen 3.5 9B · licence non précisée · le modèle tourne sur ce PC.')).toBeTruthy();
    const boutons = within(panneau).getAllByRole('button');
    expect(boutons.map((b) => [b.textContent, b.className])).toEqual([
      ['Utiliser Qwen 3.5 9B', ''],
      ['Tester la vitesse', 'secondaire'],
    ]);
    await act(async () => boutons[0]!.click());
    await act(async () => boutons[1]!.click());
    expect(envoyees().slice(-2)).toEqual([{ type: 'set_model', model: 'local' }, { type: 'test_local_ai' }]);
  });

  it('un autre moteur cache l’état prêt jusqu’à la revérification', async () => {
    const { envoyees, recevoir } = await surLesReglages('fr', [compteSur('gpt-5.6-luna'), iaLocale({ installed: true, other_engines: 1 })]);
    expect(screen.queryByText('L’IA locale est prête sur ce PC')).toBeNull();
    expect(screen.getByText('⚠️')).toBeTruthy();
    await act(async () => screen.getByRole('button', { name: 'Je l’ai fermé : revérifier' }).click());
    expect(envoyees().at(-1)).toEqual({ type: 'get_local_ai' });
    await recevoir(iaLocale({ installed: true, other_engines: 0 }));
    expect(screen.getByText('L’IA locale est prête sur ce PC')).toBeTruthy();
  });

  it('« Utiliser l’IA en ligne » sans modèle en ligne dans le compte n’envoie rien', async () => {
    const seulLocal = MODELES.filter((m) => m.local === true);
    const { envoyees } = await surLesReglages('fr', [
      compteSur('local', seulLocal),
      iaLocale({ verdict: { level: 'insuffisante', reason: 'Trop peu de mémoire.' } }),
    ]);
    const avant = envoyees().length;
    await act(async () => screen.getByRole('button', { name: 'Utiliser l’IA en ligne' }).click());
    expect(envoyees()).toHaveLength(avant);
  });
});

describe('une image déposée sur les réglages', () => {
  it('la première image (JPG en capitales) lâchée sur le cadre photo règle `photo`, la position divisée par le ratio ; un PDF ne fait rien', async () => {
    const { pont, envoyees } = await surLesReglages('fr', [compteSur('gpt-5.6-luna'), reglages(null)]);
    const cadre = document.createElement('div');
    cadre.setAttribute('data-depot', 'photo');
    cadre.innerHTML = '<span>photo de couverture</span>';
    document.body.append(cadre);
    const dessous = vi.fn((x: number, y: number) => (x === 50 && y === 30 ? cadre.firstElementChild : document.body));
    Object.defineProperty(document, 'elementFromPoint', { value: dessous, configurable: true });
    vi.spyOn(window, 'devicePixelRatio', 'get').mockReturnValue(2);
    const avant = envoyees().length;

    const deposer = (paths: string[], position: { x: number; y: number }) =>
      act(async () => void pont.emettre('fenetre://depot', { paths, position }));
    await deposer(['C:/Plans/plan.pdf'], { x: 100, y: 60 });
    await deposer(['C:/Plans/plan.pdf', 'C:/Photos/Chantier.JPG', 'C:/Photos/autre.png'], { x: 100, y: 60 });
    await deposer(['C:/Logos/Logo.Jpeg'], { x: 300, y: 300 });
    expect(envoyees().slice(avant)).toEqual([
      { type: 'set_style', style: { photo: 'C:/Photos/Chantier.JPG' } },
      { type: 'set_style', style: { logo: 'C:/Logos/Logo.Jpeg' } },
    ]);
    delete (document as { elementFromPoint?: unknown }).elementFromPoint;
  });
});
