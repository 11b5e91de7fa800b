import { motion } from 'framer-motion';
import { useEffect, useState, type ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { PageChat } from '../chat/PageChat';
import type { Page } from '../coeur/coeur';
import { LANGUES, type ChoixDeLangue } from '../textes/langue';
import { nomPropreDeLangue } from '../textes/formats';
import { useEtat, useServices } from './contexte';
import { CarteMonCompte } from './EcranDeConnexion';
import { PAGE } from './mouvement';

const PageDuChat: ComponentType = PageChat;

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

function PageProfil() {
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

function PageEquipe() {
  const etat = useEtat();
  const { t } = useTranslation();
  // The team page mounts here once it lands.
  return etat.derniers.team ? null : <p className="chargement">{t('app:equipe.chargement')}</p>;
}

function PageReglages() {
  // The other sections (answer language, AI, local AI, layouts) join as they land.
  return <SectionLangue />;
}

/**
 * The pages of the application screen. A page that is not built yet shows an
 * empty page region: never a stand-in.
 */
const PAGES: Record<Page, ComponentType | null> = {
  chat: PageDuChat,
  productions: null,
  espace: null,
  equipe: PageEquipe,
  veille: null,
  memoire: null,
  profil: PageProfil,
  reglages: PageReglages,
};

const VOILES_DE_DEPOT: Partial<Record<Page, string>> = {
  profil: 'app:depot.espace',
  espace: 'app:depot.vosFichiersEspace',
  equipe: 'app:depot.bibliotheque',
  chat: 'app:depot.conversation',
};

export function PageCourante({ page }: { page: Page }) {
  const { coeur } = useServices();
  const { survol } = useEtat();
  const { t } = useTranslation();
  const Contenu = PAGES[page];
  const voile = VOILES_DE_DEPOT[page];
  const accepte = voile !== undefined && (page !== 'equipe' || coeur.aUnRecepteur('equipe'));
  const survolee = survol && accepte;
  return (
    <motion.main key={page} className={`page page-${page}${survolee ? ' survol' : ''}`} {...PAGE}>
      {Contenu && <Contenu />}
      {survolee && voile && <div className="depot">{t(voile)}</div>}
    </motion.main>
  );
}
