import { differe } from '../differe';
import { useMagasinDEspaces, type MagasinDEspaces } from './magasin';

/** The selector's code comes in its own chunk, fetched once the first `spaces` event is there. */
export const CorpsDuSelecteur = differe(() => import('./Selecteur').then((m) => m.Selecteur));

/** The title bar's middle: nothing until the runtime has said which workspaces there are. */
export function SelecteurDEspace({ magasin }: { magasin: MagasinDEspaces }) {
  const contenu = useMagasinDEspaces(magasin);
  return contenu ? <CorpsDuSelecteur.Vue contenu={contenu} /> : null;
}
