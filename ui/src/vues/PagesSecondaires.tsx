import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { LANGUES, type ChoixDeLangue } from '../textes/langue';
import { nomPropreDeLangue } from '../textes/formats';
import { useEtat, useServices } from './contexte';
import { CarteMonCompte } from './EcranDeConnexion';

export { PageEspace } from './espace/PageEspace';

/*
 * The pages that are not shown at start: their code comes in its own chunk,
 * fetched the first time one of them opens, so the first paint never waits
 * for it.
 */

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

export function PageEquipe() {
  const etat = useEtat();
  const { t } = useTranslation();
  // The team page mounts here once it lands.
  return etat.derniers.team ? null : <p className="chargement">{t('app:equipe.chargement')}</p>;
}

export function PageReglages() {
  // The other sections (answer language, AI, local AI, layouts) join as they land.
  return <SectionLangue />;
}
