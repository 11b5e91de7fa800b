import { existsSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  attendre,
  attendreLEvenement,
  capturer,
  CHROMIUM,
  type Evenement,
  fermer,
  ouvrirConnecte,
  type Session,
  violationsDAccessibilite,
} from './banc';

/**
 * An image made by the hub while the conversation waits: the real runtime's
 * `create_image` on the hub stand-in, which holds the image until the scenario
 * lets it go.
 */

const ATTENTE = 30_000;
const sansChromium = !existsSync(CHROMIUM);

// One red pixel.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

describe.skipIf(sansChromium)('image créée par le hub', () => {
  const s: Partial<Session> = {};

  beforeAll(() => ouvrirConnecte(s, 'banc-image', [{ id: 'agt-g', template: 'graphiste', name: 'Gaëlle' }]));
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
  });

  it('montre la toile tant que le hub peint, puis l’image produite à sa place', async () => {
    const page = s.page!;
    const o = s.observation!;
    const services = s.services!;
    const prompt = 'Une façade en pierre au soleil couchant';
    await services.programmerLImage({ b64: PNG, battements: 2, retenue: true });
    services.programmerLeHub(['Je crée l’image.'], 0, [
      { id: 'img-1', name: 'create_image', arguments: { prompt, size: '1536x1024' } },
    ]);
    services.programmerLeHub(['Voici la façade.'], 0);
    const saisie = page.getByRole('textbox', { name: 'Votre message' });
    await saisie.fill('Une image de la façade, s’il te plaît.');
    await saisie.press('Enter');

    // The hub has the request and holds the image: the canvas shows, landscape.
    await attendre(
      () => (services.requetesDImages.length > 0 ? true : undefined),
      () => 'le hub n’a reçu aucune demande d’image',
    );
    const toile = page.locator('.fil .toile');
    await toile.waitFor({ timeout: ATTENTE });
    expect(services.requetesDImages[0]).toMatchObject({ prompt, size: '1536x1024' });
    expect(await toile.locator('strong').textContent()).toBe('Création de l’image');
    expect(await toile.textContent()).toContain(`«\u00a0${prompt}\u00a0»`);
    expect(await toile.evaluate((e) => getComputedStyle(e).aspectRatio)).toMatch(/^1\.5( \/ 1)?$/);
    const resultat = (e: Evenement) => e.type === 'tool_result' && e.call_id === 'img-1';
    expect(o.evenements.some(resultat)).toBe(false);
    // The counter ticks while the hub works.
    await page.waitForFunction(() => /^[1-9]\d* s/.test(document.querySelector('.fil .toile span:last-child')?.textContent ?? ''), undefined, {
      timeout: ATTENTE,
    });
    await capturer(page, '60-image-en-cours', { apaisee: false });
    expect(await violationsDAccessibilite(page)).toEqual([]);

    services.libererLImage();
    const fait = await attendreLEvenement(o, resultat);
    expect(fait.ok).toBe(true);
    await attendreLEvenement(o, (e) => e.type === 'run_finished' && e.run_id === fait.run_id);

    // The canvas gave way to the image produced, under the documents folder.
    await toile.waitFor({ state: 'detached', timeout: ATTENTE });
    const produits = page.getByRole('list', { name: 'Documents produits' });
    await produits.waitFor({ timeout: ATTENTE });
    expect(await produits.locator('.livrable-nom').allTextContents()).toEqual([
      expect.stringMatching(/^une-facade-en-pierre-au-soleil-\d{8}-\d{6}\.png$/),
    ]);
    await capturer(page, '61-image-produite');
  });
});
