import { useTranslation } from 'react-i18next';
import { useEtat } from '../contexte';

export function PageEquipe() {
  const etat = useEtat();
  const { t } = useTranslation();
  // The team page mounts here once it lands.
  return etat.derniers.team ? null : <p className="chargement">{t('app:equipe.chargement')}</p>;
}

