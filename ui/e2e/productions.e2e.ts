import { existsSync, mkdirSync, readFileSync, renameSync } from 'node:fs';
import { dirname, join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  attendre,
  attendreLEvenement,
  capturer,
  verifierEtCapturerDansLesDeuxThemes,
  violationsDAccessibilite,
  CHROMIUM,
  type Evenement,
  fermer,
  ouvrirConnecte,
  type Session,
} from './banc';

/**
 * The productions page and the file viewer against the real runtime: files
 * the scripted model writes and reads, gestures observed through the rig's
 * recording `xdg-open` and its queued dialog answers.
 */

const ATTENTE = 30_000;
const sansChromium = !existsSync(CHROMIUM);

const saisie = (page: Page) => page.getByRole('textbox', { name: 'Votre message' });
const finDeRun = (run: unknown) => (e: Evenement) => e.type === 'run_finished' && e.run_id === run;

/** Sends a message and grants every approval the run asks for until it ends; the run's end event. */
async function jouerUneRun(s: Partial<Session>, texte: string): Promise<Evenement> {
  const page = s.page!;
  const o = s.observation!;
  const depuis = o.evenements.length;
  await saisie(page).fill(texte);
  await saisie(page).press('Enter');
  const run = (await attendreLEvenement(o, (e) => e.type === 'run_started', depuis)).run_id;
  const bouton = page.getByRole('region', { name: /demande votre accord$/ }).getByRole('button', { name: 'Autoriser une fois', exact: true });
  const depuisLe = (type: string) => o.evenements.slice(depuis).filter((e) => e.type === type).length;
  // A run waiting for the human ends its thread with `awaiting_…`, and the same run goes on once answered.
  const fin = () => o.evenements.slice(depuis).find((e) => finDeRun(run)(e) && !String(e.reason).startsWith('awaiting_'));
  for (;;) {
    const reponses = depuisLe('confirmation_answer');
    // Either the run ends, or it asks once more than it was answered.
    await attendre(
      () => fin() ?? (depuisLe('confirmation_request') > reponses ? true : undefined),
      () => `la run ${String(run)} ne finit ni ne demande d'accord`,
      ATTENTE,
    );
    const terminee = fin();
    if (terminee) return terminee;
    // The panel ignores a click in its first half second: a click that brought no answer is made again.
    const limite = Date.now() + ATTENTE;
    while (depuisLe('confirmation_answer') <= reponses) {
      if (Date.now() > limite) throw new Error(`la demande d'accord de la run ${String(run)} reste sans réponse`);
      await bouton.click({ timeout: ATTENTE }).catch(() => undefined);
      await attendre(
        () => (depuisLe('confirmation_answer') > reponses ? true : undefined),
        () => 'clic sans réponse',
        2_000,
      ).catch(() => undefined);
    }
  }
}

async function allerAuxProductions(s: Partial<Session>): Promise<void> {
  const depuis = s.observation!.evenements.length;
  await s.page!.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Productions' }).click();
  await attendreLEvenement(s.observation!, (e) => e.type === 'productions', depuis);
}


