import '../../src/styles/jetons.css';
import '../../src/styles/base.css';
import { flushSync } from 'react-dom';
import { I18nextProvider } from 'react-i18next';
import type { Espace, EvenementParType } from '../../src/contrat/genere';
import { Coeur } from '../../src/coeur/coeur';
import { PontFactice } from '../../src/pont/factice';
import { Langues } from '../../src/textes/langue';
import { ContexteServices } from '../../src/vues/contexte';
import { PageEspace } from '../../src/vues/espace/PageEspace';
import type { ContenuDuSelecteur } from '../../src/vues/selecteur/magasin';
import { filtrerEspaces, indexerEspaces, Selecteur } from '../../src/vues/selecteur/Selecteur';
import { demonter, monter, pause, quandPret } from './mesures';

// Timings of the workspace views in the browser, production build: driven by
// scripts/banc-espace.mjs, which reads `window.mesurer()`.

const PRENOMS = ['Jeanne', 'Marc', 'Paul', 'Léa', 'Zoé', 'Hugo', 'Inès', 'Louis', 'Chloé', 'Noé'];
const ROLES = ['admin', 'member', 'member', 'member', 'guest', 'custom:chef'];

const langues = new Langues(() => ['fr']);
langues.choisirLangue('fr');

function administration(n: number): EvenementParType['space_admin'] {
  return {
    type: 'space_admin',
    seq: 1,
    command_id: null,
    space: { id: 'e', kind: 'team', name: 'Maçonnerie Durand', color: '#2563EB', role: 'owner' },
    role: 'owner',
    perms: {
      manage_members: true,
      manage_roles: true,
      manage_billing: true,
      manage_agents: true,
      manage_library: true,
      publish: true,
      use_agents: '*',
      library: 'full',
      library_folders: [],
      billing: 'space',
      credit_cap_cents: null,
    },
    sections: [],
    members: Array.from({ length: n }, (_, i) => ({
      user_id: `u${i}`,
      name: i % 7 === 0 ? '' : `${PRENOMS[i % PRENOMS.length]} Membre-${i}`,
      email: `membre-${i}@entreprise-${i % 13}.fr`,
      role: i === 0 ? 'owner' : ROLES[i % ROLES.length],
      billing: i % 3 === 0 ? 'space' : 'own',
      used_cents: i * 37,
    })),
    roles: [{ id: 'chef', name: 'Chef de chantier', base: 'member' }],
    invitations: [],
    credits: null,
    credit_requests: [],
    notice: null,
  };
}

function page(n: number) {
  const pont = new PontFactice();
  const coeur = new Coeur(pont);
  coeur.recevoir(administration(n));
  return (
    <ContexteServices.Provider value={{ coeur, pont, langues }}>
      <I18nextProvider i18n={langues.i18n}>
        <PageEspace />
      </I18nextProvider>
    </ContexteServices.Provider>
  );
}

const hote = document.getElementById('banc')!;

const valeurNative = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
const taper = (champ: HTMLInputElement, texte: string) => {
  valeurNative.call(champ, texte);
  champ.dispatchEvent(new Event('input', { bubbles: true }));
};

/** Resolves once the table body holds that many rows, laid out, with the time since `debut`. */
const lignesPretes = (corps: HTMLTableSectionElement, lignes: number, debut: number) =>
  quandPret(corps, () => corps.rows.length === lignes, debut);

/** One keystroke in the filter: the field's own answer, then the table's. */
async function frappe(champ: HTMLInputElement, corps: HTMLTableSectionElement, texte: string, lignes: number) {
  const debut = performance.now();
  taper(champ, texte);
  void champ.offsetHeight;
  const echo = performance.now() - debut;
  return { echo, table: await lignesPretes(corps, lignes, debut) };
}

/** The same table drawn by hand, without React: what the browser itself costs. */
function temoin(n: number): number {
  const debut = performance.now();
  const table = document.createElement('table');
  table.className = 'table-espace';
  const corps = table.createTBody();
  for (let i = 0; i < n; i++) {
    const ligne = corps.insertRow();
    const membre = ligne.insertCell();
    membre.innerHTML = `<span class="membre-espace"><span class="avatar">JM</span><span>Jeanne Membre-${i}<small>membre-${i}@x.fr</small></span></span>`;
    const choix = document.createElement('select');
    for (const o of ['Administrateur', 'Membre', 'Invité', 'Chef de chantier']) choix.add(new Option(o));
    ligne.insertCell().append(choix);
    ligne.insertCell().textContent = `${i},00 € · ses propres crédits`;
    const retirer = document.createElement('button');
    retirer.className = 'lien danger';
    retirer.textContent = 'Retirer';
    ligne.insertCell().append(retirer);
  }
  const element = document.createElement('div');
  element.className = 'page';
  element.append(table);
  hote.append(element);
  void element.offsetHeight;
  const ms = performance.now() - debut;
  element.remove();
  return ms;
}

