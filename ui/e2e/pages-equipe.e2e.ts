import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attendre, capturer, verifierEtCapturerDansLesDeuxThemes, CHROMIUM, type Evenement, fermer, ouvrirConnecte, type Session } from './banc';

/**
 * The team page and the memory page against the real runtime: a recruit customised, made default,
 * duplicated and dismissed; a library filled by a drop; notebooks kept before the start, read and
 * one note erased.
 */

const ATTENTE = 30_000;
const sansChromium = !existsSync(CHROMIUM);

const EQUIPE = [
  { id: 'agt-assistant', template: 'assistant', name: 'Assistant' },
  { id: 'agt-juriste', template: 'juriste', name: 'Juriste' },
];

type Membre = { id: string; template: string; name: string; color?: string | null; shape?: string | null; own_files?: Array<{ path: string; kind: string }> | null };

const note = (id: string, texte: string, champs: Record<string, unknown> = {}) =>
  JSON.stringify({ id, date: '2026-03-04T09:30:00', texte, cle: null, provenance: '', apres_contenu_tiers: false, sources: [], ...champs });

/** Notebooks as the runtime keeps them: one JSON line per note, one file per agent. */
function amorcer(maison: string): void {
  const agents = join(maison, 'config/Orvalin/memoire/agents');
  mkdirSync(agents, { recursive: true });
  writeFileSync(
    join(agents, 'agt-assistant.jsonl'),
    [
      note('a1b2c3', 'Le client préfère le vouvoiement.'),
      note('d4e5f6', 'Taux de TVA des travaux de rénovation : 10 %.', {
        cle: 'tva-renovation',
        apres_contenu_tiers: true,
        sources: ['https://www.impots.gouv.fr'],
      }),
    ].join('\n') + '\n',
  );
  writeFileSync(join(agents, 'agt-ancien.jsonl'), note('0a0b0c', 'Chantier Jaurès : visite le mardi.') + '\n');
  const chantier = join(maison, 'Chantier Jaurès');
  mkdirSync(chantier, { recursive: true });
  writeFileSync(join(chantier, 'CCTP.txt'), 'Lot 2 : maçonnerie.');
  writeFileSync(join(maison, 'Devis 2026-014.txt'), 'Devis de reprise en sous-œuvre.');
}

