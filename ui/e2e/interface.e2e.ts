import { existsSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  absences,
  capturer,
  CHROMIUM,
  fermer as fermerLeBanc,
  ouvrir,
  seConnecter,
  Services,
  violationsDansLesDeuxThemes,
  type Session,
} from './banc';

async function fermer(s: Partial<Session>): Promise<void> {
  expect(await fermerLeBanc(s)).toBe(0);
}

const ATTENTE = 30_000;
const sansChromium = !existsSync(CHROMIUM);
if (sansChromium) console.warn(`scénarios de bout en bout ignorés : ${CHROMIUM} est absent`);

const formulaire = (page: Page) => page.getByRole('form', { name: 'Connexion' });
const navigation = (page: Page, nom = 'Navigation') => page.getByRole('navigation', { name: nom });


describe.skipIf(sansChromium)('interface de bout en bout : compte à mot de passe', () => {
  const s: Partial<Session> = {};

  beforeAll(async () => {
    const manque = absences();
    if (manque.length) throw new Error(`banc incomplet : ${manque.join(' ; ')}`);
    s.services = await Services.lancer();
    Object.assign(s, await ouvrir(s.services, 'banc-mot-de-passe'));
  });
  afterAll(async () => {
    await fermer(s);
  });

  it("démarre le moteur, envoie les commandes de départ et montre l'écran de connexion", async () => {
    const page = s.page!;
    await formulaire(page).waitFor({ timeout: ATTENTE });
    await capturer(page, '01-connexion');
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('light');
    expect(s.observation!.types().slice(0, 5)).toEqual([
      'get_account',
      'get_settings',
      'get_spaces',
      'get_team',
      'list_conversations',
    ]);
  });

  it("axe-core ne trouve rien à redire à l'écran de connexion, dans les deux thèmes", async () => {
    const page = s.page!;
    await formulaire(page).waitFor({ timeout: ATTENTE });
    expect(await violationsDansLesDeuxThemes(page)).toEqual([]);
  });

  it('refuse un mauvais mot de passe avec le message du moteur, sans quitter le formulaire', async () => {
    const page = s.page!;
    await seConnecter(page, s.services!.compte(false).email, 'pas-le-bon');
    const alerte = formulaire(page).getByRole('alert');
    await alerte.waitFor({ timeout: ATTENTE });
    expect((await alerte.textContent())?.trim()).not.toBe('');
    await capturer(page, '02-connexion-refusee');
  });

  it('se connecte avec le mot de passe et ouvre la page de conversation', async () => {
    const page = s.page!;
    const compte = s.services!.compte(false);
    await seConnecter(page, compte.email, compte.mot_de_passe);
    await navigation(page).waitFor({ timeout: ATTENTE });
    await capturer(page, '03-application');
    const login = s.observation!.commandes.filter((c) => c.type === 'login').at(-1);
    expect(login).toMatchObject({ email: compte.email, password: compte.mot_de_passe });
  });

  it('bascule le thème et le garde au rechargement, avant le premier rendu', async () => {
    const page = s.page!;
    await page.getByRole('button', { name: 'Passer en thème sombre' }).click();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    await page.getByRole('button', { name: 'Passer en thème clair' }).waitFor();
    await capturer(page, '04-theme-sombre');
    await page.reload();
    // Read before any script of the page could render.
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark');
    await navigation(page).waitFor({ timeout: ATTENTE });
    await page.getByRole('button', { name: 'Passer en thème clair' }).click();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('light');
  });

  it.each(['Productions', 'Espace', 'Mon équipe', 'Veille', 'Mémoire', 'Mon entreprise', 'Réglages'])(
    'navigue vers la page « %s »',
    async (nom) => {
      const page = s.page!;
      const entree = navigation(page).getByRole('button', { name: nom, exact: true });
      await entree.click();
      await page.waitForFunction(
        (n) =>
          [...document.querySelectorAll('nav [aria-current="page"]')].some((e) => e.textContent?.trim() === n),
        nom,
        { timeout: 5_000 },
      );
      expect(await navigation(page).locator('[aria-current="page"]').count()).toBe(1);
      if (nom === 'Réglages' || nom === 'Mon entreprise') await capturer(page, `05-page-${nom === 'Mon entreprise' ? 'profil' : 'reglages'}`);
    },
  );

  it('axe-core ne trouve rien à redire à aucune page, dans les deux thèmes', async () => {
    const page = s.page!;
    const fautes: string[] = [];
    for (const nom of ['Nouvelle conversation', 'Productions', 'Espace', 'Mon équipe', 'Veille', 'Mémoire', 'Mon entreprise', 'Réglages']) {
      await navigation(page).getByRole('button', { name: nom, exact: true }).click();
      if (nom === 'Nouvelle conversation') await page.getByRole('textbox', { name: 'Votre message' }).waitFor({ timeout: ATTENTE });
      else
        await page.waitForFunction(
          (n) => [...document.querySelectorAll('nav [aria-current="page"]')].some((e) => e.textContent?.trim() === n),
          nom,
          { timeout: 5_000 },
        );
      fautes.push(...(await violationsDansLesDeuxThemes(page)).map((v) => `${nom} : ${v}`));
    }
    expect(fautes).toEqual([]);
  });

  it("change la langue de l'interface et la signale au moteur", async () => {
    const page = s.page!;
    await navigation(page).getByRole('button', { name: 'Réglages', exact: true }).click();
    await page.getByRole('region', { name: 'Langue de l’interface' }).getByRole('combobox', { name: 'Langue' }).selectOption('en');
    await navigation(page).getByRole('button', { name: 'Settings', exact: true }).waitFor({ timeout: 5_000 });
    const choix = page.getByRole('region', { name: 'Interface language' }).getByRole('combobox', { name: 'Language' });
    await choix.waitFor();
    await capturer(page, '06-anglais');
    expect(s.observation!.commandes).toContainEqual({ type: 'set_language', interface: 'en' });
    await choix.selectOption('fr');
    await navigation(page).getByRole('button', { name: 'Réglages', exact: true }).waitFor({ timeout: 5_000 });
  });

  it('à 800 × 600, replie la navigation en un bouton et laisse atteindre chaque contrôle de la page de conversation', async () => {
    const page = s.page!;
    const taille = page.viewportSize();
    await page.setViewportSize({ width: 800, height: 600 });
    try {
      const deplier = page.getByRole('button', { name: 'Déplier la navigation' });
      await deplier.waitFor({ timeout: ATTENTE });
      expect(await page.getByRole('button', { name: 'Nouvelle conversation' }).isVisible()).toBe(false);
      await deplier.click();
      await page.getByRole('button', { name: 'Nouvelle conversation' }).click();
      // Going somewhere folds it again.
      await deplier.waitFor({ timeout: ATTENTE });
      await page.getByRole('textbox', { name: 'Votre message' }).waitFor({ timeout: ATTENTE });
      const mesure = await page.evaluate(() => {
        const controles = [
          ...document.querySelectorAll<HTMLElement>('.cadre-page :is(button, textarea, input, select, a[href])'),
        ].filter((c) => c.getClientRects().length > 0);
        const hors: string[] = [];
        for (const c of controles) {
          c.scrollIntoView({ block: 'nearest', inline: 'nearest' });
          const r = c.getBoundingClientRect();
          const ici = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          const dedans = r.left >= -0.5 && r.top >= -0.5 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
          if (!dedans || !ici || !(c === ici || c.contains(ici))) hors.push(c.getAttribute('aria-label') ?? c.textContent ?? c.tagName);
        }
        const outils = document.querySelector<HTMLElement>('.outils-saisie')!;
        const boutons = [...outils.querySelectorAll('button')].map((e) => e.getBoundingClientRect().top);
        return {
          controles: controles.length,
          hors,
          rangees: new Set(boutons.map((h) => Math.round(h / 8))).size,
          defile: scrollY,
          largeur: document.documentElement.scrollWidth,
        };
      });
      await capturer(page, '09-800x600');
      expect(mesure.controles).toBeGreaterThan(5);
      expect(mesure.hors).toEqual([]);
      // The input's buttons on one row, the page neither scrolled nor wider than the window.
      expect(mesure.rangees).toBe(1);
      expect(mesure.defile).toBe(0);
      expect(mesure.largeur).toBeLessThanOrEqual(800);
    } finally {
      if (taille) await page.setViewportSize(taille);
    }
  });

  it('montre la perte du moteur tué par un avis sur la page, qui reste, puis l’efface à sa relance', async () => {
    const page = s.page!;
    const banc = s.banc!;
    const avant = banc.runtimes();
    expect(avant).toHaveLength(1);
    const perte = page.waitForFunction(
      () => document.querySelector('.avis-moteur[role=status]')?.textContent === 'Le moteur d’Orvalin s’est arrêté : il redémarre.',
      undefined,
      { timeout: ATTENTE, polling: 'raf' },
    );
    process.kill(avant[0]!, 'SIGKILL');
    await perte;
    // The page stays under the notice. A passing screen: taken as it is.
    await navigation(page).waitFor({ timeout: 1_000 });
    await capturer(page, '07-moteur-perdu', { apaisee: false });
    await page.waitForFunction(() => !document.querySelector('.avis-moteur'), undefined, { timeout: ATTENTE });
    const apres = banc.runtimes();
    expect(apres).toHaveLength(1);
    expect(apres[0]).not.toBe(avant[0]);
    await capturer(page, '08-apres-relance');
    // Nothing is sent again after a relaunch: no start sequence a second time.
    expect(s.observation!.types().filter((t) => t === 'get_settings')).toHaveLength(2);
  });

  it("n'a eu ni erreur de page ni contenu refusé par la politique", () => {
    expect(s.observation!.erreurs).toEqual([]);
  });
});

