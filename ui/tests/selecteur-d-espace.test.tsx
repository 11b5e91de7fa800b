import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Espace, EvenementParType } from '../src/contrat/genere';
import { PontFactice } from '../src/pont/factice';
import { monter, type Montage } from '../src/racine';
import { CLE_LANGUE } from '../src/textes/langue';
import { Cadre } from '../src/vues/Application';
import { demandeEnCours, fermerVoyage } from '../src/vues/voyage';
import { CorpsDuSelecteur } from '../src/vues/selecteur/SelecteurDEspace';
import { filtrerEspaces, indexerEspaces } from '../src/vues/selecteur/Selecteur';
import { ev, monterLaFenetre } from './aides';
import { DURAND, espaces, PERSONNEL } from './espace-aides';

beforeAll(async () => {
  await Promise.all([Cadre.precharger(), CorpsDuSelecteur.precharger()]);
});

const ETUDE: Espace = { id: 'e-etude', kind: 'team', name: 'Étude Électricité', color: '#16A34A', role: 'custom:chef' };
const invitation = (id: string, nom: string | null, couleur: string | null, role: string) => ({
  id,
  role,
  space: nom === null ? {} : { name: nom, color: couleur },
});

const compte = ev.compte(true);

let montage: Montage | null = null;
afterEach(() => {
  act(() => montage?.racine.unmount());
  montage = null;
  document.body.innerHTML = '';
  fermerVoyage();
});

const DEPART = ['get_account', 'get_settings', 'get_spaces', 'get_team', 'list_conversations'];

async function fenetre(champs: Partial<EvenementParType['spaces']> = {}, langue = 'fr') {
  const monte = await monterLaFenetre(langue);
  const pont = monte.pont;
  montage = monte.montage;
  const emettre = (e: Parameters<typeof pont.emettre<'runtime://evenement'>>[1]) => act(async () => void pont.emettre('runtime://evenement', e));
  await emettre(compte);
  await emettre(espaces({ spaces: [PERSONNEL, DURAND, ETUDE], ...champs }));
  const envoyees = () => pont.commandesEnvoyees().filter((c) => !DEPART.includes(c.type));
  const declencheur = () => screen.getByTitle(langue === 'fr' ? 'Changer d’espace (Ctrl+K)' : 'Switch workspace (Ctrl+K)');
  return { pont, envoyees, emettre, declencheur };
}

const ctrlK = (options: KeyboardEventInit = { ctrlKey: true }) => {
  const e = new KeyboardEvent('keydown', { key: 'k', bubbles: true, cancelable: true, ...options });
  act(() => void document.body.dispatchEvent(e));
  return e;
};
const menu = () => screen.queryByRole('dialog', { name: 'Espaces de travail' });
const recherche = () => screen.getByRole('searchbox', { name: 'Chercher un espace' }) as HTMLInputElement;
const lignes = () => screen.getAllByRole('menuitemradio');

describe('déclencheur', () => {
  it('rien avant le premier évènement des espaces ; ensuite pastille, nom traduit et badge des invitations', async () => {
    localStorage.setItem(CLE_LANGUE, 'fr');
    document.body.innerHTML = '<div id="racine"></div>';
    const pont = new PontFactice();
    await act(async () => {
      montage = monter(pont);
    });
    expect(document.querySelector('.selecteur-espace')).toBeNull();
    act(() => montage!.racine.unmount());
    montage = null;

    const { declencheur } = await fenetre({ invitations: [invitation('i1', 'BET Fluides', '#DB2777', 'member'), invitation('i2', null, null, 'guest')] });
    expect(declencheur().textContent).toBe('MEMon espace2▾');
    expect(within(declencheur()).getByRole('img', { name: '2 invitations en attente' })).toBeTruthy();
    expect(declencheur().getAttribute('aria-expanded')).toBe('false');
  });

  it('en anglais, l’espace personnel s’affiche traduit mais se trouve par son nom enregistré', async () => {
    const { declencheur } = await fenetre({}, 'en');
    expect(declencheur().textContent).toBe('MWMy workspace▾');
    fireEvent.click(declencheur());
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'mon esp' } });
    expect(lignes().map((l) => l.querySelector('.nom')!.textContent)).toEqual(['My workspace']);
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: 'my' } });
    expect(screen.queryAllByRole('menuitemradio')).toEqual([]);
  });

  it('une invitation au singulier', async () => {
    const { declencheur } = await fenetre({ invitations: [invitation('i1', 'BET Fluides', '#DB2777', 'member')] });
    expect(within(declencheur()).getByRole('img', { name: '1 invitation en attente' })).toBeTruthy();
  });

  it('au démarrage, get_spaces servi ne laisse aucune erreur', async () => {
    const { pont } = await fenetre();
    await waitFor(() => expect(pont.commandesEnvoyees().map((c) => c.type)).toEqual(DEPART));
    expect(montage!.coeur.etat.ouverte.fil.filter((e) => e.genre === 'erreur')).toEqual([]);
  });
});

