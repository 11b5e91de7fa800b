import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { identiteDeTete } from '../src/chat/tetes/Tete';
import { PageEquipe } from '../src/vues/equipe/PageEquipe';
import { ESPACES_GARDEES, ev } from './aides';
import { CATALOGUE, equipe, membre, memoire, monterPage } from './equipe-aides';

afterEach(() => {
  document.body.innerHTML = '';
});

const ASSISTANT = membre('m1', { tools: ['read_file', 'web_search', 'read_file', 'outil_maison'] });
const JURISTE = membre('m2', { template: 'juriste', name: 'Juriste', role: 'Juriste', trades: [{ id: 'btp', name: 'BTP' }] });
const vingt = () => Array.from({ length: 20 }, (_, i) => membre(`m${i + 1}`, { name: `Agent ${i + 1}`, role: `Agent ${i + 1}` }));

const ouvrirFiche = (nom: string) => fireEvent.click(screen.getByRole('button', { name: new RegExp(`^${nom}`) }));
const onglet = (nom: string) => fireEvent.click(screen.getByRole('tab', { name: nom }));

describe('page de l’équipe', () => {
  it('montre le refus de sa lecture à la place de « Chargement de l’équipe… »', async () => {
    const b = monterPage(PageEquipe);
    expect(screen.getByText('Chargement de l’équipe…')).toBeTruthy();
    await act(async () => void (await b.coeur.aller('equipe')));
    b.recevoir(ev.erreur('unavailable', "ce runtime n'a pas d'équipe d'agents", b.dernierId()));
    expect(screen.queryByText('Chargement de l’équipe…')).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe("Cette page n’a pas pu être chargée : ce runtime n'a pas d'équipe d'agents");
  });

  it('étoile sur l’agent par défaut, son rôle quand il diffère, « Discuter » ouvre une conversation avec lui', () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT, { ...JURISTE, role: 'Conseil' }])]);
    const cartes = screen.getAllByRole('listitem');
    expect(within(cartes[0]!).getByTitle('Agent par défaut')).toBeTruthy();
    expect(within(cartes[1]!).queryByTitle('Agent par défaut')).toBeNull();
    expect(within(cartes[1]!).getByText('Conseil')).toBeTruthy();
    expect(within(cartes[0]!).queryByText('Assistant', { selector: '.role-agent' })).toBeNull();
    fireEvent.click(within(cartes[1]!).getByRole('button', { name: 'Discuter' }));
    expect(b.coeur.etat.page).toBe('chat');
    expect(b.coeur.etat.ouverte.agent).toBe('m2');
  });

  it('seul, l’agent par défaut n’a ni « Renvoyer » ni « Définir par défaut »', () => {
    monterPage(PageEquipe, [equipe([ASSISTANT])]);
    ouvrirFiche('Assistant');
    expect(screen.queryByRole('button', { name: 'Renvoyer' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Définir par défaut' })).toBeNull();
    expect(screen.getByText('Agent par défaut', { exact: false })).toBeTruthy();
  });

  it('à 20 agents : création, duplication et recrutement désactivés, la phrase de limite montrée', () => {
    monterPage(PageEquipe, [equipe(vingt())]);
    const limite = 'Votre équipe compte 20 agents, le maximum : renvoyez-en un pour en recruter un autre.';
    expect(screen.getByText(limite, ESPACES_GARDEES)).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Créer un agent' }) as HTMLButtonElement).disabled).toBe(true);
    ouvrirFiche('Agent 3');
    expect((screen.getByRole('button', { name: 'Dupliquer' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '← Mon équipe' }));
    fireEvent.click(screen.getByRole('button', { name: 'Recruter un agent' }));
    expect(screen.getByText(limite, ESPACES_GARDEES)).toBeTruthy();
    const recruter = screen.getAllByRole('button', { name: /^Recruter/ });
    expect(recruter.length).toBe(2);
    expect(recruter.every((r) => (r as HTMLButtonElement).disabled)).toBe(true);
    expect((screen.getByRole('button', { name: 'Créer un agent' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('renvoyer : confirmation en ligne, puis retour à la grille quand l’équipe ne le liste plus', () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT, JURISTE])]);
    ouvrirFiche('Juriste');
    fireEvent.click(screen.getByRole('button', { name: 'Renvoyer' }));
    expect(
      screen.getByText(
        'Renvoyer Juriste ? Ses conversations passent à Assistant et ses productions restent listées. Ses fichiers ne sont pas touchés : seul son accès tombe.',
        ESPACES_GARDEES,
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Annuler' }));
    expect(b.envoyees()).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Renvoyer' }));
    const confirmer = screen.getByRole('button', { name: 'Renvoyer Juriste' });
    expect(document.activeElement).toBe(confirmer);
    fireEvent.click(confirmer);
    expect(b.envoyees()).toEqual([{ type: 'dismiss_agent', agent_id: 'm2' }]);
    expect(screen.getByRole('heading', { level: 1, name: 'Juriste' })).toBeTruthy();
    b.recevoir(equipe([ASSISTANT]));
    expect(screen.getByRole('heading', { level: 1, name: 'Mon équipe' })).toBeTruthy();
  });

  it('définir par défaut et dupliquer ; dupliquer revient à la grille', () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT, JURISTE])]);
    ouvrirFiche('Juriste');
    fireEvent.click(screen.getByRole('button', { name: 'Définir par défaut' }));
    fireEvent.click(screen.getByRole('button', { name: 'Dupliquer' }));
    expect(b.envoyees()).toEqual([
      { type: 'set_agent', agent_id: 'm2', default: true },
      { type: 'recruit_agent', template: 'juriste', from_agent: 'm2' },
    ]);
    expect(screen.getByRole('heading', { level: 1, name: 'Mon équipe' })).toBeTruthy();
  });

  it('un geste refusé et les éléments refusés d’une bibliothèque s’affichent dans l’encadré de la page', async () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT, JURISTE])]);
    ouvrirFiche('Juriste');
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Définir par défaut' })));
    b.recevoir(ev.erreur('not_found', 'agent inconnu : m2', b.dernierId()));
    expect(screen.getByRole('alert').textContent).toBe('Rien n’a été enregistré : agent inconnu : m2');
    expect(b.coeur.etat.ouverte.fil).toEqual([]);
    b.recevoir(equipe([ASSISTANT, JURISTE], { refused: [{ name: 'photo.heic', reason: 'format refusé' }] }));
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual(['photo.heic : format refusé']);
  });

  it('capacités : une ligne par libellé, dans l’ordre, un outil inconnu sous son nom', () => {
    monterPage(PageEquipe, [equipe([ASSISTANT])]);
    ouvrirFiche('Assistant');
    onglet('Capacités');
    const lignes = within(screen.getByRole('tabpanel')).getAllByRole('listitem').map((l) => l.textContent);
    expect(lignes).toEqual(['lire vos fichiers', 'chercher sur Internet', 'outil_maison']);
  });

  it('les onglets de la fiche portent le nom de l’agent, dans leur ordre', () => {
    monterPage(PageEquipe, [equipe([ASSISTANT])]);
    ouvrirFiche('Assistant');
    const liste = screen.getByRole('tablist', { name: 'Réglages de Assistant' });
    expect(within(liste).getAllByRole('tab').map((t) => t.textContent)).toEqual(['Profil', 'Bibliothèque', 'Mémoire', 'Capacités', 'Productions']);
  });
});

