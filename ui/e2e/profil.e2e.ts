import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attendre, capturer, verifierEtCapturerDansLesDeuxThemes, CHROMIUM, type Evenement, fermer, ouvrirConnecte, type Session } from './banc';

/**
 * The company profile of the personal workspace with the real runtime: read on opening, a headcount
 * refused before sending, a save answered by the runtime's new profile, a dropped photo asking for its
 * description, and nothing of it in the chat thread.
 */

const ATTENTE = 30_000;
const sansChromium = !existsSync(CHROMIUM);


describe.skipIf(sansChromium)("profil de l'entreprise de bout en bout", () => {
  const s: Partial<Session> = {};

  const reponse = (type: string, depuis: number, critere: (e: Evenement) => boolean = () => true) =>
    attendre(
      () => s.observation!.reponsesA(type).slice(depuis).find((e) => critere(e)),
      () => `${type} sans réponse ; réponses : ${JSON.stringify(s.observation!.reponsesA(type)).slice(0, 2000)}`,
      ATTENTE,
    );

  beforeAll(() => ouvrirConnecte(s, 'banc-profil'));
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
  });

  it('lit le profil en ouvrant la page, sans erreur ni entrée dans le fil', async () => {
    const page = s.page!;
    await page.getByRole('button', { name: 'Mon entreprise', exact: true }).click();
    const recu = await reponse('get_profile', 0);
    expect(recu.type).toBe('profile');
    await page.getByRole('heading', { level: 1, name: 'Profil de l’entreprise — Mon espace' }).waitFor({ timeout: ATTENTE });
    expect(await page.getByText('Chargement du profil…').count()).toBe(0);
  });

  it('refuse « Effectif total » à 3,6 sans rien envoyer, puis enregistre le profil corrigé', async () => {
    const page = s.page!;
    const o = s.observation!;
    await page.getByLabel('Raison sociale').fill('Durand Plâtrerie');
    await page.getByLabel('Effectif total').fill('3.6');
    await page.getByLabel('Effectif affecté').fill('-2');
    const envoisAvant = o.commandes.filter((c) => c.type === 'set_profile').length;
    await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
    await page
      .getByRole('alert')
      .filter({ hasText: '« Effectif total » : indiquez un nombre entier, zéro ou plus.' })
      .waitFor({ timeout: ATTENTE });
    expect(o.commandes.filter((c) => c.type === 'set_profile').length).toBe(envoisAvant);
    expect(await page.getByLabel('Raison sociale').inputValue()).toBe('Durand Plâtrerie');

    await page.getByLabel('Effectif total').fill('12');
    const titres = page.getByRole('group', { name: 'Titres des personnes' });
    await titres.getByRole('button', { name: 'Ajouter' }).click();
    await titres.getByLabel('Personne').fill('Lina Morel');
    await titres.getByRole('button', { name: 'Ajouter' }).click();
    await titres.getByLabel('Personne').nth(1).fill('Sans titre');
    await titres.getByLabel('Intitulé (ex. B0-H0V, amiante SS4 encadrant)').first().fill('B0-H0V');
    const depuis = o.reponsesA('set_profile').length;
    await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
    const enregistre = await reponse('set_profile', depuis);
    expect(enregistre.type).toBe('profile');
    const envoye = o.commandes.filter((c) => c.type === 'set_profile').at(-1)!;
    expect(envoye.profile).toMatchObject({
      identite: { raison_sociale: 'Durand Plâtrerie' },
      effectifs: { total: 12 },
      equipe_affectee: { effectif: 0 },
      habilitations: [{ personne: 'Lina Morel', intitule: 'B0-H0V', validite: '' }],
    });
    const profil = enregistre.profile as { effectifs?: { total?: number }; mis_a_jour?: Record<string, string> };
    expect(profil.effectifs?.total).toBe(12);
    // The runtime's answer replaces the form: the saved values stay, the row without a title is gone.
    await expect.poll(() => titres.getByLabel('Personne').count()).toBe(1);
    expect(await page.getByLabel('Effectif total').inputValue()).toBe('12');
    await page.locator('main.page').evaluate((el) => el.scrollTo(0, 0));
    await capturer(page, 'profil-haut');
  });

  it('une photo déposée sur la page rejoint les fichiers et demande sa description', async () => {
    const page = s.page!;
    const o = s.observation!;
    const photo = join(s.banc!.maison, 'Chantier Jaurès.JPG');
    writeFileSync(photo, Buffer.from('ffd8ffe000104a464946', 'hex'));
    const depuis = o.reponsesA('get_profile').length;
    s.banc!.jouer({ depot: { paths: [photo], position: { x: 600, y: 400 } } });
    await reponse('get_profile', depuis, (e) => ((e.files as Array<{ name: string }>) ?? []).some((f) => f.name.endsWith('.JPG')));
    const description = page.getByLabel('Ce que montre Chantier Jaurès.JPG');
    await description.waitFor({ timeout: ATTENTE });
    await description.fill('Doublage du préau, école Jaurès, 2025');
    const avant = o.reponsesA('set_profile').length;
    await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
    const enregistre = await reponse('set_profile', avant);
    expect((enregistre.profile as { descriptions?: Record<string, string> }).descriptions).toMatchObject({
      'Chantier Jaurès.JPG': 'Doublage du préau, école Jaurès, 2025',
    });
  });

  it("n'a laissé aucune erreur dans le fil, tient dans la fenêtre, et se lit dans les deux thèmes", async () => {
    const page = s.page!;
    const o = s.observation!;
    for (const type of ['get_profile', 'set_profile', 'add_common_files']) {
      expect(o.reponsesA(type).filter((e) => e.type === 'error')).toEqual([]);
    }
    expect(await page.evaluate(() => document.documentElement.scrollHeight <= window.innerHeight)).toBe(true);
    await verifierEtCapturerDansLesDeuxThemes(page, 'profil');
  });
});
