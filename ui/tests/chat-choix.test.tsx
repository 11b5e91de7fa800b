import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ChoixDeLAgent } from '../src/chat/choix/ChoixDeLAgent';
import { ChoixDuModele, type ProprietesChoixDuModele } from '../src/chat/choix/ChoixDuModele';
import { genreDeFichier, tailleDeFichier } from '../src/chat/choix/fichiers';
import { choisirChemins, MenuJoindre } from '../src/chat/choix/MenuJoindre';
import { PontFactice } from '../src/pont/factice';
import { avecMarqueur, etiquetteDeModele, garderOffert, marqueurDeChoix, modelePrecedent, modeleSuivant, situationDe } from '../src/chat/choix/modeles';
import type { MembreEquipe, Model } from '../src/contrat/genere';
import { creerTraduction } from '../src/textes/langue';
import { ESPACES_GARDEES } from './aides';

const i18n = creerTraduction('fr');
const t = i18n.t;

const MODELES: Model[] = [
  {
    id: 'gpt-5.6-luna',
    label: 'En ligne',
    description: "Sur les serveurs d'Orvalin : le plus riche et le plus rapide",
    efforts: ['low', 'medium', 'high'],
    available: true,
  },
  { id: 'gpt-5-mini', label: 'GPT-5 mini — petit', description: 'Rapide et économique', efforts: [] },
  { id: 'mistral-large', label: 'Mistral Large', description: null, available: false },
  { id: 'local', label: 'Local', local: true, available: false, description: 'Sur cet ordinateur' },
];

const membre = (id: string, template: string, name: string, role = name): MembreEquipe => ({
  id,
  template,
  name,
  role,
  instructions: '',
  welcome: '',
  tools: [],
});