describe('profil d’un agent', () => {
  it('en anglais, un agent intégré enregistré sans toucher au nom envoie son nom français, sans couleur ni forme', () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT, JURISTE])], 'en');
    ouvrirFiche('Legal adviser');
    expect((screen.getByRole('textbox', { name: "Agent's name" }) as HTMLInputElement).value).toBe('Legal adviser');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(b.envoyees()).toEqual([{ type: 'set_agent', agent_id: 'm2', name: 'Juriste', instructions: '' }]);
  });

  it('nom vide : « Enregistrer » désactivé ; couleur libre en majuscules envoyée en minuscules ; « Automatique » envoie trade null', () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT, { ...JURISTE, trade: 'btp' }])]);
    ouvrirFiche('Juriste');
    const nom = screen.getByRole('textbox', { name: 'Nom de l’agent' });
    fireEvent.change(nom, { target: { value: '   ' } });
    expect((screen.getByRole('button', { name: 'Enregistrer' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(nom, { target: { value: ' Maître Dupont ' } });
    fireEvent.change(screen.getByLabelText('Autre couleur'), { target: { value: '#ABCDEF' } });
    expect(screen.getByTitle('Autre couleur').className).toContain('choisie');
    fireEvent.change(screen.getByRole('combobox', { name: 'Spécialisation' }), { target: { value: '' } });
    fireEvent.click(screen.getByRole('radio', { name: 'Télé' }));
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    expect(b.envoyees()).toEqual([
      { type: 'set_agent', agent_id: 'm2', name: 'Maître Dupont', instructions: '', trade: null, color: '#abcdef', shape: 'tele' },
    ]);
  });

  it('le compteur des consignes suit la saisie, au format de la langue', () => {
    monterPage(PageEquipe, [equipe([ASSISTANT])]);
    ouvrirFiche('Assistant');
    fireEvent.change(screen.getByRole('textbox', { name: /Vos consignes/ }), { target: { value: 'x'.repeat(1234) } });
    expect(screen.getByText(/Son métier reste celui de sa fiche/).textContent).toMatch(/\(1\s234 \/ 4\s000 caractères\)\.$/);
  });

  it('le formulaire repart du membre quand l’équipe change son nom', () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT, JURISTE])]);
    ouvrirFiche('Juriste');
    fireEvent.change(screen.getByRole('textbox', { name: 'Nom de l’agent' }), { target: { value: 'Brouillon' } });
    b.recevoir(equipe([ASSISTANT, { ...JURISTE, name: 'Maître Dupont' }]));
    expect((screen.getByRole('textbox', { name: 'Nom de l’agent' }) as HTMLInputElement).value).toBe('Maître Dupont');
  });
});

