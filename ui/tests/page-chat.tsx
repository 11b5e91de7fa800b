import { render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import type { EvenementParType } from '../src/contrat/genere';
import { PageChat } from '../src/chat/PageChat';
import { Coeur } from '../src/coeur/coeur';
import { PontFactice } from '../src/pont/factice';
import { Langues } from '../src/textes/langue';
import { ContexteServices } from '../src/vues/contexte';
import { ImagesManuelles } from './aides';

const compte = {
  type: 'account', seq: 1, command_id: 'c', connected: true, email: null, code_required: false, login_pending: null,
  conditions_required: null, conditions_url: null, model: 'gpt-5.6-luna', effort: 'medium', mode: 'copilot', efforts: [], models: [],
} as EvenementParType['account'];

/** The chat page of a signed-in French user; `avant` feeds the core before the first render. */
export function monterPageChat(avant: (coeur: Coeur, images: ImagesManuelles) => void = () => undefined) {
  const pont = new PontFactice();
  const images = new ImagesManuelles();
  const coeur = new Coeur(pont, { images });
  const langues = new Langues(() => ['fr']);
  langues.choisirLangue('fr');
  coeur.recevoir(compte);
  avant(coeur, images);
  render(
    <ContexteServices.Provider value={{ coeur, pont, langues }}>
      <I18nextProvider i18n={langues.i18n}>
        <PageChat />
      </I18nextProvider>
    </ContexteServices.Provider>,
  );
  return { pont, images, coeur };
}
