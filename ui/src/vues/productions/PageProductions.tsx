import { useTranslation } from 'react-i18next';
import { ListeDesProductions } from './ListeDesProductions';

/** The productions page: every file or folder the agents produced. */
export function PageProductions() {
  const { t } = useTranslation();
  return (
    <section className="page-productions-cadre" aria-labelledby="titre-productions">
      <h1 id="titre-productions">{t('productions:titre')}</h1>
      <ListeDesProductions />
    </section>
  );
}