describe('bibliothèque d’un agent', () => {
  const dossier = (path: string) => ({ path, name: path.split('/').pop()!, kind: 'folder' as const, size: 0, source: null, added_at: '' });

  it('250 fichiers déposés sur l’onglet partent en trois commandes de 100 au plus, dans l’ordre ; hors de l’onglet, rien', async () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT])]);
    act(() => b.coeur.changerDePage('equipe'));
    ouvrirFiche('Assistant');
    expect(b.coeur.aUnRecepteur('equipe')).toBe(false);
    onglet('Bibliothèque');
    expect(b.coeur.aUnRecepteur('equipe')).toBe(true);
    const chemins = Array.from({ length: 250 }, (_, i) => `/home/u/f${i}.pdf`);
    await act(async () => b.coeur.deposer(chemins, 'logo'));
    await waitFor(() => expect(b.envoyees()).toHaveLength(3));
    expect(b.envoyees().map((c) => c.add)).toEqual([chemins.slice(0, 100), chemins.slice(100, 200), chemins.slice(200)]);
    expect(b.envoyees().every((c) => c.type === 'set_agent_files' && c.agent_id === 'm1')).toBe(true);
    onglet('Capacités');
    expect(b.coeur.aUnRecepteur('equipe')).toBe(false);
    await act(async () => b.coeur.deposer(['/x.pdf'], 'logo'));
    expect(b.envoyees()).toHaveLength(3);
  });

  it('le dialogue reçoit le titre de l’agent ; un dialogue annulé n’envoie rien', async () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT, JURISTE])]);
    const reponses: Array<string[] | null> = [null, ['/home/u/Chantier', '/home/u/Plans']];
    b.pont.repondre('plugin:dialog|open', () => reponses.shift() ?? null);
    ouvrirFiche('Juriste');
    onglet('Bibliothèque');
    expect(screen.getByRole('group', { name: 'Bibliothèque de Juriste' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Ajouter des fichiers ou un dossier' }));
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Des fichiers' })));
    expect(b.envoyees()).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Ajouter des fichiers ou un dossier' }));
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Un dossier' })));
    const options = b.pont.appels.filter((a) => a.commande === 'plugin:dialog|open').map((a) => (a.args as { options: unknown }).options);
    expect(options).toEqual([
      { title: 'Fichiers pour Juriste', multiple: true, directory: false },
      { title: 'Dossiers pour Juriste', multiple: true, directory: true },
    ]);
    expect(b.envoyees()).toEqual([{ type: 'set_agent_files', agent_id: 'm2', add: ['/home/u/Chantier', '/home/u/Plans'] }]);
  });

  it('le premier dossier est le dossier de travail ; les autres peuvent le devenir ; retirer envoie un chemin', () => {
    const b = monterPage(PageEquipe, [
      equipe([{ ...ASSISTANT, own_files: [{ ...dossier('/a/devis.pdf'), kind: 'file' }, dossier('/a/Chantier'), dossier('/a/Archives')] }]),
    ]);
    ouvrirFiche('Assistant');
    onglet('Bibliothèque');
    const [fichier, travail, autre] = within(screen.getByRole('group')).getAllByRole('listitem');
    expect(within(travail!).getByText('Dossier de travail')).toBeTruthy();
    expect(within(travail!).queryByRole('button', { name: 'En faire son dossier de travail' })).toBeNull();
    expect(within(fichier!).queryByRole('button', { name: 'En faire son dossier de travail' })).toBeNull();
    fireEvent.click(within(autre!).getByRole('button', { name: 'En faire son dossier de travail' }));
    fireEvent.click(within(fichier!).getByRole('button', { name: 'Retirer' }));
    expect(b.envoyees()).toEqual([
      { type: 'set_agent_files', agent_id: 'm1', work_folder: '/a/Archives' },
      { type: 'set_agent_files', agent_id: 'm1', remove: ['/a/devis.pdf'] },
    ]);
  });
});