describe.skipIf(sansChromium)('productions et visionneuse de bout en bout', () => {
  const s: Partial<Session> = {};

  beforeAll(() => ouvrirConnecte(s, 'banc-productions', [{ id: 'agt-dev', template: 'developpeur', name: 'Dev' }]));
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
  });

  it('une écriture listée, filtrée, ouverte, montrée, copiée, puis retour à la conversation et fichier déplacé', async () => {
    const page = s.page!;
    const o = s.observation!;
    const banc = s.banc!;
    const chantier = join(banc.maison, 'Chantiers', 'Martin');
    mkdirSync(chantier, { recursive: true });
    const cible = join(chantier, 'Devis façade Martin.docx');
    s.services!.programmerLeHub(["J'enregistre le devis."], 0, [
      { id: 'appel-devis', name: 'write_file', arguments: { path: cible, content: 'Devis n° 31 — ravalement' } },
    ]);
    s.services!.programmerLeHub(['Le devis est enregistré dans le dossier du chantier.'], 0);
    expect((await jouerUneRun(s, 'Enregistre le devis de M. Martin.')).reason).toBe('done');
    expect(existsSync(cible)).toBe(true);

    await allerAuxProductions(s);
    const liste = page.locator('.liste-productions');
    const ligne = liste.getByRole('listitem').filter({ hasText: 'Devis façade Martin.docx' });
    await ligne.waitFor({ timeout: ATTENTE });
    const recues = o.reponsesA('get_productions').find((e) => e.type === 'productions')!;
    const entree = (recues.files as Array<Record<string, unknown>>).find((f) => f.path === cible)!;
    expect(entree).toMatchObject({ kind: 'file', agent: 'agt-dev', missing: false });
    expect(await ligne.locator('small').textContent()).toContain(`par Dev · dans «\u00a0${String(entree.conversation_title)}\u00a0»`);
    expect(await ligne.locator('strong').getAttribute('title')).toBe(cible);
    for (const type of ['get_productions', 'get_team']) expect(o.reponsesA(type).filter((e) => e.type === 'error')).toEqual([]);
    expect(await page.locator('.fil .erreur').count()).toBe(0);
    // The page scrolls inside its region: the document is never taller than the window.
    expect(await page.evaluate(() => document.documentElement.scrollHeight <= window.innerHeight)).toBe(true);
    await verifierEtCapturerDansLesDeuxThemes(page, '60-productions');

    // The filter reads the agent's name and the conversation's title too, whatever the case.
    const filtre = page.getByRole('searchbox', { name: 'Chercher' });
    await filtre.fill('DEV');
    await expect.poll(() => liste.getByRole('listitem').count()).toBe(1);
    await filtre.fill('aucun devis de ce nom');
    await page.getByText('Aucune production ne correspond.').waitFor({ timeout: ATTENTE });
    await filtre.fill('martin');
    await ligne.waitFor({ timeout: ATTENTE });

    // Open and show: the runtime calls xdg-open, recorded and never run.
    await ligne.getByRole('button', { name: 'Ouvrir', exact: true }).click();
    await attendre(
      () => (banc.ouvertures().includes(cible) ? true : undefined),
      () => `xdg-open sans le fichier : ${JSON.stringify(banc.ouvertures())}`,
    );
    await ligne.getByRole('button', { name: 'Afficher dans le dossier' }).click();
    await attendre(
      () => (banc.ouvertures().length >= 2 ? true : undefined),
      () => `« Afficher dans le dossier » sans xdg-open : ${JSON.stringify(banc.ouvertures())}\n${banc.journal()}`,
    );
    // Without a file manager on the bus, the folder that holds it is opened.
    expect(banc.ouvertures()[1]).toBe(chantier);

    // Save as: the queued answer of the save dialog, whose default is the file itself.
    const copie = join(banc.maison, 'Copie du devis.docx');
    banc.repondreAuDialogue(copie);
    const avantCopie = o.evenements.length;
    await ligne.getByRole('button', { name: 'Enregistrer sous…' }).click();
    await attendreLEvenement(o, (e) => e.type === 'file_saved', avantCopie);
    expect(banc.dialogues).toEqual([{ commande: 'plugin:dialog|save', options: { defaultPath: cible } }]);
    expect(readFileSync(copie, 'utf8')).toBe('Devis n° 31 — ravalement');

    // The layout of a document this runtime keeps no state for: the document alert, on this page.
    await ligne.getByRole('button', { name: 'Mise en page' }).click();
    const alerte = page.locator('.alerte-document');
    await alerte.waitFor({ timeout: ATTENTE });
    expect(await alerte.textContent()).toContain(
      'Ce document ne s’ouvre pas dans l’app : il n’a pas été produit ici, ou il a été déplacé depuis.',
    );
    await capturer(page, '61-productions-alerte-document');
    await alerte.getByRole('button', { name: 'Fermer' }).click();

    // Back to its conversation, which is the one open: shown again as it stands.
    await ligne.getByRole('button', { name: 'Revenir à la conversation' }).click();
    await page.getByText('Le devis est enregistré dans le dossier du chantier.').waitFor({ timeout: ATTENTE });

    // Moved away: still listed, marked, with no way to open it.
    renameSync(cible, join(banc.maison, 'ailleurs.docx'));
    await allerAuxProductions(s);
    const deplace = page.locator('.liste-productions li.introuvable').filter({ hasText: 'Devis façade Martin.docx' });
    await deplace.waitFor({ timeout: ATTENTE });
    expect(await deplace.locator('small').textContent()).toContain('introuvable (déplacé ou effacé)');
    expect(await deplace.getByRole('button').allTextContents()).toEqual(['Revenir à la conversation']);
    await verifierEtCapturerDansLesDeuxThemes(page, '62-productions-introuvable');
  });

  it('la source PDF lue ouvre la visionneuse : page citée, page suivante, Échap', async () => {
    const page = s.page!;
    const o = s.observation!;
    const banc = s.banc!;
    const debut = o.evenements.length;
    // A three-page PDF printed by the browser itself.
    const pdf = join(banc.maison, 'Chantiers', 'CCTP lot 2.pdf');
    mkdirSync(dirname(pdf), { recursive: true });
    const impression = await s.navigateur!.contexte.newPage();
    await impression.setContent(
      ['Article 1 — Objet', 'Article 2 — Enduits à la chaux', 'Article 3 — Réception']
        .map((t, i) => `<section style="height:260mm;${i < 2 ? 'page-break-after:always' : ''}"><h1>${t}</h1></section>`)
        .join(''),
    );
    await impression.pdf({ path: pdf, format: 'A4', margin: { top: '10mm', bottom: '10mm' } });
    await impression.close();

    await page.getByRole('button', { name: 'Nouvelle conversation' }).click();
    s.services!.programmerLeHub([], 0, [{ id: 'appel-cctp', name: 'read_file', arguments: { path: pdf } }]);
    s.services!.programmerLeHub(["Le CCTP impose un enduit à la chaux (article 2)."], 0);
    expect((await jouerUneRun(s, 'Que dit le CCTP sur les enduits ?')).reason).toBe('done');

    const source = page.locator('.sources').getByRole('button', { name: 'CCTP lot 2.pdf' });
    await source.waitFor({ timeout: ATTENTE });
    const depuis = o.evenements.length;
    await source.click();
    const vue = await attendreLEvenement(o, (e) => e.type === 'file_view', depuis);
    expect(vue).toMatchObject({ path: pdf, page: 1, page_count: 3 });
    const visionneuse = page.getByRole('dialog', { name: 'Aperçu de CCTP lot 2.pdf' });
    await visionneuse.waitFor({ timeout: ATTENTE });
    await visionneuse.getByText('page 1 sur 3').waitFor();
    expect(await visionneuse.getByRole('button', { name: 'Page précédente' }).isDisabled()).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('CCTP lot 2.pdf');
    await visionneuse.locator('figure.citee').getByText('Page 1 — citée').waitFor();
    await capturer(page, '63-visionneuse-clair');
    // The theme switch sits under the overlay: closed, switched, opened again.
    await visionneuse.getByRole('button', { name: 'Fermer' }).click();
    await visionneuse.waitFor({ state: 'detached', timeout: ATTENTE });
    await page.getByRole('button', { name: 'Passer en thème sombre' }).click();
    await source.click();
    await visionneuse.getByText('page 1 sur 3').waitFor({ timeout: ATTENTE });
    await capturer(page, '63-visionneuse-sombre');

    const avantTour = o.evenements.length;
    await visionneuse.getByRole('button', { name: 'Page suivante' }).click();
    await attendreLEvenement(o, (e) => e.type === 'file_view' && e.page === 2, avantTour);
    await visionneuse.getByText('page 2 sur 3').waitFor({ timeout: ATTENTE });
    await visionneuse.locator('figure.citee').getByText('Page 2 — citée').waitFor();
    // The cited page stands at the top of the list.
    const ecart = await page.evaluate(() => {
      const liste = document.querySelector('.visionneuse-pages')!;
      const citee = liste.querySelector('figure.citee')!;
      return Math.abs(citee.getBoundingClientRect().top - liste.getBoundingClientRect().top);
    });
    expect(ecart).toBeLessThan(30);
    await capturer(page, '64-visionneuse-page-2');
    expect(o.commandes.filter((c) => c.type === 'view_file').map((c) => c.page ?? null)).toEqual([null, null, 2]);

    await page.keyboard.press('Escape');
    await visionneuse.waitFor({ state: 'detached', timeout: ATTENTE });
    await page.getByRole('button', { name: 'Passer en thème clair' }).click();
    expect(o.evenements.slice(debut).filter((e) => e.type === 'error')).toEqual([]);
    expect(s.observation!.erreurs).toEqual([]);
  });
});

