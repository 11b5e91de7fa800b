import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  absences,
  attendre,
  attendreLEvenement,
  verifierEtCapturerDansLesDeuxThemes,
  CHROMIUM,
  fermer,
  ouvrir,
  seConnecter,
  Services,
  type Evenement,
  type Session,
} from './banc';

/**
 * A signed-in owner of a team workspace, against the fake workspace and store services: the selector
 * with Ctrl+K and the travel overlay, the workspace page's tabs and gestures, the shared files
 * synchronised, shared and dropped, and an invitation joined as a plain member.
 */

const ATTENTE = 30_000;
const sansChromium = !existsSync(CHROMIUM);

const saisie = (page: Page) => page.getByRole('textbox', { name: 'Votre message' });

const PERMS_PROPRIETAIRE = {
  manage_members: true,
  manage_roles: true,
  manage_billing: true,
  manage_agents: true,
  manage_library: true,
  use_agents: '*',
  library: 'full',
  library_folders: [],
  publish: true,
  billing: 'space',
};

describe.skipIf(sansChromium)("espace d'équipe de bout en bout", () => {
  const s: Partial<Session> = {};
  let email = '';

  const reponse = async (type: string, critere: (e: Evenement) => boolean = () => true): Promise<Evenement> =>
    attendre(
      () => s.observation!.reponsesA(type).find((e) => e.type !== 'error' && critere(e)),
      () => `${type} sans réponse attendue ; réponses : ${JSON.stringify(s.observation!.reponsesA(type)).slice(0, 2000)}`,
      ATTENTE,
    );

  beforeAll(async () => {
    const manque = absences();
    if (manque.length) throw new Error(`banc incomplet : ${manque.join(' ; ')}`);
    s.services = await Services.lancer();
    const compte = s.services.compte(false);
    email = compte.email;
    await s.services.programmerLesEspaces({
      email,
      espaces: [
        {
          id: 'e1',
          name: 'Maçonnerie Dupont',
          color: '#16A34A',
          role: 'owner',
          perms: PERMS_PROPRIETAIRE,
          dossiers: [{ id: 'f1', name: 'Plans' }],
          documents: [{ id: 'd1', name: 'Plan R+1.pdf', folder_id: 'f1', contenu: 'plan du R+1' }],
        },
      ],
      invitations: [
        {
          id: 'inv-1',
          enterprise_id: 'e2',
          enterprise_name: 'Charpente Leroy',
          role: 'member',
          perms: { ...PERMS_PROPRIETAIRE, manage_members: false, manage_roles: false, manage_billing: false, manage_library: false, billing: 'own' },
        },
      ],
    });
    Object.assign(s, await ouvrir(s.services, 'banc-espace'));
    await seConnecter(s.page!, email, compte.mot_de_passe, ATTENTE);
    await saisie(s.page!).waitFor({ timeout: ATTENTE });
    await s.page!.waitForFunction(() => !document.querySelector('.voyage.actif'), undefined, { timeout: ATTENTE });
  });
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
  });

  it("lit les espaces au démarrage sans entrée d'erreur, et le sélecteur annonce l'invitation", async () => {
    const o = s.observation!;
    await reponse('get_spaces', (e) => e.connected === true);
    expect(o.reponsesA('get_spaces').filter((e) => e.type === 'error')).toEqual([]);
    const declencheur = s.page!.getByTitle('Changer d’espace (Ctrl+K)');
    await declencheur.waitFor({ timeout: ATTENTE });
    await s.page!.getByRole('img', { name: '1 invitation en attente' }).waitFor({ timeout: ATTENTE });
  });

  it("Ctrl+K, une recherche sans accents, Entrée : le voyage mène dans l'espace d'équipe", async () => {
    const page = s.page!;
    const o = s.observation!;
    await page.keyboard.press('Control+k');
    const recherche = page.getByRole('searchbox', { name: 'Chercher un espace' });
    await recherche.waitFor({ timeout: ATTENTE });
    await recherche.fill('maconnerie');
    await expect.poll(() => page.getByRole('menuitemradio').count()).toBe(1);
    const depuis = o.evenements.length;
    await recherche.press('Enter');
    await attendreLEvenement(o, (e) => e.type === 'spaces' && (e.active as { id: string }).id === 'e1', depuis);
    await page.waitForFunction(() => !document.querySelector('.voyage.actif'), undefined, { timeout: ATTENTE });
    expect(await page.getByTitle('Changer d’espace (Ctrl+K)').textContent()).toContain('Maçonnerie Dupont');
    expect(o.types()).toContain('switch_space');
  });

  it("la page de l'espace : onglets du propriétaire, invitation, rôle créé, budget", async () => {
    const page = s.page!;
    await page.keyboard.press('Control+k');
    await page.getByRole('button', { name: 'Gérer l’espace…' }).click();
    const section = page.getByRole('region', { name: 'Espace Maçonnerie Dupont' });
    await section.waitFor({ timeout: ATTENTE });
    for (const onglet of ['Membres', 'Rôles', 'Invitations', 'Crédits'])
      await page.getByRole('tab', { name: onglet }).waitFor({ timeout: ATTENTE });

    await page.getByRole('tab', { name: 'Invitations' }).click();
    await page.getByRole('textbox', { name: /Inviter par courriel/ }).fill('Paul@Exemple.fr, paul@exemple.fr');
    await page.getByRole('button', { name: 'Inviter' }).click();
    await reponse('manage_space', (e) => e.notice === 'Invitations envoyées.');
    await page.getByText('paul@exemple.fr', { exact: true }).waitFor({ timeout: ATTENTE });

    await page.getByRole('tab', { name: 'Rôles' }).click();
    await page.getByRole('button', { name: '+ Créer un rôle' }).click();
    await page.getByRole('textbox', { name: 'Nom', exact: true }).fill('Chef de chantier');
    await page.getByRole('button', { name: /^Publier : Héritée/ }).click();
    await page.getByRole('button', { name: 'Enregistrer le rôle' }).click();
    await reponse('manage_space', (e) => e.notice === 'Rôle créé.');
    const creation = s.observation!.commandes.find((c) => c.action === 'create_role');
    expect(creation).toMatchObject({ name: 'Chef de chantier', base: 'member', permissions: { publish: 'allow' } });

    await page.getByRole('tab', { name: 'Crédits' }).click();
    await page.getByLabel('Budget mensuel de l’espace (€, vide : sans plafond)').fill('1,5');
    await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
    await reponse('manage_space', (e) => e.notice === 'Budget enregistré.');
    expect(s.observation!.commandes.find((c) => c.action === 'set_budget')).toMatchObject({ budget_cents: 150 });
    await verifierEtCapturerDansLesDeuxThemes(page, 'espace-administration');
  });

  it('les fichiers partagés : synchronisés, partagés, puis un dépôt dans le premier dossier', async () => {
    const page = s.page!;
    const o = s.observation!;
    const plan = page.getByText('Plan R+1.pdf', { exact: true }).locator('xpath=ancestor::li[1]');
    await plan.waitFor({ timeout: ATTENTE });
    const depuis = o.evenements.length;
    await page.getByRole('button', { name: 'Synchroniser' }).click();
    // The synchronisation answers at once, then its end comes without a command.
    const fin = await attendreLEvenement(
      o,
      (e) => e.type === 'space_files' && (e.command_id === null || e.command_id === undefined),
      depuis,
    );
    expect((fin.documents as Array<{ id: string; cached: boolean }>).find((d) => d.id === 'd1')?.cached).toBe(true);
    await expect.poll(() => plan.textContent()).not.toContain('(pas encore sur ce poste)');

    await plan.getByRole('button', { name: 'Partager' }).click();
    const bulle = plan.getByRole('dialog', { name: 'Partager' });
    await bulle.getByRole('radio', { name: /Peut modifier/ }).check();
    await bulle.getByRole('button', { name: 'Partager' }).click();
    await reponse('manage_space_files', (e) => e.notice === 'Partagé.');
    expect(o.commandes.find((c) => c.action === 'share')).toMatchObject({
      resource: 'document',
      resource_id: 'd1',
      role: 'member',
      level: 'edit',
    });

    const dossier = mkdtempSync(join(tmpdir(), 'orvalin-depot-'));
    const devis = join(dossier, 'devis-dupont.txt');
    writeFileSync(devis, 'Devis Dupont : 12 400 € HT');
    s.banc!.jouer({ depot: { paths: [devis], position: { x: 500, y: 400 } } });
    await reponse('manage_space_files', (e) =>
      (e.documents as Array<{ name: string }>).some((d) => d.name === 'devis-dupont.txt'),
    );
    expect(o.commandes.find((c) => c.action === 'upload')).toMatchObject({ folder_id: 'f1', paths: [devis] });
    await page.getByText('devis-dupont.txt', { exact: true }).waitFor({ timeout: ATTENTE });
  });

  it("une invitation rejointe : l'espace d'un simple membre montre sa carte", async () => {
    const page = s.page!;
    const o = s.observation!;
    await page.keyboard.press('Control+k');
    const invitations = page.getByRole('region', { name: 'Invitations en attente' });
    const depuis = o.evenements.length;
    await invitations.getByRole('button', { name: 'Rejoindre' }).click();
    await attendreLEvenement(o, (e) => e.type === 'spaces' && (e.active as { id: string }).id === 'e2', depuis);
    await page.waitForFunction(() => !document.querySelector('.voyage.actif'), undefined, { timeout: ATTENTE });
    await page.getByRole('region', { name: 'Espace Charpente Leroy' }).waitFor({ timeout: ATTENTE });
    await page.getByText(/Votre rôle\u202f:/).waitFor({ timeout: ATTENTE });
    expect(await page.getByRole('tab').count()).toBe(0);
    await verifierEtCapturerDansLesDeuxThemes(page, 'espace-membre');
  });
});
