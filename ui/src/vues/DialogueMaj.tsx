import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { pourcentageMaj } from '../coeur/coeur';
import { useEtat, useServices } from './contexte';

/**
 * An update being downloaded, or one whose download failed. Neither blocks:
 * a failing update host must never hold the user's work hostage.
 */
export function AvisMaj() {
  const { coeur } = useServices();
  const { maj, majEchouee } = useEtat();
  const { t } = useTranslation();
  if (majEchouee !== null) {
    return (
      <div className="alertes avis-maj" role="alert">
        <span>{t('commun:maj.echec', { version: majEchouee })}</span>
        <button type="button" className="lien" onClick={() => coeur.fermerEchecMaj()}>
          {t('commun:action.fermer')}
        </button>
      </div>
    );
  }
  if (!maj || maj.prete) return null;
  const pourcentage = pourcentageMaj(maj);
  return (
    <div className="notice avis-maj" role="status">
      <span>{t('commun:maj.enCours', { version: maj.version })}</span>
      {pourcentage === null ? (
        <progress aria-label={t('commun:maj.telechargement')} />
      ) : (
        <progress aria-label={t('commun:maj.telechargement')} max={100} value={pourcentage} />
      )}
      {pourcentage !== null && <span>{t('commun:maj.pourcentage', { pourcentage })}</span>}
    </div>
  );
}

/**
 * The mandatory update: once the installer is ready it cannot be dismissed,
 * only refused (closing Orvalin) or installed.
 */
export function DialogueMaj() {
  const { coeur } = useServices();
  const { maj, vivantes } = useEtat();
  const { t } = useTranslation();
  const [occupe, setOccupe] = useState(false);
  if (!maj?.prete) return null;
  const enCours = Object.keys(vivantes).length;
  const pourcentage = pourcentageMaj(maj);
  const agir = (action: () => Promise<void>) => {
    setOccupe(true);
    void action().finally(() => setOccupe(false));
  };
  return (
    <div className="fond-boite">
      <div className="boite alerte maj-obligatoire" role="alertdialog" aria-modal="true" aria-labelledby="titre-maj">
        <h2 id="titre-maj">{t('chat:maj.titre', { version: maj.version })}</h2>
        <p>
          {t('chat:maj.corps', {
            version: maj.version,
            attente: t(maj.prete ? 'chat:maj.prete' : 'chat:maj.telecharge'),
            arret: enCours === 0 ? '' : t('chat:maj.arret', { count: enCours }),
          })}
        </p>
        {maj.notes ? <p>{t('commun:maj.nouveautes', { notes: maj.notes })}</p> : null}
        {!maj.prete && (
          <div className="progression-maj">
            {pourcentage === null ? (
              <progress aria-label={t('commun:maj.telechargement')} />
            ) : (
              <progress aria-label={t('commun:maj.telechargement')} max={100} value={pourcentage} />
            )}
            {pourcentage !== null && <span>{t('commun:maj.pourcentage', { pourcentage })}</span>}
          </div>
        )}
        <div className="actions-boite">
          <button type="button" className="secondaire" disabled={occupe} onClick={() => agir(() => coeur.refuserMaj())}>
            {t('chat:maj.refuser')}
          </button>
          <button type="button" disabled={!maj.prete || occupe} onClick={() => agir(() => coeur.installerMaj())}>
            {t(maj.prete ? 'chat:maj.installer' : 'chat:maj.telechargement')}
          </button>
        </div>
      </div>
    </div>
  );
}
