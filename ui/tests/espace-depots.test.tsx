import { act, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { EvenementParType } from '../src/contrat/genere';
import type { Page } from '../src/coeur/coeur';
import type { Montage } from '../src/racine';
import { Cadre } from '../src/vues/Application';
import { admin, DROITS, fichiers, PERSONNEL } from './espace-aides';
import { monterLaFenetre } from './aides';

beforeAll(async () => {
  await Cadre.precharger();
});

const compte = {
  type: 'account', seq: 1, command_id: 'c', connected: true, email: 'a@b.fr', code_required: false, login_pending: null,
  conditions_required: null, conditions_url: null, model: 'gpt-5.6-luna', effort: 'medium', mode: 'copilot', efforts: [], models: [],
} as EvenementParType['account'];

let montage: Montage | null = null;
afterEach(() => {
  act(() => montage?.racine.unmount());
  montage = null;
  document.body.innerHTML = '';
});

/** The whole window on a page, with the given files of the workspace; `envoyees` counts from there. */
async function surLaPage(page: Page, espaceDeFichiers: EvenementParType['space_files']) {
  const monte = await monterLaFenetre('fr');
  const pont = monte.pont;
  montage = monte.montage;
  await act(async () => {
    pont.emettre('runtime://evenement', compte);
    pont.emettre('runtime://evenement', espaceDeFichiers);
    pont.emettre('runtime://evenement', admin({ space: espaceDeFichiers.space, role: 'owner', perms: DROITS.owner }));
  });
  await act(async () => montage!.coeur.aller(page));
  const deja = pont.commandesEnvoyees().length;
  const envoyees = () => pont.commandesEnvoyees().slice(deja);
  const deposer = (paths: string[]) => act(async () => void pont.emettre('fenetre://depot', { paths, position: { x: 0, y: 0 } }));
  return { pont, envoyees, deposer };
}

const communs = fichiers({ space: PERSONNEL, common_files: { files: [], missing: [] } });

describe('dépôts sur la page de l’espace et le profil', () => {
  it.each([
    ['espace', 'Déposez vos fichiers dans l’espace'],
    ['profil', 'Déposez des fichiers dans l’espace'],
  ] as const)('le cadre de dépôt de la page %s', async (page, texte) => {
    const { pont } = await surLaPage(page, communs);
    await act(async () => void pont.emettre('fenetre://glisser-entree', null));
    expect(screen.getByText(texte).className).toBe('depot');
    await act(async () => void pont.emettre('fenetre://glisser-sortie', null));
    expect(screen.queryByText(texte)).toBeNull();
  });

  it('trois fichiers déposés sur le profil de l’espace personnel : ajout, puis relecture des fichiers et du profil', async () => {
    const { envoyees, deposer } = await surLaPage('profil', communs);
    await deposer(['C:/a.pdf', 'C:/b.docx', 'C:/Photos']);
    await waitFor(() => expect(envoyees()).toHaveLength(3));
    expect(envoyees()).toEqual([
      { type: 'add_common_files', paths: ['C:/a.pdf', 'C:/b.docx', 'C:/Photos'] },
      { type: 'get_space_files' },
      { type: 'get_profile' },
    ]);
  });

  it('sur la page de l’espace personnel, pas de relecture du profil', async () => {
    const { envoyees, deposer } = await surLaPage('espace', communs);
    await deposer(['C:/a.pdf']);
    await waitFor(() => expect(envoyees()).toHaveLength(2));
    expect(envoyees()).toEqual([{ type: 'add_common_files', paths: ['C:/a.pdf'] }, { type: 'get_space_files' }]);
  });

  it('dans un espace d’équipe, le dépôt va au premier dossier ; sans dossier, il ne fait rien', async () => {
    const avec = await surLaPage('espace', fichiers({ folders: [{ id: 'f1', name: 'Marchés' }, { id: 'f2', name: 'Modèles' }] }));
    await avec.deposer(['C:/a.pdf', 'C:/b.pdf']);
    expect(avec.envoyees()).toEqual([{ type: 'manage_space_files', action: 'upload', folder_id: 'f1', paths: ['C:/a.pdf', 'C:/b.pdf'] }]);
    act(() => montage?.racine.unmount());
    const sans = await surLaPage('espace', fichiers());
    await sans.deposer(['C:/a.pdf']);
    expect(sans.envoyees()).toEqual([]);
  });
});
