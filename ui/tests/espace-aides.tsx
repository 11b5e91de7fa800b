import { act, render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import type { ComponentType } from 'react';
import type { DroitsDeLEspace, Espace, Evenement, EvenementParType } from '../src/contrat/genere';
import { Coeur } from '../src/coeur/coeur';
import { PontFactice } from '../src/pont/factice';
import { Langues, type Langue } from '../src/textes/langue';
import { ContexteServices } from '../src/vues/contexte';
import { PageEspace } from '../src/vues/espace/PageEspace';

export const PERSONNEL: Espace = { id: 'personnel', kind: 'personal', name: 'Mon espace', color: '#6B7280', role: 'owner' };
export const DURAND: Espace = { id: 'e-durand', kind: 'team', name: 'Maçonnerie Durand', color: '#2563EB', role: 'admin' };

const AUCUN_DROIT: DroitsDeLEspace = {
  manage_members: false,
  manage_roles: false,
  manage_billing: false,
  manage_agents: false,
  manage_library: false,
  publish: false,
  use_agents: '*',
  library: 'none',
  library_folders: [],
  billing: 'own',
  credit_cap_cents: null,
};

/** The rights each built-in role holds by default. */
export const DROITS: Record<'owner' | 'admin' | 'member' | 'guest', DroitsDeLEspace> = {
  owner: { ...AUCUN_DROIT, manage_members: true, manage_roles: true, manage_billing: true, manage_agents: true, manage_library: true, publish: true },
  admin: { ...AUCUN_DROIT, manage_members: true, manage_billing: true, manage_agents: true, manage_library: true, publish: true },
  member: { ...AUCUN_DROIT, publish: true },
  guest: AUCUN_DROIT,
};

let seq = 100;

export function admin(champs: Partial<EvenementParType['space_admin']> = {}): EvenementParType['space_admin'] {
  const role = champs.role ?? champs.space?.role ?? 'admin';
  return {
    type: 'space_admin',
    seq: seq++,
    command_id: null,
    space: { ...DURAND, role },
    role,
    perms: DROITS[role as keyof typeof DROITS] ?? DROITS.member,
    sections: [],
    members: [],
    roles: [],
    invitations: [],
    credits: null,
    credit_requests: [],
    notice: null,
    ...champs,
  };
}

export function fichiers(champs: Partial<EvenementParType['space_files']> = {}): EvenementParType['space_files'] {
  return {
    type: 'space_files',
    seq: seq++,
    command_id: null,
    space: DURAND,
    can_manage: false,
    can_publish: false,
    common_files: null,
    folders: [],
    documents: [],
    shares: [],
    refused: [],
    usage: null,
    notice: null,
    ...champs,
  };
}

export function espaces(champs: Partial<EvenementParType['spaces']> = {}): EvenementParType['spaces'] {
  return {
    type: 'spaces',
    seq: seq++,
    command_id: null,
    active: PERSONNEL,
    perms: DROITS.owner,
    spaces: [PERSONNEL, DURAND],
    invitations: [],
    connected: true,
    warning: null,
    ...champs,
  };
}

/** The workspace page alone, in French, fed by the core; `envoyees` lists what it sent. */
export function monterPageEspace(...evenements: Array<EvenementParType['space_admin'] | EvenementParType['space_files']>) {
  return monterUnePage(PageEspace, evenements);
}

/** One page alone, fed by a core on a fake shell; `envoyees` lists the contract commands it sent. */
export function monterUnePage(Page: ComponentType, evenements: Evenement[] = [], langue: Langue = 'fr') {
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