describe('ouverture et fermeture', () => {
  it('Ctrl+K ouvre, recherche vide, focus dans le champ à l’image suivante ; Ctrl+K referme ; Cmd+K aussi ; le navigateur n’a pas la touche', async () => {
    const { declencheur } = await fenetre();
    const e = ctrlK();
    expect(e.defaultPrevented).toBe(true);
    expect(menu()).not.toBeNull();
    expect(recherche().value).toBe('');
    await waitFor(() => expect(document.activeElement).toBe(recherche()));
    expect(lignes()[0]!.className).toContain('surligne');
    expect(declencheur().getAttribute('aria-expanded')).toBe('true');
    fireEvent.change(recherche(), { target: { value: 'dur' } });
    expect(ctrlK().defaultPrevented).toBe(true);
    expect(menu()).toBeNull();
    ctrlK({ metaKey: true });
    expect(recherche().value).toBe('');
    ctrlK({ metaKey: true });
    expect(menu()).toBeNull();
    ctrlK({ ctrlKey: true, shiftKey: true });
    expect(menu()).toBeNull();
  });

  it('Échap et un appui hors du sélecteur ferment, et laissent tomber la création', async () => {
    await fenetre();
    fireEvent.click(screen.getByTitle('Changer d’espace (Ctrl+K)'));
    fireEvent.click(screen.getByRole('button', { name: '+ Créer un espace' }));
    fireEvent.keyDown(screen.getByRole('textbox', { name: 'Nom de l’espace' }), { key: 'Escape' });
    expect(menu()).toBeNull();
    fireEvent.click(screen.getByTitle('Changer d’espace (Ctrl+K)'));
    expect(screen.getByRole('button', { name: '+ Créer un espace' })).toBeTruthy();
    fireEvent.mouseDown(recherche());
    expect(menu()).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(menu()).toBeNull();
  });
});

