import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { attendre, attendreLEvenement, verifierEtCapturerDansLesDeuxThemes, CHROMIUM, type Evenement, fermer, ouvrirConnecte, type Session } from './banc';
import { type AvisBoamp, SourcesDeVeille } from './sources-de-veille';

/**
 * The tender watch page on the rig: a pass, sorting by keyboard with an undo,
 * the criteria's editor and the analysis of a notice into a new conversation
 * with the tender member, whose prompt waits unsent. The watch is the real runtime's, reaching its
 * official sources through its test seam: HTTPS stand-ins on 127.0.0.1.
 */

const ATTENTE = 30_000;
const sansChromium = !existsSync(CHROMIUM);

/** What BOAMP holds: four calls for tenders in Isère (one outside the trade), one in Paris. */
const AVIS: AvisBoamp[] = [
  { idweb: '26-10001', objet: 'RÉFECTION DE LA TOITURE DU GYMNASE MUNICIPAL', departement: '38', acheteur: 'Commune de Voiron', dans: 5, cpv: '45261210-9', montant: 250_000 },
  { idweb: '26-10002', objet: "Rénovation de la toiture de l'école Jean Jaurès", departement: '38', acheteur: 'Ville de Grenoble', dans: 20, cpv: '45261000-4' },
  { idweb: '26-10003', objet: 'Entretien des gouttières des bâtiments communaux', departement: '38', acheteur: 'Commune de Meylan', dans: 30, cpv: '45261320-3' },
  { idweb: '26-10004', objet: 'Fourniture de repas pour la restauration scolaire', departement: '38', acheteur: 'Commune de Crolles', dans: 25, cpv: '55523100-3' },
  { idweb: '26-10005', objet: 'Réfection de la couverture de la mairie du 11e arrondissement', departement: '75', acheteur: 'Ville de Paris', dans: 15, cpv: '45261210-9', montant: 180_000 },
];

/** The company profile a user would already have: a roofer working in Isère. */
function amorcer(maison: string): void {
  const profil = join(maison, 'config/Orvalin/profil');
  mkdirSync(profil, { recursive: true });
  writeFileSync(join(profil, 'profil.json'), JSON.stringify({ identite: { raison_sociale: 'Martin Couverture', zone_intervention: 'Isère' } }));
}

/** The assistant first, then the tender member, whose card prepares go / no go sheets. */
const EQUIPE = [
  { id: 'agt-lea', template: 'assistant', name: 'Léa' },
  { id: 'agt-marc', template: 'memoire-technique', name: 'Marc' },
];

const estVeille = (e: Evenement) => e.type === 'tenders';
type Avis = { id: string; state: string; title: string };
const avisDe = (e: Evenement) => e.items as Avis[];

