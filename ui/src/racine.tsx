import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { I18nextProvider } from 'react-i18next';
import { Coeur } from './coeur/coeur';
import { appliquerCouleursDEspace } from './coeur/espace';
import { appliquerTheme, lireTheme } from './coeur/theme';
import type { Pont } from './pont/pont';
import { Langues } from './textes/langue';
import { Application } from './vues/Application';
import { BarreDeTitre } from './vues/BarreDeTitre';
import { ContexteServices } from './vues/contexte';
import { MagasinDEspaces } from './vues/selecteur/magasin';
import { SelecteurDEspace } from './vues/selecteur/SelecteurDEspace';
import { Voyage } from './vues/Voyage';
import { fermerVoyage, ouvrirVoyage } from './vues/voyage';

/**
 * Mounts the interface. The theme attribute is set before anything renders,
 * so the page never shows the system's colour scheme for a frame.
 */
export interface Montage {
  racine: Root;
  coeur: Coeur;
  langues: Langues;
}

export function monter(pont: Pont, document_: Document = document): Montage {
  appliquerTheme(lireTheme(), document_.documentElement);
  appliquerCouleursDEspace(null, document_.documentElement);
  const element = document_.getElementById('racine');
  if (!element) throw new Error('élément #racine absent');
  const langues = new Langues();
  const coeur = new Coeur(pont, {
    alignerLangue: (l) => langues.alignerLangue(l),
    surChangementDEspace: (e) => appliquerCouleursDEspace(e.active, document_.documentElement),
    fermerVoyage,
    ouvrirVoyage: (libelle) => ouvrirVoyage(libelle),
  });
  const magasin = new MagasinDEspaces();
  const racine = createRoot(element);
  racine.render(
    <StrictMode>
      <ContexteServices.Provider value={{ coeur, pont, langues }}>
        <I18nextProvider i18n={langues.i18n}>
          <BarreDeTitre pont={pont} milieu={<SelecteurDEspace magasin={magasin} />} />
          <Application magasinDEspaces={magasin} />
          <Voyage />
        </I18nextProvider>
      </ContexteServices.Provider>
    </StrictMode>,
  );
  return { racine, coeur, langues };
}
