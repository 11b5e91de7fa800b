import type { LienDeSource } from '../../contrat/genere';

/**
 * The agents' answers in the small Markdown subset the interface knows.
 * Nothing here produces markup: the result is a tree of records that the view
 * turns into elements, every received character staying text.
 *
 * The input is written by a language model and re-parsed on every revealed
 * step of a stream, so every search below is bounded or memoised: no input may
 * make the parse quadratic, nor recurse deeper than a fixed number of levels.
 */

export type NoeudEnLigne =
  | { type: 'texte'; texte: string }
  | { type: 'saut' }
  | { type: 'gras' | 'italique' | 'barre'; enfants: NoeudEnLigne[] }
  | { type: 'code'; texte: string }
  | { type: 'lien'; url: string; enfants: NoeudEnLigne[] }
  | { type: 'source'; lien: LienDeSource; enfants: NoeudEnLigne[] };

export type Alignement = 'gauche' | 'centre' | 'droite' | null;

export interface ElementDeListe {
  contenu: NoeudEnLigne[];
  enfants: Bloc[];
}

export type Bloc = { source: string } & (
  | { type: 'titre'; niveau: number; contenu: NoeudEnLigne[] }
  | { type: 'paragraphe'; contenu: NoeudEnLigne[] }
  | { type: 'liste'; ordonnee: boolean; debut: number; elements: ElementDeListe[] }
  | { type: 'code'; langage: string; texte: string }
  | { type: 'citation'; blocs: Bloc[] }
  | { type: 'tableau'; alignements: Alignement[]; entete: NoeudEnLigne[][]; lignes: NoeudEnLigne[][][] }
  | { type: 'filet' }
);

/** Quotes and lists nest at most this deep; the inline parse as well. */
export const PROFONDEUR_MAX = 8;
const BORNE_LIEN = 500;
const BORNE_REGARD_LISTE = 64;
const BORNE_LIEN_FINAL = 1000;

// ---------------------------------------------------------------------------
// Lines

const estBlanc = (c: string | undefined): boolean => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f' || c === '\v';
const RE_ALNUM = /[\p{L}\p{N}]/u;
const estAlnum = (c: string | undefined): boolean => c !== undefined && RE_ALNUM.test(c);

function ligneVide(ligne: string): boolean {
  const c = ligne[retrait(ligne)];
  return c === undefined || (c.trim() === '' && ligne.trim() === '');
}

/** The first characters a line that starts a block may begin with, after its indent. */
const DEBUTS_DE_BLOC = new Set('`~#-*_>+0123456789'.split(''));

function retrait(ligne: string): number {
  let i = 0;
  while (i < ligne.length && estBlanc(ligne[i])) i++;
  return i;
}

interface Cloture {
  marque: string;
  info: string;
}

