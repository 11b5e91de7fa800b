import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attendre, attendreLEvenement, capturer, CHROMIUM, fermer, ouvrirConnecte, type Session } from './banc';

/**
 * A team of two kept by the runtime before it starts: the start reads it, the agent menu offers its
 * members, and the tender member's DCE reader asks the user's approval through its member's run.
 */

const ATTENTE = 30_000;
const sansChromium = !existsSync(CHROMIUM);

const saisie = (page: Page) => page.getByRole('textbox', { name: 'Votre message' });

describe.skipIf(sansChromium)('équipe de deux membres de bout en bout', () => {
  const s: Partial<Session> = {};

  beforeAll(() =>
    ouvrirConnecte(s, 'banc-equipe', [
      { id: 'agt-ao', template: 'memoire-technique', name: 'Mémo' },
      { id: 'agt-dev', template: 'developpeur', name: 'Dev' },
    ]),
  );
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
  });

  it("reçoit l'équipe en réponse à get_team dès le démarrage, sans erreur", async () => {
    const o = s.observation!;
    const equipe = await attendre(
      () => o.reponsesA('get_team').find((e) => e.type === 'team'),
      () => `get_team sans réponse « team » ; réponses : ${JSON.stringify(o.reponsesA('get_team'))}`,
    );
    expect((equipe.members as Array<{ id: string }>).map((m) => m.id)).toEqual(['agt-ao', 'agt-dev']);
    expect(o.reponsesA('get_team').filter((e) => e.type === 'error')).toEqual([]);
    // Whatever else the start is refused, the team is not among it.
    const refus = o.evenements.filter((e) => e.type === 'error').map((e) => e.message);
    expect(refus).not.toContain("ce runtime n'a pas d'équipe d'agents");
  });

  it('liste les deux membres dans le menu des agents, et le membre choisi répond ensuite', async () => {
    const page = s.page!;
    await page.locator('button[title^="Changer d’agent"]').click();
    const menu = page.getByRole('menu', { name: 'Avec qui travailler ?' });
    await menu.waitFor({ timeout: ATTENTE });
    const items = menu.getByRole('menuitemradio');
    expect(await items.locator('.item-nom').allTextContents()).toEqual(['Mémo', 'Dev']);
    expect(await items.locator('.item-phrase').allTextContents()).toEqual([
      'Rédige votre mémoire technique à partir du DCE',
      'Lit et modifie du code sur cet ordinateur',
    ]);
    await capturer(page, '40-menu-des-agents');
    await items.filter({ hasText: 'Mémo' }).click();
    await page.getByRole('heading', { level: 1, name: 'Mémo' }).waitFor({ timeout: ATTENTE });
  });

  it('montre dans le panneau des sous-agents la demande relayée du lecteur de DCE, puis sa réponse', async () => {
    const page = s.page!;
    const o = s.observation!;
    const services = s.services!;
    // The tender file sits outside every folder granted to the conversation; the task names no path,
    // so the member delegates without asking and its reader asks for its own read.
    const dce = join(s.banc!.maison, 'DCE École Jaurès');
    mkdirSync(dce, { recursive: true });
    const reglement = join(dce, 'RC.txt');
    writeFileSync(reglement, 'Article 5 : la visite du site est obligatoire.');
    services.programmerLeHub([], 0, [
      {
        id: 'deleguer',
        name: 'agent',
        arguments: { subagent_type: 'lecteur-dce', description: 'Lire le règlement', prompt: 'Lis le règlement de consultation, lot 2.' },
      },
    ]);
    services.programmerLeHub([], 0, [{ id: 'lire', name: 'read_file', arguments: { path: reglement } }]);
    services.programmerLeHub(['Visite obligatoire (RC, article 5).'], 0);
    services.programmerLeHub(['Le règlement impose une visite du site.'], 0);
    const depuis = o.evenements.length;
    const requetesAvant = services.requetesDuHub.length;
    await saisie(page).fill("Prépare le mémoire technique de l'école Jaurès.");
    await saisie(page).press('Enter');

    const envoi = await attendre(
      () => o.commandes.find((c) => c.type === 'send_message' && c.text === "Prépare le mémoire technique de l'école Jaurès."),
      () => `send_message jamais envoyé ; commandes : ${JSON.stringify(o.types())}`,
    );
    expect(envoi.agent_id).toBe('agt-ao');
    const demande = await attendreLEvenement(o, (e) => e.type === 'confirmation_request', depuis);
    expect(demande).toMatchObject({ subagent: 'lecteur-dce', subagent_call: 'deleguer', call_id: 'deleguer/lire', tool: 'read_file' });

    // The reader's line waits for the approval; the approval panel names the reader as its author.
    const sousAgents = page.getByRole('region', { name: 'Sous-agents' });
    await sousAgents.getByText('Attend votre accord').waitFor({ timeout: ATTENTE });
    expect(await sousAgents.locator('.sous-agent strong').allTextContents()).toEqual(['Lecteur de DCE']);
    const panneau = page.getByRole('region', { name: /demande votre accord$/ });
    await panneau.waitFor({ timeout: ATTENTE });
    expect(await panneau.getByRole('heading').textContent()).toMatch(/Lecteur de DCE demande votre accord$/);
    expect(o.evenements.slice(depuis).some((e) => e.type === 'run_finished')).toBe(false);
    await capturer(page, '41-accord-du-sous-agent');

    // The panel ignores a click in its first half-second.
    await panneau.and(page.locator('[data-arme]')).waitFor({ timeout: ATTENTE });
    await panneau.getByRole('button', { name: 'Autoriser une fois', exact: true }).click();
    const reponse = await attendreLEvenement(o, (e) => e.type === 'confirmation_answer', depuis);
    expect(reponse).toMatchObject({ decision: 'allow_once', subagent: 'lecteur-dce', subagent_call: 'deleguer' });
    expect(o.commandes.filter((c) => c.type === 'answer_confirmation')).toEqual([
      { type: 'answer_confirmation', run_id: demande.run_id, request_id: demande.request_id, decision: 'allow_once' },
    ]);
    const fin = await attendreLEvenement(o, (e) => e.type === 'run_finished' && e.run_id === demande.run_id, depuis);
    expect(fin.reason).toBe('done');

    // Answered: the reader's line is done, its read of the rules among its steps.
    await page.waitForFunction(() => document.body.innerText.includes('Le règlement impose une visite du site.'), undefined, {
      timeout: ATTENTE,
    });
    expect(await panneau.count()).toBe(0);
    const tete = sousAgents.locator('.sous-agents-tete');
    expect(await tete.textContent()).toContain('1 sous-agent terminé');
    if ((await tete.getAttribute('aria-expanded')) !== 'true') await tete.click();
    const ligne = sousAgents.locator('.sous-agent.etat-termine');
    await ligne.getByRole('button').click();
    expect(await ligne.locator('.sous-agent-etapes li').allTextContents()).toEqual(['Lecture du fichier « RC.txt »']);
    await capturer(page, '42-accord-du-sous-agent-repondu');

    // The reader's own request at the hub carried its card's instructions.
    const requetes = await attendre(
      () => (services.requetesDuHub.length >= requetesAvant + 4 ? services.requetesDuHub.slice(requetesAvant) : undefined),
      () => `requêtes du hub : ${services.requetesDuHub.length - requetesAvant} au lieu de 4`,
    );
    expect(JSON.stringify(requetes[1])).toContain("Tu lis les pièces d'un dossier de consultation (DCE)");
  });

  it("n'a eu ni erreur de page ni contenu refusé par la politique", () => {
    expect(s.observation!.erreurs).toEqual([]);
  });
});
