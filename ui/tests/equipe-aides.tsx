import type { EvenementParType, FicheDuCatalogue, MembreEquipe } from '../src/contrat/genere';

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

export { monterUnePage as monterPage } from './espace-aides';