describe.skipIf(sansChromium)('veille des appels d’offres de bout en bout', () => {
  const s: Partial<Session> = {};
  let sources: SourcesDeVeille | undefined;

  beforeAll(async () => {
    sources = await SourcesDeVeille.lancer((departements) => AVIS.filter((a) => departements.includes(a.departement)));
    await ouvrirConnecte(s, 'banc-veille', EQUIPE, { amorcer, env: { ORVALIN_VEILLE_D_ESSAI: sources.seam } });
  });
  afterAll(async () => {
    expect(await fermer(s)).toBe(0);
    await sources?.arreter();
  });

  it('une passe, un tri au clavier annulé, des critères changés et un avis analysé dans une nouvelle conversation', async () => {
    const page = s.page!;
    const o = s.observation!;
    const depuis = o.evenements.length;

    await page.getByRole('navigation', { name: 'Navigation' }).getByRole('button', { name: 'Veille' }).click();
    await page.getByText('Aucune passe encore : lancez la première pour voir les avis de vos 30 derniers jours.').waitFor({ timeout: ATTENTE });
    expect(o.commandes.filter((c) => c.type === 'list_tenders').at(-1)).toEqual({ type: 'list_tenders', view: 'a_trier' });
    const criteres = page.locator('.criteres-ligne');
    expect(await criteres.textContent()).toBe('Zone : 38 · Métiers : Couverture · Montant : tous (tirés du profil) Modifier');

    // A pass: its answer says it runs, its end comes without command id and redraws the page.
    await page.getByRole('button', { name: 'Lancer une passe' }).click();
    const fin = await attendreLEvenement(o, (e) => estVeille(e) && e.command_id === null, depuis);
    expect(avisDe(fin).map((a) => a.id)).toEqual(['boamp:26-10002', 'boamp:26-10003', 'boamp:26-10001']);
    // BOAMP was asked for Isère's calls for tenders on the stand-in, and nothing else was reached.
    const requetes = sources!.requetes;
    expect(requetes.some((r) => r.chemin.endsWith('/boamp/records') && (r.parametres.where ?? '').includes('"38"'))).toBe(true);
    expect(new Set(requetes.map((r) => r.hote))).toEqual(new Set(['boamp-datadila.opendatasoft.com', 'api.ted.europa.eu', 'data.economie.gouv.fr']));
    const liste = page.getByRole('listbox');
    const options = liste.getByRole('option');
    await expect.poll(() => options.count(), { timeout: ATTENTE }).toBe(3);
    const passe = page.locator('.veille-passe');
    await expect.poll(() => passe.textContent()).toBe(
      'Dernière passe : à l’instant · BOAMP : 4 lus · TED : rien de neuf · Atexo : non interrogée · SafeTender : non interrogée · APProch : en panne · 4 nouveaux',
    );
    expect(await passe.getByText('APProch : en panne').getAttribute('title')).toMatch(/^HTTP 503 /);
    // A title written in capitals is shown in sentence case; a deadline five days away is near.
    expect(await options.nth(2).locator('.ligne-avis-titre').textContent()).toBe('Réfection de la toiture du gymnase municipal');
    expect(await options.nth(2).locator('.delai').textContent()).toBe('J-5 (échéance proche)');
    const tab = (nom: RegExp) => page.getByRole('tablist', { name: 'Vues de la veille' }).getByRole('tab', { name: nom });
    expect(await tab(/^Masqués par le juge/).textContent()).toBe('Masqués par le juge (1)');
    await verifierEtCapturerDansLesDeuxThemes(page, '70-veille');

    // Sorting by keyboard: the second notice dismissed, the selection on the third, then undone.
    const choisie = liste.getByRole('option', { selected: true });
    await options.first().click();
    expect(await choisie.locator('.ligne-avis-titre').textContent()).toBe("Rénovation de la toiture de l'école Jean Jaurès");
    await page.keyboard.press('j');
    expect(await choisie.locator('.ligne-avis-titre').textContent()).toBe('Entretien des gouttières des bâtiments communaux');
    const marquages = () => o.commandes.filter((c) => c.type === 'mark_tender');
    await page.keyboard.press('e');
    await page.getByText('Avis écarté — Annuler avec z.').waitFor({ timeout: ATTENTE });
    await expect.poll(() => options.count(), { timeout: ATTENTE }).toBe(2);
    expect(await choisie.locator('.ligne-avis-titre').textContent()).toBe('Réfection de la toiture du gymnase municipal');
    expect(await tab(/^Écartés/).textContent()).toBe('Écartés (1)');
    await page.keyboard.press('z');
    await page.getByText('Décision annulée.').waitFor({ timeout: ATTENTE });
    await expect.poll(() => options.count(), { timeout: ATTENTE }).toBe(3);
    await expect.poll(() => choisie.locator('.ligne-avis-titre').textContent()).toBe('Entretien des gouttières des bâtiments communaux');
    expect(await tab(/^Écartés/).textContent()).toBe('Écartés (0)');
    expect(marquages()).toEqual([
      { type: 'mark_tender', tender_id: 'boamp:26-10003', action: 'dismiss', view: 'a_trier' },
      { type: 'mark_tender', tender_id: 'boamp:26-10003', action: 'restore', view: 'a_trier' },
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
    const seconde = await attendreLEvenement(o, (e) => estVeille(e) && e.command_id === null, avantCriteres);
    expect(o.commandes.filter((c) => c.type === 'run_tender_watch')).toEqual([
      { type: 'run_tender_watch' },
      {
        type: 'run_tender_watch',
        criteria: { departments: ['75', '2A', '974'], trades: ['peinture', 'couverture'], amount_min: 40000, amount_max: null },
      },
    ]);
    // The new zone's notice is to sort; Isère's leave for the judge's hidden ones, the followed one stays followed.
    expect(avisDe(seconde).map((a) => a.id)).toEqual(['boamp:26-10005']);
    await expect.poll(() => criteres.textContent(), { timeout: ATTENTE }).toBe(
      'Zone : 75, 2A, 974 · Métiers : Peinture, Couverture · Montant : dès 40 k€ Modifier',
    );
    expect(await page.getByLabel('Départements (numéros séparés par des virgules)').count()).toBe(0);
    await expect.poll(() => options.count(), { timeout: ATTENTE }).toBe(1);
    expect(await tab(/^Suivis/).textContent()).toBe('Suivis (1)');

    // Analysing it: a new conversation with the tender member and the prepared text, unsent, and the notice's sheet written.
    await options.first().click();
    const avantAnalyse = o.evenements.length;
    await page.keyboard.press('a');
    const reponse = await attendreLEvenement(o, (e) => estVeille(e) && e.prepared !== null, avantAnalyse);
    const preparee = reponse.prepared as { prompt: string; path: string; tender_id: string; agent_id: string | null };
    expect(preparee.tender_id).toBe('boamp:26-10005');
    expect(preparee.agent_id).toBe('agt-marc');
    expect(preparee.prompt.startsWith(`Fais l'analyse go / no go de cet appel d'offres à partir de l'avis publié : ${preparee.path}`)).toBe(true);
    expect(readFileSync(preparee.path, 'utf8')).toContain('Réfection de la couverture de la mairie du 11e arrondissement');
    const saisie = page.getByRole('textbox', { name: 'Votre message' });
    await saisie.waitFor({ timeout: ATTENTE });
    await expect.poll(() => saisie.inputValue(), { timeout: ATTENTE }).toBe(preparee.prompt);
    expect(await page.locator('button[title^="Changer d’agent"] .nom').textContent()).toBe('Marc');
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