describe('mémoire d’un agent dans sa fiche', () => {
  it('un refus de la lecture du carnet remplace « Chargement… » dans l’onglet', async () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT, JURISTE])]);
    ouvrirFiche('Juriste');
    await act(async () => void onglet('Mémoire'));
    b.recevoir(ev.erreur('unavailable', 'carnet illisible', b.dernierId()));
    expect(screen.queryByText('Chargement…')).toBeNull();
    expect(within(screen.getByRole('tabpanel')).getByRole('alert').textContent).toBe('Cette page n’a pas pu être chargée : carnet illisible');
  });

  it('demande son carnet, attend le sien, montre son propre texte vide, efface avec son agent_id', () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT, JURISTE]), memoire({ notebook: { agent_id: 'm1' } })]);
    ouvrirFiche('Juriste');
    onglet('Mémoire');
    expect(b.envoyees()).toEqual([{ type: 'list_memory', agent_id: 'm2' }]);
    expect(screen.getByText('Chargement…')).toBeTruthy();
    b.recevoir(memoire({ notebook: { agent_id: 'm2' } }));
    expect(screen.getByText('Aucune note pour l’instant : il en garde une quand vous lui demandez de retenir quelque chose.', ESPACES_GARDEES)).toBeTruthy();
    b.recevoir(memoire({ notebook: { agent_id: 'm2' }, entries: [{ id: 'n1', date: '2026-03-04', text: 'TVA 10 %', key: null, third_party: false, sources: [] }] }));
    fireEvent.click(screen.getByRole('button', { name: 'Effacer la note : TVA 10 %' }));
    fireEvent.click(screen.getByRole('button', { name: 'Effacer définitivement' }));
    expect(b.envoyees().at(-1)).toEqual({ type: 'delete_memory', id: 'n1', agent_id: 'm2' });
  });
});

