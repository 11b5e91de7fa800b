import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { EvenementParType, Layout2 } from '../src/contrat/genere';
import type { Montage } from '../src/racine';
import { Cadre } from '../src/vues/Application';
import { ESPACES_GARDEES, monterLaFenetre } from './aides';
import { apercu, disposition, mises, reglagesAvecModeles } from './galerie-aides';
import { compteSur } from './reglages-aides';

beforeAll(async () => {
  await Cadre.precharger();
});

let montage: Montage | null = null;
afterEach(() => {
  vi.useRealTimers();
  act(() => montage?.racine.unmount());
  montage = null;
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

type Evenement = EvenementParType[keyof EvenementParType];

/** The settings page with its gallery; `envoyees` counts the commands sent after the opening's reads. */
async function surLaGalerie(evenements: Evenement[]) {
  const monte = await monterLaFenetre('fr');
  const pont = monte.pont;
  montage = monte.montage;
  const recevoir = (...liste: Evenement[]) =>
    act(async () => {
      for (const e of liste) pont.emettre('runtime://evenement', e);
    });
  await recevoir(compteSur('gpt-5.6-luna'), reglagesAvecModeles());
  await act(async () => montage!.coeur.aller('reglages'));
  await screen.findByRole('region', { name: 'Mises en page' });
  await recevoir(...evenements);
  const deja = pont.commandesEnvoyees().length;
  const envoyees = () => pont.commandesEnvoyees().slice(deja);
  return { pont, envoyees, recevoir };
}

const galerie = () => screen.getByRole('region', { name: 'Mises en page' });
const carte = (nom: string) => within(galerie()).getByRole('group', { name: nom });
const gestionDes = (envoyees: () => Array<{ type: string }>) => envoyees().filter((c) => c.type === 'manage_layouts');
const avancer = (ms: number) => act(async () => vi.advanceTimersByTime(ms));

const CHANTIER_A = disposition('mp-a', 'Chantier A', { updated: '2026-02-01T08:00:00Z', thumbnail: 'iVBORw0KGgo=' });
const OFFRE = disposition('mp-b', 'Offre', { updated: '2026-03-01T08:00:00Z' });

describe('la galerie des mises en page', () => {
  it('avant `layouts`, la ligne de chargement ; puis les miennes et les modèles, avec leurs noms accessibles', async () => {
    const { recevoir } = await surLaGalerie([]);
    expect(within(galerie()).getByRole('status').textContent).toBe('Chargement des mises en page…');
    await recevoir(mises([]));
    expect(within(galerie()).getByText('Aucune pour l’instant : personnalisez une copie d’un modèle Orvalin ci-dessous.', ESPACES_GARDEES)).toBeTruthy();
    await recevoir(mises([CHANTIER_A, { ...OFFRE, default: true }]));
    const noms = within(galerie())
      .getAllByRole('group')
      .map((g) => g.getAttribute('aria-label'));
    expect(noms).toEqual(['Offre (par défaut)', 'Chantier A', 'Sobre, modèle Orvalin', 'Chantier, modèle Orvalin']);
    const offre = carte('Offre (par défaut)');
    expect(offre.className).toContain('par-defaut');
    expect(within(offre).getByText('Par défaut')).toBeTruthy();
    expect(within(offre).queryByRole('button', { name: 'Utiliser par défaut' })).toBeNull();
    expect(within(carte('Sobre, modèle Orvalin')).getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Utiliser par défaut',
      'Personnaliser une copie',
      'Aperçu',
    ]);
    expect(within(carte('Chantier A')).getByRole('button', { name: 'Supprimer' }).title).toBe('Supprimer (Suppr)');
    expect(within(carte('Chantier A')).getByRole('button', { name: 'Renommer' }).title).toBe('Renommer (F2)');
  });

  it('« Nouvelle mise en page » deux fois : le nom, puis le nom suivi de (2)', async () => {
    const { envoyees, recevoir } = await surLaGalerie([mises([])]);
    fireEvent.click(within(galerie()).getByRole('button', { name: 'Nouvelle mise en page' }));
    await recevoir(mises([disposition('mp-n', 'Nouvelle mise en page')], { changed_id: 'mp-n' }));
    expect(carte('Nouvelle mise en page').className).toContain('surbrillance');
    fireEvent.click(within(galerie()).getByRole('button', { name: 'Nouvelle mise en page' }));
    expect(gestionDes(envoyees)).toEqual([
      { type: 'manage_layouts', action: 'create', name: 'Nouvelle mise en page' },
      { type: 'manage_layouts', action: 'create', name: 'Nouvelle mise en page (2)' },
    ]);
  });

  it('la surbrillance d’une carte changée dure 1,6 s', async () => {
    const { recevoir } = await surLaGalerie([mises([OFFRE])]);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    await recevoir(mises([OFFRE], { changed_id: 'mp-b' }));
    expect(carte('Offre').className).toContain('surbrillance');
    await avancer(1_599);
    expect(carte('Offre').className).toContain('surbrillance');
    await avancer(1);
    expect(carte('Offre').className).not.toContain('surbrillance');
  });

  it('une suppression annulée dans les six secondes n’envoie rien', async () => {
    const { envoyees } = await surLaGalerie([mises([CHANTIER_A, OFFRE])]);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    fireEvent.click(within(carte('Chantier A')).getByRole('button', { name: 'Supprimer' }));
    expect(within(galerie()).queryByRole('group', { name: 'Chantier A' })).toBeNull();
    const statut = within(galerie()).getByRole('status');
    expect(statut.textContent).toBe('« Chantier A » supprimée. Annuler');
    await avancer(5_000);
    fireEvent.click(within(statut).getByRole('button', { name: 'Annuler' }));
    expect(carte('Chantier A')).toBeTruthy();
    await avancer(10_000);
    expect(gestionDes(envoyees)).toEqual([]);
  });

  it('deux suppressions à trois secondes d’écart partent chacune à son échéance', async () => {
    const { envoyees } = await surLaGalerie([mises([CHANTIER_A, OFFRE])]);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    fireEvent.keyDown(carte('Chantier A'), { key: 'Delete' });
    await avancer(3_000);
    fireEvent.keyDown(carte('Offre'), { key: 'Delete' });
    await avancer(2_999);
    expect(gestionDes(envoyees)).toEqual([]);
    await avancer(1);
    expect(gestionDes(envoyees)).toEqual([{ type: 'manage_layouts', action: 'delete', layout_id: 'mp-a' }]);
    await avancer(2_999);
    expect(gestionDes(envoyees)).toHaveLength(1);
    await avancer(1);
    expect(gestionDes(envoyees)).toEqual([
      { type: 'manage_layouts', action: 'delete', layout_id: 'mp-a' },
      { type: 'manage_layouts', action: 'delete', layout_id: 'mp-b' },
    ]);
  });

  it('quitter la page des réglages envoie aussitôt la suppression en attente', async () => {
    const { envoyees } = await surLaGalerie([mises([CHANTIER_A])]);
    fireEvent.click(within(carte('Chantier A')).getByRole('button', { name: 'Supprimer' }));
    expect(gestionDes(envoyees)).toEqual([]);
    await act(async () => montage!.coeur.aller('productions'));
    expect(gestionDes(envoyees)).toEqual([{ type: 'manage_layouts', action: 'delete', layout_id: 'mp-a' }]);
  });

  it.each([
    ['le nom d’un modèle Orvalin est permis', 'Sobre', { type: 'manage_layouts', action: 'rename', layout_id: 'mp-a', name: 'Sobre' }, null],
    ['un nom rogné de ses blancs', '  Chantier B ', { type: 'manage_layouts', action: 'rename', layout_id: 'mp-a', name: 'Chantier B' }, null],
    ['celui d’une autre en d’autres capitales est refusé', 'OFFRE', null, '« Offre » existe déjà.'],
    ['un nom vide est refusé', '   ', null, 'Donnez-lui un nom.'],
    ['le même nom n’envoie rien', 'Chantier A ', null, null],
  ])('renommer : %s', async (_cas, saisie, commande, erreur) => {
    const { envoyees } = await surLaGalerie([mises([CHANTIER_A, OFFRE])]);
    fireEvent.keyDown(carte('Chantier A'), { key: 'F2' });
    const champ = within(galerie()).getByRole('textbox', { name: 'Nouveau nom' });
    expect(document.activeElement).toBe(champ);
    fireEvent.change(champ, { target: { value: saisie } });
    fireEvent.keyDown(champ, { key: 'Enter' });
    expect(gestionDes(envoyees)).toEqual(commande ? [commande] : []);
    if (erreur) {
      expect(champ.getAttribute('aria-invalid')).toBe('true');
      expect(within(galerie()).getByText(erreur, ESPACES_GARDEES)).toBeTruthy();
    } else {
      expect(within(galerie()).queryByRole('textbox', { name: 'Nouveau nom' })).toBeNull();
    }
  });

  it('Échap annule le renommage ; F2 et Suppr sur un modèle Orvalin ne font rien', async () => {
    const { envoyees } = await surLaGalerie([mises([CHANTIER_A])]);
    fireEvent.doubleClick(within(carte('Chantier A')).getByText('Chantier A'));
    const champ = within(galerie()).getByRole('textbox', { name: 'Nouveau nom' });
    fireEvent.change(champ, { target: { value: 'Autre' } });
    fireEvent.keyDown(champ, { key: 'Escape' });
    expect(within(galerie()).queryByRole('textbox')).toBeNull();
    fireEvent.keyDown(carte('Chantier, modèle Orvalin'), { key: 'F2' });
    fireEvent.keyDown(carte('Chantier, modèle Orvalin'), { key: 'Delete' });
    expect(within(galerie()).queryByRole('textbox')).toBeNull();
    expect(carte('Chantier, modèle Orvalin')).toBeTruthy();
    expect(gestionDes(envoyees)).toEqual([]);
  });

  it('« Utiliser par défaut » et « Personnaliser une copie » envoient chacun une commande', async () => {
    const { envoyees } = await surLaGalerie([mises([CHANTIER_A])]);
    fireEvent.click(within(carte('Chantier A')).getByRole('button', { name: 'Utiliser par défaut' }));
    fireEvent.click(within(carte('Chantier, modèle Orvalin')).getByRole('button', { name: 'Personnaliser une copie' }));
    expect(gestionDes(envoyees)).toEqual([
      { type: 'manage_layouts', action: 'set_default', layout_id: 'mp-a' },
      { type: 'manage_layouts', action: 'duplicate', layout_id: 'modele:chantier' },
    ]);
  });

  it.each([
    ['un document choisi envoie `copy`', '/home/u/Offre.pdf', [{ type: 'manage_layouts', action: 'copy', path: '/home/u/Offre.pdf' }]],
    ['un dialogue annulé n’envoie rien', null, []],
  ])('reprendre une mise en page : %s', async (_cas, reponse, attendues) => {
    const { pont, envoyees } = await surLaGalerie([mises([])]);
    pont.repondre('plugin:dialog|open', () => reponse);
    await act(async () => fireEvent.click(within(galerie()).getByRole('button', { name: 'Reprendre la mise en page d’un document' })));
    const dialogue = pont.appels.find((a) => a.commande === 'plugin:dialog|open');
    expect(dialogue?.args).toEqual({
      options: { title: 'Choisir un document Word ou PDF', multiple: false, filters: [{ name: 'Documents', extensions: ['docx', 'pdf'] }] },
    });
    expect(gestionDes(envoyees)).toEqual(attendues);
  });

  it('le rapport de copie : l’original et la copie, le non repris, les polices, la trace ; « Ajuster la copie » ouvre l’éditeur', async () => {
    const copie = disposition('mp-c', 'Copie de Offre.pdf', { thumbnail: 'iVBORw0KGgo=', style: { couleur: '#7A1F2B' } });
    const rapport = {
      source: 'Offre.pdf',
      original_page: 'iVBORw0KGgo=',
      not_kept: ['degrade', 'soulignement'] as const,
      replaced_fonts: [{ read: 'Futura', used: 'Montserrat' }],
      trace: ['lu : Offre.pdf', 'couleur principale #7A1F2B'],
    };
    const { recevoir } = await surLaGalerie([]);
    await recevoir(mises([copie], { changed_id: 'mp-c', copy_report: { ...rapport, not_kept: [...rapport.not_kept] } }));
    const section = within(galerie()).getByRole('region', { name: 'Mise en page reprise de Offre.pdf' });
    expect(within(section).getByText('L’original')).toBeTruthy();
    expect(within(section).getByText('La copie')).toBeTruthy();
    expect(
      within(section).getByText(
        'Non repris (notre mise en page ne le dessine pas)\u202f: les dégradés de couleur (la couleur dominante est reprise) ; les titres soulignés.',
        ESPACES_GARDEES,
      ),
    ).toBeTruthy();
    expect(within(section).getByText('Police «\u00a0Futura\u00a0» absente\u202f: remplacée par Montserrat.', ESPACES_GARDEES)).toBeTruthy();
    expect(within(section).getAllByRole('listitem').map((l) => l.textContent)).toEqual(rapport.trace);
    fireEvent.click(within(section).getByRole('button', { name: 'Ajuster la copie' }));
    expect(screen.getByRole('toolbar', { name: 'Enregistrer la mise en page' })).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Copie de Offre.pdf' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '← Mises en page' }));
    // Closed once, the same report does not come back.
    expect(within(galerie()).queryByRole('region', { name: 'Mise en page reprise de Offre.pdf' })).toBeNull();
  });

  it('un rapport sans rien de perdu le dit ; « Fermer » le ferme', async () => {
    const copie = disposition('mp-c', 'Copie', {});
    const { recevoir } = await surLaGalerie([]);
    await recevoir(mises([copie], { changed_id: 'mp-c', copy_report: { source: 'a.docx', not_kept: [], replaced_fonts: [], trace: [], original_page: null } }));
    const section = within(galerie()).getByRole('region', { name: 'Mise en page reprise de a.docx' });
    expect(within(section).getByText('Tout ce que notre mise en page sait dessiner a été repris.')).toBeTruthy();
    expect(within(section).queryByText('L’original')).toBeNull();
    fireEvent.click(within(section).getByRole('button', { name: 'Fermer' }));
    expect(within(galerie()).queryByRole('region', { name: 'Mise en page reprise de a.docx' })).toBeNull();
  });
});

describe('l’éditeur de mise en page', () => {
  const STYLEE = disposition('mp-s', 'Stylée', {
    style: {
      modele: 'sobre',
      styles_d_encadre: [
        { nom: 'Un', forme: 'barre', fond: '#EEEEEE', trait: '#112233' },
        { nom: 'Deux', forme: 'carte', fond: '#FFFFFF', trait: '#445566' },
      ],
    },
  });

  async function ouvrir(d: Layout2, { horloge = false }: { horloge?: boolean } = {}) {
    const b = await surLaGalerie([mises(d.builtin ? [] : [d])]);
    // The editor's pause before a preview runs on the test's clock from its opening on.
    if (horloge) vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const nom = d.default ? `${d.name} (par défaut)` : d.builtin ? `${d.name}, modèle Orvalin` : d.name;
    fireEvent.keyDown(carte(nom), { key: 'Enter' });
    const editeur = () => screen.getByRole('region', { name: d.name });
    return { ...b, editeur, apercus: () => b.envoyees().filter((c) => c.type === 'preview_style') };
  }

  it('ouvert, il demande un aperçu ; une rafale de changements en 120 ms n’en demande qu’un', async () => {
    const { apercus, editeur, recevoir } = await ouvrir(STYLEE, { horloge: true });
    expect(within(editeur()).getByText('Aperçu en préparation…')).toBeTruthy();
    await avancer(120);
    expect(apercus()).toEqual([{ type: 'preview_style', style: STYLEE.style }]);
    const couverture = within(editeur()).getByRole('group', { name: 'Couverture' });
    fireEvent.click(within(couverture).getByRole('button', { name: 'Pleine page' }));
    await avancer(60);
    fireEvent.click(within(couverture).getByRole('button', { name: 'Cadre' }));
    await avancer(60);
    fireEvent.click(within(editeur()).getByRole('button', { name: 'Teinte #0B6E69' }));
    await avancer(119);
    expect(apercus()).toHaveLength(1);
    await avancer(1);
    expect(apercus()).toHaveLength(2);
    expect(apercus()[1]).toEqual({ type: 'preview_style', style: { ...STYLEE.style, garde: 'cadre', couleur: '#0B6E69' } });
    expect(within(editeur()).getByText('Modifications non enregistrées')).toBeTruthy();

    await recevoir(apercu(['#AA3300']));
    const premiere = within(editeur()).getByRole('img', { name: 'Aperçu de la première page' });
    expect(within(editeur()).getAllByRole('img', { name: 'Aperçu d’une page de contenu' })).toHaveLength(1);
    expect(within(editeur()).getByRole('button', { name: 'Couleur du logo #AA3300' }).title).toBe('Tirée de votre logo');
    expect(within(editeur()).getByText('Les premières couleurs viennent de votre logo.')).toBeTruthy();
    fireEvent.click(premiere);
    expect(within(editeur()).getByRole('button', { name: 'Éléments' }).getAttribute('aria-expanded')).toBe('true');
  });

  it('un modèle Orvalin : pas d’« Enregistrer », et sa confirmation n’offre pas « Enregistrer et quitter »', async () => {
    const sobre = { ...(await import('./galerie-aides')).MODELES_ORVALIN[0]! };
    const { editeur, envoyees } = await ouvrir(sobre);
    const barre = screen.getByRole('toolbar', { name: 'Enregistrer la mise en page' });
    expect(within(barre).queryByRole('button', { name: 'Enregistrer' })).toBeNull();
    expect(within(barre).getByText('Modèle Orvalin : enregistrez une copie pour le garder', ESPACES_GARDEES)).toBeTruthy();
    fireEvent.click(within(within(editeur()).getByRole('group', { name: 'Décor des pages' })).getByRole('button', { name: 'Liseré' }));
    fireEvent.click(within(barre).getByRole('button', { name: '← Mises en page' }));
    const confirmation = screen.getByRole('dialog', { name: 'Quitter l’éditeur' });
    expect(within(confirmation).getAllByRole('button').map((b) => b.textContent)).toEqual(['Quitter sans enregistrer', 'Continuer']);
    fireEvent.click(within(confirmation).getByRole('button', { name: 'Quitter sans enregistrer' }));
    expect(screen.queryByRole('toolbar')).toBeNull();
    expect(gestionDes(envoyees)).toEqual([]);
  });

  it('« Enregistrer sous… » d’un modèle propose « Sobre (personnalisé) », crée, et l’éditeur suit la nouvelle', async () => {
    const sobre = { ...(await import('./galerie-aides')).MODELES_ORVALIN[0]! };
    const { editeur, envoyees, recevoir } = await ouvrir(sobre);
    fireEvent.click(within(within(editeur()).getByRole('group', { name: 'Écriture' })).getByRole('button', { name: 'Élégante' }));
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer sous…' }));
    const rangee = screen.getByRole('group', { name: 'Enregistrer sous un nouveau nom' });
    const champ = within(rangee).getByRole('textbox', { name: 'Nom de la nouvelle mise en page' }) as HTMLInputElement;
    expect(champ.value).toBe('Sobre (personnalisé)');
    expect(document.activeElement).toBe(champ);
    fireEvent.keyDown(champ, { key: 'Enter' });
    const style = { modele: 'sobre', police: 'Palatino Linotype' };
    expect(gestionDes(envoyees)).toEqual([{ type: 'manage_layouts', action: 'create', name: 'Sobre (personnalisé)', style }]);
    await recevoir(mises([disposition('mp-p', 'Sobre (personnalisé)', { style })], { changed_id: 'mp-p' }));
    expect(screen.getByRole('heading', { name: 'Sobre (personnalisé)' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Enregistrer' })).toBeTruthy();
    expect(screen.getByText('Enregistrée')).toBeTruthy();
  });

  it('« Enregistrer » envoie `update` ; « Rétablir » remet le style enregistré', async () => {
    const { editeur, envoyees } = await ouvrir(STYLEE);
    const enregistrer = screen.getByRole('button', { name: 'Enregistrer' }) as HTMLButtonElement;
    expect(enregistrer.disabled).toBe(true);
    fireEvent.click(within(within(editeur()).getByRole('group', { name: 'Encadrés' })).getByRole('button', { name: 'Fond doux' }));
    expect(enregistrer.disabled).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Rétablir' }));
    expect(screen.getByText('Enregistrée')).toBeTruthy();
    fireEvent.click(within(within(editeur()).getByRole('group', { name: 'Encadrés' })).getByRole('button', { name: 'Fond doux' }));
    fireEvent.click(enregistrer);
    expect(gestionDes(envoyees)).toEqual([
      { type: 'manage_layouts', action: 'update', layout_id: 'mp-s', style: { ...STYLEE.style, encadres: 'doux' } },
    ]);
  });

  it('« Taille du texte » : 15 ne change rien, un champ vidé revient au modèle', async () => {
    const d = disposition('mp-t', 'Taille', { style: { taille_corps: 11 } });
    const { editeur } = await ouvrir(d);
    fireEvent.click(within(editeur()).getByRole('button', { name: 'Réglages fins' }));
    fireEvent.click(within(editeur()).getByRole('button', { name: 'Écriture' }));
    const taille = within(editeur()).getByRole('spinbutton', { name: 'Taille du texte (pt)' });
    fireEvent.change(taille, { target: { value: '15' } });
    expect(screen.getByText('Enregistrée')).toBeTruthy();
    fireEvent.change(taille, { target: { value: '' } });
    expect(screen.getByText('Modifications non enregistrées')).toBeTruthy();
    expect(taille.getAttribute('placeholder')).toBe('Celui du modèle');
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
  });

  it('un style d’encadré renommé comme un autre est refusé et reprend son nom ; pas de quatrième style', async () => {
    const { editeur, envoyees } = await ouvrir(STYLEE);
    fireEvent.click(within(editeur()).getByRole('button', { name: 'Réglages fins' }));
    fireEvent.click(within(editeur()).getByRole('button', { name: 'Éléments' }));
    const noms = within(editeur()).getAllByRole('textbox', { name: 'Nom du style' }) as HTMLInputElement[];
    fireEvent.change(noms[0]!, { target: { value: 'Deux' } });
    expect(noms[0]!.getAttribute('aria-invalid')).toBe('true');
    expect(within(editeur()).getByText('Un autre style porte déjà ce nom.')).toBeTruthy();
    fireEvent.blur(noms[0]!);
    expect(noms[0]!.value).toBe('Un');
    expect(screen.getByText('Enregistrée')).toBeTruthy();

    fireEvent.click(within(editeur()).getByRole('button', { name: 'Ajouter un style d’encadré' }));
    expect(within(editeur()).getAllByRole('textbox', { name: 'Nom du style' }).map((c) => (c as HTMLInputElement).value)).toEqual([
      'Un',
      'Deux',
      'Style 3',
    ]);
    expect(within(editeur()).queryByRole('button', { name: 'Ajouter un style d’encadré' })).toBeNull();
    fireEvent.click(within(editeur()).getByRole('button', { name: 'Retirer «\u00a0Un\u00a0»' }));
    expect(within(editeur()).getAllByRole('textbox', { name: 'Nom du style' })).toHaveLength(2);
    expect(gestionDes(envoyees)).toEqual([]);
  });

  it.each([
    ['lâché sur le cadre de la photo de couverture, un PNG devient `photo`', '/home/u/Chantier.PNG', true, { photo: '/home/u/Chantier.PNG' }],
    ['lâché ailleurs, un JPG devient le logo', '/home/u/logo.jpg', false, { logo: '/home/u/logo.jpg' }],
  ])('déposer une image : %s', async (_cas, chemin, surLaPhoto, attendu) => {
    const { editeur, envoyees, pont } = await ouvrir(STYLEE);
    const cadre = editeur().querySelector('[data-depot="photo"]')!;
    document.elementFromPoint = () => (surLaPhoto ? cadre.querySelector('p') ?? cadre : document.body);
    await act(async () => {
      pont.emettre('fenetre://depot', { paths: ['/home/u/notes.pdf', chemin], position: { x: 40, y: 40 } });
    });
    expect(screen.getByText('Modifications non enregistrées')).toBeTruthy();
    expect(envoyees().filter((c) => c.type === 'set_style')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    expect(gestionDes(envoyees)).toEqual([{ type: 'manage_layouts', action: 'update', layout_id: 'mp-s', style: { ...STYLEE.style, ...attendu } }]);
  });

  it('le logo choisi par le dialogue, son nom de fichier et « Retirer »', async () => {
    const { editeur, pont } = await ouvrir(STYLEE);
    pont.repondre('plugin:dialog|open', () => ['/home/u/images/logo.png']);
    await act(async () => fireEvent.click(within(editeur()).getByRole('button', { name: 'Choisir mon logo…' })));
    expect(pont.appels.find((a) => a.commande === 'plugin:dialog|open')?.args).toEqual({
      options: { title: 'Choisir votre logo', multiple: false, filters: [{ name: 'Image', extensions: ['png', 'jpg', 'jpeg'] }] },
    });
    const logo = within(editeur()).getByRole('group', { name: 'Votre logo' });
    expect(within(logo).getByText('logo.png').getAttribute('title')).toBe('/home/u/images/logo.png');
    expect(within(logo).getByRole('button', { name: 'Changer de logo…' })).toBeTruthy();
    fireEvent.click(within(logo).getByRole('button', { name: 'Retirer' }));
    expect(within(logo).getByText('Votre logo (PNG ou JPG)\u202f: choisissez-le, ou glissez-le n’importe où sur cette page.', ESPACES_GARDEES)).toBeTruthy();
  });

  it('les couleurs fines : #808080 tant qu’elles ne sont pas réglées, gardées en capitales, « Celui du modèle » les efface', async () => {
    const { editeur, envoyees } = await ouvrir(STYLEE);
    fireEvent.click(within(editeur()).getByRole('button', { name: 'Réglages fins' }));
    fireEvent.click(within(editeur()).getByRole('button', { name: 'Couleurs' }));
    const accent = within(editeur()).getByLabelText('Couleur d’accent') as HTMLInputElement;
    expect(accent.value).toBe('#808080');
    fireEvent.change(accent, { target: { value: '#abcdef' } });
    const autre = within(editeur()).getByLabelText('Autre') as HTMLInputElement;
    expect(autre.value).toBe('#17375e');
    fireEvent.change(autre, { target: { value: '#0a0b0c' } });
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    // The link sits beside its picker once the colour is set.
    fireEvent.click(within(accent.closest('.couleur-fine') as HTMLElement).getByRole('button', { name: 'Celui du modèle' }));
    expect(accent.value).toBe('#808080');
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    expect(gestionDes(envoyees).map((c) => (c as { type: string; style?: object }).style)).toEqual([
      { ...STYLEE.style, accent: '#ABCDEF', couleur: '#0A0B0C' },
      { ...STYLEE.style, accent: null, couleur: '#0A0B0C' },
    ]);
  });

  it('l’en-tête est gardé en quittant le champ, et suit le style rétabli', async () => {
    const d = disposition('mp-e', 'En-tête', { style: { entete: 'Durand BTP' } });
    const { editeur } = await ouvrir(d);
    const entete = within(editeur()).getByRole('textbox', { name: 'En-tête des pages' }) as HTMLInputElement;
    fireEvent.change(entete, { target: { value: 'Durand BTP — offre' } });
    expect(screen.getByText('Enregistrée')).toBeTruthy();
    fireEvent.blur(entete);
    expect(screen.getByText('Modifications non enregistrées')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Rétablir' }));
    expect((within(editeur()).getByRole('textbox', { name: 'En-tête des pages' }) as HTMLInputElement).value).toBe('Durand BTP');
    const numerotation = within(editeur()).getByRole('checkbox', { name: 'Titres numérotés' }) as HTMLInputElement;
    expect(numerotation.checked).toBe(true);
    expect((within(editeur()).getByRole('checkbox', { name: 'Sommaire' }) as HTMLInputElement).checked).toBe(false);
  });

  it('un style hors des bornes du contrat n’est pas envoyé, et le champ fautif est nommé', async () => {
    const d = disposition('mp-h', 'Hors', { style: { entete: 'x'.repeat(250) } });
    const { editeur, apercus } = await ouvrir(d, { horloge: true });
    await avancer(120);
    expect(apercus()).toEqual([]);
    expect(within(editeur()).getByRole('alert').textContent).toBe('Rien n’a été envoyé\u202f: «\u00a0entete\u00a0» sort de ce que le runtime accepte.');
  });
});
