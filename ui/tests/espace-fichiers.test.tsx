import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { FichierDepose } from '../src/contrat/genere';
import { ESPACES_GARDEES, ev } from './aides';
import { admin, DROITS, DURAND, fichiers, monterPageEspace, PERSONNEL } from './espace-aides';

const fichier = (path: string, kind: FichierDepose['kind'] = 'file'): FichierDepose => ({
  path,
  name: path.slice(path.lastIndexOf('/') + 1),
  kind,
  size: 1,
  source: null,
  added_at: '2026-01-01T00:00:00Z',
});

const personnel = (files: FichierDepose[], missing: string[] = []) =>
  monterPageEspace(admin({ space: PERSONNEL, role: 'owner', perms: DROITS.owner }), fichiers({ space: PERSONNEL, common_files: { files, missing } }));

const dossiers = [
  { id: 'f1', name: 'Marchés 2026', shared: true, level: 'read' },
  { id: 'f2', name: 'Modèles', shared: false, level: 'full' },
];
const documents = [
  { id: 'd1', name: 'CCTP lot 2.pdf', folder_id: 'f1', cached: true },
  { id: 'd2', name: 'Planning.xlsx', folder_id: 'f1', cached: false },
  { id: 'd3', name: 'Devis type.docx', folder_id: 'f2' },
];
const membres = [
  { user_id: 'u1', name: 'Jeanne Durand', email: 'jeanne@durand.fr', role: 'owner' },
  { id: 'u2', email: 'paul@durand.fr', role: 'member' },
  { id: 'u3', role: 'guest' },
];

function equipe(champs: Parameters<typeof fichiers>[0] = {}) {
  return monterPageEspace(admin({ role: 'admin', members: membres }), fichiers({ folders: dossiers, documents, ...champs }));
}

const dossier = (nom: string) => screen.getByRole('button', { name: nom, expanded: true }).closest('li')!;
const ligneDe = (texte: string) => screen.getByText(texte).closest('li')!;

describe('fichiers communs (espace personnel)', () => {
  it('aucun fichier', () => {
    personnel([]);
    expect(screen.getByText('Aucun fichier : glissez des fichiers ou des dossiers dans cette fenêtre.', ESPACES_GARDEES)).toBeTruthy();
    expect(screen.getByText(/Les fichiers et dossiers que tous vos agents peuvent lire/)).toBeTruthy();
  });

  it('un fichier déplacé reste listé, marqué introuvable, et se retire quand même : retrait puis relecture', async () => {
    const { envoyees } = personnel([fichier('C:/Devis', 'folder'), fichier('C:/Kbis.pdf')], ['C:/Kbis.pdf']);
    const devis = ligneDe('Devis');
    const kbis = ligneDe('Kbis.pdf');
    expect(devis.textContent).toBe('📁 DevisRetirer');
    expect(kbis.textContent).toBe('📄 Kbis.pdf introuvable (déplacé ou supprimé ?)Retirer');
    expect(kbis.className).toBe('muet');
    expect(devis.className).toBe('');
    expect(screen.getByText('Kbis.pdf').getAttribute('title')).toBe('C:/Kbis.pdf');
    await act(async () => within(kbis).getByRole('button', { name: 'Retirer' }).click());
    await waitFor(() => expect(envoyees()).toHaveLength(2));
    expect(envoyees()).toEqual([{ type: 'remove_common_file', path: 'C:/Kbis.pdf' }, { type: 'get_space_files' }]);
  });
});

