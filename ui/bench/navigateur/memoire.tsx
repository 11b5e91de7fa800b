import '../../src/styles/jetons.css';
import '../../src/styles/base.css';
import { flushSync } from 'react-dom';
import { I18nextProvider } from 'react-i18next';
import type { Entry, EvenementParType, MembreEquipe } from '../../src/contrat/genere';
import { Coeur } from '../../src/coeur/coeur';
import { PontFactice } from '../../src/pont/factice';
import { Langues } from '../../src/textes/langue';
import { ContexteServices } from '../../src/vues/contexte';
import { PageMemoire } from '../../src/vues/memoire/PageMemoire';
import { demonter, monter, pause, quandPret } from './mesures';

// Timings of the memory page in the browser, production build: driven by
// scripts/banc-memoire.mjs, which reads `window.mesurer()`.

const langues = new Langues(() => ['fr']);
langues.choisirLangue('fr');

const MEMBRES: MembreEquipe[] = Array.from({ length: 20 }, (_, i) => ({
  id: `agt-${i}`,
  template: 'assistant',
  name: `Agent ${i}`,
  role: 'Assistant',
  instructions: '',
  welcome: '',
  tools: [],
}));
const equipe: EvenementParType['team'] = { type: 'team', seq: 1, command_id: 'c', members: MEMBRES, catalog: [], refused: null };

const PHRASES = [
  'Le client préfère le vouvoiement et des réponses courtes.',
  'Taux de TVA des travaux de rénovation : 10 %, sauf rénovation énergétique à 5,5 %.',
  'Le chantier de la rue Jaurès se visite le mardi matin, clés chez le gardien.',
  'Pour les appels d’offres de la métropole, joindre toujours les attestations URSSAF de moins de six mois.',
];

function notes(n: number): Entry[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `n${i}`,
    date: `2026-0${1 + (i % 9)}-1${i % 10}T09:00:00`,
    text: `${PHRASES[i % PHRASES.length]} (${i})`,
    key: i % 5 === 0 ? `cle-${i}` : null,
    third_party: i % 11 === 0,
    sources: i % 11 === 0 ? ['https://www.impots.gouv.fr', 'devis.pdf'] : [],
  }));
}

function memoire(entries: Entry[]): EvenementParType['memory'] {
  return {
    type: 'memory',
    seq: 2,
    command_id: 'c',
    entries,
    notebook: { agent_id: 'agt-0' },
    notebooks: [...MEMBRES.map((m) => ({ agent_id: m.id, count: m.id === 'agt-0' ? entries.length : 3 })), { agent_id: null, count: 4 }],
  };
}

function page(coeur: Coeur, pont: PontFactice) {
  return (
    <ContexteServices.Provider value={{ coeur, pont, langues }}>
      <I18nextProvider i18n={langues.i18n}>
        <PageMemoire />
      </I18nextProvider>
    </ContexteServices.Provider>
  );
}

const hote = document.getElementById('banc')!;

/** Resolves just after the next paint: a message posted from the frame callback runs once the frame is out. */
function apresLaPeinture(debut: number): Promise<number> {
  return new Promise((resoudre) =>
    requestAnimationFrame(() => {
      const canal = new MessageChannel();
      canal.port1.onmessage = () => resoudre(performance.now() - debut);
      canal.port2.postMessage(null);
    }),
  );
}

/** Resolves once the list holds that many notes, laid out, with the time since `debut`. */
const notesEnPlace = (element: HTMLElement, n: number, debut: number) =>
  quandPret(element, () => element.querySelector('.notes')?.children.length === n, debut);

/** The same notes written by hand, without React: what the browser itself costs. */
function temoin(entries: Entry[]): number {
  const debut = performance.now();
  const element = document.createElement('div');
  element.className = 'page';
  const liste = document.createElement('ul');
  liste.className = 'notes';
  for (const n of entries) {
    const li = document.createElement('li');
    li.className = 'note';
    li.innerHTML = `<p class="texte-note"></p><p class="ligne-note">Notée le 04/03/2026</p><div class="effacement"><button type="button" class="secondaire petit">Effacer</button></div>`;
    li.firstChild!.textContent = n.text;
    liste.append(li);
  }
  element.append(liste);
  hote.append(element);
  void element.offsetHeight;
  const ms = performance.now() - debut;
  element.remove();
  return ms;
}

async function mesurer(tours: number) {
  const entrees = notes(2000);
  const temoins: number[] = [];
  const rendus: number[] = [];
  const arrivees: number[] = [];
  const toutes: number[] = [];
  const effacements: number[] = [];
  for (let i = 0; i < tours; i++) {
    temoins.push(temoin(entrees));
    await pause();

    // Opened with the notebook already held by the core.
    const pont = new PontFactice();
    const coeur = new Coeur(pont);
    coeur.recevoir(equipe);
    coeur.recevoir(memoire(entrees));
    const m = monter(hote, page(coeur, pont));
    rendus.push(m.ms);
    demonter(m);
    await pause();

    // Open on its loading line when the notebook arrives.
    const pont2 = new PontFactice();
    const coeur2 = new Coeur(pont2);
    coeur2.recevoir(equipe);
    const ouverte = monter(hote, page(coeur2, pont2));
    await pause();
    let debut = performance.now();
    flushSync(() => coeur2.recevoir(memoire(entrees)));
    const enPlace = notesEnPlace(ouverte.element, entrees.length, debut);
    arrivees.push(await apresLaPeinture(debut));
    toutes.push(await enPlace);
    await pause();

    // One note erased: the runtime answers with the notebook less that note.
    debut = performance.now();
    flushSync(() => coeur2.recevoir(memoire(entrees.slice(1))));
    effacements.push(await notesEnPlace(ouverte.element, entrees.length - 1, debut));
    demonter(ouverte);
    await pause();
  }
  return { temoins, rendus, arrivees, toutes, effacements };
}

declare global {
  interface Window {
    mesurer: (tours: number) => Promise<Record<string, number[]>>;
  }
}

window.mesurer = mesurer;
