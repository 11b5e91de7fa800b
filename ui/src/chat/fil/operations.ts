import type { EvenementAppelOutil, LienDeSource, ProducedFile, CodeRaisonDeFin } from '../../contrat/genere';
import type { EntreeDuFil } from '../../coeur/coeur';
import type { Delta } from '../../coeur/tampon';

type Assistant = Extract<EntreeDuFil, { genre: 'assistant' }>;

/** Entry ids are handed out by whoever owns the thread, so they stay unique in it. */
export type NouvelId = () => number;

let compteurDeSecours = -1;
const idDeSecours: NouvelId = () => compteurDeSecours--;

function dernierEnFlux(fil: readonly EntreeDuFil[], run: string): number {
  for (let i = fil.length - 1; i >= 0; i--) {
    const e = fil[i]!;
    if (e.genre === 'assistant' && e.run === run && e.enCours) return i;
  }
  return -1;
}

/** Applies a frame's worth of deltas in arrival order. */
export function appliquerMorceaux(fil: readonly EntreeDuFil[], deltas: readonly Delta[], nouvelId: NouvelId = idDeSecours): EntreeDuFil[] {
  let suite = [...fil];
  for (const d of deltas) {
    if (d.type === 'text_reset') {
      suite = suite.filter((e) => !(e.genre === 'assistant' && e.run === d.run_id && e.enCours));
      continue;
    }
    const derniere = suite[suite.length - 1];
    if (derniere && derniere.genre === 'assistant' && derniere.run === d.run_id && derniere.enCours) {
      suite[suite.length - 1] = { ...derniere, texte: derniere.texte + d.text };
    } else {
      suite.push({ id: nouvelId(), genre: 'assistant', run: d.run_id, texte: d.text, enCours: true, anime: true, liens: [] });
    }
  }
  return suite;
}

/** Closes the run's streaming answer, with its final text when one is given. */
export function clore(
  fil: readonly EntreeDuFil[],
  run: string,
  texte: string | null,
  liens?: LienDeSource[] | null,
  nouvelId: NouvelId = idDeSecours,
): EntreeDuFil[] {
  const i = dernierEnFlux(fil, run);
  if (i < 0) {
    if (texte === null || texte.trim() === '') return [...fil];
    return [...fil, { id: nouvelId(), genre: 'assistant', run, texte, enCours: false, anime: false, liens: liens ?? [] }];
  }
  const e = fil[i] as Assistant;
  const final = texte ?? e.texte;
  const suite = [...fil];
  if (final.trim() === '') {
    suite.splice(i, 1);
    return suite;
  }
  suite[i] = { ...e, texte: final, enCours: false, ...(liens ? { liens } : {}) };
  return suite;
}

/** An error end removes the half-written answer; any other end keeps what was streamed. */
export function finir(fil: readonly EntreeDuFil[], run: string, raison: CodeRaisonDeFin): EntreeDuFil[] {
  return clore(fil, run, raison === 'error' ? '' : null);
}

// ---- display list ----

export interface EntreeLivrables {
  genre: 'livrables';
  fichiers: ProducedFile[];
}

export type LigneDuFil =
  | { sorte: 'etapes'; cle: string; appels: EvenementAppelOutil[]; demande: string | null }
  | { sorte: 'entree'; cle: string; entree: EntreeDuFil; repris: boolean; demande: string | null }
  | { sorte: 'livrables'; cle: string; entree: EntreeLivrables; demande: string | null };

const finitEnJson = (p: string) => p.toLowerCase().endsWith('.json');
const sansExtension = (p: string) => {
  const point = p.lastIndexOf('.');
  const barre = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
  return point > barre ? p.slice(0, point) : p;
};

/** The files produced in one exchange: the latest record of each path, a JSON twin of another file dropped. */
function fichiersDuSegment(segment: readonly EntreeDuFil[]): ProducedFile[] {
  const parChemin = new Map<string, ProducedFile>();
  for (const e of segment) {
    if (e.genre !== 'resultat') continue;
    for (const f of e.evenement.produced_files ?? []) {
      parChemin.delete(f.path);
      parChemin.set(f.path, f);
    }
  }
  const tous = [...parChemin.values()];
  const autres = new Set(tous.filter((f) => !finitEnJson(f.path)).map((f) => sansExtension(f.path)));
  return tous.filter((f) => !(finitEnJson(f.path) && autres.has(sansExtension(f.path))));
}