describe.skipIf(sansChromium)("pages de l'équipe et de la mémoire de bout en bout", () => {
  const s: Partial<Session> = {};

  /** The first answer of the runtime to a command of `type` sent from index `depuis` of the commands on. */
  const reponse = (type: string, critere: (e: Evenement) => boolean = () => true): Promise<Evenement> =>
    attendre(
      () => s.observation!.reponsesA(type).find((e) => e.type !== 'error' && critere(e)),
      () => `${type} sans réponse attendue ; réponses : ${JSON.stringify(s.observation!.reponsesA(type)).slice(0, 2000)}`,
      ATTENTE,
    );
  const membres = (e: Evenement) => e.members as Membre[];
  const refusDe = (type: string) => s.observation!.reponsesA(type).filter((e) => e.type === 'error');
  const aller = async (page: Page, entree: string) => page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: entree, exact: true }).click();
  /** The document never grows taller than the window: the page scrolls inside its region. */
  const tientDansLaFenetre = (page: Page) => page.evaluate(() => document.documentElement.scrollHeight <= window.innerHeight);

  beforeAll(() => ouvrirConnecte(s, 'banc-pages-equipe', EQUIPE, { amorcer }));
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
  });

  it("la grille de l'équipe, sans refus de sa lecture", async () => {
    const page = s.page!;
    await aller(page, 'Mon équipe');
    await page.getByRole('heading', { level: 1, name: 'Mon équipe' }).waitFor({ timeout: ATTENTE });
    const cartes = page.locator('.carte-agent');
    await expect.poll(() => cartes.locator('.nom-agent strong').allTextContents()).toEqual(['Assistant', 'Juriste']);
    expect(await cartes.first().getByTitle('Agent par défaut').count()).toBe(1);
    expect(await cartes.locator('.statut').allTextContents()).toEqual(['Disponible', 'Disponible']);
    expect(refusDe('get_team')).toEqual([]);
    expect(await tientDansLaFenetre(page)).toBe(true);
    await verifierEtCapturerDansLesDeuxThemes(page, '50-equipe-grille');
  });

  it('recrute un graphiste, le personnalise, le met par défaut, le duplique puis renvoie le double', async () => {
    const page = s.page!;
    const o = s.observation!;
    await page.getByRole('button', { name: 'Recruter un agent' }).click();
    await page.getByRole('searchbox', { name: 'Chercher un métier' }).fill('affiche');
    const fiche = page.locator('.fiche').filter({ hasText: 'Graphiste' });
    await fiche.waitFor({ timeout: ATTENTE });
    await verifierEtCapturerDansLesDeuxThemes(page, '51-equipe-catalogue');
    await fiche.getByRole('button', { name: 'Recruter' }).click();
    const recrute = await reponse('recruit_agent', (e) => membres(e).length === 3);
    const graphiste = membres(recrute).find((m) => m.template === 'graphiste')!;
    expect(graphiste).toBeTruthy();
    await page.getByRole('heading', { level: 1, name: 'Mon équipe' }).waitFor({ timeout: ATTENTE });

    // Customise: name, colour and shape.
    await page.locator('.carte-agent').filter({ hasText: 'Graphiste' }).locator('.ouvrir-agent').click();
    await page.getByRole('tablist', { name: 'Réglages de Graphiste' }).waitFor({ timeout: ATTENTE });
    await page.getByRole('textbox', { name: 'Nom de l’agent' }).fill('Studio Dupont');
    // A colour and a shape other than the ones drawn from its id (those would not be sent).
    const derivee = {
      couleur: await page.locator('.couleurs input:checked').getAttribute('value'),
      forme: await page.locator('.formes input:checked').getAttribute('value'),
    };
    const couleur = derivee.couleur === '#c2457a' ? '#3cc4a8' : '#c2457a';
    const forme = derivee.forme === 'cube' ? 'tele' : 'cube';
    // The radios are visually hidden: a person clicks the swatch and the drawn head.
    await page.locator(`.couleurs label[title="${couleur}"]`).click();
    await page.locator(`.formes input[value="${forme}"]`).locator('..').click();
    await expect.poll(() => page.getByRole('radio', { name: couleur }).isChecked()).toBe(true);
    await expect.poll(() => page.locator(`.formes input[value="${forme}"]`).isChecked()).toBe(true);
    await verifierEtCapturerDansLesDeuxThemes(page, '52-equipe-profil');
    await page.getByRole('button', { name: 'Enregistrer', exact: true }).click();
    const regle = await reponse('set_agent', (e) => membres(e).some((m) => m.name === 'Studio Dupont'));
    expect(membres(regle).find((m) => m.id === graphiste.id)).toMatchObject({ name: 'Studio Dupont', color: couleur, shape: forme });
    expect(o.commandes.find((c) => c.type === 'set_agent')).toEqual({
      type: 'set_agent',
      agent_id: graphiste.id,
      name: 'Studio Dupont',
      instructions: expect.any(String),
      color: couleur,
      shape: forme,
    });
    await page.getByRole('heading', { level: 1, name: 'Studio Dupont' }).waitFor({ timeout: ATTENTE });

    // Default agent.
    await page.getByRole('button', { name: 'Définir par défaut' }).click();
    await reponse('set_agent', (e) => membres(e)[0]?.id === graphiste.id);
    await page.locator('.tete-fiche .defaut').waitFor({ timeout: ATTENTE });
    expect(await page.getByRole('button', { name: 'Définir par défaut' }).count()).toBe(0);

    // Duplicate: back to the grid with a fourth member.
    await page.getByRole('button', { name: 'Dupliquer' }).click();
    const duplique = await reponse('recruit_agent', (e) => membres(e).length === 4);
    const double = membres(duplique).find((m) => !membres(regle).some((r) => r.id === m.id))!;
    await page.getByRole('heading', { level: 1, name: 'Mon équipe' }).waitFor({ timeout: ATTENTE });
    await expect.poll(() => page.locator('.carte-agent').count()).toBe(4);

    // Dismiss the double from its sheet: back to the grid once the team no longer lists it.
    await page.locator('.carte-agent').nth(3).locator('.ouvrir-agent').click();
    await page.getByRole('button', { name: 'Renvoyer', exact: true }).click();
    await page.locator('.confirmation-renvoi').waitFor({ timeout: ATTENTE });
    await capturer(page, '53-equipe-renvoi');
    await page.locator('.confirmation-renvoi button.danger').click();
    await reponse('dismiss_agent', (e) => !membres(e).some((m) => m.id === double.id));
    await page.getByRole('heading', { level: 1, name: 'Mon équipe' }).waitFor({ timeout: ATTENTE });
    await expect.poll(() => page.locator('.carte-agent').count()).toBe(3);
    expect(o.commandes.filter((c) => c.type === 'dismiss_agent')).toEqual([{ type: 'dismiss_agent', agent_id: double.id }]);
  });

  it("un dépôt sur l'onglet Bibliothèque rejoint la bibliothèque ; le premier dossier devient le dossier de travail", async () => {
    const page = s.page!;
    const maison = s.banc!.maison;
    await page.locator('.carte-agent').filter({ hasText: 'Juriste' }).locator('.ouvrir-agent').click();
    await page.getByRole('tab', { name: 'Bibliothèque' }).click();
    await page.getByText('Aucun pour l’instant.', { exact: false }).waitFor({ timeout: ATTENTE });
    const chemins = [join(maison, 'Devis 2026-014.txt'), join(maison, 'Chantier Jaurès')];
    s.banc!.jouer({ survol: true });
    await page.getByText('Déposez ici : les fichiers rejoignent la bibliothèque de l’agent').waitFor({ timeout: ATTENTE });
    s.banc!.jouer({ depot: { paths: chemins } });
    const ajoute = await reponse('set_agent_files', (e) => (membres(e).find((m) => m.id === 'agt-juriste')?.own_files ?? []).length === 2);
    expect(ajoute.refused ?? []).toEqual([]);
    expect(s.observation!.commandes.filter((c) => c.type === 'set_agent_files')).toEqual([
      { type: 'set_agent_files', agent_id: 'agt-juriste', add: chemins },
    ]);
    const travail = page.locator('.elements-bibliotheque li').filter({ hasText: 'Dossier de travail' });
    await travail.waitFor({ timeout: ATTENTE });
    expect(await travail.locator('strong').textContent()).toBe('Chantier Jaurès');
    await verifierEtCapturerDansLesDeuxThemes(page, '54-equipe-bibliotheque');
  });

  it('la page Mémoire : carnets des membres, agent retiré, une note effacée après confirmation', async () => {
    const page = s.page!;
    const o = s.observation!;
    await aller(page, 'Mémoire');
    await page.getByRole('heading', { level: 1, name: 'Mémoire' }).waitFor({ timeout: ATTENTE });
    const carnets = page.getByRole('navigation', { name: 'Carnets' }).locator('button');
    await expect.poll(() => carnets.locator('strong').allTextContents()).toEqual(['Studio Dupont', 'Assistant', 'Juriste', 'Agent retiré']);
    expect(await carnets.locator('span').allTextContents()).toEqual(['aucune note', '2 notes', 'aucune note', '1 note']);
    expect(refusDe('list_memory')).toEqual([]);
    expect(refusDe('get_team')).toEqual([]);

    await carnets.filter({ hasText: 'Assistant' }).click();
    await reponse('list_memory', (e) => (e.notebook as { agent_id: string | null } | null)?.agent_id === 'agt-assistant');
    await page.getByText('Taux de TVA des travaux de rénovation : 10 %.').waitFor({ timeout: ATTENTE });
    expect(await page.locator('.ligne-note').allTextContents()).toEqual([
      'Notée le 04/03/2026',
      'Notée le 04/03/2026 · remplace la note « tva-renovation » · écrite après lecture de contenu extérieur (https://www.impots.gouv.fr)',
    ]);
    expect(await tientDansLaFenetre(page)).toBe(true);
    await verifierEtCapturerDansLesDeuxThemes(page, '55-memoire');

    await page.getByRole('button', { name: 'Effacer la note : Le client préfère le vouvoiement.' }).click();
    await page.getByRole('button', { name: 'Garder' }).click();
    await page.getByRole('button', { name: 'Effacer la note : Le client préfère le vouvoiement.' }).click();
    await page.getByRole('button', { name: 'Effacer définitivement' }).click();
    await reponse('delete_memory', (e) => (e.entries as unknown[]).length === 1);
    await expect.poll(() => page.locator('.note').count()).toBe(1);
    expect(o.commandes.filter((c) => c.type === 'delete_memory')).toEqual([{ type: 'delete_memory', id: 'a1b2c3', agent_id: 'agt-assistant' }]);
    await expect.poll(() => carnets.filter({ hasText: 'Assistant' }).locator('span').textContent()).toBe('1 note');

    // A dismissed agent's notebook is still read.
    await carnets.filter({ hasText: 'Agent retiré' }).click();
    await page.getByText('Chantier Jaurès : visite le mardi.').waitFor({ timeout: ATTENTE });
    expect(o.commandes.filter((c) => c.type === 'list_memory').at(-1)).toEqual({ type: 'list_memory', agent_id: 'agt-ancien' });
  });

  it("aucune entrée d'erreur dans le fil pour les lectures des pages, ni erreur de page", async () => {
    for (const type of ['get_team', 'list_memory', 'recruit_agent', 'set_agent', 'dismiss_agent', 'set_agent_files', 'delete_memory'])
      expect(refusDe(type), type).toEqual([]);
    // Errors the core would put in the thread are those answering no page command: there is none.
    expect(s.observation!.evenements.filter((e) => e.type === 'error')).toEqual([]);
    expect(s.observation!.erreurs).toEqual([]);
  });
});
