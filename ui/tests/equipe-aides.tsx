import { act, render } from '@testing-library/react';
import type { ComponentType } from 'react';
import { I18nextProvider } from 'react-i18next';
import type { Evenement, EvenementParType, FicheDuCatalogue, MembreEquipe } from '../src/contrat/genere';
import { Coeur } from '../src/coeur/coeur';
import { PontFactice } from '../src/pont/factice';
import type { Langue } from '../src/textes/langue';
import { Langues } from '../src/textes/langue';
import { ContexteServices } from '../src/vues/contexte';

let seq = 500;

export function membre(id: string, champs: Partial<MembreEquipe> = {}): MembreEquipe {
  return { id, template: 'assistant', name: 'Assistant', role: 'Assistant', instructions: '', welcome: '', tools: [], ...champs };
}

export const CATALOGUE: FicheDuCatalogue[] = [
  {
    template: 'assistant',
    name: 'Assistant',
    description: 'Un assistant polyvalent : il lit vos documents, répond à vos questions et rédige des documents simples.',
    specialties: [{ id: 'rh', name: 'Ressources humaines' }],
  },
  { template: 'juriste', name: 'Juriste', description: 'Contrats et litiges', specialties: [{ id: 'btp', name: 'BTP' }] },
];

export function equipe(members: MembreEquipe[], champs: Partial<EvenementParType['team']> = {}): EvenementParType['team'] {
  return { type: 'team', seq: seq++, command_id: 'c', members, catalog: CATALOGUE, refused: null, ...champs };
}

export function memoire(champs: Partial<EvenementParType['memory']> = {}): EvenementParType['memory'] {
  return { type: 'memory', seq: seq++, command_id: 'c', entries: [], notebook: null, notebooks: [], ...champs };
}

/** One page alone, fed by a core on a fake shell; `envoyees` lists the contract commands it sent. */
export function monterPage(Page: ComponentType, evenements: Evenement[] = [], langue: Langue = 'fr') {
  const pont = new PontFactice();
  const coeur = new Coeur(pont);
  const langues = new Langues(() => [langue]);
  langues.choisirLangue(langue);
  for (const e of evenements) coeur.recevoir(e);
  const vue = render(
    <ContexteServices.Provider value={{ coeur, pont, langues }}>
      <I18nextProvider i18n={langues.i18n}>
        <Page />
      </I18nextProvider>
    </ContexteServices.Provider>,
  );
  const recevoir = (e: Evenement) => act(() => coeur.recevoir(e));
  /** The command id the fake shell gave to the last command sent. */
  const dernierId = () => `cmd-${pont.commandesEnvoyees().length}`;
  return { pont, coeur, vue, recevoir, dernierId, envoyees: () => pont.commandesEnvoyees() };
}
