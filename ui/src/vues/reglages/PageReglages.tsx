import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LANGUES, type ChoixDeLangue } from '../../textes/langue';
import { nomPropreDeLangue } from '../../textes/formats';
import { useServices } from '../contexte';

/** The interface-language section of the settings page. */
export function SectionLangue() {
  const { langues } = useServices();
  const { t } = useTranslation();
  // Following the system may keep the same language: the choice is watched, not only the language.
  const [choix, setChoix] = useState<ChoixDeLangue>(langues.choixDeLangue);
  useEffect(() => langues.ecouterLangue((c) => setChoix(c)), [langues]);
  return (
    <section className="reglages" aria-labelledby="titre-langue-interface">
      <h2 id="titre-langue-interface">{t('commun:langue.libelle')}</h2>
      <label>
        {t('commun:langue.titre')}
        <select
          value={choix}
          onChange={(e) => langues.choisirLangue(e.target.value as ChoixDeLangue)}
        >
          <option value="systeme">{t('commun:langue.systeme')}</option>
          {LANGUES.map((code) => (
            <option key={code} value={code} lang={code}>
              {nomPropreDeLangue(code)}
            </option>
          ))}
        </select>
      </label>
    </section>
  );
}

export function PageReglages() {
  // The other sections (answer language, AI, local AI, layouts) join as they land.
  return <SectionLangue />;
}
