import { existsSync } from 'node:fs';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attendre, CHROMIUM, fermer, ouvrirConnecte, verifierEtCapturerDansLesDeuxThemes, type Session } from './banc';

/**
 * The layout gallery and editor over the real runtime: its first layout, the nine templates with
 * the thumbnails it renders, a new layout made the default, and the editor's preview drawn by the
 * runtime's own renderer.
 */

const ATTENTE = 60_000;
const sansChromium = !existsSync(CHROMIUM);

const galerie = (page: Page) => page.getByRole('region', { name: 'Mises en page' });
const carte = (page: Page, nom: string) => galerie(page).getByRole('group', { name: nom, exact: true });

/** Every image inside `zone` is decoded and has a size: the runtime's PNGs, not broken images. */
const imagesDecodees = (zone: ReturnType<typeof galerie>) =>
  zone.locator('img').evaluateAll((images) =>
    images.map((i) => (i as HTMLImageElement).complete && (i as HTMLImageElement).naturalWidth > 0),
  );

describe.skipIf(sansChromium)('la galerie des mises en page sur le vrai runtime', () => {
  const s: Partial<Session> = {};

  beforeAll(async () => {
    await ouvrirConnecte(s, 'banc-galerie-reelle');
  });
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
  });

  it('montre la mise en page de l’utilisateur et les neuf modèles, en crée une et la met par défaut', async () => {
    const page = s.page!;
    await page.getByRole('button', { name: 'Réglages' }).click();
    await carte(page, 'Ma mise en page (par défaut)').waitFor({ timeout: ATTENTE });
    await carte(page, 'Standard, modèle Orvalin').waitFor();
    expect(await galerie(page).getByRole('group', { name: /, modèle Orvalin$/ }).count()).toBe(9);
    await attendre(
      async () => {
        const decodees = await imagesDecodees(galerie(page));
        return decodees.length >= 10 && decodees.every(Boolean);
      },
      () => 'vignettes non décodées',
      ATTENTE,
    );

    await galerie(page).getByRole('button', { name: 'Nouvelle mise en page' }).click();
    await carte(page, 'Nouvelle mise en page').waitFor({ timeout: ATTENTE });
    await carte(page, 'Nouvelle mise en page').getByRole('button', { name: 'Utiliser par défaut' }).click();
    await carte(page, 'Nouvelle mise en page (par défaut)').waitFor({ timeout: ATTENTE });
    await carte(page, 'Ma mise en page').waitFor();
    await verifierEtCapturerDansLesDeuxThemes(page, 'galerie-runtime-reel', galerie(page));
  });

  it('l’éditeur montre l’aperçu que rend le runtime et enregistre le modèle choisi', async () => {
    const page = s.page!;
    await carte(page, 'Nouvelle mise en page (par défaut)').getByRole('button', { name: 'Modifier' }).click();
    const editeur = page.getByRole('region', { name: 'Nouvelle mise en page' });
    const apercu = editeur.getByRole('img', { name: 'Aperçu de la première page' });
    await apercu.waitFor({ timeout: ATTENTE });
    await attendre(
      () => apercu.evaluate((i) => (i as HTMLImageElement).complete && (i as HTMLImageElement).naturalWidth > 0),
      () => 'aperçu non décodé',
      ATTENTE,
    );
    await editeur.getByRole('button', { name: /^Couverture du modèle Chantier/ }).click();
    await editeur.getByText('Modifications non enregistrées').waitFor();
    const depuis = s.observation!.commandes.length;
    await page.getByRole('toolbar', { name: 'Enregistrer la mise en page' }).getByRole('button', { name: 'Enregistrer', exact: true }).click();
    await editeur.getByText('Enregistrée', { exact: true }).waitFor({ timeout: ATTENTE });
    expect(s.observation!.commandes.slice(depuis).find((c) => c.type === 'manage_layouts')).toMatchObject({
      action: 'update',
      style: { modele: 'chantier' },
    });
    await verifierEtCapturerDansLesDeuxThemes(page, 'editeur-runtime-reel', editeur);
    expect(s.observation!.erreurs).toEqual([]);
  });
});
