import { describe, expect, it } from 'vitest';
import { fr } from '../src/textes/fr';

// French typography of the interface's texts: a narrow no-break space before
// « : ; ! ? », a no-break space inside the guillemets, and the typographic
// apostrophe. What is not French prose — placeholders, addresses, markup, a
// time such as 10:30 or a key such as outil:cle — is left out of the check.

const FINE = '\u202F';
const INSECABLE = '\u00A0';

// Each kept the length of what it stands for, so that a position still points
// into the original text. A placeholder or an address reads as a word; a tag
// is a boundary, as the end of the text would be.
const MOT = '\uE000';
const BALISE = '\uE001';

const masquer = (texte: string): string =>
  texte
    .replace(/\{\{[^}]*\}\}/g, (m) => MOT.repeat(m.length))
    .replace(/\b[a-z][a-z0-9+.-]*:\/\/[^\s«»"<>]*/gi, (m) => MOT.repeat(m.length))
    .replace(/<\/?[a-z][^>]*>/gi, (m) => BALISE.repeat(m.length));

const ESPACE = /\s/;
// What may follow a punctuation mark that closes a phrase.
const FERMANTES = new Set([')', ']', '»', '”', '.', ',', '…', BALISE]);

function nommer(c: string | undefined): string {
  if (c === undefined) return 'rien';
  if (c === ' ') return 'une espace ordinaire';
  if (c === INSECABLE) return 'une espace insécable';
  if (c === FINE) return 'une fine insécable';
  return 'aucune espace';
}

/** What is wrong in one text, each problem with its position. */
function problemesDeTypographie(texte: string): Array<{ position: number; probleme: string }> {
  const m = masquer(texte);
  const sortie: Array<{ position: number; probleme: string }> = [];
  for (let i = 0; i < m.length; i += 1) {
    const c = m[i] as string;
    const avant = i > 0 ? m[i - 1] : undefined;
    const apres = i + 1 < m.length ? m[i + 1] : undefined;
    if (c === "'") {
      sortie.push({ position: i, probleme: 'apostrophe droite au lieu de ’' });
    } else if (':;!?'.includes(c)) {
      // A mark glued on both sides (10:30, https:, outil:cle, ?x=1) is not punctuation of the sentence.
      const phrase =
        apres === undefined || ESPACE.test(apres) || FERMANTES.has(apres) || (avant !== undefined && ESPACE.test(avant));
      // "?!" takes its space before the first mark only.
      const redouble = avant !== undefined && '!?'.includes(avant);
      if (phrase && !redouble && avant !== FINE) {
        sortie.push({ position: i, probleme: `${nommer(avant)} avant « ${c} » au lieu d’une fine insécable` });
      }
    } else if (c === '«' && apres !== INSECABLE) {
      sortie.push({ position: i, probleme: `${nommer(apres)} après « « » au lieu d’une espace insécable` });
    } else if (c === '»' && avant !== INSECABLE) {
      sortie.push({ position: i, probleme: `${nommer(avant)} avant « » » au lieu d’une espace insécable` });
    }
  }
  return sortie;
}

/** The text around a position, the faulty mark between ⟦ ⟧ and the no-break spaces spelled out. */
function extrait(texte: string, position: number): string {
  const visible = (s: string) => s.replaceAll(INSECABLE, '⟨U+00A0⟩').replaceAll(FINE, '⟨U+202F⟩');
  const debut = Math.max(0, position - 30);
  const fin = Math.min(texte.length, position + 31);
  return [
    debut > 0 ? '…' : '',
    visible(texte.slice(debut, position)),
    `⟦${visible(texte.charAt(position))}⟧`,
    visible(texte.slice(position + 1, fin)),
    fin < texte.length ? '…' : '',
  ].join('');
}

function aplatir(objet: unknown, prefixe = ''): Array<[string, string]> {
  return Object.entries(objet as Record<string, unknown>).flatMap(([cle, valeur]) => {
    const chemin = prefixe ? `${prefixe}.${cle}` : cle;
    return typeof valeur === 'string' ? [[chemin, valeur] as [string, string]] : aplatir(valeur, chemin);
  });
}

describe('vérification de la typographie française', () => {
  it.each([
    ['deux-points précédé d’une espace ordinaire', 'Vous :', ['une espace ordinaire avant « : »']],
    ['deux-points collé en fin de texte', 'Vous:', ['aucune espace avant « : »']],
    ['deux-points après une espace insécable', `Vous${INSECABLE}:`, ['une espace insécable avant « : »']],
    ['point-virgule, points d’exclamation et d’interrogation', 'a ; b ! c ?', ['avant « ; »', 'avant « ! »', 'avant « ? »']],
    ['point d’interrogation collé avant une parenthèse', '(supprimé?)', ['aucune espace avant « ? »']],
    ['deux-points après une valeur insérée', '{{entete}} : {{reponses}}', ['avant « : »']],
    ['deux-points après un raccourci clavier', 'Ctrl+. : choisir', ['avant « : »']],
    ['deux-points en tête de texte', ' : suite', ['avant « : »']],
    ['guillemets avec des espaces ordinaires', '« {{nom}} »', ['une espace ordinaire après « « »', 'une espace ordinaire avant « » »']],
    ['guillemets sans espace', '«Mon entreprise»', ['aucune espace après « « »', 'aucune espace avant « » »']],
    ['guillemets avec des fines', `«${FINE}x${FINE}»`, ['une fine insécable après', 'une fine insécable avant']],
    ['apostrophe droite', "l'agent", ['apostrophe droite']],
  ])('relève %s', (_cas, texte, attendus) => {
    const trouves = problemesDeTypographie(texte).map((p) => p.probleme);
    expect(trouves).toHaveLength(attendus.length);
    attendus.forEach((attendu, i) => expect(trouves[i]).toContain(attendu));
  });

  it.each([
    ['des fines et des insécables à leur place', `Vous${FINE}: «${INSECABLE}x${INSECABLE}»${FINE}; oui${FINE}!`],
    ['l’apostrophe typographique', 'l’agent d’Orvalin'],
    ['une heure', 'Réunion à 10:30'],
    ['une adresse', 'Voir https://orvalin.fr/aide?page=2&x=1 ou http://127.0.0.1:9/cgu.'],
    ['une clé', 'outil:cle et a;b'],
    ['une valeur insérée qui ressemble à de la ponctuation', "{{a}}{{'b'}}"],
    ['du balisage', `Connecté avec <strong>{{email}}</strong>${FINE}: <code>x</code>`],
    ['un point d’exclamation suivi d’un point d’interrogation', `Quoi${FINE}?!`],
    ['un rapport', '{{points}}/{{sur}} et 1:2'],
  ])('laisse passer %s', (_cas, texte) => {
    expect(problemesDeTypographie(texte)).toEqual([]);
  });
});

describe('typographie des textes français', () => {
  it('met les espaces insécables et l’apostrophe typographique dans chaque texte', () => {
    const fautes = aplatir(fr).flatMap(([cle, texte]) =>
      problemesDeTypographie(texte).map(({ position, probleme }) => `${cle} : ${probleme} — ${extrait(texte, position)}`),
    );
    expect(fautes).toEqual([]);
  });
});
