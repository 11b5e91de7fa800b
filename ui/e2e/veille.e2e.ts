import { chmodSync, existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attendre, attendreLEvenement, capturerDansLesDeuxThemes, CHROMIUM, type Evenement, fermer, ouvrirConnecte, RACINE, type Session } from './banc';

/**
 * The tender watch page on the rig: a pass, sorting by keyboard with an undo,
 * the criteria's editor and the analysis of a notice into a new conversation
 * whose prompt waits unsent. The watch is the stand-in of `veille-factice.mjs`
 * in front of the real runtime, which validates every command the page sends.
 */

const ATTENTE = 30_000;
const sansChromium = !existsSync(CHROMIUM);
const AGENT = 'agt-ao';

/** An `orvalin-runtime` launcher in a folder of its own: the stand-in watch in front of the real runtime. */
function lanceurDeLaVeille(): string {
  const dossier = mkdtempSync(join(tmpdir(), 'orvalin-veille-'));
  const lanceur = join(dossier, 'orvalin-runtime');
  const cite = (s: string) => `'${s.replace(/'/g, `'\\''`)}'`;
  writeFileSync(lanceur, `#!/bin/sh\nexec ${cite(process.execPath)} ${cite(join(RACINE, 'ui/e2e/veille-factice.mjs'))} "$@"\n`);
  chmodSync(lanceur, 0o755);
  return lanceur;
}

const estVeille = (e: Evenement) => e.type === 'tenders';
type Avis = { id: string; state: string; title: string };
const avisDe = (e: Evenement) => e.items as Avis[];

