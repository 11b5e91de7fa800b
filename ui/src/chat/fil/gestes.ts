import type { Coeur } from '../../coeur/coeur';
import { texteDErreur, type Pont } from '../../pont/pont';
import type { Gestes } from './Fil';

const VISIBLE_DANS_ORVALIN = /\.(pdf|png|jpe?g|gif|webp)$/i;

/** File actions of the thread's deliverables, shared with the pages that list produced files. */
export function gestesDe(coeur: Coeur, enregistrer?: (path: string) => void): Gestes {
  return {
    ouvrir: (path) => void coeur.envoyer({ type: 'open_file', path }),
    montrer: (path) => void coeur.envoyer({ type: 'open_file', path, reveal: true }),
    miseEnPage: (path) => {
      coeur.fermerAlerteDocument();
      void coeur.envoyer({ type: 'open_document', path });
    },
    ...(enregistrer ? { enregistrer } : {}),
  };
}

/**
 * "Save as": the native save dialog, the file's own path as default; a chosen
 * destination becomes `save_file_as`. A failing dialog says why in the thread.
 */
export function enregistrerSousDe(coeur: Coeur, pont: Pont) {
  return (path: string) => {
    pont
      .invoquer('plugin:dialog|save', { options: { defaultPath: path } })
      .then((destination) => {
        if (typeof destination === 'string' && destination !== '')
          void coeur.envoyer({ type: 'save_file_as', path, destination });
      })
      .catch((e: unknown) => coeur.ajouterErreur(texteDErreur(e)));
  };
}

/** A cited source opens in the viewer when it can show it, else with the workstation's application. */
export function ouvrirSourceDe(coeur: Coeur) {
  return (source: { path: string; page: number | null }) => {
    if (VISIBLE_DANS_ORVALIN.test(source.path)) {
      void coeur.envoyer({ type: 'view_file', path: source.path, ...(source.page !== null ? { page: source.page } : {}) });
    } else void coeur.envoyer({ type: 'open_file', path: source.path });
  };
}