// The trailing white space is cut before matching, so no two unbounded runs of
// the same class ever meet in a pattern (that is what makes a regex backtrack).
const RE_CLOTURE = /^ {0,3}(`{3,}|~{3,})[ \t]*([\p{L}\p{N}_+#.-]*)$/u;

function clotureOuvrante(ligne: string): Cloture | null {
  const m = RE_CLOTURE.exec(ligne.trimEnd());
  return m ? { marque: m[1] ?? '', info: m[2] ?? '' } : null;
}

function titre(ligne: string): { niveau: number; texte: string } | null {
  const m = /^ {0,3}(#{1,6})/.exec(ligne);
  if (!m) return null;
  const niveau = (m[1] ?? '').length;
  const reste = ligne.slice(m[0].length);
  if (reste === '') return { niveau, texte: '' };
  if (reste[0] !== ' ' && reste[0] !== '\t') return null;
  let texte = reste.trim();
  let fin = texte.length;
  while (fin > 0 && texte[fin - 1] === '#') fin--;
  texte = texte.slice(0, fin).trimEnd();
  return { niveau, texte };
}

const RE_FILET = /^ {0,3}([-*_])(?:[ \t]*\1){2,}$/;
const estFilet = (ligne: string): boolean => RE_FILET.test(ligne.trimEnd());

const RE_CITATION = /^ {0,3}>[ \t]?/;

interface Puce {
  retrait: number;
  marqueur: string;
  contenu: string;
}

const RE_PUCE = /^([ \t]*)([-*+]|\d{1,9}[.)])[ \t]/;

function puce(ligne: string): Puce | null {
  const c = ligne[retrait(ligne)];
  if (c !== '-' && c !== '*' && c !== '+' && !(c !== undefined && c >= '0' && c <= '9')) return null;
  const m = RE_PUCE.exec(ligne);
  if (!m) return null;
  return { retrait: (m[1] ?? '').length, marqueur: m[2] ?? '', contenu: ligne.slice(m[0].length).trim() };
}

const estNumerote = (marqueur: string): boolean => marqueur[0] !== undefined && marqueur[0] >= '0' && marqueur[0] <= '9';

function celluleDeSeparateur(cellule: string): Alignement | undefined {
  const c = cellule.trim();
  const m = /^(:?)[ \t]*-+[ \t]*(:?)$/.exec(c);
  if (!m) return undefined;
  const gauche = m[1] === ':';
  const droite = m[2] === ':';
  if (gauche && droite) return 'centre';
  if (droite) return 'droite';
  if (gauche) return 'gauche';
  return null;
}

function separateur(ligne: string): Alignement[] | null {
  if (!ligne.includes('-')) return null;
  let t = ligne.trim();
  if (t.startsWith('|')) t = t.slice(1);
  if (t.endsWith('|')) t = t.slice(0, -1);
  const alignements: Alignement[] = [];
  for (const cellule of t.split('|')) {
    const a = celluleDeSeparateur(cellule);
    if (a === undefined) return null;
    alignements.push(a);
  }
  return alignements;
}

function debutDeTableau(lignes: readonly string[], i: number): Alignement[] | null {
  const ligne = lignes[i];
  const suivante = lignes[i + 1];
  if (ligne === undefined || suivante === undefined || !ligne.includes('|')) return null;
  return separateur(suivante);
}

function commenceUnBloc(lignes: readonly string[], i: number): boolean {
  const ligne = lignes[i] ?? '';
  // Most lines of prose start with none of the markers: no pattern needs to run on them.
  if (!DEBUTS_DE_BLOC.has(ligne[retrait(ligne)] ?? '') && !ligne.includes('|')) return false;
  if (clotureOuvrante(ligne) || titre(ligne) || estFilet(ligne) || RE_CITATION.test(ligne)) return true;
  const p = puce(ligne);
  if (p && p.retrait < 4) return true;
  return debutDeTableau(lignes, i) !== null;
}

/** Cells of a table row: "\|" stays inside its cell. */
export function cellules(ligne: string): string[] {
  let t = ligne.trim();
  if (t.startsWith('|')) t = t.slice(1);
  if (t.endsWith('|') && !t.endsWith('\\|')) t = t.slice(0, -1);
  const sortie: string[] = [];
  let debut = 0;
  for (let i = 0; i < t.length; i++) {
    if (t[i] === '|' && t[i - 1] !== '\\') {
      sortie.push(t.slice(debut, i));
      debut = i + 1;
    }
  }
  sortie.push(t.slice(debut));
  return sortie.map((c) => c.trim().replaceAll('\\|', '|'));
}

// ---------------------------------------------------------------------------
// Blocks

function paragrapheAPlat(lignes: readonly string[], profondeur: number): Bloc[] {
  const texte = lignes
    .map((l) => l.trim())
    .filter((l) => l !== '')
    .join('\n');
  if (texte === '') return [];
  return [{ type: 'paragraphe', source: lignes.join('\n'), contenu: analyserEnLigne(texte, profondeur) }];
}

function blocsImbriques(lignes: readonly string[], profondeur: number): Bloc[] {
  return profondeur >= PROFONDEUR_MAX ? paragrapheAPlat(lignes, profondeur) : analyserBlocs(lignes, profondeur);
}

function analyserBlocs(lignes: readonly string[], profondeur: number): Bloc[] {
  const blocs: Bloc[] = [];
  const n = lignes.length;
  let i = 0;
  while (i < n) {
    const ligne = lignes[i] ?? '';
    if (ligneVide(ligne)) {
      i++;
      continue;
    }
    const debut = i;

    const cloture = clotureOuvrante(ligne);
    if (cloture) {
      const car = cloture.marque[0] ?? '`';
      let j = i + 1;
      while (j < n) {
        const l = (lignes[j] ?? '').trimStart();
        let k = 0;
        while (l[k] === car) k++;
        if (k >= cloture.marque.length) break;
        j++;
      }
      const texte = lignes.slice(i + 1, j).join('\n');
      i = j < n ? j + 1 : n;
      blocs.push({ type: 'code', source: lignes.slice(debut, i).join('\n'), langage: cloture.info, texte });
      continue;
    }

    const t = titre(ligne);
    if (t) {
      blocs.push({ type: 'titre', source: ligne, niveau: t.niveau, contenu: analyserEnLigne(t.texte, profondeur) });
      i++;
      continue;
    }

    if (estFilet(ligne)) {
      blocs.push({ type: 'filet', source: ligne });
      i++;
      continue;
    }

    const alignements = debutDeTableau(lignes, i);
    if (alignements) {
      const entete = cellules(ligne);
      const largeur = entete.length;
      const rangees: NoeudEnLigne[][][] = [];
      let j = i + 2;
      while (j < n) {
        const l = lignes[j] ?? '';
        if (ligneVide(l) || !l.includes('|')) break;
        const c = cellules(l);
        const rangee: NoeudEnLigne[][] = [];
        for (let k = 0; k < largeur; k++) rangee.push(analyserEnLigne(c[k] ?? '', profondeur));
        rangees.push(rangee);
        j++;
      }
      const alignes: Alignement[] = [];
      for (let k = 0; k < largeur; k++) alignes.push(alignements[k] ?? null);
      blocs.push({
        type: 'tableau',
        source: lignes.slice(debut, j).join('\n'),
        alignements: alignes,
        entete: entete.map((c) => analyserEnLigne(c, profondeur)),
        lignes: rangees,
      });
      i = j;
      continue;
    }

    if (RE_CITATION.test(ligne)) {
      const dedans: string[] = [];
      let j = i;
      while (j < n) {
        const l = lignes[j] ?? '';
        const m = RE_CITATION.exec(l);
        if (!m) break;
        dedans.push(l.slice(m[0].length));
        j++;
      }
      blocs.push({ type: 'citation', source: lignes.slice(debut, j).join('\n'), blocs: blocsImbriques(dedans, profondeur + 1) });
      i = j;
      continue;
    }

    const p = puce(ligne);
    if (p && p.retrait < 4) {
      const { bloc, suivant } = lireListe(lignes, i, profondeur);
      blocs.push(bloc);
      i = suivant;
      continue;
    }

    const morceaux = [ligne.trim()];
    let j = i + 1;
    while (j < n && !ligneVide(lignes[j] ?? '') && !commenceUnBloc(lignes, j)) {
      morceaux.push((lignes[j] ?? '').trim());
      j++;
    }
    blocs.push({ type: 'paragraphe', source: lignes.slice(debut, j).join('\n'), contenu: analyserEnLigne(morceaux.join('\n'), profondeur) });
    i = j;
  }
  return blocs;
}

