import { spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  attendre,
  verifierEtCapturerDansLesDeuxThemes,
  CHROMIUM,
  type Evenement,
  fauxLlamaServer,
  fermer,
  iaLocaleDuBanc,
  modeleATelecharger,
  modeleInstalle,
  ouvrirConnecte,
  type Session,
} from './banc';

/**
 * The settings page with the real runtime: the answer language and its sentences, the model select,
 * and the local AI panel over a test model, already on the PC or downloaded from the fake services
 * (with progress, a stop and a resumption), with another engine running beside it.
 */

const ATTENTE = 30_000;
const sansChromium = !existsSync(CHROMIUM);

const panneau = (page: Page) => page.getByRole('region', { name: 'IA sur cet ordinateur' });

/** The runtime's answers to `type`, the first that `critere` accepts. */
const reponse = (s: Partial<Session>, type: string, critere: (e: Evenement) => boolean = () => true): Promise<Evenement> =>
  attendre(
    () => s.observation!.reponsesA(type).find((e) => e.type !== 'error' && critere(e)),
    () => `${type} sans réponse attendue ; réponses : ${JSON.stringify(s.observation!.reponsesA(type)).slice(0, 2000)}`,
    ATTENTE,
  );

/** The last `local_ai` the page received, whether answering a command or not. */
const dernierIALocale = (s: Partial<Session>) =>
  s.observation!.evenements.filter((e) => e.type === 'local_ai').at(-1) as
    | { download: { state: string; received: number; total: number }; installed: boolean; other_engines: number; test: { state: string } }
    | undefined;

/** The document stays within the window: the page scrolls inside its own region. */
async function tientDansLaFenetre(page: Page): Promise<void> {
  const m = await page.evaluate(() => ({
    fenetre: window.innerHeight,
    document: document.documentElement.scrollHeight,
    corps: document.body.scrollHeight,
  }));
  expect(m.document).toBeLessThanOrEqual(m.fenetre);
  expect(m.corps).toBeLessThanOrEqual(m.fenetre);
}

/**
 * Since `depuis`, no refusal the page received went to the conversation's thread: each one answers
 * one of the page's own reads (the core keeps those on the page), and the local AI read had none.
 */
function aucuneErreurPourLeFil(s: Partial<Session>, depuis: number): void {
  const o = s.observation!;
  expect(o.reponsesA('get_local_ai').filter((e) => e.type === 'error')).toEqual([]);
  const deLaPage = new Set(o.reponsesA('manage_layouts').filter((e) => e.type === 'error'));
  expect(o.evenements.slice(depuis).filter((e) => e.type === 'error' && !deLaPage.has(e))).toEqual([]);
  expect(o.erreurs).toEqual([]);
}