describe('choix du modèle : règles', () => {
  it.each([
    ['le choix de la conversation d’abord', { model: 'gpt-5-mini', effort: null }, { model: null, effort: 'high' }, { model: 'gpt-5-mini', effort: 'high' }],
    ['sinon le défaut de l’agent', { model: null, effort: null }, { model: 'local', effort: null }, { model: 'local', effort: 'medium' }],
    ['sinon le défaut du compte', { model: null, effort: null }, null, { model: 'gpt-5.6-luna', effort: 'medium' }],
  ] as const)('modeleSuivant : %s', (_nom, choix, agent, attendu) => {
    expect(modeleSuivant(choix, agent, { model: 'gpt-5.6-luna', effort: 'medium' })).toEqual(attendu);
  });

  it.each([
    ['un modèle à efforts porte son effort', { model: 'gpt-5.6-luna', effort: 'high' }, 'En ligne · Approfondi'],
    ['un modèle sans effort n’a que son nom, coupé avant « — »', { model: 'gpt-5-mini', effort: 'high' }, 'GPT-5 mini'],
    ['un modèle inconnu montre son identifiant', { model: 'inconnu', effort: 'low' }, 'inconnu'],
  ] as const)('etiquetteDeModele : %s', (_nom, choix, attendu) => {
    expect(etiquetteDeModele(MODELES, choix, t)).toBe(attendu);
  });

  it.each([
    ['même modèle, autre effort', { model: 'gpt-5.6-luna', effort: 'low' }, { model: 'gpt-5.6-luna', effort: 'high' }, 'Réflexion : Approfondi'],
    ['même modèle, même effort : rien', { model: 'gpt-5.6-luna', effort: 'low' }, { model: 'gpt-5.6-luna', effort: 'low' }, null],
    ['même modèle sans efforts, autre effort : rien', { model: 'gpt-5-mini', effort: 'low' }, { model: 'gpt-5-mini', effort: 'high' }, null],
    ['un autre modèle', { model: 'gpt-5-mini', effort: null }, { model: 'gpt-5.6-luna', effort: 'medium' }, 'Modèle : En ligne · Équilibré'],
  ] as const)('marqueurDeChoix : %s', (_nom, avant, choisi, attendu) => {
    expect(marqueurDeChoix(MODELES, avant, choisi, t)).toBe(attendu);
  });

  it.each([
    ['rien de choisi', { model: null, effort: null }, { model: 'gpt-5-mini', effort: 'low' }, false],
    ['un choix qui diffère du défaut de l’agent', { model: 'gpt-5-mini', effort: null }, { model: 'gpt-5-mini', effort: 'low' }, true],
    ['un choix égal au défaut de l’agent', { model: 'local', effort: null }, { model: 'local', effort: 'low' }, false],
  ] as const)('garderOffert : %s', (_nom, choix, suivant, attendu) => {
    expect(garderOffert({ model: 'local', effort: null }, { model: 'gpt-5.6-luna', effort: 'low' }, choix, suivant)).toBe(attendu);
  });

  it('compare au modèle signé de la dernière réponse, sinon au modèle suivant d’avant le choix', () => {
    const signatures = { r1: { model: 'gpt-5-mini', effort: 'low' as const } };
    const avant = { model: 'gpt-5.6-luna', effort: 'high' as const };
    const fil = [{ genre: 'assistant', run: 'r1' }, { genre: 'assistant', run: 'r2' }, { genre: 'fin' }];
    expect(modelePrecedent(fil, signatures, avant)).toEqual(signatures.r1);
    expect(modelePrecedent([{ genre: 'assistant', run: 'r2' }], signatures, avant)).toEqual(avant);
  });

  it('ne laisse qu’un marqueur après deux choix de suite, et l’ôte quand le choix n’en donne plus', () => {
    const creer = (texte: string) => ({ genre: 'reglage', texte });
    const fil = [{ genre: 'assistant', texte: 'a' }];
    const un = avecMarqueur(fil, 'Modèle : A', creer);
    const deux = avecMarqueur(un, 'Modèle : B', creer);
    expect(deux).toEqual([{ genre: 'assistant', texte: 'a' }, { genre: 'reglage', texte: 'Modèle : B' }]);
    expect(avecMarqueur(deux, null, creer)).toEqual(fil);
    expect(fil).toHaveLength(1);
  });

  it('tire la situation de la phase et de l’avancement', () => {
    expect([situationDe('attente_accord', true), situationDe('tourne', false), situationDe('tourne', true), situationDe(null, true)]).toEqual([
      'accord',
      'reponse',
      'long',
      'repos',
    ]);
  });
});

describe('étiquettes de fichier', () => {
  it.each([
    ['Plan.PDF', false, 'pdf'],
    ['note.md', false, 'texte'],
    ['chiffres.csv', false, 'tableur'],
    ['photo.jpeg', false, 'image'],
    ['pieces.zip', false, 'archive'],
    ['sans-extension', false, 'fichier'],
    ['dossier.pdf', true, 'dossier'],
  ])('%s est du genre attendu', (nom, dossier, genre) => {
    expect(genreDeFichier(nom, dossier)).toBe(genre);
  });

  it.each([
    [512, '512 o'],
    [1536, '1,5 Ko'],
    [150 * 1024, '150 Ko'],
    [5 * 1024 ** 3, '5 Go'],
    [3 * 1024 ** 4, '3 072 Go'],
  ])('%d octets s’écrivent %s', (octets, attendu) => {
    expect(tailleDeFichier(octets, t, 'fr').replace(/\s/g, ' ')).toBe(attendu);
  });
});

function avecTextes(contenu: React.ReactNode) {
  return render(<I18nextProvider i18n={i18n}>{contenu}</I18nextProvider>);
}

function MenuDAgents({ choisir }: { choisir: (id: string) => void }) {
  const [ouvert, setOuvert] = useState(false);
  return (
    <ChoixDeLAgent
      ouvert={ouvert}
      changerOuvert={setOuvert}
      membres={[
        membre('m1', 'memoire-technique', "Appels d'offres"),
        membre('m2', 'maison', 'Paul', 'Métreur'),
        membre('m3', 'maison', 'Zoé'),
      ]}
      courant="m2"
      choisir={choisir}
    />
  );
}