function memeGenre(ligne: string | undefined, indent: number, numerote: boolean): boolean {
  if (ligne === undefined) return false;
  const p = puce(ligne);
  return p !== null && p.retrait === indent && estNumerote(p.marqueur) === numerote;
}

function lireListe(lignes: readonly string[], debut: number, profondeur: number): { bloc: Bloc; suivant: number } {
  const n = lignes.length;
  const premiere = puce(lignes[debut] ?? '') as Puce;
  const I = premiere.retrait;
  const numerote = estNumerote(premiere.marqueur);
  const elements: ElementDeListe[] = [];
  let i = debut;
  while (i < n && memeGenre(lignes[i], I, numerote)) {
    const p = puce(lignes[i] ?? '') as Puce;
    const C = I + p.marqueur.length + 1;
    const rassemblees: string[] = [];
    let k = i + 1;
    while (k < n) {
      const l = lignes[k] ?? '';
      if (ligneVide(l)) {
        let m = k + 1;
        while (m < n && m - k <= BORNE_REGARD_LISTE && ligneVide(lignes[m] ?? '')) m++;
        const prochaine = lignes[m];
        if (prochaine === undefined || m - k > BORNE_REGARD_LISTE || ligneVide(prochaine) || retrait(prochaine) <= I) break;
        rassemblees.push(l);
        k++;
        continue;
      }
      const r = retrait(l);
      if (r > I) {
        rassemblees.push(l.slice(Math.min(C, r)));
      } else if (puce(l) || commenceUnBloc(lignes, k)) {
        break;
      } else {
        rassemblees.push(l.trim());
      }
      k++;
    }

    const propres = [p.contenu];
    let c = 0;
    while (c < rassemblees.length && !ligneVide(rassemblees[c] ?? '') && !commenceUnBloc(rassemblees, c)) {
      propres.push((rassemblees[c] ?? '').trim());
      c++;
    }
    const reste = rassemblees.slice(c);
    const enfants = reste.some((l) => !ligneVide(l)) ? blocsImbriques(reste, profondeur + 1) : [];
    elements.push({ contenu: analyserEnLigne(propres.join('\n'), profondeur), enfants });

    i = k;
    // One blank line between two items keeps the list; a second one ends it.
    if (i < n && ligneVide(lignes[i] ?? '') && memeGenre(lignes[i + 1], I, numerote)) i++;
  }
  const bloc: Bloc = {
    type: 'liste',
    source: lignes.slice(debut, i).join('\n'),
    ordonnee: numerote,
    debut: numerote ? Number.parseInt(premiere.marqueur, 10) : 1,
    elements,
  };
  return { bloc, suivant: i };
}