describe('recrutement et création', () => {
  it('recherche sans résultat, « Recruter un autre » pour une fiche déjà recrutée, recruter revient à la grille', () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT])]);
    fireEvent.click(screen.getByRole('button', { name: 'Recruter un agent' }));
    const recherche = screen.getByRole('searchbox', { name: 'Chercher un métier' });
    fireEvent.change(recherche, { target: { value: 'plombier' } });
    expect(screen.getByText('Aucun métier ne correspond.')).toBeTruthy();
    fireEvent.change(recherche, { target: { value: '' } });
    expect(screen.getByRole('button', { name: 'Recruter un autre' }).className).toBe('secondaire');
    expect(screen.getAllByRole('list', { name: 'Spécialisations' }).map((l) => l.textContent)).toEqual(['Ressources humaines', 'BTP']);
    fireEvent.click(screen.getByRole('button', { name: 'Recruter' }));
    expect(b.envoyees()).toEqual([{ type: 'recruit_agent', template: 'juriste' }]);
    expect(screen.getByRole('heading', { level: 1, name: 'Mon équipe' })).toBeTruthy();
  });

  it('créer un agent : fiche « assistant » au départ, nom obligatoire, tête tirée de « nouveau-N », retour au catalogue', () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT, JURISTE], { catalog: [CATALOGUE[1]!, CATALOGUE[0]!] })]);
    fireEvent.click(screen.getByRole('button', { name: 'Créer un agent' }));
    expect((screen.getByRole('combobox', { name: 'Fiche de départ' }) as HTMLSelectElement).value).toBe('assistant');
    const creer = screen.getByRole('button', { name: 'Créer l’agent' }) as HTMLButtonElement;
    expect(creer.disabled).toBe(true);
    fireEvent.change(screen.getByRole('textbox', { name: 'Nom de l’agent' }), { target: { value: '  Coach sportif ' } });
    fireEvent.change(screen.getByRole('textbox', { name: /Vos consignes/ }), { target: { value: 'Tutoie.' } });
    fireEvent.click(creer);
    const tete = identiteDeTete({ id: 'nouveau-2' });
    expect(b.envoyees()).toEqual([
      { type: 'recruit_agent', template: 'assistant', name: 'Coach sportif', instructions: 'Tutoie.', color: tete.couleur, shape: tete.forme },
    ]);
    expect(screen.getByRole('heading', { level: 1, name: 'Mon équipe' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Créer un agent' }));
    fireEvent.click(screen.getByRole('button', { name: '← Mon équipe' }));
    expect(screen.getByRole('heading', { level: 1, name: 'Recruter un agent' })).toBeTruthy();
  });
});

describe('productions d’un agent dans sa fiche', () => {
  const production = (path: string, agent: string | null) => ({
    path,
    name: path.slice(path.lastIndexOf('/') + 1),
    kind: 'file' as const,
    agent,
    conversation_id: 'c1',
    conversation_title: 'Salle des fêtes',
    produced_at: '2026-03-04T09:05:00Z',
    missing: false,
  });

  it('ouvrir l’onglet demande les productions ; seules les siennes sont listées ; un refus remplace le chargement', async () => {
    const b = monterPage(PageEquipe, [equipe([ASSISTANT, JURISTE])]);
    ouvrirFiche('Juriste');
    await act(async () => void onglet('Productions'));
    expect(b.envoyees()).toEqual([{ type: 'get_productions' }]);
    b.recevoir(ev.erreur('unavailable', 'productions indisponibles', b.dernierId()));
    expect(screen.getAllByRole('alert').map((a) => [a.closest('[role="tabpanel"]') !== null, a.textContent])).toEqual([
      [true, 'Cette page n’a pas pu être chargée : productions indisponibles'],
    ]);
    b.recevoir({ type: 'productions', seq: 900, command_id: 'p', files: [production('/d/Mise en demeure.pdf', 'm2'), production('/d/Affiche.png', 'm1')] });
    const panneau = screen.getByRole('tabpanel');
    expect(within(panneau).getByText('Mise en demeure.pdf')).toBeTruthy();
    expect(within(panneau).queryByText('Affiche.png')).toBeNull();
  });
});
