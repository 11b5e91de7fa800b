import { useTranslation } from 'react-i18next';
import { useEtat, useServices } from '../contexte';
import { CarteMonCompte } from '../EcranDeConnexion';

export function PageProfil() {
  const { coeur } = useServices();
  const etat = useEtat();
  const { t } = useTranslation();
  return (
    <>
      <CarteMonCompte email={etat.derniers.account?.email ?? null} seDeconnecter={() => coeur.seDeconnecter()} />
      {/* The company profile page mounts here once it lands. */}
      {!etat.derniers.profile && <p className="chargement">{t('app:profil.chargement')}</p>}
    </>
  );
}

