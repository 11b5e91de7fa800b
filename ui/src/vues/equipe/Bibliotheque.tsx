import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { FichierDepose } from '../../contrat/genere';
import type { GenreDeJoint } from '../../chat/choix/MenuJoindre';
import { dossierDeTravail } from './equipe';

export interface ActionsDeBibliotheque {
  ajouter: (chemins: string[]) => void;
  retirer: (chemin: string) => void;
  faireDossierDeTravail: (chemin: string) => void;
  /** The native open dialog; null when cancelled or failed. */
  choisir: (genre: GenreDeJoint, titre: string) => Promise<string[] | null>;
}

/** The files and folders lent to one agent, its working folder first among the folders. */
export function Bibliotheque({ nom, fichiers, actions }: { nom: string; fichiers: readonly FichierDepose[]; actions: ActionsDeBibliotheque }) {
  const { t } = useTranslation();
  const [choix, setChoix] = useState(false);
  const travail = dossierDeTravail(fichiers);

  const ouvrir = async (genre: GenreDeJoint) => {
    setChoix(false);
    const titre = t(genre === 'dossier' ? 'equipe:bibliotheque.dossiersPour' : 'equipe:bibliotheque.fichiersPour', { nom });
    const chemins = await actions.choisir(genre, titre).catch(() => null);
    if (chemins && chemins.length > 0) actions.ajouter(chemins);
  };

  return (
    <div role="group" aria-label={t('equipe:bibliotheque.de', { nom })} className="bibliotheque">
      <p className="aide">{t('equipe:bibliotheque.aide')}</p>
      {fichiers.length === 0 ? (
        <p className="vide">{t('equipe:bibliotheque.vide')}</p>
      ) : (
        <ul className="elements-bibliotheque">
          {fichiers.map((f) => {
            const dossier = f.kind === 'folder';
            const estTravail = dossier && f.path === travail;
            return (
              <li key={f.path}>
                <span aria-hidden="true">{dossier ? '📁' : '📄'}</span>
                <strong title={f.path}>{f.name}</strong>
                {estTravail && <span className="badge-travail">{t('equipe:bibliotheque.dossierDeTravail')}</span>}
                <span className="liens">
                  {dossier && !estTravail && (
                    <button type="button" className="lien" onClick={() => actions.faireDossierDeTravail(f.path)}>
                      {t('equipe:bibliotheque.faireDossierDeTravail')}
                    </button>
                  )}
                  <button type="button" className="lien" onClick={() => actions.retirer(f.path)}>
                    {t('commun:action.retirer')}
                  </button>
                </span>
              </li>
            );
          })}
        </ul>
      )}
      {choix ? (
        <div className="choix-ajout">
          <button type="button" className="secondaire" onClick={() => void ouvrir('fichiers')}>
            {t('equipe:bibliotheque.desFichiers')}
          </button>
          <button type="button" className="secondaire" onClick={() => void ouvrir('dossier')}>
            {t('equipe:bibliotheque.unDossier')}
          </button>
          <button type="button" className="lien" onClick={() => setChoix(false)}>
            {t('commun:action.annuler')}
          </button>
        </div>
      ) : (
        <div>
          <button type="button" className="secondaire" onClick={() => setChoix(true)}>
            {t('equipe:bibliotheque.ajouter')}
          </button>
        </div>
      )}
      <p className="aide">{t('equipe:bibliotheque.droits')}</p>
    </div>
  );
}