/** Which failed results were followed by more work of the same run. */
function echecsRepris(fil: readonly EntreeDuFil[]): Set<number> {
  const repris = new Set<number>();
  const suiteVue = new Set<string>();
  for (let i = fil.length - 1; i >= 0; i--) {
    const e = fil[i]!;
    if (e.genre === 'resultat') {
      if (!e.evenement.ok && suiteVue.has(e.evenement.run_id)) repris.add(e.id);
      suiteVue.add(e.evenement.run_id);
    } else if (e.genre === 'appel') suiteVue.add(e.evenement.run_id);
    else if (e.genre === 'assistant' && e.texte.trim() !== '') suiteVue.add(e.run);
    else if (e.genre === 'fin' && e.evenement.reason === 'done') suiteVue.add(e.evenement.run_id);
  }
  return repris;
}

const aDesFichiers = (e: EntreeDuFil) => e.genre === 'resultat' && (e.evenement.produced_files?.length ?? 0) > 0;

/** The display lines of a thread: deliverables after each exchange, tool calls folded into step groups. */
export function regrouper(fil: readonly EntreeDuFil[]): LigneDuFil[] {
  const repris = echecsRepris(fil);
  // Deliverables, exchange by exchange.
  type Element = EntreeDuFil | EntreeLivrables;
  const elements: Element[] = [];
  let compteurLivrables = 0;
  const clesLivrables = new Map<EntreeLivrables, string>();
  let debut = 0;
  const fermerSegment = (fin: number) => {
    if (fin <= debut) return;
    const segment = fil.slice(debut, fin);
    const fichiers = fichiersDuSegment(segment);
    let apres = -1;
    for (let i = segment.length - 1; i >= 0; i--) {
      if (segment[i]!.genre === 'assistant') {
        apres = i;
        break;
      }
    }
    if (apres < 0) apres = segment.length - 1;
    segment.forEach((e, i) => {
      elements.push(aDesFichiers(e) && e.genre === 'resultat' ? { ...e, evenement: { ...e.evenement, produced_files: [] } } : e);
      if (i === apres && fichiers.length > 0) {
        const l: EntreeLivrables = { genre: 'livrables', fichiers };
        clesLivrables.set(l, `livrables-${compteurLivrables++}`);
        elements.push(l);
      }
    });
  };
  for (let i = 0; i < fil.length; i++) {
    if (fil[i]!.genre === 'utilisateur' && i > debut) {
      fermerSegment(i);
      debut = i;
    }
  }
  fermerSegment(fil.length);

  // Step groups.
  const lignes: LigneDuFil[] = [];
  let demande: string | null = null;
  let groupe: Extract<LigneDuFil, { sorte: 'etapes' }> | null = null;
  for (const e of elements) {
    if (e.genre === 'utilisateur') demande = e.texte;
    if (e.genre === 'appel') {
      if (groupe) groupe.appels.push(e.evenement);
      else {
        groupe = { sorte: 'etapes', cle: `e${e.id}`, appels: [e.evenement], demande };
        lignes.push(groupe);
      }
      continue;
    }
    if (e.genre === 'resultat' && e.evenement.ok && (e.evenement.produced_files?.length ?? 0) === 0) continue;
    groupe = null;
    if (e.genre === 'livrables') lignes.push({ sorte: 'livrables', cle: clesLivrables.get(e)!, entree: e, demande });
    else lignes.push({ sorte: 'entree', cle: `e${e.id}`, entree: e, repris: repris.has(e.id), demande });
  }
  return lignes;
}

// ---- robot heads ----

/** The robot head of a team member is drawn from one identity, shared with the heads' own module. */
export { identiteDeTete as apparence } from '../tetes/identite';