describe('recherche et choix', () => {
  it('sans accents ni capitales, « etude elec » trouve « Étude Électricité » ; aucun résultat le dit', async () => {
    await fenetre();
    ctrlK();
    fireEvent.change(recherche(), { target: { value: 'etude elec' } });
    expect(lignes().map((l) => l.querySelector('.nom')!.textContent)).toEqual(['Étude Électricité']);
    expect(lignes()[0]!.textContent).toBe('ÉÉÉtude ÉlectricitéRôle personnalisé');
    fireEvent.change(recherche(), { target: { value: 'zz' } });
    expect(screen.getByText('Aucun espace ne correspond.')).toBeTruthy();
  });

  it('les lignes : pastille, nom, « Personnel » ou le rôle, la coche sur l’actif', async () => {
    await fenetre();
    ctrlK();
    expect(lignes().map((l) => [l.textContent, l.getAttribute('aria-checked')])).toEqual([
      ['MEMon espacePersonnel✓', 'true'],
      ['MDMaçonnerie DurandAdministrateur', 'false'],
      ['ÉÉÉtude ÉlectricitéRôle personnalisé', 'false'],
    ]);
  });

  it('les flèches bougent la surbrillance dans les bornes, Entrée change d’espace : arrêt de tout, puis switch_space', async () => {
    const { envoyees } = await fenetre();
    ctrlK();
    fireEvent.change(recherche(), { target: { value: 'e' } });
    const surligne = () => lignes().findIndex((l) => l.className.includes('surligne'));
    expect(surligne()).toBe(0);
    fireEvent.keyDown(recherche(), { key: 'ArrowUp' });
    expect(surligne()).toBe(0);
    for (let i = 0; i < 5; i++) fireEvent.keyDown(recherche(), { key: 'ArrowDown' });
    expect(surligne()).toBe(2);
    fireEvent.keyDown(recherche(), { key: 'ArrowUp' });
    expect(recherche().getAttribute('aria-activedescendant')).toBe(lignes()[1]!.id);
    fireEvent.change(recherche(), { target: { value: 'ma' } });
    expect(surligne()).toBe(0);
    await act(async () => {
      fireEvent.keyDown(recherche(), { key: 'Enter' });
    });
    expect(menu()).toBeNull();
    await waitFor(() => expect(envoyees()).toHaveLength(2));
    expect(envoyees()).toEqual([
      { type: 'stop', scope: 'all', reason: 'space_switch' },
      { type: 'switch_space', space_id: 'e-durand' },
    ]);
    // The overlay is asked for with the target's shown name.
    expect(demandeEnCours()?.libelle).toBe('Maçonnerie Durand');
  });

  it('choisir l’espace actif ferme le menu et n’envoie rien', async () => {
    const { envoyees } = await fenetre();
    ctrlK();
    await act(async () => lignes()[0]!.click());
    expect(menu()).toBeNull();
    expect(envoyees()).toEqual([]);
  });

  it('avec un travail en cours, changer demande d’abord ; « Rester ici » laisse tout en l’état', async () => {
    const { envoyees, emettre, declencheur } = await fenetre();
    await emettre(ev.demarree('r1', 0, 'c1'));
    ctrlK();
    await act(async () => lignes()[2]!.click());
    const boite = await screen.findByRole('alertdialog', { name: 'Arrêter le travail en cours ?' });
    expect(envoyees()).toEqual([]);
    await act(async () => within(boite).getByRole('button', { name: 'Rester ici' }).click());
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(envoyees()).toEqual([]);
    expect(declencheur().textContent).toBe('MEMon espace▾');
    expect(montage!.coeur.etat.vivantes).toHaveProperty('r1');
  });

  it('le pointeur surligne la ligne sous lui', async () => {
    await fenetre();
    ctrlK();
    fireEvent.mouseEnter(lignes()[2]!);
    expect(lignes()[2]!.className).toContain('surligne');
    expect(lignes()[0]!.className).not.toContain('surligne');
  });
});

