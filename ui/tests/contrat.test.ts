import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, expectTypeOf, it } from 'vitest';
import {
  COMMANDES,
  EVENEMENTS,
  LISTES_DE_CODES,
  VERSION_DU_CONTRAT,
  type CommandeAEnvoyer,
  type EvenementParType,
  type TypeDEvenementDeRun,
} from '../src/contrat/genere';

const description = JSON.parse(
  readFileSync(resolve(__dirname, '../../runtime/data/contrat/contrat-v1.json'), 'utf8'),
) as {
  version_du_contrat: string;
  commandes: Array<{ type: string }>;
  evenements: Array<{ type: string; genre: string }>;
  listes_de_codes: Record<string, { valeurs: string[] }>;
};

describe('types tirés du contrat', () => {
  it('couvrent chaque commande, chaque événement et chaque liste de codes de la description', () => {
    expect(VERSION_DU_CONTRAT).toBe(description.version_du_contrat);
    expect(COMMANDES.map((c) => c.type)).toEqual(description.commandes.map((c) => c.type));
    expect(EVENEMENTS.map((e) => [e.type, e.genre])).toEqual(description.evenements.map((e) => [e.type, e.genre]));
    expect(Object.fromEntries(Object.entries(LISTES_DE_CODES).map(([k, v]) => [k, [...v]]))).toEqual(
      Object.fromEntries(Object.entries(description.listes_de_codes).map(([k, v]) => [k, v.valeurs])),
    );
  });

  it('refusent à la compilation une commande mal formée', () => {
    const bonnes: CommandeAEnvoyer[] = [
      { type: 'stop', scope: 'all', reason: 'app_close' },
      { type: 'resume', run_id: 'r1', after_run_seq: -1 },
      { type: 'get_account' },
    ];
    // @ts-expect-error: not a stop reason of the contract
    const raison: CommandeAEnvoyer = { type: 'stop', scope: 'all', reason: 'fatigue' };
    // @ts-expect-error: records are closed, an undeclared member is refused
    const inconnu: CommandeAEnvoyer = { type: 'get_account', inconnu: 1 };
    expect(bonnes).toHaveLength(3);
    expect([raison, inconnu]).toHaveLength(2);
    expectTypeOf<EvenementParType['run_finished']['reason']>().toEqualTypeOf<
      'done' | 'stopped' | 'awaiting_confirmation' | 'awaiting_answer' | 'turn_limit' | 'stagnation' | 'error' | 'interrupted'
    >();
    expectTypeOf<'text_delta'>().not.toMatchTypeOf<TypeDEvenementDeRun>();
    expectTypeOf<'run_started'>().toMatchTypeOf<TypeDEvenementDeRun>();
  });
});
