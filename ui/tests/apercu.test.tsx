import { act, fireEvent, render, screen, within, type RenderResult } from '@testing-library/react';
import type { Root } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { EvenementParType, Layout, Zone } from '../src/contrat/genere';
import { PontFactice } from '../src/pont/factice';
import { Langues } from '../src/textes/langue';
import { ApercuDuDocument } from '../src/vues/apercu/ApercuDuDocument';
import { lireValeur } from '../src/vues/apercu/reglages';
import { Visionneuse } from '../src/vues/apercu/Visionneuse';
import { Cadre } from '../src/vues/Application';
import { ev, monterLaFenetre } from './aides';

let seq = 900;
const PNG = 'iVBORw0KGgo=';

const vue = (path: string, page: number, total: number, numeros: number[]): EvenementParType['file_view'] => ({
  type: 'file_view',
  seq: seq++,
  command_id: 'v',
  path,
  name: path.slice(path.lastIndexOf('/') + 1),
  page,
  page_count: total,
  pages: numeros.map((number) => ({ number, width: 1240, height: 1754, png: PNG, media_type: null })),
});

const zone = (champs: Partial<Zone>): Zone => ({
  page: 1,
  left: 10,
  top: 20,
  width: 30,
  height: 4,
  value: '12 480,00 €',
  kind: 'montant',
  state: 'bleu',
  reason: '',
  source: { piece: 'DPGF lot 2.xlsx', page: 3, excerpt: 'Total HT 12 480,00', fingerprint: 'a1b2c3' },
  ...champs,
});

const MISE_EN_PAGE = {
  densite: 'standard',
  taille_corps: 10.5,
  interligne: 1.15,
  marge_haut: 2,
  marge_bas: 2,
  marge_gauche: 2.5,
  marge_droite: 2.5,
} as const;

const documentRecu = (champs: Partial<EvenementParType['document']> = {}): EvenementParType['document'] => ({
  type: 'document',
  seq: seq++,
  command_id: 'd',
  path: '/p/Devis Martin.pdf',
  layout: { ...MISE_EN_PAGE },
  pages: [
    { width: 1240, height: 1754, png: PNG },
    { width: 1240, height: 1754, png: PNG },
  ],
  zones: [
    zone({}),
    zone({ page: 2, value: '15 mars 2026', state: 'orange', source: null, reason: 'Aucune pièce lue ne donne cette date.' }),
    zone({ page: 2, value: 'SIRET 123', state: 'orange', source: null, reason: 'absent' }),
  ],
  ...champs,
});

function enFrancais(element: React.ReactNode): RenderResult {
  const langues = new Langues(() => ['fr']);
  langues.choisirLangue('fr');
  return render(<I18nextProvider i18n={langues.i18n}>{element}</I18nextProvider>);
}

const echap = () => act(() => void document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));

describe('visionneuse', () => {
  it('un PDF cité en page 1 : précédente désactivée, première page citée, titre focalisé, Échap ferme', () => {
    const fermer = vi.fn();
    const aller = vi.fn();
    const ouvrirAilleurs = vi.fn();
    enFrancais(<Visionneuse vue={vue('/p/CCTP.PDF', 1, 3, [1, 2])} fermer={fermer} aller={aller} ouvrirAilleurs={ouvrirAilleurs} />);
    const boite = screen.getByRole('dialog', { name: 'Aperçu de CCTP.PDF' });
    const titre = within(boite).getByRole('heading', { name: 'CCTP.PDF' });
    expect(titre.getAttribute('title')).toBe('/p/CCTP.PDF');
    expect(document.activeElement).toBe(titre);
    expect(boite.textContent).toContain('page 1 sur 3');
    expect((screen.getByRole('button', { name: 'Page précédente' }) as HTMLButtonElement).disabled).toBe(true);
    screen.getByRole('button', { name: 'Page suivante' }).click();
    expect(aller).toHaveBeenCalledWith(2);
    const figures = [...boite.querySelectorAll('figure')];
    expect(figures.map((f) => [f.className, f.querySelector('figcaption')!.textContent])).toEqual([
      ['page-apercu citee', 'Page 1 — citée'],
      ['page-apercu', 'Page 2'],
    ]);
    expect(screen.getAllByRole('img').map((i) => [i.getAttribute('alt'), i.getAttribute('src')])).toEqual([
      ['Page 1', `data:image/png;base64,${PNG}`],
      ['Page 2', `data:image/png;base64,${PNG}`],
    ]);
    screen.getByRole('button', { name: 'Ouvrir dans l’application du poste' }).click();
    expect(ouvrirAilleurs).toHaveBeenCalledTimes(1);
    echap();
    expect(fermer).toHaveBeenCalledTimes(1);
  });

  it('dernière page : suivante désactivée ; une nouvelle vue reprend le focus', () => {
    const proprietes = { fermer: () => undefined, aller: vi.fn(), ouvrirAilleurs: () => undefined };
    const { rerender } = enFrancais(<Visionneuse vue={vue('/p/CCTP.pdf', 2, 3, [1, 2, 3])} {...proprietes} />);
    screen.getByRole('button', { name: 'Fermer' }).focus();
    const langues = new Langues(() => ['fr']);
    langues.choisirLangue('fr');
    rerender(
      <I18nextProvider i18n={langues.i18n}>
        <Visionneuse vue={vue('/p/CCTP.pdf', 3, 3, [2, 3])} {...proprietes} />
      </I18nextProvider>,
    );
    expect((screen.getByRole('button', { name: 'Page suivante' }) as HTMLButtonElement).disabled).toBe(true);
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'CCTP.pdf' }));
    screen.getByRole('button', { name: 'Page précédente' }).click();
    expect(proprietes.aller).toHaveBeenCalledWith(2);
  });

  it('une image : ni compteur ni boutons de page, son nom pour texte de remplacement, son type de média', () => {
    const image = vue('/p/façade.JPG', 1, 1, [1]);
    image.pages[0]!.media_type = 'image/jpeg';
    enFrancais(<Visionneuse vue={image} fermer={() => undefined} aller={() => undefined} ouvrirAilleurs={() => undefined} />);
    expect(screen.queryByRole('button', { name: 'Page précédente' })).toBeNull();
    expect(screen.queryByText(/sur 1/)).toBeNull();
    expect(screen.queryByText(/^Page 1/)).toBeNull();
    expect(screen.getByRole('img').getAttribute('alt')).toBe('façade.JPG');
    expect(screen.getByRole('img').getAttribute('src')).toBe(`data:image/jpeg;base64,${PNG}`);
  });
});