// ---------------------------------------------------------------------------
// Streaming repair

function finBlanche(texte: string): number {
  let fin = texte.length;
  while (fin > 0 && estBlanc(texte[fin - 1])) fin--;
  return fin;
}

function compter(texte: string, motif: string): number {
  let n = 0;
  let i = texte.indexOf(motif);
  while (i !== -1) {
    n++;
    i = texte.indexOf(motif, i + motif.length);
  }
  return n;
}

const RE_LIEN_INACHEVE = /!?\[([^[\]\n]*)(?:\]\([^)\n]*)?$/;

/**
 * Keeps a half-written answer readable: an opening delimiter with nothing after
 * it yet is dropped, an open one is closed, a link still being typed shows its
 * label. Inside an open code fence nothing is touched.
 */
export function reparerEnFlux(texte: string): string {
  let clotures = 0;
  for (const ligne of texte.split('\n')) if (clotureOuvrante(ligne)) clotures++;
  if (clotures % 2 === 1) return texte;

  const coupure = texte.lastIndexOf('\n\n');
  const tete = coupure === -1 ? '' : texte.slice(0, coupure + 1);
  let queue = coupure === -1 ? texte : texte.slice(coupure + 1);

  const debutDerniereLigne = queue.lastIndexOf('\n') + 1;
  const debutZone = Math.max(debutDerniereLigne, queue.length - BORNE_LIEN_FINAL);
  const zone = queue.slice(debutZone);
  const m = RE_LIEN_INACHEVE.exec(zone);
  if (m) queue = queue.slice(0, debutZone) + zone.slice(0, m.index) + (m[1] ?? '');

  const fin = finBlanche(queue);
  const blancs = queue.slice(fin);
  let reste = queue.slice(0, fin);

  for (const delimiteur of ['**', '__', '~~', '*', '`']) {
    if (!reste.endsWith(delimiteur)) continue;
    const avant = reste.slice(0, -delimiteur.length);
    if (compter(avant, delimiteur) % 2 === 0) reste = avant;
    break;
  }

  const sansCode = reste.replace(/`[^`\n]*`/g, '');
  if (compter(sansCode, '`') % 2 === 1) {
    reste += '`';
  } else {
    for (const paire of ['**', '~~', '__']) if (compter(sansCode, paire) % 2 === 1) reste += paire;
    const simples = sansCode.replace(/^([ \t]*)\*(?=[ \t])/gm, '$1').replaceAll('**', '');
    if (compter(simples, '*') % 2 === 1) reste += '*';
  }
  return tete + reste + blancs;
}