describe.skipIf(sansChromium)('document produit par un agent, dans la conversation', () => {
  const s: Partial<Session> = {};

  beforeAll(() => ouvrirConnecte(s, 'banc-documents', [{ id: 'agt-assistant', template: 'assistant', name: 'Léa' }]));
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
  });

  it('le compte rendu écrit dans le dossier des documents se montre avec ses gestes', async () => {
    const page = s.page!;
    const o = s.observation!;
    const banc = s.banc!;
    const debut = o.evenements.length;
    const cible = join(banc.maison, 'Documents', 'Orvalin', 'Compte rendu de chantier.pdf');
    const blocs = [
      { type: 'heading', text: 'Avancement' },
      { type: 'paragraph', text: 'Les murs du rez-de-chaussée sont montés ; le plancher est coulé le 12 mars.' },
      { type: 'heading', text: 'Suite' },
      { type: 'paragraph', text: "L'étage démarre la semaine prochaine, après le décoffrage." },
    ];
    s.services!.programmerLeHub(['Je rédige le compte rendu.'], 0, [
      { id: 'appel-cr', name: 'create_document', arguments: { path: cible, title: 'Compte rendu de chantier', blocks: blocs } },
    ]);
    s.services!.programmerLeHub(['Le compte rendu est prêt dans vos documents.'], 0);
    expect((await jouerUneRun(s, 'Rédige le compte rendu du chantier Martin.')).reason).toBe('done');
    expect(existsSync(cible)).toBe(true);
    expect(readFileSync(cible).subarray(0, 5).toString()).toBe('%PDF-');

    // The deliverable stands in the thread with its gestures.
    const livrables = page.getByRole('list', { name: 'Documents produits' });
    const ligne = livrables.getByRole('listitem').filter({ hasText: 'Compte rendu de chantier.pdf' });
    await ligne.waitFor({ timeout: ATTENTE });
    expect(await ligne.getAttribute('title')).toBe(cible);
    for (const geste of ['Ouvrir', 'Mise en page']) await ligne.getByRole('button', { name: geste, exact: true }).waitFor();
    await verifierEtCapturerDansLesDeuxThemes(page, '65-document-produit', ligne);

    await ligne.getByRole('button', { name: 'Ouvrir', exact: true }).click();
    await attendre(
      () => (banc.ouvertures().includes(cible) ? true : undefined),
      () => `xdg-open sans le document : ${JSON.stringify(banc.ouvertures())}`,
    );
    // "Mise en page" opens the preview of the produced document: its one page, drawn by the runtime.
    const avantApercu = o.evenements.length;
    await ligne.getByRole('button', { name: 'Mise en page', exact: true }).click();
    const recu = await attendreLEvenement(o, (e) => e.type === 'document', avantApercu);
    expect(recu.path).toBe(cible);
    expect(recu.zones).toEqual([]);
    const pages = recu.pages as { width: number; height: number; png: string }[];
    expect(pages).toHaveLength(1);
    const premiere = pages[0]!;
    expect(Buffer.from(premiere.png, 'base64').subarray(1, 4).toString()).toBe('PNG');
    const apercu = page.getByRole('dialog', { name: 'Aperçu du document' });
    await apercu.waitFor({ timeout: ATTENTE });
    expect(await apercu.locator('h2').textContent()).toBe('Compte rendu de chantier.pdf');
    const image = apercu.getByRole('img', { name: 'Page 1' });
    await image.waitFor({ timeout: ATTENTE });
    // The page image is decoded and laid out at its page's proportions.
    await expect.poll(() => image.evaluate((i: HTMLImageElement) => (i.complete ? i.naturalWidth : 0))).toBeGreaterThan(800);
    const cadre = await image.boundingBox();
    expect(cadre!.height / cadre!.width).toBeCloseTo(premiere.height / premiere.width, 1);
    expect(await page.locator('.alerte-document').count()).toBe(0);
    expect(await violationsDAccessibilite(page)).toEqual([]);
    await capturer(page, '66-apercu-du-document-clair');

    // Its own settings: the runtime renders it again and the preview follows.
    const reglages = apercu.getByRole('form', { name: 'Mise en page de ce document' });
    const haut = reglages.getByRole('textbox', { name: 'En haut' });
    expect(await haut.inputValue()).toBe('2,6');
    const avantReglage = o.evenements.length;
    await haut.fill('3,4');
    await haut.press('Enter');
    const regle = await attendreLEvenement(o, (e) => e.type === 'document', avantReglage);
    expect((regle.layout as { marge_haut: number }).marge_haut).toBe(3.4);
    await expect.poll(() => reglages.getByRole('textbox', { name: 'En haut' }).inputValue()).toBe('3,4');
    const avantDensite = o.evenements.length;
    await reglages.getByRole('combobox', { name: 'Densité' }).selectOption('compacte');
    const dense = await attendreLEvenement(o, (e) => e.type === 'document', avantDensite);
    expect((dense.layout as { densite: string; marge_haut: number })).toMatchObject({ densite: 'compacte', marge_haut: 3.4 });
    await apercu.getByRole('button', { name: 'Fermer' }).click();
    await apercu.waitFor({ state: 'detached', timeout: ATTENTE });

    // Opened again in the dark theme: the runtime answers anew.
    await page.getByRole('button', { name: 'Passer en thème sombre' }).click();
    const avantSombre = o.evenements.length;
    await ligne.getByRole('button', { name: 'Mise en page', exact: true }).click();
    await attendreLEvenement(o, (e) => e.type === 'document', avantSombre);
    await apercu.getByRole('img', { name: 'Page 1' }).waitFor({ timeout: ATTENTE });
    expect(await violationsDAccessibilite(page)).toEqual([]);
    await capturer(page, '66-apercu-du-document-sombre');
    await page.keyboard.press('Escape');
    await apercu.waitFor({ state: 'detached', timeout: ATTENTE });
    await page.getByRole('button', { name: 'Passer en thème clair' }).click();
    expect(o.evenements.slice(debut).filter((e) => e.type === 'error')).toEqual([]);
    expect(s.observation!.erreurs).toEqual([]);
  });
});