describe('aperçu du document', () => {
  function apercu(document = documentRecu()) {
    const regler = vi.fn<(l: Layout) => void>();
    const fermer = vi.fn();
    const vue = enFrancais(<ApercuDuDocument document={document} fermer={fermer} regler={regler} />);
    return { regler, fermer, vue };
  }

  it('compte les encadrés, place chacun sur sa page et montre sa fiche au clic', () => {
    apercu();
    const boite = screen.getByRole('dialog', { name: 'Aperçu du document' });
    expect(within(boite).getByRole('heading', { name: 'Devis Martin.pdf' }).getAttribute('title')).toBe('/p/Devis Martin.pdf');
    expect(boite.querySelector('.compte-zones')!.textContent).toBe(' 1 valeur vérifiée ·  2 valeurs sans source');
    const figures = boite.querySelectorAll('figure');
    expect([...figures].map((f) => f.querySelectorAll('button.zone').length)).toEqual([1, 2]);
    const montant = screen.getByRole('button', { name: '12 480,00 € : vérifiée dans sa source' });
    expect(montant.className).toBe('zone bleu');
    expect(montant.getAttribute('style')).toContain('left: 10%; top: 20%; width: 30%; height: 4%');
    const fiche = boite.querySelector('.fiche')!;
    expect(fiche.getAttribute('aria-live')).toBe('polite');
    expect(fiche.textContent).toContain('Cliquez sur un encadré pour voir d’où vient la valeur.');

    fireEvent.click(montant);
    expect(montant.className).toBe('zone bleu choisie');
    const carte = fiche.querySelector('.carte-zone')!;
    expect(carte.textContent).toBe(
      '12 480,00 € — vérifiée dans sa sourceSource : DPGF lot 2.xlsx, page 3Total HT 12 480,00Empreinte de l’extrait : a1b2c3',
    );
    expect(carte.querySelector('code')!.textContent).toBe('DPGF lot 2.xlsx');
    expect(carte.querySelector('blockquote')!.textContent).toBe('Total HT 12 480,00');

    fireEvent.click(screen.getByRole('button', { name: '15 mars 2026 : sans source vérifiée' }));
    expect(fiche.querySelector('.carte-zone')!.textContent).toBe(
      '15 mars 2026 — sans source vérifiéeAucune pièce lue ne donne cette date.',
    );
    expect(fiche.querySelector('.etat')!.className).toBe('etat orange');
  });

  it('sans encadré : ni compte ni invite ; sans mise en page : pas de formulaire', () => {
    apercu(documentRecu({ zones: [], layout: null }));
    expect(document.querySelector('.compte-zones')).toBeNull();
    expect(screen.queryByText(/Cliquez sur un encadré/)).toBeNull();
    expect(screen.queryByRole('form')).toBeNull();
  });

  it('la densité part seule, aussitôt', () => {
    const { regler } = apercu();
    fireEvent.change(screen.getByRole('combobox', { name: 'Densité' }), { target: { value: 'compacte' } });
    expect(regler.mock.calls).toEqual([[{ densite: 'compacte' }]]);
  });

  it.each([
    ['Taille du texte (pt)', '15', 'entre 8 et 14', '10,5'],
    ['Taille du texte (pt)', '7.5', 'entre 8 et 14', '10,5'],
    ['Interligne', '0,5', 'entre 1 et 2', '1,15'],
    ['Interligne', '', 'entre 1 et 2', '1,15'],
    ['À gauche', '5,5', 'entre 1 et 5', '2,5'],
  ])('%s « %s » est refusé, rien ne part, le champ reprend la valeur du document', (libelle, saisie, bornes, avant) => {
    const { regler } = apercu();
    const champ = screen.getByRole('textbox', { name: libelle }) as HTMLInputElement;
    fireEvent.change(champ, { target: { value: saisie } });
    fireEvent.blur(champ);
    expect(screen.getByRole('alert').textContent).toBe(`Valeur refusée\u202f: ${bornes}.`);
    expect(champ.value).toBe(avant);
    expect(regler).not.toHaveBeenCalled();
  });

  it('une valeur dans ses bornes part seule à Entrée, efface l’alerte ; inchangée, elle ne part pas', () => {
    const { regler } = apercu();
    const taille = screen.getByRole('textbox', { name: 'Taille du texte (pt)' });
    fireEvent.change(taille, { target: { value: '20' } });
    fireEvent.blur(taille);
    expect(screen.getByRole('alert')).toBeTruthy();
    fireEvent.change(taille, { target: { value: '12' } });
    fireEvent.keyDown(taille, { key: 'Enter' });
    expect(screen.queryByRole('alert')).toBeNull();
    const haut = screen.getByRole('textbox', { name: 'En haut' });
    fireEvent.change(haut, { target: { value: '2' } });
    fireEvent.blur(haut);
    expect(regler.mock.calls).toEqual([[{ taille_corps: 12 }]]);
  });

  it('un nouveau document recrée le formulaire depuis sa mise en page', () => {
    const { vue } = apercu();
    const taille = () => screen.getByRole('textbox', { name: 'Taille du texte (pt)' }) as HTMLInputElement;
    fireEvent.change(taille(), { target: { value: '13' } });
    const langues = new Langues(() => ['fr']);
    langues.choisirLangue('fr');
    vue.rerender(
      <I18nextProvider i18n={langues.i18n}>
        <ApercuDuDocument document={documentRecu({ layout: { ...MISE_EN_PAGE, taille_corps: 12 } })} fermer={() => undefined} regler={() => undefined} />
      </I18nextProvider>,
    );
    expect(taille().value).toBe('12');
  });

  it.each([
    ['taille_corps', '8', 8],
    ['taille_corps', '14', 14],
    ['taille_corps', ' 9.5 ', 9.5],
    ['taille_corps', '9,5', 9.5],
    ['interligne', '1,1,5', null],
    ['taille_corps', '14.01', null],
    ['interligne', '1e0', 1],
    ['interligne', 'Infinity', null],
    ['interligne', 'abc', null],
    ['marge_haut', '0.9', null],
    ['marge_droite', '   ', null],
  ] as const)('lireValeur(%s, « %s ») → %s', (champ, saisie, attendu) => {
    expect(lireValeur(champ, saisie)).toBe(attendu);
  });
});