describe('ChoixDeLAgent', () => {
  afterEach(() => vi.restoreAllMocks());

  it('ouvre la liste des membres, met le focus sur l’agent courant et ne choisit qu’un autre membre', () => {
    const choisir = vi.fn();
    avecTextes(<MenuDAgents choisir={choisir} />);
    const bouton = screen.getByRole('button', { name: /Paul/ });
    expect(bouton.getAttribute('title')).toBe('Changer d’agent (Ctrl+/)');
    fireEvent.click(bouton);
    const menu = screen.getByRole('menu', { name: 'Avec qui travailler ?' });
    const items = within(menu).getAllByRole('menuitemradio');
    expect(items.map((i) => i.textContent)).toEqual([
      'Appels d’offresRédige votre mémoire technique à partir du DCE',
      'PaulMétreur✓',
      'Zoé',
    ]);
    expect(document.activeElement).toBe(items[1]);

    fireEvent.click(items[1]!);
    expect(screen.queryByRole('menu')).toBeNull();
    expect(choisir).not.toHaveBeenCalled();

    fireEvent.click(bouton);
    fireEvent.click(within(screen.getByRole('menu')).getAllByRole('menuitemradio')[2]!);
    expect(choisir).toHaveBeenCalledWith('m3');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(bouton);
  });

  it('se parcourt au clavier en boucle, et Échap ferme sans aller plus loin', () => {
    const page = vi.fn();
    window.addEventListener('keydown', page);
    try {
      avecTextes(<MenuDAgents choisir={vi.fn()} />);
      const bouton = screen.getByRole('button', { name: /Paul/ });
      fireEvent.keyDown(bouton, { key: 'ArrowDown' });
      const items = within(screen.getByRole('menu')).getAllByRole('menuitemradio');
      const touche = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
      touche('ArrowDown');
      expect(document.activeElement).toBe(items[2]);
      touche('ArrowDown');
      expect(document.activeElement).toBe(items[0]);
      touche('ArrowUp');
      expect(document.activeElement).toBe(items[2]);
      touche('Home');
      expect(document.activeElement).toBe(items[0]);
      touche('End');
      expect(document.activeElement).toBe(items[2]);
      page.mockClear();
      touche('Escape');
      expect(screen.queryByRole('menu')).toBeNull();
      expect(document.activeElement).toBe(bouton);
      expect(page).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('keydown', page);
    }
  });

  it('se ferme sur un clic en dehors', () => {
    avecTextes(<MenuDAgents choisir={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: /Paul/ }));
    expect(screen.getByRole('menu')).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });
});

function MenuDeModeles(props: Partial<ProprietesChoixDuModele> & { surChoix?: ProprietesChoixDuModele['choisir'] }) {
  const [ouvert, setOuvert] = useState(true);
  const [prochain, setProchain] = useState(props.prochain ?? { model: 'gpt-5-mini', effort: null });
  return (
    <ChoixDuModele
      ouvert={ouvert}
      changerOuvert={setOuvert}
      modeles={MODELES}
      situation="repos"
      agent="l’Assistant"
      {...props}
      prochain={prochain}
      choisir={(c) => {
        props.surChoix?.(c);
        setProchain(c);
      }}
    />
  );
}