describe.skipIf(sansChromium)('veille des appels d’offres de bout en bout', () => {
  const s: Partial<Session> = {};
  let lanceur = '';

  beforeAll(async () => {
    lanceur = lanceurDeLaVeille();
    await ouvrirConnecte(s, 'banc-veille', [{ id: AGENT, template: 'memoire-technique', name: 'Rédacteur' }], {
      runtime: lanceur,
      env: { ORVALIN_RUNTIME_REEL: process.env.ORVALIN_RUNTIME, ORVALIN_VEILLE_AGENT: AGENT },
    });
  });
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
    if (lanceur) rmSync(join(lanceur, '..'), { recursive: true, force: true });
  });

  it('une passe, un tri au clavier annulé, des critères changés et un avis analysé dans une nouvelle conversation', async () => {
    const page = s.page!;
    const o = s.observation!;
    const depuis = o.evenements.length;

    await page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Veille' }).click();
    await page.getByText('Aucune passe encore : lancez la première pour voir les avis de vos 30 derniers jours.').waitFor({ timeout: ATTENTE });
    expect(o.commandes.filter((c) => c.type === 'list_tenders').at(-1)).toEqual({ type: 'list_tenders', view: 'a_trier' });
    const criteres = page.locator('.criteres-ligne');
    expect(await criteres.textContent()).toBe('Zone : 38 · Métiers : Couverture · Montant : tous (tirés du profil) Modifier');

    // A pass: its answer says it runs, its end comes without command id and redraws the page.
    await page.getByRole('button', { name: 'Lancer une passe' }).click();
    const fin = await attendreLEvenement(o, (e) => estVeille(e) && e.command_id === null, depuis);
    expect(avisDe(fin).map((a) => a.id)).toEqual(['boamp-26-10001', 'boamp-26-10002', 'boamp-26-10003']);
    const liste = page.getByRole('listbox');
    const options = liste.getByRole('option');
    await expect.poll(() => options.count(), { timeout: ATTENTE }).toBe(3);
    const passe = page.locator('.veille-passe');
    await expect.poll(() => passe.textContent()).toBe(
      "Dernière passe : à l'instant · BOAMP : 4 lus · TED : rien de neuf · APProch : en panne · 4 nouveaux",
    );
    expect(await passe.getByText('APProch : en panne').getAttribute('title')).toBe('HTTP 503');
    expect(await options.first().locator('.ligne-avis-titre').textContent()).toBe('Réfection de la toiture du gymnase municipal');
    expect(await options.first().locator('.delai').textContent()).toBe('J-5 (échéance proche)');
    const tab = (nom: RegExp) => page.getByRole('tablist', { name: 'Vues de la veille' }).getByRole('tab', { name: nom });
    expect(await tab(/^Masqués par le juge/).textContent()).toBe('Masqués par le juge (1)');
    await capturerDansLesDeuxThemes(page, '70-veille');

    // Sorting by keyboard: the second notice dismissed, the selection on the third, then undone.
    const choisie = liste.getByRole('option', { selected: true });
    await options.first().click();
    await page.keyboard.press('j');
    expect(await choisie.locator('.ligne-avis-titre').textContent()).toBe("Rénovation de la toiture de l'école Jean Jaurès");
    const marquages = () => o.commandes.filter((c) => c.type === 'mark_tender');
    await page.keyboard.press('e');
    await page.getByText('Avis écarté — Annuler avec z.').waitFor({ timeout: ATTENTE });
    await expect.poll(() => options.count(), { timeout: ATTENTE }).toBe(2);
    expect(await choisie.locator('.ligne-avis-titre').textContent()).toBe('Entretien des gouttières des bâtiments communaux');
    expect(await tab(/^Écartés/).textContent()).toBe('Écartés (1)');
    await page.keyboard.press('z');
    await page.getByText('Décision annulée.').waitFor({ timeout: ATTENTE });
    await expect.poll(() => options.count(), { timeout: ATTENTE }).toBe(3);
    await expect.poll(() => choisie.locator('.ligne-avis-titre').textContent()).toBe("Rénovation de la toiture de l'école Jean Jaurès");
    expect(await tab(/^Écartés/).textContent()).toBe('Écartés (0)');
    expect(marquages()).toEqual([
      { type: 'mark_tender', tender_id: 'boamp-26-10002', action: 'dismiss', view: 'a_trier' },
      { type: 'mark_tender', tender_id: 'boamp-26-10002', action: 'restore', view: 'a_trier' },
    ]);
    // Followed with s: it leaves the view for « Suivis ».
    await page.keyboard.press('s');
    await expect.poll(() => tab(/^Suivis/).textContent(), { timeout: ATTENTE }).toBe('Suivis (1)');
    await expect.poll(() => options.count(), { timeout: ATTENTE }).toBe(2);

    // The criteria: only valid departments are kept, and saving runs a pass with them.
    await page.getByRole('button', { name: 'Modifier' }).click();
    await page.getByLabel('Départements (numéros séparés par des virgules)').fill('75; 2a 974,1');
    await page.getByRole('checkbox', { name: 'Peinture' }).check();
    await page.getByLabel('Montant minimum (€ HT)').fill('40 000 €');
    expect(await page.getByLabel('Montant minimum (€ HT)').inputValue()).toBe('40000');
    const avantCriteres = o.evenements.length;
    await page.getByRole('button', { name: 'Enregistrer et lancer une passe' }).click();
    await attendreLEvenement(o, (e) => estVeille(e) && e.command_id === null, avantCriteres);
    expect(o.commandes.filter((c) => c.type === 'run_tender_watch')).toEqual([
      { type: 'run_tender_watch' },
      {
        type: 'run_tender_watch',
        criteria: { departments: ['75', '2A', '974'], trades: ['couverture', 'peinture'], amount_min: 40000, amount_max: null },
      },
    ]);
    await expect.poll(() => criteres.textContent(), { timeout: ATTENTE }).toBe(
      'Zone : 75, 2A, 974 · Métiers : Couverture, Peinture · Montant : dès 40 k€ Modifier',
    );
    expect(await page.getByLabel('Départements (numéros séparés par des virgules)').count()).toBe(0);

    // Analysing the first notice: a new conversation with its agent and the prepared text, unsent.
    await options.first().click();
    const avantAnalyse = o.evenements.length;
    await page.keyboard.press('a');
    const reponse = await attendreLEvenement(o, (e) => estVeille(e) && e.prepared !== null, avantAnalyse);
    const prompt = (reponse.prepared as { prompt: string }).prompt;
    expect(prompt).toBe("Analyse l'avis « RÉFECTION DE LA TOITURE DU GYMNASE MUNICIPAL » de Commune de Voiron et dis-moi s'il faut y répondre.");
    const saisie = page.getByRole('textbox', { name: 'Votre message' });
    await saisie.waitFor({ timeout: ATTENTE });
    await expect.poll(() => saisie.inputValue(), { timeout: ATTENTE }).toBe(prompt);
    expect(o.types()).not.toContain('send_message');
    expect(o.evenements.slice(avantAnalyse).some((e) => e.type === 'run_started')).toBe(false);
    // No watch command met a refusal on the page.
    for (const type of ['list_tenders', 'mark_tender', 'run_tender_watch', 'analyze_tender'])
      expect(o.reponsesA(type).filter((e) => e.type === 'error')).toEqual([]);
    await attendre(
      () => (o.erreurs.length === 0 ? true : undefined),
      () => `erreurs de la page : ${o.erreurs.join(' ; ')}`,
    );
  });
});