describe.skipIf(sansChromium)('réglages et IA locale, modèle déjà sur ce PC', () => {
  const s: Partial<Session> = {};
  const { modele, contenu } = modeleInstalle();
  let depuis = 0;

  beforeAll(() => ouvrirConnecte(s, 'banc-reglages', undefined, iaLocaleDuBanc(modele, { contenu, scenario: { vitesse: 18.5 } })));
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
  });

  it('la langue des réponses : la phrase suit sa source, le choix part au runtime et revient', async () => {
    const page = s.page!;
    depuis = s.observation!.evenements.length;
    await page.getByRole('button', { name: 'Réglages' }).click();
    const reponses = page.getByRole('region', { name: 'Langue des réponses' });
    await reponses.waitFor({ timeout: ATTENTE });
    const choix = reponses.getByRole('combobox', { name: 'Langue' });
    expect(await choix.inputValue()).toBe('suivre');
    await reponses.getByText('Les réponses et les documents sont rédigés en français, comme l’interface.').waitFor({ timeout: ATTENTE });

    await choix.selectOption('en');
    await reponse(s, 'set_language', (e) => (e.language as { output_source: string }).output_source === 'user');
    await reponses.getByText('Les réponses et les documents sont rédigés en anglais.').waitFor({ timeout: ATTENTE });
    expect(await choix.inputValue()).toBe('en');
    expect(s.observation!.commandes.filter((c) => c.type === 'set_language').at(-1)).toMatchObject({ output: 'en' });

    await choix.selectOption('suivre');
    await reponses.getByText('Les réponses et les documents sont rédigés en français, comme l’interface.').waitFor({ timeout: ATTENTE });
    expect(s.observation!.commandes.filter((c) => c.type === 'set_language').at(-1)).toMatchObject({ output: null });
  });

  it('« Où travaille l’IA » envoie `set_model`, suit la réponse `account` et montre la description du modèle', async () => {
    const page = s.page!;
    const ia = page.getByRole('region', { name: 'Réglages' });
    await ia.getByRole('heading', { name: 'Intelligence artificielle' }).waitFor({ timeout: ATTENTE });
    const choix = ia.getByRole('combobox', { name: 'Où travaille l’IA' });
    expect(await choix.locator('option').allTextContents()).toEqual(['En ligne', 'Local']);
    expect(await choix.inputValue()).toBe('gpt-5.6-luna');
    await ia.getByText('Sur les serveurs d’Orvalin : le plus riche et le plus rapide').waitFor({ timeout: ATTENTE });

    await choix.selectOption('local');
    await reponse(s, 'set_model', (e) => e.model === 'local');
    expect(await choix.inputValue()).toBe('local');
    await ia.getByText('Sur cet ordinateur : rien ne quitte votre PC ; plus lent').waitFor({ timeout: ATTENTE });

    await choix.selectOption('gpt-5.6-luna');
    await reponse(s, 'set_model', (e) => e.model === 'gpt-5.6-luna');
    expect(await choix.inputValue()).toBe('gpt-5.6-luna');
    await ia.getByText(/^Moteurs utilisés\u202f: en ligne/).waitFor({ timeout: ATTENTE });
  });

  it('l’IA locale : le modèle déjà là est prêt, « Utiliser … », puis l’essai de vitesse', async () => {
    const page = s.page!;
    const ia = panneau(page);
    await ia.getByText('L’IA locale est prête sur ce PC').waitFor({ timeout: ATTENTE });
    await ia.getByText("Modèle d'essai · licence Apache-2.0 · le modèle tourne sur ce PC.").waitFor({ timeout: ATTENTE });
    await tientDansLaFenetre(page);
    await verifierEtCapturerDansLesDeuxThemes(page, 'reglages-ia-locale-prete', ia);

    await ia.getByRole('button', { name: "Utiliser Modèle d'essai" }).click();
    await reponse(s, 'set_model', (e) => e.model === 'local');
    await ia.getByRole('button', { name: "Utiliser Modèle d'essai" }).waitFor({ state: 'detached', timeout: ATTENTE });
    expect(await page.getByRole('region', { name: 'Réglages' }).getByRole('combobox').inputValue()).toBe('local');

    await ia.getByRole('button', { name: 'Tester la vitesse' }).click();
    // The test ends with its own event; the ready panel then offers no test again.
    await attendre(
      () => (dernierIALocale(s)?.test.state === 'done' ? true : undefined),
      () => `essai de vitesse non terminé : ${JSON.stringify(dernierIALocale(s))}`,
      60_000,
    );
    await ia.getByText('L’IA locale est prête sur ce PC').waitFor({ timeout: ATTENTE });
    expect(await ia.getByRole('button').count()).toBe(0);
    await tientDansLaFenetre(page);
  });

  it('un autre moteur qui tourne cache l’état prêt jusqu’à la revérification', async () => {
    const page = s.page!;
    const dossier = mkdtempSync(join(tmpdir(), 'orvalin-autre-moteur-'));
    const programme = join(dossier, 'llama-server');
    copyFileSync(fauxLlamaServer(), programme);
    chmodSync(programme, 0o755);
    writeFileSync(join(dossier, 'cle'), 'cle');
    const autre: ChildProcess = spawn(programme, ['--port', '0', '--api-key-file', join(dossier, 'cle'), '-m', 'autre.gguf'], { stdio: 'ignore' });
    try {
      // Opening the page again asks for a new look at this PC.
      await page.getByRole('button', { name: 'Productions' }).click();
      await page.getByRole('button', { name: 'Réglages' }).click();
      const ia = panneau(page);
      await ia.getByText('Un autre moteur d’IA occupe la carte graphique').waitFor({ timeout: ATTENTE });
      expect(await ia.getByText('L’IA locale est prête sur ce PC').count()).toBe(0);
      await tientDansLaFenetre(page);
      await verifierEtCapturerDansLesDeuxThemes(page, 'reglages-ia-locale-autre-moteur', ia);
      autre.kill('SIGTERM');
      await new Promise((r) => (autre.exitCode !== null || autre.signalCode !== null ? r(null) : autre.once('exit', r)));
      await ia.getByRole('button', { name: 'Je l’ai fermé : revérifier' }).click();
      await ia.getByText('L’IA locale est prête sur ce PC').waitFor({ timeout: ATTENTE });
    } finally {
      if (autre.exitCode === null && autre.signalCode === null) autre.kill('SIGKILL');
      rmSync(dossier, { recursive: true, force: true });
    }
  });

  it('en anglais : les phrases, la section et le panneau suivent la langue', async () => {
    const page = s.page!;
    const interfaceLangue = page.getByRole('region', { name: 'Langue de l’interface' }).getByRole('combobox');
    await interfaceLangue.selectOption('en');
    const reponses = page.getByRole('region', { name: 'Language of the answers' });
    await reponses.getByText('Answers and documents are written in English, like the interface.').waitFor({ timeout: ATTENTE });
    await page.getByRole('region', { name: 'Settings' }).getByRole('combobox', { name: 'Where the AI works' }).waitFor({ timeout: ATTENTE });
    const panneauEn = page.getByRole('region', { name: 'AI on this computer' });
    await panneauEn.getByText('The local AI is ready on this PC').waitFor({ timeout: ATTENTE });
    // The runtime's own sentence (this PC, the speed measured) comes in English too.
    await panneauEn.getByText(/Measured on this PC: \d+ tokens per second\./).waitFor({ timeout: ATTENTE });
    expect(await panneauEn.textContent()).not.toMatch(/jetons|Mesuré|processeur/);
    await tientDansLaFenetre(page);
    await tientDansLaFenetre(page);
    await verifierEtCapturerDansLesDeuxThemes(page, 'reglages-anglais', reponses);
    await page.getByRole('region', { name: 'Interface language' }).getByRole('combobox').selectOption('fr');
    await page.getByRole('region', { name: 'Langue des réponses' }).waitFor({ timeout: ATTENTE });
    await panneau(page).getByText(/Mesuré sur ce PC : \d+ jetons par seconde\./).waitFor({ timeout: ATTENTE });
  });

  it('aucune lecture de la page n’a laissé d’erreur pour le fil', () => {
    aucuneErreurPourLeFil(s, depuis);
  });
});

