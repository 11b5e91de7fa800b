import type { QuestionAChoix, ReponseAQuestion } from '../../contrat/genere';

export interface ReponseEnCours {
  choix: string[];
  autre: string;
  autreOuvert: boolean;
}

export interface EtatDesQuestions {
  etape: number;
  reponses: ReponseEnCours[];
}

export const RECOMMANDE = '(Recommandé)';

export function etatInitial(questions: readonly QuestionAChoix[]): EtatDesQuestions {
  return { etape: 0, reponses: questions.map(() => ({ choix: [], autre: '', autreOuvert: false })) };
}

export const estDonnee = (r: ReponseEnCours | undefined) =>
  !!r && (r.choix.length > 0 || (r.autreOuvert && r.autre.trim() !== ''));

export const toutesDonnees = (e: EtatDesQuestions) => e.reponses.every(estDonnee);

export const estRecommandee = (label: string) => label.trimEnd().endsWith(RECOMMANDE);
export const sansSuffixe = (label: string) =>
  (estRecommandee(label) ? label.trimEnd().slice(0, -RECOMMANDE.length) : label).trim();

export function suivante(e: EtatDesQuestions): EtatDesQuestions {
  if (e.etape >= e.reponses.length || !estDonnee(e.reponses[e.etape])) return e;
  return { ...e, etape: e.etape + 1 };
}
export const precedente = (e: EtatDesQuestions): EtatDesQuestions => ({ ...e, etape: Math.max(0, e.etape - 1) });
export const allerA = (e: EtatDesQuestions, k: number): EtatDesQuestions => ({
  ...e,
  etape: Math.min(Math.max(0, k), e.reponses.length),
});

function avecReponse(e: EtatDesQuestions, f: (r: ReponseEnCours) => ReponseEnCours): EtatDesQuestions {
  const reponses = [...e.reponses];
  const r = reponses[e.etape];
  if (!r) return e;
  reponses[e.etape] = f(r);
  return { ...e, reponses };
}

/** A choice among the options; a single-choice question moves on at once. */
export function choisir(e: EtatDesQuestions, q: QuestionAChoix, label: string): EtatDesQuestions {
  if (q.multiSelect) {
    return avecReponse(e, (r) => ({
      ...r,
      choix: r.choix.includes(label) ? r.choix.filter((c) => c !== label) : [...r.choix, label],
    }));
  }
  return suivante(avecReponse(e, () => ({ choix: [label], autre: '', autreOuvert: false })));
}

export function choisirAutre(e: EtatDesQuestions, q: QuestionAChoix): EtatDesQuestions {
  if (q.multiSelect) return avecReponse(e, (r) => ({ ...r, autreOuvert: !r.autreOuvert }));
  return avecReponse(e, (r) => ({ ...r, choix: [], autreOuvert: true }));
}

export const taperAutre = (e: EtatDesQuestions, texte: string) =>
  avecReponse(e, (r) => ({ ...r, autre: texte, autreOuvert: true }));

export function validerAutre(e: EtatDesQuestions): EtatDesQuestions {
  const r = e.reponses[e.etape];
  return r && r.autre.trim() !== '' ? suivante(e) : e;
}

/** The shown answer: chosen labels without their mark, then the free text. */
export function resumeDeReponse(r: ReponseEnCours): string {
  const parts = r.choix.map(sansSuffixe);
  if (r.autreOuvert && r.autre.trim() !== '') parts.push(r.autre.trim());
  return parts.join(', ');
}

/** The message and the answers sent, for the questions whose answer is given. */
export function composerReponses(
  questions: readonly QuestionAChoix[],
  e: EtatDesQuestions,
  ligne: (entete: string, reponses: string) => string,
): { texte: string; reponses: ReponseAQuestion[] } {
  const lignes: string[] = [];
  const reponses: ReponseAQuestion[] = [];
  questions.forEach((q, i) => {
    const r = e.reponses[i];
    if (!r || !estDonnee(r)) return;
    lignes.push(ligne(q.header, resumeDeReponse(r)));
    const autre = r.autreOuvert ? r.autre.trim() : '';
    reponses.push({ question: q.question, choices: [...r.choix], ...(autre !== '' ? { other: autre } : {}) });
  });
  return { texte: lignes.join('\n'), reponses: reponses.slice(0, 4) };
}