describe('invitations, création et page', () => {
  it('sans compte connecté : l’aide à la connexion remplace la création, mais « Rejoindre » reste et rejoint', async () => {
    const { envoyees } = await fenetre({ connected: false, invitations: [invitation('i1', 'BET Fluides', '#DB2777', 'member'), invitation('i2', '', null, 'custom:x')] });
    ctrlK();
    expect(screen.queryByRole('button', { name: '+ Créer un espace' })).toBeNull();
    expect(screen.getByText('Connectez-vous pour créer ou rejoindre un espace partagé.')).toBeTruthy();
    const section = screen.getByRole('region', { name: 'Invitations en attente' });
    expect(within(section).getAllByRole('listitem').map((l) => l.textContent)).toEqual([
      'BFBET Fluides · MembreRejoindre',
      '?Espace · Rôle personnaliséRejoindre',
    ]);
    expect((section.querySelectorAll('.pastille-espace')[1] as HTMLElement).style.background).toBe('var(--text-muted)');
    await act(async () => within(section).getAllByRole('button', { name: 'Rejoindre' })[0]!.click());
    expect(menu()).toBeNull();
    await waitFor(() => expect(envoyees()).toHaveLength(2));
    expect(envoyees()).toEqual([
      { type: 'stop', scope: 'all', reason: 'space_switch' },
      { type: 'join_space', invitation_id: 'i1' },
    ]);
  });

  it('créer un espace : nom sans ses blancs, couleur choisie dans la palette', async () => {
    const { envoyees } = await fenetre();
    ctrlK();
    fireEvent.click(screen.getByRole('button', { name: '+ Créer un espace' }));
    const nom = screen.getByRole('textbox', { name: 'Nom de l’espace' }) as HTMLInputElement;
    expect(document.activeElement).toBe(nom);
    expect(nom.maxLength).toBe(80);
    expect(nom.placeholder).toBe('Nom de l’entreprise ou de l’équipe');
    const palette = screen.getByRole('radiogroup', { name: 'Couleur de l’espace' });
    expect(within(palette).getAllByRole('radio').map((r) => [r.getAttribute('aria-label'), r.getAttribute('aria-checked')])).toEqual(
      ['#2563EB', '#16A34A', '#D97706', '#DC2626', '#7C3AED', '#0891B2', '#DB2777', '#4B5563'].map((c, i) => [`Couleur ${c}`, String(i === 0)]),
    );
    const creer = screen.getByRole('button', { name: 'Créer un espace' }) as HTMLButtonElement;
    fireEvent.change(nom, { target: { value: '   ' } });
    expect(creer.disabled).toBe(true);
    fireEvent.change(nom, { target: { value: '  BET Fluides ' } });
    fireEvent.click(within(palette).getByRole('radio', { name: 'Couleur #DC2626' }));
    await act(async () => creer.click());
    expect(menu()).toBeNull();
    await waitFor(() => expect(envoyees()).toHaveLength(2));
    expect(envoyees()).toEqual([
      { type: 'stop', scope: 'all', reason: 'space_switch' },
      { type: 'create_space', name: 'BET Fluides', color: '#DC2626' },
    ]);
  });

  it('« Gérer l’espace… » ferme le menu et ouvre la page de l’espace avec ses lectures', async () => {
    const { envoyees } = await fenetre();
    ctrlK();
    expect(screen.getByText('Ctrl K')).toBeTruthy();
    await act(async () => screen.getByRole('button', { name: 'Gérer l’espace…' }).click());
    expect(menu()).toBeNull();
    expect(envoyees()).toEqual([{ type: 'get_space_admin' }, { type: 'get_space_files' }]);
    expect(await screen.findByText('Chargement de l’espace…')).toBeTruthy();
  });

  it('un nouvel évènement remplace les données et les gestes : le changement vise le nouvel état', async () => {
    const { envoyees, emettre, declencheur } = await fenetre();
    await emettre(espaces({ active: DURAND, spaces: [PERSONNEL, DURAND] }));
    expect(declencheur().textContent).toBe('MDMaçonnerie Durand▾');
    expect(document.documentElement.style.getPropertyValue('--couleur-espace')).toBe('#2563EB');
    ctrlK();
    expect(lignes()).toHaveLength(2);
    await act(async () => lignes()[0]!.click());
    await waitFor(() => expect(envoyees().filter((c) => c.type === 'switch_space')).toEqual([{ type: 'switch_space', space_id: 'personnel' }]));
  });
});

describe('filtre pur', () => {
  it('garde l’ordre et tout pour un texte vide', () => {
    const index = indexerEspaces([PERSONNEL, DURAND, ETUDE]);
    expect(filtrerEspaces(index, '').map((e) => e.id)).toEqual(['personnel', 'e-durand', 'e-etude']);
    expect(filtrerEspaces(index, 'ÉLEC').map((e) => e.id)).toEqual(['e-etude']);
    expect(filtrerEspaces(index, 'maconnerie').map((e) => e.id)).toEqual(['e-durand']);
  });
});