// ---------------------------------------------------------------------------
// Inline

const ECHAPPABLES = new Set('\\`*_{}[]()#+-.!|~>'.split(''));
/** The characters where something other than plain text may start. */
const SPECIAUX = new Uint8Array(128);
for (const c of '\\\n`*_~[!h') SPECIAUX[c.charCodeAt(0)] = 1;
const FIN_INTERDITE = new Set(['.', ',', ';', ':', '!', '?', "'", '"', '»']);
const RE_ADRESSE_SURE = /^https:\/\/[^\s"'<>]+$/i;

/** A web address the interface may open: https only, nothing that could leave an attribute. */
export function estAdresseSure(url: string): boolean {
  return RE_ADRESSE_SURE.test(url);
}

/**
 * One inline parse of a text; closer searches that failed are remembered.
 * A nested content is parsed as its own string, so that no search of an inner
 * parse ever runs past the end of that content.
 */
class EnLigne {
  private echecs: Map<string, number> | undefined;
  /** Backtick runs of the text, by length: the positions not yet passed. */
  private runs: Map<number, { positions: number[]; curseur: number }> | undefined;
  private parentheses: Map<number, number> | undefined;
  private crochetSuivant = -2;
  private sautSuivant = -2;
  private readonly sortie: NoeudEnLigne[] = [];
  private tampon = '';
  /** Start of the plain text not yet copied to the buffer. */
  private depuis = 0;
  /** Set by a handler whose characters stay plain text. */
  private brut = false;
  private readonly fin: number;

  constructor(
    private readonly s: string,
    private readonly profondeur: number,
    private readonly dansUnLien: boolean,
  ) {
    this.fin = s.length;
  }

  analyser(): NoeudEnLigne[] {
    const { s, fin } = this;
    if (this.profondeur >= PROFONDEUR_MAX) return fin > 0 ? [{ type: 'texte', texte: s }] : [];
    let i = 0;
    while (i < fin) {
      const code = s.charCodeAt(i);
      if (code >= 128 || SPECIAUX[code] === 0) {
        i++;
        continue;
      }
      const j = this.traiter(i, code);
      if (j === -1) {
        i++;
      } else if (this.brut) {
        this.brut = false;
        i = j;
      } else {
        i = j;
        this.depuis = j;
      }
    }
    this.ecrireJusqua(fin);
    this.viderTampon();
    return this.sortie;
  }

  /** Where the construct at i ends, or -1 when that character is plain text. */
  private traiter(i: number, code: number): number {
    const { s } = this;
    switch (code) {
      case 0x5c: {
        const suivant = s[i + 1];
        if (suivant === undefined || !ECHAPPABLES.has(suivant)) return -1;
        this.ecrireJusqua(i);
        this.tampon += suivant;
        return i + 2;
      }
      case 0x0a: {
        this.ecrireJusqua(i);
        let k = this.tampon.length;
        while (k > 0 && this.tampon[k - 1] === ' ') k--;
        this.tampon = this.tampon.slice(0, k);
        this.pousser({ type: 'saut' });
        return i + 1;
      }
      case 0x60:
        return this.codeEnLigne(i);
      case 0x2a:
      case 0x5f:
      case 0x7e:
        return this.emphase(i, s[i] as string);
      case 0x5b:
      case 0x21:
        return this.dansUnLien ? -1 : this.lien(i);
      case 0x68:
        return this.dansUnLien ? -1 : this.adresseNue(i);
      default:
        return -1;
    }
  }

  private ecrireJusqua(i: number): void {
    if (i > this.depuis) this.tampon += this.s.slice(this.depuis, i);
    this.depuis = i;
  }

  private viderTampon(): void {
    if (this.tampon === '') return;
    const dernier = this.sortie[this.sortie.length - 1];
    if (dernier?.type === 'texte') dernier.texte += this.tampon;
    else this.sortie.push({ type: 'texte', texte: this.tampon });
    this.tampon = '';
  }

  private pousser(noeud: NoeudEnLigne): void {
    this.viderTampon();
    this.sortie.push(noeud);
  }

  private sousAnalyse(debut: number, fin: number, dansUnLien = this.dansUnLien): NoeudEnLigne[] {
    return new EnLigne(this.s.slice(debut, fin), this.profondeur + 1, dansUnLien).analyser();
  }

  private relevesDesRuns(): Map<number, { positions: number[]; curseur: number }> {
    if (this.runs) return this.runs;
    const runs = new Map<number, { positions: number[]; curseur: number }>();
    const { s, fin } = this;
    let i = s.indexOf('`');
    while (i !== -1) {
      let j = i;
      while (j < fin && s[j] === '`') j++;
      const longueur = j - i;
      let r = runs.get(longueur);
      if (!r) {
        r = { positions: [], curseur: 0 };
        runs.set(longueur, r);
      }
      r.positions.push(i);
      i = s.indexOf('`', j);
    }
    this.runs = runs;
    return runs;
  }

  private codeEnLigne(i: number): number {
    const { s, fin } = this;
    let j = i;
    while (j < fin && s[j] === '`') j++;
    const longueur = j - i;
    const r = this.relevesDesRuns().get(longueur);
    if (r) {
      while (r.curseur < r.positions.length && (r.positions[r.curseur] as number) <= i) r.curseur++;
      const fermeture = r.positions[r.curseur];
      if (fermeture !== undefined) {
        let code = s.slice(j, fermeture);
        if (code.length >= 2 && code.startsWith(' ') && code.endsWith(' ') && code.trim() !== '') code = code.slice(1, -1);
        this.ecrireJusqua(i);
        this.pousser({ type: 'code', texte: code });
        r.curseur++;
        return fermeture + longueur;
      }
    }
    this.brut = true;
    return j;
  }

  /** The end of the emphasis opened at i; -1 when c is plain text there. */
  private emphase(i: number, c: string): number {
    const { s, fin } = this;
    const double = i + 1 < fin && s[i + 1] === c;
    if (c === '~' && !double) return -1;
    const l = double ? 2 : 1;
    const apres = s[i + l];
    const avant = s[i - 1];
    const ouvre = apres !== undefined && !estBlanc(apres) && !(c === '_' && estAlnum(avant));
    if (ouvre) {
      const fermeture = double ? this.fermetureDouble(i + 2, c) : this.fermetureSimple(i + 1, c);
      if (fermeture !== -1) {
        const type = c === '~' ? 'barre' : double ? 'gras' : 'italique';
        this.ecrireJusqua(i);
        this.pousser({ type, enfants: this.sousAnalyse(i + l, fermeture) });
        return fermeture + l;
      }
    }
    if (!double) return -1;
    // A pair without its closer is plain text, both halves.
    this.brut = true;
    return i + 2;
  }

  private dejaEchoue(cle: string, depuis: number): boolean {
    const p = this.echecs?.get(cle);
    return p !== undefined && depuis >= p;
  }

  private noterEchec(cle: string, depuis: number): void {
    this.echecs ??= new Map();
    const p = this.echecs.get(cle);
    if (p === undefined || depuis < p) this.echecs.set(cle, depuis);
  }

  private fermetureDouble(depuis: number, c: string): number {
    const paire = c + c;
    if (this.dejaEchoue(paire, depuis)) return -1;
    const { s } = this;
    let j = s.indexOf(paire, depuis + 1);
    while (j !== -1) {
      const avant = s[j - 1];
      if (avant !== undefined && !estBlanc(avant) && !(c === '_' && estAlnum(s[j + 2]))) return j;
      j = s.indexOf(paire, j + 1);
    }
    this.noterEchec(paire, depuis);
    return -1;
  }

  private fermetureSimple(depuis: number, c: string): number {
    if (this.dejaEchoue(c, depuis)) return -1;
    const { s } = this;
    let j = s.indexOf(c, depuis + 1);
    while (j !== -1) {
      const avant = s[j - 1];
      const apres = s[j + 1];
      const seul = avant !== c && apres !== c;
      if (seul && avant !== undefined && !estBlanc(avant) && !(c === '_' && estAlnum(apres))) return j;
      j = s.indexOf(c, j + 1);
    }
    this.noterEchec(c, depuis);
    return -1;
  }

  private prochain(car: string, depuis: number, cache: 'crochetSuivant' | 'sautSuivant'): number {
    if (this[cache] === -1) return -1;
    if (this[cache] < depuis) this[cache] = this.s.indexOf(car, depuis);
    return this[cache];
  }

  /** The end of the link opened at i, or -1. */
  private lien(i: number): number {
    const { s, fin } = this;
    const image = s[i] === '!';
    if (image && s[i + 1] !== '[') return -1;
    const ouvrant = image ? i + 1 : i;
    const crochet = this.prochain(']', ouvrant + 1, 'crochetSuivant');
    if (crochet === -1 || crochet - ouvrant > BORNE_LIEN) return -1;
    const saut = this.prochain('\n', ouvrant + 1, 'sautSuivant');
    if (saut !== -1 && saut < crochet) return -1;
    if (crochet + 1 >= fin || s[crochet + 1] !== '(') return -1;
    const parenthese = this.parentheseFermante(crochet + 1);
    if (parenthese === -1) return -1;

    const adresse = s.slice(crochet + 2, parenthese).trim().split(/\s/, 1)[0] ?? '';
    this.ecrireJusqua(i);
    if (image) {
      this.tampon += s.slice(ouvrant + 1, crochet);
    } else if (estAdresseSure(adresse)) {
      this.pousser({ type: 'lien', url: adresse, enfants: this.sousAnalyse(ouvrant + 1, crochet, true) });
    } else {
      for (const n of this.sousAnalyse(ouvrant + 1, crochet)) {
        if (n.type === 'texte') this.tampon += n.texte;
        else this.pousser(n);
      }
    }
    return parenthese + 1;
  }

  private parentheseFermante(ouvrante: number): number {
    this.parentheses ??= new Map();
    const connue = this.parentheses.get(ouvrante);
    if (connue !== undefined) return connue;
    const { s } = this;
    const borne = Math.min(this.fin, ouvrante + 1 + BORNE_LIEN);
    let niveau = 0;
    let trouvee = -1;
    for (let j = ouvrante; j < borne; j++) {
      const c = s[j];
      if (c === '\n') break;
      if (c === '(') niveau++;
      else if (c === ')' && --niveau === 0) {
        trouvee = j;
        break;
      }
    }
    this.parentheses.set(ouvrante, trouvee);
    return trouvee;
  }

  /** A bare https address starting at i, or -1. */
  private adresseNue(i: number): number {
    const { s, fin } = this;
    if (!s.startsWith('https://', i) || estAlnum(s[i - 1])) return -1;
    let j = i + 8;
    while (j < fin) {
      const c = s[j] as string;
      if (estBlanc(c) || c === '<' || c === '>' || c === '(' || c === ')' || c === '[' || c === ']') break;
      j++;
    }
    while (j > i + 8 && FIN_INTERDITE.has(s[j - 1] as string)) j--;
    if (j === i + 8) return -1;
    const url = s.slice(i, j);
    if (!estAdresseSure(url)) return -1;
    this.ecrireJusqua(i);
    this.pousser({ type: 'lien', url, enfants: [{ type: 'texte', texte: url }] });
    return j;
  }
}

export function analyserEnLigne(texte: string, profondeur = 0): NoeudEnLigne[] {
  return new EnLigne(texte, profondeur, false).analyser();
}

// ---------------------------------------------------------------------------
// Source links

/** The text cut at every passage of a source link, or null when none occurs in it. */
function decouper(texte: string, liens: readonly LienDeSource[]): NoeudEnLigne[] | null {
  let aucun = true;
  for (const l of liens) {
    if (texte.includes(l.match)) {
      aucun = false;
      break;
    }
  }
  if (aucun) return null;
  const prochains = liens.map((l) => texte.indexOf(l.match));
  const sortie: NoeudEnLigne[] = [];
  let curseur = 0;
  for (;;) {
    let meilleur = -1;
    let position = Infinity;
    for (let k = 0; k < liens.length; k++) {
      let p = prochains[k] as number;
      if (p !== -1 && p < curseur) {
        p = texte.indexOf((liens[k] as LienDeSource).match, curseur);
        prochains[k] = p;
      }
      // Longest first: at the same place the first found is the longer one.
      if (p !== -1 && p < position) {
        position = p;
        meilleur = k;
      }
    }
    if (meilleur === -1) break;
    const lien = liens[meilleur] as LienDeSource;
    if (position > curseur) sortie.push({ type: 'texte', texte: texte.slice(curseur, position) });
    sortie.push({ type: 'source', lien, enfants: [{ type: 'texte', texte: lien.match }] });
    curseur = position + lien.match.length;
  }
  if (curseur < texte.length) sortie.push({ type: 'texte', texte: texte.slice(curseur) });
  return sortie;
}

/** The nodes with their source links; the same list when nothing is linked in it. */
function sourcesEnLigne(noeuds: NoeudEnLigne[], liens: readonly LienDeSource[]): NoeudEnLigne[] {
  let sortie: NoeudEnLigne[] | null = null;
  for (let i = 0; i < noeuds.length; i++) {
    const n = noeuds[i] as NoeudEnLigne;
    let remplacement: NoeudEnLigne[] | null = null;
    switch (n.type) {
      case 'texte':
        remplacement = decouper(n.texte, liens);
        break;
      case 'code': {
        const cible = n.texte.trim();
        const lien = liens.find((l) => l.match === cible);
        if (lien) remplacement = [{ type: 'source', lien, enfants: [n] }];
        break;
      }
      case 'gras':
      case 'italique':
      case 'barre': {
        const enfants = sourcesEnLigne(n.enfants, liens);
        if (enfants !== n.enfants) remplacement = [{ type: n.type, enfants }];
        break;
      }
      default:
        break;
    }
    if (remplacement && !sortie) sortie = noeuds.slice(0, i);
    if (sortie) sortie.push(...(remplacement ?? [n]));
  }
  return sortie ?? noeuds;
}

function sourcesDesBlocs(blocs: Bloc[], liens: readonly LienDeSource[]): Bloc[] {
  return blocs.map((b): Bloc => {
    switch (b.type) {
      case 'titre':
      case 'paragraphe': {
        const contenu = sourcesEnLigne(b.contenu, liens);
        return contenu === b.contenu ? b : { ...b, contenu };
      }
      case 'liste':
        return {
          ...b,
          elements: b.elements.map((e) => ({ contenu: sourcesEnLigne(e.contenu, liens), enfants: e.enfants.length ? sourcesDesBlocs(e.enfants, liens) : e.enfants })),
        };
      case 'citation':
        return { ...b, blocs: sourcesDesBlocs(b.blocs, liens) };
      case 'tableau':
        return {
          ...b,
          entete: b.entete.map((c) => sourcesEnLigne(c, liens)),
          lignes: b.lignes.map((r) => r.map((c) => sourcesEnLigne(c, liens))),
        };
      default:
        return b;
    }
  });
}

/** The source links that apply: no empty passage, the longest passages first. */
export function liensApplicables(liens: readonly LienDeSource[] | null | undefined): LienDeSource[] {
  return (liens ?? []).filter((l) => typeof l.match === 'string' && l.match !== '').sort((a, b) => b.match.length - a.match.length);
}

// ---------------------------------------------------------------------------

/** The blocks of an answer; while it streams, repaired first and without source links. */
export function analyserMarkdown(texte: string, enFlux = false, liens?: readonly LienDeSource[] | null): Bloc[] {
  let normalise = texte.includes('\r') ? texte.replace(/\r\n?/g, '\n') : texte;
  if (enFlux) normalise = reparerEnFlux(normalise);
  const blocs = analyserBlocs(normalise.split('\n'), 0);
  if (enFlux) return blocs;
  const applicables = liensApplicables(liens);
  return applicables.length === 0 ? blocs : sourcesDesBlocs(blocs, applicables);
}
