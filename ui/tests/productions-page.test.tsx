import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { describe, expect, it } from 'vitest';
import type { EvenementParType, Production } from '../src/contrat/genere';
import { Coeur } from '../src/coeur/coeur';
import { PontFactice } from '../src/pont/factice';
import { Langues } from '../src/textes/langue';
import { ContexteServices } from '../src/vues/contexte';
import { ListeDesProductions } from '../src/vues/productions/ListeDesProductions';
import { PageProductions } from '../src/vues/productions/PageProductions';
import { ev } from './aides';

let seq = 500;

const production = (path: string, champs: Partial<Production> = {}): Production => ({
  path,
  name: path.slice(path.lastIndexOf('/') + 1),
  kind: 'file',
  agent: 'm1',
  conversation_id: 'c1',
  conversation_title: 'Salle des fêtes',
  produced_at: '2026-03-04T09:05:00Z',
  missing: false,
  ...champs,
});

const productions = (files: Production[]): EvenementParType['productions'] => ({ type: 'productions', seq: seq++, command_id: 'p', files });

const equipe = (): EvenementParType['team'] =>
  ({
    type: 'team',
    seq: seq++,
    command_id: null,
    catalog: [],
    refused: null,
    members: [
      { id: 'm1', template: 'chef-de-projet', name: 'Chef de projet', role: '', instructions: '', welcome: '', tools: [] },
      { id: 'm2', template: 'graphiste', name: 'Paulette', role: '', instructions: '', welcome: '', tools: [] },
    ],
  }) as unknown as EvenementParType['team'];

function monter(contenu: React.ReactNode, langue: 'fr' | 'en' = 'fr') {
  const pont = new PontFactice();
  const coeur = new Coeur(pont);
  const langues = new Langues(() => [langue]);
  langues.choisirLangue(langue);
  render(
    <ContexteServices.Provider value={{ coeur, pont, langues }}>
      <I18nextProvider i18n={langues.i18n}>{contenu}</I18nextProvider>
    </ContexteServices.Provider>,
  );
  const recevoir = (...evenements: Parameters<Coeur['recevoir']>[0][]) =>
    act(() => {
      for (const e of evenements) coeur.recevoir(e);
    });
  return { pont, coeur, recevoir, envoyees: () => pont.commandesEnvoyees() };
}

const ligne = (nom: string) => screen.getByText(nom).closest('li')!;
const liens = (li: HTMLElement) => within(li).getAllByRole('button').map((b) => b.textContent);