describe.skipIf(sansChromium)('IA locale : téléchargement du modèle depuis les faux services', () => {
  const s: Partial<Session> = {};
  let depuis = 0;

  beforeAll(() =>
    ouvrirConnecte(s, 'banc-reglages-telechargement', undefined, (services) =>
      iaLocaleDuBanc(modeleATelecharger(services), { scenario: { vitesse: 12 } }),
    ),
  );
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
  });

  it('progression, arrêt à mi-chemin, reprise à l’octet reçu, puis le modèle prêt', async () => {
    const page = s.page!;
    const services = s.services!;
    // Slow enough to be seen progressing and stopped halfway.
    await services.reglerLAllureDesModeles({ pause_ms: 60, morceau: 32 * 1024 });
    depuis = s.observation!.evenements.length;
    await page.getByRole('button', { name: 'Réglages' }).click();
    const ia = panneau(page);
    const activer = ia.getByRole('button', { name: /^Activer l’IA locale \(.+ à télécharger\)$/ });
    await activer.waitFor({ timeout: ATTENTE });
    await activer.click();

    const barre = ia.getByRole('progressbar', { name: 'Téléchargement du modèle' });
    await barre.waitFor({ timeout: ATTENTE });
    await attendre(
      () => ((dernierIALocale(s)?.download.received ?? 0) > services.modeleServi.octets / 5 ? true : undefined),
      () => `téléchargement sans progression : ${JSON.stringify(dernierIALocale(s))}`,
    );
    await ia.getByText(/^\d+ % · .+ sur .+$/).waitFor({ timeout: ATTENTE });
    await ia.getByText('Téléchargement de Modèle d\'essai').waitFor({ timeout: ATTENTE });
    await tientDansLaFenetre(page);
    await verifierEtCapturerDansLesDeuxThemes(page, 'reglages-ia-locale-telechargement', ia);

    await ia.getByRole('button', { name: 'Arrêter (reprendra plus tard)' }).click();
    const reprendre = ia.getByRole('button', { name: 'Reprendre le téléchargement' });
    await reprendre.waitFor({ timeout: ATTENTE });
    // The answer to the stop is the last word: it says stopped, never "running" after the fact.
    const reponseALArret = (await reponse(s, 'stop_local_ai')) as { download: { state: string } };
    expect(reponseALArret.download.state).toBe('stopped');
    const arrete = dernierIALocale(s)!;
    expect(arrete.download.state).toBe('stopped');
    expect(arrete.installed).toBe(false);

    await services.reglerLAllureDesModeles({ pause_ms: 0, morceau: 256 * 1024 });
    await reprendre.click();
    await attendre(
      () => (dernierIALocale(s)?.installed === true ? true : undefined),
      () => `modèle non installé : ${JSON.stringify(dernierIALocale(s))}`,
      60_000,
    );
    const requetes = services.requetesDesModeles;
    expect(requetes.map((r) => r.chemin)).toEqual(['/essai/essai/resolve/main/essai.gguf', '/essai/essai/resolve/main/essai.gguf']);
    expect(requetes[0]!.plage).toBe('');
    const reprise = /^bytes=(\d+)-$/.exec(requetes[1]!.plage);
    expect(Number(reprise?.[1])).toBeGreaterThan(0);
    expect(Number(reprise?.[1])).toBeLessThan(services.modeleServi.octets);
    // Once the model is there the speed test runs on its own, then the PC is ready.
    await ia.getByText('L’IA locale est prête sur ce PC').waitFor({ timeout: 60_000 });
    await tientDansLaFenetre(page);
  });

  it('aucune lecture de la page n’a laissé d’erreur pour le fil', () => {
    aucuneErreurPourLeFil(s, depuis);
  });
});
