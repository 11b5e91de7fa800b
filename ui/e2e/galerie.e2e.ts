import { chmodSync, existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attendre, CHROMIUM, fermer, ouvrirConnecte, ouvrirLeNavigateur, verifierEtCapturerDansLesDeuxThemes, type Session } from './banc';

/**
 * The layout gallery and the layout editor of the settings page, every gesture
 * against a gallery whose answers are known in advance: the rig's runtime is
 * the real one behind a stand-in of its layouts front
 * (`front-de-mises-en-page.mjs`), which answers `manage_layouts` and
 * `preview_style` with the contract's events (a copy's report included, with a
 * replaced font and what was not kept) and sets the templates of `settings`;
 * sign-in and everything else are the real runtime's. Its pictures are drawn
 * here by the browser, one cover and one content page per colour the scenarios
 * use. `galerie-reelle.e2e.ts` plays the gallery on the real front.
 */

const ATTENTE = 30_000;
const ICI = dirname(fileURLToPath(import.meta.url));
const sansChromium = !existsSync(CHROMIUM);

const COULEURS = ['#17375E', '#0B6E69', '#7A1F2B', '#2E4A1F', '#5B2C83', '#262E33', '#C8102E'];

/** A page of a sample document in `couleur`: the cover with its band and title, or a content page. */
function pageDExemple(couleur: string, couverture: boolean): string {
  const lignes = Array.from({ length: 14 }, (_, i) => `<div style="height:7px;margin:9px 0;background:#c9ced6;width:${70 + ((i * 37) % 28)}%"></div>`).join('');
  return couverture
    ? `<div style="width:210px;height:297px;background:#fff;font-family:sans-serif;overflow:hidden">
         <div style="height:120px;background:${couleur};color:#fff;padding:26px 18px;box-sizing:border-box">
           <div style="font-size:10px;opacity:.85">OFFRE DE TRAVAUX</div>
           <div style="font-size:19px;font-weight:700;margin-top:8px">Rénovation de l’école Jules-Ferry</div>
         </div>
         <div style="padding:16px 18px;font-size:9px;color:#333">Mairie de Saint-Lô · mars 2026</div>
       </div>`
    : `<div style="width:210px;height:297px;background:#fff;font-family:sans-serif;padding:22px 18px;box-sizing:border-box">
         <div style="font-size:13px;font-weight:700;color:${couleur};border-bottom:2px solid ${couleur};padding-bottom:4px">1. Notre méthode</div>
         ${lignes}
         <div style="margin-top:12px;padding:8px;background:${couleur}22;border-left:3px solid ${couleur};font-size:8px">Point clé : chantier en site occupé.</div>
       </div>`;
}

/** The pictures the stand-in serves, drawn by the browser as base64 PNGs. */
async function dessinerLesImages(fichier: string): Promise<void> {
  const navigateur = await ouvrirLeNavigateur();
  const page = await navigateur.contexte.newPage();
  try {
    await page.setViewportSize({ width: 210, height: 297 });
    const prendre = async (html: string) => {
      await page.setContent(`<body style="margin:0">${html}</body>`);
      return (await page.screenshot({ clip: { x: 0, y: 0, width: 210, height: 297 } })).toString('base64');
    };
    const couvertures: Record<string, string> = {};
    const contenus: Record<string, string> = {};
    for (const c of COULEURS) {
      couvertures[c] = await prendre(pageDExemple(c, true));
      contenus[c] = await prendre(pageDExemple(c, false));
    }
    const original = await prendre(
      pageDExemple('#7A1F2B', true).replace('Rénovation de l’école Jules-Ferry', 'Mémoire technique — lot 3 menuiseries'),
    );
    writeFileSync(fichier, JSON.stringify({ couvertures, contenus, original }));
  } finally {
    await navigateur.fermer();
  }
}

/** The commands of `type` the page sent, from index `depuis` on. */
const envoyees = (s: Partial<Session>, type: string, depuis = 0) => s.observation!.commandes.slice(depuis).filter((c) => c.type === type);

/** Once the page sent a `manage_layouts` of `action` after `depuis` (its answer comes through the stand-in). */
const gestionEnvoyee = (s: Partial<Session>, action: string, depuis: number) =>
  attendre(
    () => envoyees(s, 'manage_layouts', depuis).find((c) => c.action === action),
    () => `manage_layouts ${action} non envoyé ; envoyés : ${JSON.stringify(envoyees(s, 'manage_layouts', depuis))}`,
    ATTENTE,
  );

