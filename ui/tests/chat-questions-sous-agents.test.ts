import { describe, expect, it } from 'vitest';
import type { EvenementDeRun, QuestionAChoix } from '../src/contrat/genere';
import { choisir, choisirAutre, composerReponses, etatInitial, allerA, precedente, suivante, taperAutre, toutesDonnees, validerAutre } from '../src/chat/questions/etat';
import { reduireSousAgents, SOUS_AGENTS_VIDES, nomDeSousAgent, type SousAgents } from '../src/chat/sousAgents/reduire';
import { resumeDesSousAgents, texteDeDuree, texteDeJetons } from '../src/chat/sousAgents/PanneauSousAgents';
import { creerTraduction } from '../src/textes/langue';

const t = (c: string, v?: Record<string, unknown>) => String(creerTraduction('fr').t(c, v as never));
const q = (header: string, multiSelect: boolean, labels: string[]): QuestionAChoix => ({
  question: `${header} ?`,
  header,
  multiSelect,
  options: labels.map((label) => ({ label, description: '' })),
});
const ligne = (entete: string, r: string) => `${entete} : ${r}`;

describe('questions à choix', () => {
  it('un choix unique avance aussitôt et donne une ligne et une réponse, suffixe gardé dans la réponse', () => {
    const qs = [q('Lot', false, ['Gros œuvre (Recommandé)', 'Second œuvre'])];
    const e = choisir(etatInitial(qs), qs[0]!, 'Gros œuvre (Recommandé)');
    expect(e.etape).toBe(1);
    expect(composerReponses(qs, e, ligne)).toEqual({
      texte: 'Lot : Gros œuvre',
      reponses: [{ question: 'Lot ?', choices: ['Gros œuvre (Recommandé)'] }],
    });
  });

  it('garde les réponses en allant et venant, et ne permet l’envoi qu’une fois tout répondu', () => {
    const qs = [q('A', false, ['a1']), q('B', true, ['b1', 'b2']), q('C', false, ['c1'])];
    let e = choisir(etatInitial(qs), qs[0]!, 'a1');
    e = suivante(e); // B has no answer yet: stays
    expect(e.etape).toBe(1);
    e = allerA(e, 2);
    e = choisir(e, qs[2]!, 'c1');
    expect(toutesDonnees(e)).toBe(false);
    e = allerA(precedente(precedente(e)), 1);
    e = choisir(choisir(e, qs[1]!, 'b2'), qs[1]!, 'b1');
    expect(toutesDonnees(e)).toBe(true);
    expect(composerReponses(qs, e, ligne).texte).toBe('A : a1\nB : b2, b1\nC : c1');
    expect(allerA(e, 99).etape).toBe(3);
  });

  it('« Autre » rempli de blancs ne compte pas et ne se valide pas', () => {
    const qs = [q('A', false, ['a1'])];
    let e = taperAutre(choisirAutre(etatInitial(qs), qs[0]!), '   ');
    e = validerAutre(e);
    expect(e.etape).toBe(0);
    expect(toutesDonnees(e)).toBe(false);
    e = validerAutre(taperAutre(e, ' Béton '));
    expect(composerReponses(qs, e, ligne).reponses).toEqual([{ question: 'A ?', choices: [], other: 'Béton' }]);
  });

  it('n’envoie que les quatre premières réponses', () => {
    const qs = ['A', 'B', 'C', 'D', 'E'].map((h) => q(h, false, ['x']));
    let e = etatInitial(qs);
    for (const question of qs) e = choisir(e, question, 'x');
    expect(composerReponses(qs, e, ligne).reponses).toHaveLength(4);
  });
});

const base = { seq: 0, run_seq: 0, at: '2026-01-01T10:00:00Z', run_id: 'r1', subagent: null, subagent_call: null };
const appel = (call: string, tool: string, args: Record<string, unknown>, subagent_call: string | null = null) =>
  ({ ...base, type: 'tool_call', call_id: call, tool, arguments: args, effect_class: null, subagent_call }) as EvenementDeRun;