describe.skipIf(sansChromium)('interface de bout en bout : compte à code à usage unique', () => {
  const s: Partial<Session> = {};

  beforeAll(async () => {
    const manque = absences();
    if (manque.length) throw new Error(`banc incomplet : ${manque.join(' ; ')}`);
    s.services = await Services.lancer();
    Object.assign(s, await ouvrir(s.services, 'banc-code'));
  });
  afterAll(async () => {
    await fermer(s);
  });

  it('demande le code après le mot de passe puis ouvre la page', async () => {
    const page = s.page!;
    const compte = s.services!.compte(true);
    await seConnecter(page, compte.email, compte.mot_de_passe);
    const champ = page.getByRole('textbox', { name: 'Code de double authentification' });
    await champ.waitFor({ timeout: ATTENTE });
    await capturer(page, '09-code');
    expect(await violationsDansLesDeuxThemes(page)).toEqual([]);
    await champ.fill(compte.code);
    await page.getByRole('button', { name: 'Valider le code' }).click();
    await navigation(page).waitFor({ timeout: ATTENTE });
    expect(s.observation!.commandes).toContainEqual({ type: 'login_code', code: compte.code });
    await capturer(page, '10-application-apres-code');
    expect(s.observation!.erreurs).toEqual([]);
  });
});
