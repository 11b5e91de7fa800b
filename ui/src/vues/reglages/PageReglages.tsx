import '../../styles/reglages.css';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { CodeLangue, EvenementParType } from '../../contrat/genere';
import { LANGUES, type ChoixDeLangue, type Langue } from '../../textes/langue';
import { nomDeLangue, nomPropreDeLangue } from '../../textes/formats';
import { descriptionDeModele, libelleDeModele } from '../../textes/libelles';
import { useEtat, useServices } from '../contexte';
import { PanneauIALocale } from './PanneauIALocale';
import { Galerie } from './Galerie';

type LangueDesReglages = NonNullable<EvenementParType['settings']['language']>;

/** The answer-language select's value: the user's own choice, else following the interface. */
export function choixDeSortie(langue: Pick<LangueDesReglages, 'output' | 'output_source'>): CodeLangue | 'suivre' {
  return langue.output_source === 'user' ? langue.output : 'suivre';
}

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

/** The language the answers and documents are written in. */
function SectionLangueDesReponses({ langue }: { langue: LangueDesReglages }) {
  const { coeur } = useServices();
  const { t, i18n } = useTranslation();
  return (
    <section className="reglages" aria-labelledby="titre-langue-reponses">
      <h2 id="titre-langue-reponses">{t('commun:langue.reponses.titre')}</h2>
      <label>
        {t('commun:langue.titre')}
        <select
          value={choixDeSortie(langue)}
          onChange={(e) => {
            const valeur = e.target.value;
            void coeur.envoyer({ type: 'set_language', output: valeur === 'suivre' ? null : (valeur as CodeLangue) });
          }}
        >
          <option value="suivre">{t('commun:langue.reponses.interface')}</option>
          {langue.available.map((code) => (
            <option key={code} value={code} lang={code}>
              {nomPropreDeLangue(code)}
            </option>
          ))}
        </select>
      </label>
      <p className="aide">
        {t(`commun:langue.reponses.source.${langue.output_source}`, { langue: nomDeLangue(i18n.language as Langue, langue.output) })}
      </p>
    </section>
  );
}

/** Where the AI works: the account's models, the chosen one's description, the engines used. */
function SectionIA({ compte }: { compte: EvenementParType['account'] | undefined }) {
  const { coeur } = useServices();
  const { t } = useTranslation();
  const modeles = compte?.models ?? [];
  const choisi = modeles.find((m) => m.id === compte?.model);
  const description = choisi ? descriptionDeModele(t, choisi.id, choisi.description) : '';
  return (
    <section className="reglages" aria-label={t('compte:reglages.titre')}>
      <h2>{t('compte:reglages.ia')}</h2>
      <label>
        {t('compte:reglages.ouTravailleLIA')}
        <select
          value={compte?.model ?? ''}
          onChange={(e) => void coeur.envoyer({ type: 'set_model', model: e.target.value })}
        >
          {modeles.map((m) => (
            <option key={m.id} value={m.id}>
              {libelleDeModele(t, m.id, m.label)}
            </option>
          ))}
        </select>
      </label>
      {description && <p className="aide">{description}</p>}
      <p className="aide mention-moteurs">{t('compte:reglages.moteurs')}</p>
    </section>
  );
}

/**
 * The settings page: its sections in a column, each shown once its source
 * has arrived. The page holds no state: each change sends one command and the
 * runtime's answer redraws it.
 */
export function PageReglages() {
  const { derniers } = useEtat();
  const reglages = derniers.settings;
  const compte = derniers.account;
  const { t } = useTranslation();
  return (
    <div className="page-reglages-colonne">
      {/* The page's name for screen readers; the navigation shows it to the eye. */}
      <h1 className="lecteur-seul">{t('app:barre.reglages')}</h1>
      <SectionLangue />
      {reglages?.language && <SectionLangueDesReponses langue={reglages.language} />}
      {reglages && <SectionIA compte={compte} />}
      {compte && <PanneauIALocale />}
      {reglages && (
        <div className="emplacement-galerie">
          <Galerie />
        </div>
      )}
    </div>
  );
}
