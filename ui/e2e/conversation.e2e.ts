import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  attendre,
  attendreLEvenement,
  capturer,
  CHROMIUM,
  type Evenement,
  fermer,
  type Observation,
  ouvrirConnecte,
  type Session,
  violationsDAccessibilite,
} from './banc';

/**
 * A conversation played in the browser against the real runtime, the model hub
 * being the loopback stand-in whose answers each scenario queues first.
 */

const ATTENTE = 30_000;
const sansChromium = !existsSync(CHROMIUM);


const fil = (page: Page) => page.getByRole('log', { name: 'Conversation' });
const saisie = (page: Page) => page.getByRole('textbox', { name: 'Votre message' });
const derniereReponse = (page: Page) => fil(page).locator('.bulle.assistant.md').last();

async function envoyer(page: Page, texte: string): Promise<void> {
  await saisie(page).fill(texte);
  await saisie(page).press('Enter');
}

/** Waits until the page shows `texte` somewhere, checking at every frame. */
async function attendreLeTexte(page: Page, texte: string, delai = ATTENTE): Promise<void> {
  await page.waitForFunction((t) => document.body.innerText.includes(t), texte, { timeout: delai, polling: 'raf' });
}

/** Waits until the thread's scroller rests at its end (a wheel past the end got there). */
async function attendreLeBoutDuFil(page: Page): Promise<void> {
  await page.waitForFunction(
    () => {
      const d = document.querySelector('.defilement');
      return d !== null && d.scrollHeight - d.scrollTop - d.clientHeight < 2;
    },
    undefined,
    { timeout: ATTENTE },
  );
}

/** The first command of type `type` the page sent. */
function attendreLaCommande(o: Observation, type: string): Promise<Record<string, unknown>> {
  return attendre(
    () => o.commandes.find((c) => c.type === type),
    () => `${type} jamais envoyé ; commandes : ${JSON.stringify(o.types())}`,
  );
}

const finDeRun = (run: unknown) => (e: Evenement) => e.type === 'run_finished' && e.run_id === run;