const galerie = (page: Page) => page.getByRole('region', { name: 'Mises en page' });
const carte = (page: Page, nom: string) => galerie(page).getByRole('group', { name: nom, exact: true });

describe.skipIf(sansChromium)('la galerie et l’éditeur des mises en page', () => {
  const s: Partial<Session> = {};
  const dossier = mkdtempSync(join(tmpdir(), 'orvalin-mises-en-page-'));
  const images = join(dossier, 'images.json');

  beforeAll(async () => {
    // The rig takes a program named orvalin-runtime: here, the stand-in in front of the real one.
    const enveloppe = join(dossier, 'orvalin-runtime');
    writeFileSync(enveloppe, `#!/bin/sh\nexec node '${resolve(ICI, 'front-de-mises-en-page.mjs')}' "$@"\n`);
    chmodSync(enveloppe, 0o755);
    // Drawn before the runtime starts: the first `settings` carries the templates' thumbnails.
    await dessinerLesImages(images);
    await ouvrirConnecte(s, 'banc-galerie', undefined, {
      runtime: enveloppe,
      env: { ORVALIN_RUNTIME_REEL: process.env.ORVALIN_RUNTIME, ORVALIN_IMAGES_DE_MISES_EN_PAGE: images },
    });
  });
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
    rmSync(dossier, { recursive: true, force: true });
  });

  it('à l’ouverture des réglages, la galerie lit les mises en page et montre les modèles Orvalin', async () => {
    const page = s.page!;
    const depuis = s.observation!.commandes.length;
    await page.getByRole('button', { name: 'Réglages' }).click();
    await carte(page, 'Sobre (par défaut)').waitFor({ timeout: ATTENTE });
    expect(envoyees(s, 'manage_layouts', depuis)).toEqual([{ type: 'manage_layouts', action: 'list' }]);
    await galerie(page).getByText('Aucune pour l’instant\u202f: personnalisez une copie d’un modèle Orvalin ci-dessous.').waitFor();
    expect(await galerie(page).getByRole('group').evaluateAll((g) => g.map((e) => e.getAttribute('aria-label')))).toEqual([
      'Sobre (par défaut)',
      'Chantier, modèle Orvalin',
      'Atelier, modèle Orvalin',
    ]);
    await verifierEtCapturerDansLesDeuxThemes(page, 'galerie-modeles', galerie(page));
  });

  it('nouvelle, renommée, supprimée puis rétablie, et par défaut', async () => {
    const page = s.page!;
    let depuis = s.observation!.commandes.length;
    await galerie(page).getByRole('button', { name: 'Nouvelle mise en page' }).click();
    await carte(page, 'Nouvelle mise en page').waitFor({ timeout: ATTENTE });
    await galerie(page).getByRole('button', { name: 'Nouvelle mise en page' }).click();
    await carte(page, 'Nouvelle mise en page (2)').waitFor({ timeout: ATTENTE });
    expect(envoyees(s, 'manage_layouts', depuis).map((c) => c.name)).toEqual(['Nouvelle mise en page', 'Nouvelle mise en page (2)']);

    // Escape drops a name being typed: the field goes and nothing is sent.
    await carte(page, 'Nouvelle mise en page (2)').focus();
    await page.keyboard.press('F2');
    await page.keyboard.type('Abandonné');
    await page.keyboard.press('Escape');
    await galerie(page).getByRole('textbox', { name: 'Nouveau nom' }).waitFor({ state: 'detached' });
    expect(envoyees(s, 'manage_layouts', depuis).filter((c) => c.action === 'rename')).toEqual([]);

    // F2 on the focused card, a new name typed over the selected one, Enter.
    await carte(page, 'Nouvelle mise en page (2)').focus();
    await page.keyboard.press('F2');
    const champ = galerie(page).getByRole('textbox', { name: 'Nouveau nom' });
    await page.keyboard.type('nouvelle MISE en page');
    await page.keyboard.press('Enter');
    await galerie(page).getByText('«\u00a0Nouvelle mise en page\u00a0» existe déjà.').waitFor();
    expect(await champ.getAttribute('aria-invalid')).toBe('true');
    await champ.fill('Rénovations');
    await page.keyboard.press('Enter');
    await carte(page, 'Rénovations').waitFor({ timeout: ATTENTE });
    expect(envoyees(s, 'manage_layouts', depuis).at(-1)).toMatchObject({ action: 'rename', name: 'Rénovations' });

    // Deleted, then restored within its six seconds: nothing goes to the runtime.
    depuis = s.observation!.commandes.length;
    await carte(page, 'Rénovations').getByRole('button', { name: 'Supprimer' }).click();
    const statut = galerie(page).getByRole('status').filter({ hasText: 'supprimée' });
    await statut.getByText('«\u00a0Rénovations\u00a0» supprimée.').waitFor();
    await verifierEtCapturerDansLesDeuxThemes(page, 'galerie-suppression-annulable', galerie(page));
    await statut.getByRole('button', { name: 'Annuler' }).click();
    await carte(page, 'Rénovations').waitFor();
    expect(envoyees(s, 'manage_layouts', depuis)).toEqual([]);

    // The other one goes at its deadline.
    await carte(page, 'Nouvelle mise en page').focus();
    await page.keyboard.press('Delete');
    const suppression = await gestionEnvoyee(s, 'delete', depuis);
    expect(suppression).toMatchObject({ action: 'delete' });
    await galerie(page).getByRole('group', { name: 'Nouvelle mise en page', exact: true }).waitFor({ state: 'detached' });

    await carte(page, 'Rénovations').getByRole('button', { name: 'Utiliser par défaut' }).click();
    await carte(page, 'Rénovations (par défaut)').waitFor({ timeout: ATTENTE });
    await carte(page, 'Sobre, modèle Orvalin').waitFor();
    expect(await carte(page, 'Rénovations (par défaut)').getByText('Par défaut', { exact: true }).count()).toBe(1);
    await verifierEtCapturerDansLesDeuxThemes(page, 'galerie-par-defaut', galerie(page));
  });

  it('la mise en page reprise d’un PDF et son rapport', async () => {
    const page = s.page!;
    const depuis = s.observation!.commandes.length;
    const dialogues = s.banc!.dialogues.length;
    s.banc!.repondreAuDialogue('/home/essai/Documents/Mémoire technique.pdf');
    await galerie(page).getByRole('button', { name: 'Reprendre la mise en page d’un document' }).click();
    const rapport = galerie(page).getByRole('region', { name: 'Mise en page reprise de Mémoire technique.pdf' });
    await rapport.waitFor({ timeout: ATTENTE });
    expect(s.banc!.dialogues.slice(dialogues)).toEqual([
      {
        commande: 'plugin:dialog|open',
        options: { title: 'Choisir un document Word ou PDF', multiple: false, filters: [{ name: 'Documents', extensions: ['docx', 'pdf'] }] },
      },
    ]);
    expect(envoyees(s, 'manage_layouts', depuis)).toEqual([
      { type: 'manage_layouts', action: 'copy', path: '/home/essai/Documents/Mémoire technique.pdf' },
    ]);
    await rapport.getByText('L’original', { exact: true }).waitFor();
    await rapport.getByText('La copie', { exact: true }).waitFor();
    await rapport
      .getByText(
        'Non repris (notre mise en page ne le dessine pas)\u202f: la photo de la couverture (posez la vôtre par «\u00a0Photo\u00a0») ; les dégradés de couleur (la couleur dominante est reprise).',
      )
      .waitFor();
    await rapport.getByText('Police «\u00a0Futura PT\u00a0» absente\u202f: remplacée par Montserrat.').waitFor();
    await rapport.getByText('Ce que l’outil a lu et décidé').click();
    await rapport.getByText('police du texte : Cambria (82 % des caractères)').waitFor();
    await verifierEtCapturerDansLesDeuxThemes(page, 'galerie-rapport-de-copie', rapport);

    // "Ajuster la copie" opens the editor on the copy.
    await rapport.getByRole('button', { name: 'Ajuster la copie' }).click();
    await page.getByRole('heading', { name: 'Copie de Mémoire technique.pdf' }).waitFor({ timeout: ATTENTE });
    await page.getByRole('button', { name: '← Mises en page' }).click();
    await carte(page, 'Copie de Mémoire technique.pdf').waitFor();
    expect(await galerie(page).getByRole('region', { name: /^Mise en page reprise/ }).count()).toBe(0);
  });

  it('l’éditeur : modèle, logo et sa couleur, aperçu, enregistrer, enregistrer sous, quitter', async () => {
    const page = s.page!;
    let depuis = s.observation!.commandes.length;
    await carte(page, 'Rénovations (par défaut)').getByRole('button', { name: 'Modifier' }).click();
    const editeur = page.getByRole('region', { name: 'Rénovations' });
    await editeur.getByRole('img', { name: 'Aperçu de la première page' }).waitFor({ timeout: ATTENTE });
    expect(envoyees(s, 'preview_style', depuis)).toHaveLength(1);
    await editeur.getByText('Enregistrée', { exact: true }).waitFor();

    // A template chosen: one preview once the change has rested.
    depuis = s.observation!.commandes.length;
    await editeur.getByRole('button', { name: /^Couverture du modèle Chantier/ }).click();
    await attendre(
      () => envoyees(s, 'preview_style', depuis).find((c) => (c.style as { modele?: string }).modele === 'chantier'),
      () => `aperçu du modèle Chantier non demandé : ${JSON.stringify(envoyees(s, 'preview_style', depuis))}`,
    );
    await editeur.getByText('Modifications non enregistrées').waitFor();

    // The logo chosen by the dialog: its colour is offered first.
    s.banc!.repondreAuDialogue('/home/essai/Images/logo-renov.png');
    await editeur.getByRole('button', { name: 'Choisir mon logo…' }).click();
    await editeur.getByText('logo-renov.png').waitFor({ timeout: ATTENTE });
    const duLogo = editeur.getByRole('button', { name: 'Couleur du logo #C8102E' });
    await duLogo.waitFor({ timeout: ATTENTE });
    await editeur.getByText('Les premières couleurs viennent de votre logo.').waitFor();
    depuis = s.observation!.commandes.length;
    await duLogo.click();
    expect(await duLogo.getAttribute('aria-pressed')).toBe('true');
    await attendre(
      () => envoyees(s, 'preview_style', depuis).find((c) => (c.style as { couleur?: string }).couleur === '#C8102E'),
      () => 'aperçu de la couleur du logo non demandé',
    );
    await verifierEtCapturerDansLesDeuxThemes(page, 'editeur-logo-et-couleur', editeur);

    // Saved: the layout holds the unsaved style.
    depuis = s.observation!.commandes.length;
    await page.getByRole('toolbar', { name: 'Enregistrer la mise en page' }).getByRole('button', { name: 'Enregistrer', exact: true }).click();
    const mise = await gestionEnvoyee(s, 'update', depuis);
    expect(mise.style).toMatchObject({ modele: 'chantier', logo: '/home/essai/Images/logo-renov.png', couleur: '#C8102E' });
    await editeur.getByText('Enregistrée', { exact: true }).waitFor({ timeout: ATTENTE });

    // Saved as: the editor follows the new layout.
    await page.getByRole('button', { name: 'Enregistrer sous…' }).click();
    const rangee = page.getByRole('group', { name: 'Enregistrer sous un nouveau nom' });
    const nom = rangee.getByRole('textbox', { name: 'Nom de la nouvelle mise en page' });
    expect(await nom.inputValue()).toBe('Rénovations (2)');
    await nom.fill('Rénovations rouge');
    await rangee.getByRole('button', { name: 'Créer' }).click();
    const nouvelle = page.getByRole('region', { name: 'Rénovations rouge' });
    await nouvelle.waitFor({ timeout: ATTENTE });
    expect(envoyees(s, 'manage_layouts', depuis).at(-1)).toMatchObject({ action: 'create', name: 'Rénovations rouge' });

    // Quitting with a change asks first.
    await nouvelle.getByRole('group', { name: 'Couverture', exact: true }).getByRole('button', { name: 'Pleine page' }).click();
    await page.getByRole('button', { name: '← Mises en page' }).click();
    const confirmation = page.getByRole('dialog', { name: 'Quitter l’éditeur' });
    await confirmation.getByText('Des modifications ne sont pas enregistrées.').waitFor();
    await verifierEtCapturerDansLesDeuxThemes(page, 'editeur-quitter', confirmation);
    await confirmation.getByRole('button', { name: 'Quitter sans enregistrer' }).click();
    await carte(page, 'Rénovations rouge').waitFor({ timeout: ATTENTE });
    expect(s.observation!.erreurs).toEqual([]);
  });
});