describe('montées par le cadre', () => {
  beforeAll(async () => {
    await Cadre.precharger();
  });
  let racine: Root | null = null;
  afterEach(() => {
    act(() => racine?.unmount());
    racine = null;
    document.body.innerHTML = '';
  });

  it('la vue reçue ouvre la visionneuse ; tourner la page relit le fichier ; Échap la ferme', async () => {
    const pont = new PontFactice();
    racine = (await monterLaFenetre('fr', pont)).montage.racine;
    await act(async () => void pont.emettre('runtime://evenement', ev.compte(true)));
    await act(async () => void pont.emettre('runtime://evenement', vue('/p/CCTP.pdf', 1, 3, [1, 2])));
    const boite = await screen.findByRole('dialog', { name: 'Aperçu de CCTP.pdf' });
    await act(async () => within(boite).getByRole('button', { name: 'Page suivante' }).click());
    await act(async () => within(boite).getByRole('button', { name: 'Ouvrir dans l’application du poste' }).click());
    expect(pont.commandesEnvoyees().slice(-2)).toEqual([
      { type: 'view_file', path: '/p/CCTP.pdf', page: 2 },
      { type: 'open_file', path: '/p/CCTP.pdf', page: 1 },
    ]);
    echap();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('le document reçu ouvre l’aperçu ; un réglage envoie set_document_layout ; Fermer l’oublie', async () => {
    const pont = new PontFactice();
    racine = (await monterLaFenetre('fr', pont)).montage.racine;
    await act(async () => void pont.emettre('runtime://evenement', ev.compte(true)));
    await act(async () => void pont.emettre('runtime://evenement', documentRecu()));
    const boite = await screen.findByRole('dialog', { name: 'Aperçu du document' });
    await act(async () => fireEvent.change(within(boite).getByRole('combobox', { name: 'Densité' }), { target: { value: 'aeree' } }));
    expect(pont.commandesEnvoyees().at(-1)).toEqual({ type: 'set_document_layout', path: '/p/Devis Martin.pdf', layout: { densite: 'aeree' } });
    await act(async () => within(boite).getByRole('button', { name: 'Fermer' }).click());
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