describe.skipIf(sansChromium)('conversation de bout en bout', () => {
  const s: Partial<Session> = {};

  beforeAll(() => ouvrirConnecte(s, 'banc-conversation', [{ id: 'agt-dev', template: 'developpeur', name: 'Dev' }]));
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
  });

  it('montre la réponse du modèle qui arrive morceau par morceau puis son Markdown rendu', async () => {
    const page = s.page!;
    const o = s.observation!;
    s.services!.programmerLeHub(['Voici le **devis** ', 'pour la façade ', 'de Mme Lefèvre :\n\n', '- enduit\n', '- peinture'], 400);
    await envoyer(page, 'Le devis de la façade est-il prêt ?');

    // A piece is on screen while the next ones have not arrived yet.
    await page.waitForFunction(
      () => {
        const bulle = [...document.querySelectorAll('.fil .bulle.assistant.md')].at(-1);
        const texte = bulle?.textContent ?? '';
        return texte.includes('Voici le') && !texte.includes('peinture');
      },
      undefined,
      { timeout: ATTENTE, polling: 'raf' },
    );
    await capturer(page, '20-reponse-en-cours', { apaisee: false });

    const envoi = o.commandes.find((c) => c.type === 'send_message');
    expect(envoi).toMatchObject({ text: 'Le devis de la façade est-il prêt ?' });
    expect(String(envoi?.conversation_id)).toMatch(/^conv-/);
    const run = (await attendreLEvenement(o, (e) => e.type === 'run_started')).run_id;
    expect((await attendreLEvenement(o, finDeRun(run))).reason).toBe('done');

    // The finished answer: Markdown rendered, no longer writing.
    const bulle = derniereReponse(page);
    await page.waitForFunction(() => !document.querySelector('.fil .bulle.assistant.md.ecrit'), undefined, { timeout: ATTENTE });
    expect(await bulle.locator('strong').textContent()).toBe('devis');
    expect(await bulle.locator('li').allTextContents()).toEqual(['enduit', 'peinture']);
    expect(await bulle.textContent()).toContain('pour la façade de Mme Lefèvre');
    await capturer(page, '21-reponse-rendue');
  });

  it('après trois réponses la fenêtre ne défile jamais : la barre de titre et la saisie restent en place, dans les deux thèmes', async () => {
    const page = s.page!;
    const o = s.observation!;
    const tableau = '| Lot | Surface | Prix |\n|---|---|---|\n' + Array.from({ length: 8 }, (_, i) => `| ${i + 1} | ${12 + i} m² | ${300 + i * 40} € |`).join('\n');
    for (let i = 1; i <= 3; i++) {
      const depuis = o.evenements.length;
      s.services!.programmerLeHub([`Réponse ${i} :\n\n`, `${tableau}\n\n`, '```\nmetre = surface * prix\n```\n'], 0);
      await envoyer(page, `Le métré du lot ${i} ?`);
      const run = (await attendreLEvenement(o, (e) => e.type === 'run_started', depuis)).run_id;
      await attendreLEvenement(o, finDeRun(run), depuis);
      await page.waitForFunction(() => !document.querySelector('.fil .bulle.assistant.md.ecrit'), undefined, { timeout: ATTENTE });
    }

    const mesure = () =>
      page.evaluate(() => {
        const haut = (sel: string) => document.querySelector(sel)?.getBoundingClientRect();
        return {
          fenetre: window.innerHeight,
          document: document.documentElement.scrollHeight,
          corps: document.body.scrollHeight,
          defile: window.scrollY,
          barreTitre: haut('.barre-titre')?.top,
          saisieBas: haut('textarea')?.bottom,
        };
      });
    for (const theme of ['clair', 'sombre'] as const) {
      if (theme === 'sombre') await page.getByRole('button', { name: 'Passer en thème sombre' }).click();
      // Wheels over the navigation bar and past the end of the thread.
      await page.mouse.move(130, 400);
      await page.mouse.wheel(0, 3000);
      await page.mouse.move(700, 420);
      await page.mouse.wheel(0, 8000);
      await attendreLeBoutDuFil(page);
      const m = await mesure();
      expect(m.document, theme).toBeLessThanOrEqual(m.fenetre);
      expect(m.corps, theme).toBeLessThanOrEqual(m.fenetre);
      expect(m.defile, theme).toBe(0);
      expect(m.barreTitre, theme).toBe(0);
      expect(m.saisieBas!, theme).toBeLessThanOrEqual(m.fenetre);
      await capturer(page, `22-fil-long-${theme}`);
      // A thread of answers, Markdown and tables: every rule of axe-core holds, in both themes.
      expect(await violationsDAccessibilite(page), theme).toEqual([]);
    }
    await page.getByRole('button', { name: 'Passer en thème clair' }).click();
  });

  it("fait valider une écriture : un clic avant 500 ms est ignoré, le clic suivant l'autorise et le fichier est écrit", async () => {
    const page = s.page!;
    const o = s.observation!;
    // A site folder of the user's, outside every folder granted to the conversation.
    const chantier = join(s.banc!.maison, 'Chantiers', 'Lefèvre');
    mkdirSync(chantier, { recursive: true });
    const cible = join(chantier, 'Devis façade — Lefèvre.txt');
    s.services!.programmerLeHub(["J'enregistre le devis."], 0, [
      { id: 'appel-devis', name: 'write_file', arguments: { path: cible, content: 'Devis n° 12 — façade' } },
    ]);
    s.services!.programmerLeHub(['Le devis est enregistré.'], 0);

    // The earliest click a person could make: as soon as the button exists.
    // The page's clock stands still until then, so the click comes 0 ms after
    // the request's arrival however late a loaded machine renders the panel.
    await page.evaluate(() => {
      const w = window as unknown as { clicPrecoce?: boolean };
      const vraie = Date.now.bind(Date);
      const figee = vraie();
      Date.now = () => figee;
      const guetteur = new MutationObserver(() => {
        const bouton = [...document.querySelectorAll<HTMLButtonElement>('section.accord button')].find(
          (b) => b.textContent?.trim() === 'Autoriser une fois',
        );
        if (!bouton) return;
        guetteur.disconnect();
        bouton.click();
        Date.now = vraie;
        w.clicPrecoce = true;
      });
      guetteur.observe(document.body, { childList: true, subtree: true });
    });
    const depuis = o.evenements.length;
    await envoyer(page, 'Enregistre le devis dans le dossier du chantier.');

    const demande = await attendreLEvenement(o, (e) => e.type === 'confirmation_request', depuis);
    expect(demande).toMatchObject({ tool: 'write_file' });
    const panneau = page.getByRole('region', { name: /demande votre accord$/ });
    await panneau.waitFor({ timeout: ATTENTE });
    expect(await panneau.getByRole('heading').textContent()).toBe('Dev demande votre accord');
    expect(await page.evaluate(() => (window as unknown as { clicPrecoce?: boolean }).clicPrecoce)).toBe(true);
    expect(o.types()).not.toContain('answer_confirmation');
    expect(existsSync(cible)).toBe(false);
    await capturer(page, '22-demande-d-accord');

    await panneau.and(page.locator('[data-arme]')).waitFor({ timeout: ATTENTE });
    await panneau.getByRole('button', { name: 'Autoriser une fois', exact: true }).click();
    await attendreLEvenement(o, (e) => e.type === 'confirmation_answer', depuis);
    expect(o.commandes.filter((c) => c.type === 'answer_confirmation')).toEqual([
      { type: 'answer_confirmation', run_id: demande.run_id, request_id: demande.request_id, decision: 'allow_once' },
    ]);
    await attendreLEvenement(o, (e) => finDeRun(demande.run_id)(e) && e.reason === 'done', depuis);
    await attendreLeTexte(page, 'Le devis est enregistré.');
    await fil(page).getByRole('note').filter({ hasText: 'Vous avez autorisé cette action une fois.' }).waitFor();
    expect(await panneau.count()).toBe(0);
    expect(readFileSync(cible, 'utf8')).toBe('Devis n° 12 — façade');
    await capturer(page, '23-ecriture-autorisee');
  });

  it("Maj+Tab pendant une demande d'accord ne fait que déplacer le focus : ni mode changé, ni demande autorisée", async () => {
    const page = s.page!;
    const o = s.observation!;
    const chantier = join(s.banc!.maison, 'Chantiers', 'Martin');
    mkdirSync(chantier, { recursive: true });
    const cible = join(chantier, 'Devis cuisine.txt');
    s.services!.programmerLeHub(["J'enregistre le devis."], 0, [
      { id: 'appel-cuisine', name: 'write_file', arguments: { path: cible, content: 'Devis cuisine' } },
    ]);
    s.services!.programmerLeHub(['Je ne l’enregistre pas.'], 0);
    const depuis = o.evenements.length;
    const commandesAvant = o.commandes.length;
    await envoyer(page, 'Enregistre le devis de la cuisine.');
    const demande = await attendreLEvenement(o, (e) => e.type === 'confirmation_request', depuis);
    const panneau = page.getByRole('region', { name: /demande votre accord$/ });
    await panneau.waitFor({ timeout: ATTENTE });
    await panneau.and(page.locator('[data-arme]')).waitFor({ timeout: ATTENTE });

    // The keyboard user in the message box goes back towards the panel.
    await saisie(page).focus();
    await page.keyboard.press('Shift+Tab');
    expect(await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).not.toBe('Votre message');
    expect(await page.getByRole('button', { name: 'Copilote' }).getAttribute('aria-pressed')).toBe('false');

    // The refusal is the first mode or approval command sent since the message:
    // the key sent nothing before it.
    await panneau.getByRole('button', { name: 'Refuser', exact: true }).click();
    await attendreLEvenement(o, (e) => e.type === 'confirmation_answer', depuis);
    expect(o.commandes.slice(commandesAvant).filter((c) => c.type === 'set_mode' || c.type === 'answer_confirmation')).toEqual([
      { type: 'answer_confirmation', run_id: demande.run_id, request_id: demande.request_id, decision: 'deny' },
    ]);
    await attendreLEvenement(o, (e) => finDeRun(demande.run_id)(e) && e.reason === 'done', depuis);
    expect(existsSync(cible)).toBe(false);
  });

  it("pose une question du modèle : la carte s'affiche, le choix de l'utilisateur reprend la run et part au modèle, puis le fil montre la suite", async () => {
    const page = s.page!;
    const o = s.observation!;
    const services = s.services!;
    const question = 'Quel enduit pour la façade de Mme Lefèvre ?';
    services.programmerLeHub([], 0, [
      {
        id: 'appel-enduit',
        name: 'ask_user',
        arguments: {
          questions: [
            {
              question,
              header: 'Enduit',
              multiSelect: false,
              options: [
                { label: 'Chaux (Recommandé)', description: 'Respirant, pour le bâti ancien.' },
                { label: 'Ciment', description: 'Plus dur et moins cher.' },
              ],
            },
          ],
        },
      },
    ]);
    services.programmerLeHub(["Je chiffre l'enduit à la chaux."], 0);
    const depuis = o.evenements.length;
    const requetesAvant = services.requetesDuHub.length;
    await envoyer(page, "Prépare le devis de l'enduit de la façade.");

    // The run pauses on the question: the card shows it with its options.
    const pause = await attendreLEvenement(o, (e) => e.type === 'run_finished' && Array.isArray(e.questions), depuis);
    expect(pause.questions).toMatchObject([{ question, header: 'Enduit', multiSelect: false }]);
    const carte = page.getByRole('region', { name: /vous pose une question$/ });
    await carte.waitFor({ timeout: ATTENTE });
    expect(await carte.getByRole('group').getByText(question).count()).toBe(1);
    expect(await carte.locator('.question-option strong').allTextContents()).toEqual(['Chaux', 'Ciment', 'Autre']);
    await capturer(page, '23b-question-posee');

    // One question: choosing its option sends the answer.
    await carte.getByRole('button', { name: /Chaux/ }).click();
    const envoi = await attendre(
      () => o.commandes.find((c) => c.type === 'send_message' && Array.isArray(c.answers)),
      () => `réponse jamais envoyée ; commandes : ${JSON.stringify(o.types())}`,
    );
    expect(envoi.answers).toEqual([{ question, choices: ['Chaux (Recommandé)'] }]);
    const reponse = await attendreLEvenement(o, (e) => e.type === 'question_answer', depuis);
    expect(reponse).toMatchObject({ call_id: 'appel-enduit', answers: [{ question, choices: ['Chaux (Recommandé)'] }] });

    // The run resumes: the hub's next request carries the answer to the call.
    const fin = await attendreLEvenement(o, (e) => e.type === 'run_finished' && e.reason === 'done', depuis);
    expect(fin.run_id).toBe(pause.run_id);
    // The stand-in reports its requests on its own pipe: wait for the second report.
    const [premiere, relance] = await attendre(
      () => (services.requetesDuHub.length >= requetesAvant + 2 ? services.requetesDuHub.slice(requetesAvant) : undefined),
      () => `requêtes du hub : ${services.requetesDuHub.length - requetesAvant} au lieu de 2`,
    );
    const reponduParLUtilisateur = `Réponses de l'utilisateur :\n« ${question} » → Chaux`;
    expect(String(premiere!.content_user)).not.toContain(reponduParLUtilisateur);
    expect(String(relance!.content_user)).toContain(reponduParLUtilisateur);

    await attendreLeTexte(page, "Je chiffre l'enduit à la chaux.");
    expect(await carte.count()).toBe(0);
    await page.getByRole('button', { name: /Envoyer/ }).waitFor({ timeout: ATTENTE });
    await capturer(page, '23c-question-repondue');
  });

  it("arrête une réponse lente avec le bouton « Arrêter » : la run finit « stopped » et le fil le dit", async () => {
    const page = s.page!;
    const o = s.observation!;
    const morceaux = Array.from({ length: 40 }, (_, i) => `Ligne ${i + 1} du métré. `);
    s.services!.programmerLeHub(morceaux, 300);
    const depuis = o.evenements.length;
    await envoyer(page, 'Détaille tout le métré, poste par poste.');
    await attendreLeTexte(page, 'Ligne 1 du métré.');
    const run = (await attendreLEvenement(o, (e) => e.type === 'run_started', depuis)).run_id;

    await page.getByRole('button', { name: 'Arrêter', exact: true }).click();
    const fin = await attendreLEvenement(o, finDeRun(run), depuis);
    expect(fin).toMatchObject({ reason: 'stopped', stop_reason: 'user' });
    expect(o.commandes).toContainEqual({ type: 'stop', run_id: run });
    await fil(page).getByRole('note').filter({ hasText: 'Arrêté par vous.' }).waitFor({ timeout: ATTENTE });
    // The stream was cut well before its end.
    expect(await fil(page).textContent()).not.toContain('Ligne 40 du métré.');
    await page.getByRole('button', { name: /Envoyer/ }).waitFor();
    await capturer(page, '24-reponse-arretee');
  });

  it('montre le voile de dépôt au survol puis envoie au moteur les chemins Unicode déposés, dans leur ordre', async () => {
    const page = s.page!;
    const o = s.observation!;
    const banc = s.banc!;
    const dossier = join(banc.maison, 'Chantier Éloïse — 2026');
    const photos = join(dossier, 'Photos été');
    mkdirSync(photos, { recursive: true });
    const fichiers = [join(dossier, 'Devis n°12 — façade.pdf'), join(dossier, '工程メモ.txt')];
    for (const f of fichiers) writeFileSync(f, 'contenu');
    const chemins = [...fichiers, photos];

    banc.jouer({ survol: true });
    await attendreLeTexte(page, 'Déposez vos fichiers dans la conversation');
    await capturer(page, '25-fichiers-survolent');
    banc.jouer({ depot: { paths: chemins, position: { x: 500, y: 400 } } });

    await attendreLaCommande(o, 'add_conversation_files');
    const ajouts = o.commandes.filter((c) => c.type === 'add_conversation_files');
    expect(ajouts).toEqual([{ type: 'add_conversation_files', conversation_id: expect.stringMatching(/^conv-/), paths: chemins }]);
    // The veil goes with the drop.
    await page.waitForFunction(() => !document.body.innerText.includes('Déposez vos fichiers'), undefined, { timeout: 5_000 });
    await capturer(page, '26-fichiers-deposes');
  });

  it('montre les fichiers déposés dans « Pièces de la conversation », tels que le moteur les garde', async () => {
    const pieces = s.page!.getByRole('list', { name: 'Pièces de la conversation' });
    await pieces.waitFor({ timeout: ATTENTE });
    await s.page!.waitForFunction(() => document.querySelectorAll('ul.pieces li').length === 3, undefined, { timeout: ATTENTE });
    const noms = (await pieces.getByRole('listitem').allTextContents()).map((n) => n.replace(/[📁📄×]/gu, '').trim());
    expect(noms).toEqual(['Devis n°12 — façade.pdf', '工程メモ.txt', 'Photos été']);
    await capturer(s.page!, '27-pieces-de-la-conversation');
  });

  it('après la perte du moteur en pleine réponse, garde la conversation et le texte tapé, envoie resume pour la run en cours et montre pourquoi elle s’est arrêtée', async () => {
    const page = s.page!;
    const o = s.observation!;
    const banc = s.banc!;
    s.services!.programmerLeHub(
      Array.from({ length: 40 }, (_, i) => `Étape ${i + 1} du planning. `),
      300,
    );
    const depuis = o.evenements.length;
    await envoyer(page, 'Prépare le planning du chantier.');
    await attendreLeTexte(page, 'Étape 1 du planning.');
    const run = (await attendreLEvenement(o, (e) => e.type === 'run_started', depuis)).run_id;
    await attendreLeTexte(page, 'Étape 3 du planning.');

    // Something typed meanwhile, never sent: it outlives the runtime.
    const tape = 'Et ajoute le lot peinture';
    await saisie(page).fill(tape);

    const avant = banc.runtimes();
    expect(avant).toHaveLength(1);
    const perte = attendreLeTexte(page, 'Le moteur d’Orvalin s’est arrêté : il redémarre.');
    process.kill(avant[0]!, 'SIGKILL');
    await perte;
    // A notice over the window: the conversation and the typed text are still there.
    expect(await saisie(page).inputValue()).toBe(tape);
    expect(await fil(page).textContent()).toContain('Étape 3 du planning.');
    await page.getByRole('navigation', { name: 'Navigation' }).waitFor({ timeout: 1_000 });
    // Everything the lost runtime said has arrived; the new one says nothing of the run before resume.
    const vus = o.evenements.filter((e) => e.run_id === run && typeof e.run_seq === 'number').map((e) => e.run_seq as number);
    await capturer(page, '27-moteur-perdu-en-pleine-reponse', { apaisee: false });

    const reprise = await attendreLaCommande(o, 'resume');
    // The last event of the run the page saw: the new runtime replays only what follows.
    expect(reprise).toEqual({ type: 'resume', run_id: run, after_run_seq: Math.max(-1, ...vus) });
    const apres = banc.runtimes();
    expect(apres).toHaveLength(1);
    expect(apres[0]).not.toBe(avant[0]);

    const fin = await attendreLEvenement(o, finDeRun(run), depuis);
    expect(fin.reason).toBe('interrupted');
    // Why it stopped, in the interface's words.
    await fil(page)
      .getByRole('note')
      .filter({ hasText: 'Le travail s’est arrêté : le moteur d’Orvalin s’est arrêté pendant qu’il travaillait.' })
      .waitFor({ timeout: ATTENTE });
    // The run is over: the input is free again, with the typed text in it.
    await page.getByRole('button', { name: /Envoyer/ }).waitFor({ timeout: ATTENTE });
    expect(await saisie(page).inputValue()).toBe(tape);
    await saisie(page).fill('');
    expect(o.types().filter((t) => t === 'resume')).toHaveLength(1);
    await capturer(page, '28-run-interrompue-apres-relance');
  });

  it('garde une réponse en cours intacte quand le thème change pendant son arrivée', async () => {
    const page = s.page!;
    const o = s.observation!;
    const morceaux = Array.from({ length: 20 }, (_, i) => `Poste ${i + 1} du devis. `);
    s.services!.programmerLeHub(morceaux, 300);
    const depuis = o.evenements.length;
    await envoyer(page, 'Reprends le devis poste par poste.');
    await attendreLeTexte(page, 'Poste 2 du devis.');
    const run = (await attendreLEvenement(o, (e) => e.type === 'run_started', depuis)).run_id;

    await page.getByRole('button', { name: 'Passer en thème sombre' }).click();
    // The switch happened while the answer was still arriving.
    expect(o.evenements.slice(depuis).some(finDeRun(run))).toBe(false);
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
    await capturer(page, '29-theme-change-en-pleine-reponse', { apaisee: false });

    expect((await attendreLEvenement(o, finDeRun(run), depuis)).reason).toBe('done');
    await page.waitForFunction(() => !document.querySelector('.fil .bulle.assistant.md.ecrit'), undefined, { timeout: ATTENTE });
    // Every piece once, in order, and the theme kept.
    const texte = (await derniereReponse(page).textContent()) ?? '';
    expect(texte).toContain(morceaux.join('').trim());
    expect(texte.split('Poste 1 du devis.')).toHaveLength(2);
    expect(await page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
    await page.getByRole('button', { name: 'Passer en thème clair' }).click();
  });

  it(
    'tient un fil de 200 réponses avec tableaux et code : tout est rendu, la fenêtre ne défile pas et le fil va à sa fin',
    async () => {
      const page = s.page!;
      const o = s.observation!;
      const N = 200;
      // The thread is built from a kept conversation, as the runtime reads it back when it is opened:
      // 200 live runs would cost minutes and show nothing more of the layout.
      const titre = 'Métrés des 200 lots';
      s.banc!.conserverUneConversation({
        id: 'conv-metres-200-lots',
        titre,
        debut: new Date(Date.UTC(2026, 0, 5, 8)),
        echanges: Array.from({ length: N }, (_, k) => {
          const i = k + 1;
          return {
            question: `Le métré du lot ${i} ?`,
            reponse: `Lot ${i} :\n\n| Poste | Quantité |\n|---|---|\n| Enduit | ${i} m² |\n| Peinture | ${2 * i} m² |\n\n\`\`\`\nprix = quantite * tarif\n\`\`\`\n`,
          };
        }),
      });
      // The page lists the conversations again when it loads, then opens this one as a person would.
      await page.reload();
      await page.waitForFunction(() => !document.querySelector('.voyage.actif'), undefined, { timeout: ATTENTE });
      const depuis = o.evenements.length;
      await page
        .getByRole('list', { name: 'Historique des conversations' })
        .getByRole('button', { name: titre })
        .click({ timeout: ATTENTE });
      const ouverte = await attendreLEvenement(o, (e) => e.type === 'conversation', depuis);
      expect(ouverte).toMatchObject({ conversation_id: 'conv-metres-200-lots', title: titre });
      expect(ouverte.runs).toHaveLength(N);
      // The page renders the replayed thread one event at a time, over a minute under the sanitizers:
      // the bound only tells a replay that never ends.
      await page.waitForFunction(
        (n) => document.querySelectorAll('.fil .bulle.assistant.md').length >= n,
        N,
        { timeout: 10 * ATTENTE },
      );
      await page.waitForFunction(() => !document.querySelector('.fil .bulle.assistant.md.ecrit'), undefined, {
        timeout: ATTENTE,
      });
      const rendus = await page.evaluate(() => {
        const lots = [...document.querySelectorAll('.fil .bulle.assistant.md')].filter((b) =>
          /Lot \d+ :/.test(b.textContent ?? ''),
        );
        return {
          reponses: lots.length,
          tableaux: lots.filter((b) => b.querySelector('table')).length,
          codes: lots.filter((b) => b.querySelector('pre')).length,
        };
      });
      expect(rendus).toEqual({ reponses: N, tableaux: N, codes: N });
      expect(await derniereReponse(page).textContent()).toContain(`Lot ${N} :`);

      // Wheels down to the end and past it: the window stays put, the last answer in view above the input.
      const auBout = () =>
        page.evaluate(() => {
          const d = document.querySelector('.defilement')!;
          return d.scrollHeight - d.scrollTop - d.clientHeight < 2;
        });
      await page.mouse.move(700, 300);
      for (let i = 0; i < 100 && !(await auBout()); i++) await page.mouse.wheel(0, 4000);
      await page.mouse.wheel(0, 4000);
      await attendreLeBoutDuFil(page);
      const m = await page.evaluate(() => {
        const derniere = [...document.querySelectorAll('.fil .bulle.assistant.md')].at(-1)!.getBoundingClientRect();
        const cadre = document.querySelector('.defilement')!.getBoundingClientRect();
        return {
          fenetre: window.innerHeight,
          document: document.documentElement.scrollHeight,
          defile: window.scrollY,
          barreTitre: document.querySelector('.barre-titre')!.getBoundingClientRect().top,
          saisieBas: document.querySelector('textarea')!.getBoundingClientRect().bottom,
          derniereBas: derniere.bottom,
          cadreBas: cadre.bottom,
        };
      });
      expect(m.document).toBeLessThanOrEqual(m.fenetre);
      expect(m.defile).toBe(0);
      expect(m.barreTitre).toBe(0);
      expect(m.saisieBas).toBeLessThanOrEqual(m.fenetre);
      expect(m.derniereBas).toBeLessThanOrEqual(m.cadreBas + 1);
      await capturer(page, '30-fil-de-200-reponses');
    },
    900_000,
  );

  it("n'a eu ni erreur de page ni contenu refusé par la politique", () => {
    expect(s.observation!.erreurs).toEqual([]);
  });
});