describe('ChoixDuModele', () => {
  it('laisse le menu ouvert après le choix d’un modèle, puis offre les trois efforts', () => {
    const surChoix = vi.fn();
    avecTextes(<MenuDeModeles surChoix={surChoix} />);
    const menu = screen.getByRole('menu', { name: 'Modèle' });
    const noms = within(menu)
      .getAllByRole('menuitemradio')
      .map((i) => i.querySelector('.item-nom')?.textContent);
    // The local model, unavailable and not chosen, is left out; the other unavailable one is shown disabled.
    expect(noms).toEqual(['En ligne', 'GPT-5 mini', 'Mistral Large']);
    expect(within(menu).queryByRole('group')).toBeNull();

    const mistral = within(menu).getByRole('menuitemradio', { name: /Mistral/ });
    expect(mistral.getAttribute('aria-disabled')).toBe('true');
    expect(mistral.textContent).toContain('Connectez-vous pour l’utiliser');
    fireEvent.click(mistral);
    expect(surChoix).not.toHaveBeenCalled();

    fireEvent.click(within(menu).getByRole('menuitemradio', { name: /En ligne/ }));
    expect(surChoix).toHaveBeenLastCalledWith({ model: 'gpt-5.6-luna', effort: 'medium' });
    expect(screen.getByRole('menu')).toBeTruthy();
    const efforts = within(screen.getByRole('group', { name: 'Réflexion' }));
    expect(efforts.getByRole('menuitemradio', { name: 'Équilibré' }).getAttribute('aria-checked')).toBe('true');
    expect(screen.getByText('Approfondi : plus lent, plus précis.', ESPACES_GARDEES)).toBeTruthy();
    fireEvent.click(efforts.getByRole('menuitemradio', { name: 'Approfondi' }));
    expect(surChoix).toHaveBeenLastCalledWith({ model: 'gpt-5.6-luna', effort: 'high' });
    expect(screen.getByRole('button', { name: /En ligne · Approfondi/ })).toBeTruthy();
  });

  it('annonce le changement à venir pendant une réponse et offre de relancer ; Échap ne relance pas', () => {
    const relancer = vi.fn();
    avecTextes(
      <MenuDeModeles
        prochain={{ model: 'gpt-5-mini', effort: null }}
        enCours={{ model: 'gpt-5.6-luna', effort: 'low' }}
        situation="reponse"
        arreterEtRelancer={relancer}
        garderPourAgent={vi.fn()}
      />,
    );
    const declencheur = screen.getByRole('button', { name: /Ensuite\u202f: GPT-5 mini/ });
    expect(declencheur.className).toContain('en-attente');
    expect(declencheur.getAttribute('title')).toBe('GPT-5 mini au prochain message ; changer de modèle (Ctrl+.)');
    const menu = screen.getByRole('menu');
    expect(menu.getAttribute('aria-describedby')).toBe(screen.getByText('La réponse en cours continue avec En ligne · Rapide.').id);
    expect(within(menu).getByRole('menuitem', { name: 'Garder ce modèle pour les nouvelles conversations' }).getAttribute('title')).toBe(
      'Les nouvelles conversations avec l’Assistant partiront avec ce modèle',
    );

    fireEvent.keyDown(within(menu).getAllByRole('menuitemradio')[0]!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(relancer).not.toHaveBeenCalled();

    fireEvent.click(declencheur);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Arrêter et relancer avec GPT-5 mini' }));
    expect(relancer).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('en attente d’accord : le travail reprendra avec le modèle en cours, et rien n’est gardé pour l’agent', () => {
    avecTextes(
      <MenuDeModeles
        prochain={{ model: 'local', effort: null }}
        enCours={{ model: 'gpt-5.6-luna', effort: 'high' }}
        situation="accord"
        garderPourAgent={vi.fn()}
        moteur={{ genre: 'demarrage', texte: 'Démarrage du modèle local…' }}
      />,
    );
    const menu = screen.getByRole('menu');
    expect(within(menu).getByText('Le travail en attente reprendra avec En ligne · Approfondi.')).toBeTruthy();
    expect(within(menu).queryByRole('menuitem', { name: /Garder/ })).toBeNull();
    // Unavailable but chosen: the local model stays in the list, with the engine's state.
    const local = within(menu).getByRole('menuitemradio', { name: /Local/ });
    expect(local.getAttribute('aria-checked')).toBe('true');
    expect(local.textContent).toContain('Démarrage du modèle local…');
  });

  it('met le focus sur le modèle choisi à l’ouverture', async () => {
    avecTextes(<MenuDeModeles prochain={{ model: 'gpt-5-mini', effort: null }} />);
    await act(async () => {
      await new Promise((r) => requestAnimationFrame(() => r(null)));
    });
    expect(document.activeElement).toBe(screen.getByRole('menuitemradio', { name: /GPT-5 mini/ }));
  });
});

describe('MenuJoindre', () => {
  it('ouvre le dialogue natif de fichiers, joint les chemins choisis et rend le focus au bouton', async () => {
    const joindre = vi.fn();
    const choisir = vi.fn().mockResolvedValueOnce(['C:/a.pdf', 'C:/b.docx']).mockResolvedValueOnce(null);
    avecTextes(<MenuJoindre joindre={joindre} choisir={choisir} />);
    const bouton = screen.getByRole('button', { name: 'Joindre' });
    expect(bouton.getAttribute('title')).toBe('Joindre des fichiers ou un dossier');
    fireEvent.click(bouton);
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: '📄 Joindre des fichiers' }));
    await act(async () => {
      fireEvent.click(screen.getByRole('menuitem', { name: '📄 Joindre des fichiers' }));
    });
    expect(choisir).toHaveBeenCalledWith('fichiers', 'Joindre des fichiers');
    expect(joindre).toHaveBeenCalledWith(['C:/a.pdf', 'C:/b.docx']);
    expect(document.activeElement).toBe(bouton);

    fireEvent.click(bouton);
    await act(async () => {
      fireEvent.click(screen.getByRole('menuitem', { name: '📁 Joindre un dossier' }));
    });
    expect(choisir).toHaveBeenLastCalledWith('dossier', 'Joindre un dossier');
    expect(joindre).toHaveBeenCalledTimes(1);
  });

  it('est désactivé pendant un accord et Échap ferme son menu', () => {
    const { rerender } = avecTextes(<MenuJoindre joindre={vi.fn()} choisir={vi.fn()} />);
    const bouton = screen.getByRole('button', { name: 'Joindre' });
    fireEvent.click(bouton);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(bouton);
    rerender(
      <I18nextProvider i18n={i18n}>
        <MenuJoindre joindre={vi.fn()} choisir={vi.fn()} desactive />
      </I18nextProvider>,
    );
    expect((screen.getByRole('button', { name: 'Joindre' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('ferme son menu ouvert quand il est désactivé, sans le rouvrir une fois réactivé', () => {
    const menuJoindre = (desactive: boolean) => (
      <I18nextProvider i18n={i18n}>
        <MenuJoindre joindre={vi.fn()} choisir={vi.fn()} desactive={desactive} />
      </I18nextProvider>
    );
    const { rerender } = render(menuJoindre(false));
    fireEvent.click(screen.getByRole('button', { name: 'Joindre' }));
    expect(screen.getByRole('menu')).toBeTruthy();
    rerender(menuJoindre(true));
    expect(screen.queryByRole('menu')).toBeNull();
    rerender(menuJoindre(false));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('demande au dialogue natif plusieurs dossiers, et un refus ne donne rien', async () => {
    const pont = new PontFactice();
    pont.repondre('plugin:dialog|open', () => ['/home/a', '/home/b']);
    expect(await choisirChemins(pont, 'dossier', 'Joindre un dossier')).toEqual(['/home/a', '/home/b']);
    expect(pont.appels.at(-1)?.args).toEqual({ options: { title: 'Joindre un dossier', multiple: true, directory: true } });
    pont.repondre('plugin:dialog|open', () => {
      throw 'refusé';
    });
    expect(await choisirChemins(pont, 'fichiers', 'Joindre des fichiers')).toBeNull();
  });
});