describe('bibliothèque (espace d’équipe)', () => {
  it('dossiers ouverts, partagés avec vous, et documents pas encore sur ce poste', () => {
    equipe();
    const marches = dossier('Marchés 2026');
    expect(within(marches).getByText('· partagé avec vous')).toBeTruthy();
    expect(within(marches).getByText('Planning.xlsx').closest('li')!.textContent).toContain('(pas encore sur ce poste)');
    expect(within(marches).getByText('CCTP lot 2.pdf').closest('li')!.textContent).not.toContain('(pas encore sur ce poste)');
    expect(within(marches).queryByText('Devis type.docx')).toBeNull();
    expect(within(dossier('Modèles')).getByText('Devis type.docx').closest('li')!.textContent).toContain('(pas encore sur ce poste)');
    expect(within(dossier('Modèles')).queryByText('· partagé avec vous')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Marchés 2026' }));
    expect(screen.queryByText('CCTP lot 2.pdf')).toBeNull();
  });

  it.each([
    [false, ['Modèles']],
    [true, ['Marchés 2026', 'Modèles']],
  ])('un dossier en lecture seule n’offre « Partager » qu’à qui gère la bibliothèque (gère : %s) ; ses documents toujours', (gere, partageables) => {
    equipe({ can_manage: gere });
    const avecPartage = ['Marchés 2026', 'Modèles'].filter((nom) => {
      const tete = dossier(nom).querySelector('.tete-dossier') as HTMLElement;
      return within(tete).queryByRole('button', { name: 'Partager' }) !== null;
    });
    expect(avecPartage).toEqual(partageables);
    for (const doc of ['CCTP lot 2.pdf', 'Planning.xlsx', 'Devis type.docx']) {
      expect(within(ligneDe(doc)).getByRole('button', { name: 'Partager' })).toBeTruthy();
    }
  });

  it('la bulle de partage : rôles puis personnes, lecture d’abord, Échap ferme, « Partager » envoie et ferme', async () => {
    const { envoyees } = equipe();
    const doc = ligneDe('Planning.xlsx');
    await act(async () => within(doc).getByRole('button', { name: 'Partager' }).click());
    const bulle = within(doc).getByRole('dialog', { name: 'Partager' });
    const avec = within(bulle).getByRole('combobox', { name: 'Avec' }) as HTMLSelectElement;
    expect(document.activeElement).toBe(avec);
    expect([...avec.querySelectorAll('optgroup')].map((g) => [g.label, [...g.querySelectorAll('option')].map((o) => [o.value, o.textContent])])).toEqual([
      ['Rôles', [['role:member', 'Tous les membres'], ['role:admin', 'Les administrateurs'], ['role:guest', 'Les invités']]],
      ['Personnes', [['user:u1', 'Jeanne Durand'], ['user:u2', 'paul@durand.fr'], ['user:u3', 'u3']]],
    ]);
    expect(avec.value).toBe('role:member');
    expect((within(bulle).getByRole('radio', { name: /^Peut lire/ }) as HTMLInputElement).checked).toBe(true);
    expect(within(bulle).getByRole('radio', { name: 'Accès complet Modifier et repartager' })).toBeTruthy();
    fireEvent.keyDown(avec, { key: 'Escape' });
    expect(within(doc).queryByRole('dialog')).toBeNull();
    expect(envoyees()).toEqual([]);

    await act(async () => within(doc).getByRole('button', { name: 'Partager' }).click());
    fireEvent.change(within(doc).getByRole('combobox', { name: 'Avec' }), { target: { value: 'user:u2' } });
    fireEvent.click(within(doc).getByRole('radio', { name: /^Peut modifier/ }));
    await act(async () => within(within(doc).getByRole('dialog')).getByRole('button', { name: 'Partager' }).click());
    expect(within(doc).queryByRole('dialog')).toBeNull();

    const modeles = dossier('Modèles').querySelector('.tete-dossier') as HTMLElement;
    await act(async () => within(modeles).getByRole('button', { name: 'Partager' }).click());
    fireEvent.change(within(modeles).getByRole('combobox', { name: 'Avec' }), { target: { value: 'role:admin' } });
    await act(async () => within(within(modeles).getByRole('dialog')).getByRole('button', { name: 'Partager' }).click());
    expect(envoyees()).toEqual([
      { type: 'manage_space_files', action: 'share', resource: 'document', resource_id: 'd2', level: 'edit', user_id: 'u2' },
      { type: 'manage_space_files', action: 'share', resource: 'folder', resource_id: 'f2', level: 'read', role: 'admin' },
    ]);
  });

  it('sans membres connus, la bulle n’offre que les rôles', async () => {
    monterPageEspace(admin({ role: 'member', perms: DROITS.member }), fichiers({ folders: dossiers, documents }));
    const doc = ligneDe('Planning.xlsx');
    await act(async () => within(doc).getByRole('button', { name: 'Partager' }).click());
    expect([...doc.querySelectorAll('optgroup')].map((g) => g.label)).toEqual(['Rôles']);
  });

  it('créer un dossier : seulement pour qui gère, grisé tant que le nom est blanc, le nom part sans ses blancs', () => {
    const { envoyees, recevoir } = equipe();
    expect(screen.queryByRole('textbox', { name: 'Nom du nouveau dossier' })).toBeNull();
    recevoir(fichiers({ folders: dossiers, documents, can_manage: true }));
    const champ = screen.getByRole('textbox', { name: 'Nom du nouveau dossier' }) as HTMLInputElement;
    expect(champ.placeholder).toBe('Nouveau dossier');
    const creer = screen.getByRole('button', { name: 'Créer' }) as HTMLButtonElement;
    fireEvent.change(champ, { target: { value: '   ' } });
    expect(creer.disabled).toBe(true);
    fireEvent.change(champ, { target: { value: '  Chantier Martin ' } });
    fireEvent.click(creer);
    expect(envoyees()).toEqual([{ type: 'manage_space_files', action: 'create_folder', name: 'Chantier Martin' }]);
    expect(champ.value).toBe('');
  });

  it('demander l’accès, synchroniser, les refus en alerte et la note du service', () => {
    const { envoyees } = equipe({ refused: ['« photo.heic » : format refusé.', '« gros.zip » : trop lourd.'], notice: 'Service injoignable : copie locale.' });
    expect(within(screen.getByRole('alert')).getAllByRole('listitem').map((l) => l.textContent)).toEqual([
      '« photo.heic » : format refusé.',
      '« gros.zip » : trop lourd.',
    ]);
    expect(screen.getByRole('status').textContent).toBe('Service injoignable : copie locale.');
    fireEvent.click(screen.getByRole('button', { name: 'Demander l’accès' }));
    fireEvent.click(screen.getByRole('button', { name: 'Synchroniser' }));
    expect(envoyees()).toEqual([
      { type: 'manage_space_files', action: 'request_access', resource: 'folder' },
      { type: 'get_space_files', sync: true },
    ]);
  });

  it('aucun dossier ouvert', () => {
    monterPageEspace(admin({ space: DURAND }), fichiers());
    expect(screen.getByText('Aucun dossier ne vous est ouvert dans cet espace.')).toBeTruthy();
  });
});

describe('lectures refusées de la page', () => {
  it('montrent le refus à la place des lignes de chargement, et rien dans le fil', async () => {
    const { coeur, recevoir } = monterPageEspace();
    await act(async () => coeur.aller('espace'));
    recevoir(ev.erreur('invalid_command', "ce runtime ne gère pas d'espaces", 'cmd-1'));
    recevoir(ev.erreur('invalid_command', "ce runtime ne gère pas d'espaces", 'cmd-2'));
    expect(screen.queryByText(/^Chargement/)).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe(
      "Cette page n’a pas pu être chargée : ce runtime ne gère pas d'espacesCette page n’a pas pu être chargée : ce runtime ne gère pas d'espaces",
    );
    expect(coeur.etat.ouverte.fil).toEqual([]);
  });
});