const resultat = (call: string, ok: boolean, summary: string, at = base.at, outcome: unknown = null) =>
  ({ ...base, at, type: 'tool_result', call_id: call, tool: 'agent', ok, summary, effect: false, mutation: null, approval: null, produced_files: [], outcome }) as EvenementDeRun;
const fin = (reason: string, at: string) => ({ ...base, at, type: 'run_finished', reason }) as unknown as EvenementDeRun;
const appliquer = (evs: EvenementDeRun[], depart: SousAgents = SOUS_AGENTS_VIDES) => evs.reduce(reduireSousAgents, depart);

describe('sous-agents', () => {
  it('décrit une séquence de trois pièces sans description', () => {
    const s = appliquer([appel('c1', 'sequence', { subagent_type: 'lecteur-dce', files: ['a', 'b', 'c'] })]);
    const l = s.lignes[0]!;
    expect(t(l.tacheCle!.cle, { count: l.tacheCle!.count })).toBe('Lecture de 3 pièces');
    expect(nomDeSousAgent(l.nom, t)).toBe('Lecteur de DCE');
    expect(nomDeSousAgent('analyste_prix-unitaires', t)).toBe('Analyste prix unitaires');
  });

  it.each([
    ['un rapport partiel arrêté sans issue', resultat('c1', true, '[Rapport partiel] (stopped by user)'), { etat: 'arrete', partiel: true }],
    ['un refus de l’utilisateur', resultat('c1', false, "Refusé par l'utilisateur"), { etat: 'refuse', partiel: false }],
    ['une issue explicite', resultat('c1', true, 'x', base.at, { state: 'failed', partial: true }), { etat: 'echoue', partiel: true }],
  ])('suit %s', (_nom, r, attendu) => {
    const s = appliquer([appel('c1', 'agent', { subagent_type: 'x', description: ' Lire ' }), r]);
    expect(s.lignes[0]).toMatchObject({ ...attendu, tache: 'Lire' });
  });

  it('une fin en erreur fait échouer les sous-agents en cours à la même heure', () => {
    const s = appliquer([appel('c1', 'agent', {}), appel('c2', 'agent', {}), fin('error', '2026-01-01T10:05:00Z')]);
    expect(s.lignes.map((l) => [l.etat, l.fin])).toEqual([
      ['echoue', '2026-01-01T10:05:00Z'],
      ['echoue', '2026-01-01T10:05:00Z'],
    ]);
  });

  it('compte les étapes et les jetons d’un sous-agent, et repart à zéro à la run suivante', () => {
    let s = appliquer([
      appel('c1', 'agent', {}),
      appel('s1', 'read_file', { path: '/home/lea/DCE/CCTP.pdf' }, 'c1'),
      { ...base, type: 'turn_usage', turn: 1, tokens_in: 1000, tokens_out: 500, tokens_cached: 0, subagent_call: 'c1' } as EvenementDeRun,
      { ...resultat('s1', false, 'x'), tool: 'read_file', subagent_call: 'c1' } as EvenementDeRun,
    ]);
    expect(s.lignes[0]).toMatchObject({ derniere: 'read_file', jetons: 1500, etapes: [{ outil: 'read_file', cible: 'CCTP.pdf', ok: false }] });
    s = reduireSousAgents(s, { ...base, type: 'run_started', run_id: 'r2' } as unknown as EvenementDeRun);
    expect(s).toEqual({ run: 'r2', lignes: [] });
  });

  it.each([
    [999, 'fr', '999 jetons'],
    [1500, 'fr', '1,5 k jetons'],
    [150_000, 'fr', '150 k jetons'],
  ])('écrit %d jetons (%s) « %s »', (n, langue, attendu) => {
    expect(texteDeJetons(n, t, langue)).toBe(attendu);
  });

  it('écrit les durées et le résumé par état', () => {
    expect([texteDeDuree(59, t), texteDeDuree(65, t), texteDeDuree(3723, t)]).toEqual(['59 s', '1 min 05 s', '1 h 02 min']);
    const s = appliquer([appel('c1', 'agent', {}), appel('c2', 'agent', {}), resultat('c2', true, 'ok')]);
    expect(resumeDesSousAgents(s.lignes, t)).toBe('2 sous-agents : 1 en cours, 1 terminé');
  });
});