describe('page des productions', () => {
  it('charge, puis montre la refusée de sa lecture à la place de la ligne de chargement', async () => {
    const { coeur, pont } = monter(<PageProductions />);
    expect(screen.getByRole('heading', { name: 'Productions' })).toBeTruthy();
    expect(screen.getByText(/Tout ce que vos agents ont produit/)).toBeTruthy();
    expect(screen.getByText('Chargement des productions…')).toBeTruthy();
    pont.repondre('envoyer_commande', (args) => {
      if (args.commande.type === 'get_productions') throw 'le runtime est occupé';
      return 'id';
    });
    await act(async () => coeur.aller('productions'));
    expect(screen.getByRole('alert').textContent).toContain('le runtime est occupé');
    expect(screen.queryByText('Chargement des productions…')).toBeNull();
  });

  it('liste sans rien perdre : agent renvoyé, dossier, fichier déplacé, date dans la langue', () => {
    const { recevoir } = monter(<PageProductions />);
    recevoir(
      equipe(),
      productions([
        production('/p/Devis.pdf'),
        production('/p/Rendus', { kind: 'folder', agent: 'm2', conversation_title: 'Portes ouvertes', conversation_id: 'c2' }),
        production('/p/ancien.docx', { agent: 'parti', missing: true }),
        production('/p/suivi.xlsx', { agent: null }),
      ]),
    );
    const noms = screen.getAllByRole('listitem').map((li) => li.querySelector('strong')!.textContent);
    expect(noms).toEqual(['Devis.pdf', 'Rendus', 'ancien.docx', 'suivi.xlsx']);

    const devis = ligne('Devis.pdf');
    expect(screen.getByText('Devis.pdf').getAttribute('title')).toBe('/p/Devis.pdf');
    expect(devis.querySelector('small')!.textContent).toMatch(/^4 mars 2026.* · par Chef de projet · dans «\u00a0Salle des fêtes\u00a0»$/);
    expect(liens(devis)).toEqual(['Ouvrir', 'Afficher dans le dossier', 'Enregistrer sous…', 'Mise en page', 'Revenir à la conversation']);

    const dossier = ligne('Rendus');
    expect(dossier.textContent).toContain('📁');
    expect(dossier.textContent).toContain('par Paulette');
    expect(liens(dossier)).toEqual(['Afficher dans le dossier', 'Revenir à la conversation']);

    const ancien = ligne('ancien.docx');
    expect(ancien.className).toBe('introuvable');
    expect(ancien.querySelector('small')!.textContent).toMatch(/ · par L’agent · dans «\u00a0Salle des fêtes\u00a0» · introuvable \(déplacé ou effacé\)$/);
    expect(liens(ancien)).toEqual(['Revenir à la conversation']);

    const suivi = ligne('suivi.xlsx');
    expect(suivi.textContent).toContain('par L’agent');
    expect(liens(suivi)).toEqual(['Ouvrir', 'Afficher dans le dossier', 'Enregistrer sous…', 'Revenir à la conversation']);
  });

  it('aucune production', () => {
    const { recevoir } = monter(<PageProductions />);
    recevoir(productions([]));
    expect(screen.getByText(/Rien pour l’instant/)).toBeTruthy();
    expect(screen.queryByRole('searchbox')).toBeNull();
  });

  it('le filtre cherche aussi le nom affiché de l’agent et le titre de la conversation, sans casse', () => {
    const { recevoir } = monter(<PageProductions />, 'en');
    recevoir(
      equipe(),
      productions([
        production('/p/Devis.pdf'),
        production('/p/affiche.png', { agent: 'm2', conversation_title: 'Portes ouvertes' }),
      ]),
    );
    const champ = screen.getByRole('searchbox', { name: 'Search' });
    expect(champ.getAttribute('placeholder')).toBe('Search');
    const noms = () => screen.queryAllByRole('listitem').map((li) => li.querySelector('strong')!.textContent);
    fireEvent.change(champ, { target: { value: 'PROJECT man' } });
    expect(noms()).toEqual(['Devis.pdf']);
    fireEvent.change(champ, { target: { value: 'portes' } });
    expect(noms()).toEqual(['affiche.png']);
    fireEvent.change(champ, { target: { value: 'facture' } });
    expect(noms()).toEqual([]);
    expect(screen.getByText('No production matches.')).toBeTruthy();
  });

  it('les gestes : ouvrir, montrer, enregistrer sous par le dialogue, mise en page, revenir', async () => {
    const { recevoir, envoyees, pont, coeur } = monter(<PageProductions />);
    pont.repondre('plugin:dialog|save', () => '/copie/Devis.pdf');
    recevoir(productions([production('/p/Devis.pdf')]));
    const devis = ligne('Devis.pdf');
    await act(async () => {
      for (const nom of ['Ouvrir', 'Afficher dans le dossier', 'Enregistrer sous…', 'Mise en page', 'Revenir à la conversation'])
        within(devis).getByRole('button', { name: nom }).click();
    });
    expect(pont.appels.find((a) => a.commande === 'plugin:dialog|save')?.args).toEqual({ options: { defaultPath: '/p/Devis.pdf' } });
    expect(envoyees()).toEqual([
      { type: 'open_file', path: '/p/Devis.pdf' },
      { type: 'open_file', path: '/p/Devis.pdf', reveal: true },
      { type: 'open_document', path: '/p/Devis.pdf' },
      { type: 'open_conversation', conversation_id: 'c1' },
      { type: 'save_file_as', path: '/p/Devis.pdf', destination: '/copie/Devis.pdf' },
    ]);
    expect(coeur.etat.page).toBe('chat');
  });

  it('revenir à la conversation déjà ouverte la remontre sans la relire', async () => {
    const { recevoir, envoyees, coeur } = monter(<PageProductions />);
    recevoir(ev.conversation('c1', []));
    act(() => coeur.changerDePage('productions'));
    recevoir(productions([production('/p/Devis.pdf')]));
    await act(async () => within(ligne('Devis.pdf')).getByRole('button', { name: 'Revenir à la conversation' }).click());
    expect(envoyees()).toEqual([]);
    expect(coeur.etat.page).toBe('chat');
  });

  it('un refus de « Mise en page » introuvable montre l’alerte du document', async () => {
    const { recevoir, coeur, pont } = monter(<PageProductions />);
    recevoir(productions([production('/p/Devis.pdf')]));
    await act(async () => within(ligne('Devis.pdf')).getByRole('button', { name: 'Mise en page' }).click());
    const [appel] = pont.appels.filter((x) => x.commande === 'envoyer_commande');
    expect(appel?.args).toEqual({ commande: { type: 'open_document', path: '/p/Devis.pdf' } });
    recevoir(ev.erreur('not_found', 'introuvable', 'cmd-1'));
    expect(coeur.etat.alerteDocument).toEqual({ cle: 'app:document.introuvable' });
  });
});

describe('onglet « Productions » d’un agent', () => {
  it('ne garde que ses productions, sans titre, avec l’introduction de l’onglet', () => {
    const { recevoir } = monter(<ListeDesProductions agent="m2" />);
    recevoir(equipe(), productions([production('/p/Devis.pdf'), production('/p/affiche.png', { agent: 'm2' })]));
    expect(screen.queryByRole('heading')).toBeNull();
    expect(screen.getByText('Tout ce que cet agent a produit, du plus récent au plus ancien.')).toBeTruthy();
    expect(screen.getAllByRole('listitem').map((li) => li.querySelector('strong')!.textContent)).toEqual(['affiche.png']);
  });

  it('rien de cet agent', () => {
    const { recevoir } = monter(<ListeDesProductions agent="m3" />);
    recevoir(productions([production('/p/Devis.pdf')]));
    expect(screen.getByText(/Rien pour l’instant/)).toBeTruthy();
  });
});