async function mesurerMembres(tours: number) {
  const temoins: number[] = [];
  const rendus: number[] = [];
  const toutes: number[] = [];
  for (let i = 0; i < tours; i++) {
    temoins.push(temoin(1000));
    await pause();
    const debut = performance.now();
    const m = monter(hote, page(1000));
    rendus.push(m.ms);
    toutes.push(await lignesPretes(m.element.querySelector<HTMLTableSectionElement>('.table-espace tbody')!, 1000, debut));
    demonter(m);
    await pause();
  }
  const echos: number[] = [];
  const resserre: number[] = [];
  const encore: number[] = [];
  const efface: number[] = [];
  const m = monter(hote, page(1000));
  const champ = m.element.querySelector<HTMLInputElement>('input[type="search"]')!;
  const corps = m.element.querySelector<HTMLTableSectionElement>('.table-espace tbody')!;
  await lignesPretes(corps, 1000, 0);
  const compter = (f: string) =>
    administration(1000).members!.filter((x) => String(x['email']).includes(f) || String(x['name']).toLowerCase().includes(f)).length;
  for (let i = 0; i < tours; i++) {
    for (const [texte, serie] of [['membre-1', resserre], ['membre-10', encore], ['', efface]] as const) {
      const r = await frappe(champ, corps, texte, compter(texte));
      echos.push(r.echo);
      serie.push(r.table);
      await pause();
    }
  }
  demonter(m);
  return { temoins, rendus, toutes, echos, resserre, encore, efface };
}

async function mesurerSelecteur(tours: number) {
  const espaces: Espace[] = Array.from({ length: 500 }, (_, i) => ({
    id: `e${i}`,
    kind: i === 0 ? 'personal' : 'team',
    name: i === 0 ? 'Mon espace' : `${['Étude', 'Maçonnerie', 'Électricité', 'Plâtrerie', 'Charpente'][i % 5]} ${PRENOMS[i % PRENOMS.length]} ${i}`,
    color: '#2563EB',
    role: 'member',
  }));
  const frappes = ['e', 'el', 'ele', 'elec', 'elect', 'electr', 'electri', 'electric', 'electrici', 'electricit', 'electricite', 'electricite l', ''];
  const index = indexerEspaces(espaces);
  // The clock reads in tenths of a millisecond here: each figure is a run of
  // the whole typing sequence, per keystroke.
  const filtre: number[] = [];
  for (let i = 0; i < tours * 20; i++) {
    const debut = performance.now();
    for (const f of frappes) filtrerEspaces(index, f);
    filtre.push((performance.now() - debut) / frappes.length);
  }
  const contenu: ContenuDuSelecteur = {
    espaces: { type: 'spaces', seq: 1, command_id: null, active: espaces[0]!, perms: {} as never, spaces: espaces, invitations: [], connected: true, warning: null },
    gestes: { changer: () => undefined, creer: () => undefined, rejoindre: () => undefined, ouvrirLaPage: () => undefined },
  };
  const m = monter(
    hote,
    <I18nextProvider i18n={langues.i18n}>
      <Selecteur contenu={contenu} />
    </I18nextProvider>,
  );
  flushSync(() => m.element.querySelector<HTMLButtonElement>('.declencheur-espace')!.click());
  const champ = m.element.querySelector<HTMLInputElement>('input[type="search"]')!;
  const menu: number[] = [];
  for (let i = 0; i < tours; i++) {
    for (const f of frappes) {
      const debut = performance.now();
      taper(champ, f);
      void m.element.offsetHeight;
      menu.push(performance.now() - debut);
    }
    await pause();
  }
  demonter(m);
  return { filtre, menu };
}

declare global {
  interface Window {
    mesurer: (tours: number) => Promise<Record<string, number[]>>;
  }
}

window.mesurer = async (tours) => ({ ...(await mesurerMembres(tours)), ...(await mesurerSelecteur(tours)) });
