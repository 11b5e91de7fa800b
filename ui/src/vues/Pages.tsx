import { m } from 'framer-motion';
import { lazy, Suspense, type ComponentType } from 'react';
import { useTranslation } from 'react-i18next';
import { PageChat } from '../chat/PageChat';
import type { Page } from '../coeur/coeur';
import { useEtat, useServices } from './contexte';
import { PAGE } from './mouvement';

const PageDuChat: ComponentType = PageChat;

// Sign-in and chat are in the first chunk; every other page loads on demand.
const secondaires = () => import('./PagesSecondaires');
const PageProfil = lazy(() => secondaires().then((m) => ({ default: m.PageProfil })));
const PageEspace = lazy(() => secondaires().then((m) => ({ default: m.PageEspace })));
const PageEquipe = lazy(() => secondaires().then((m) => ({ default: m.PageEquipe })));
const PageMemoire = lazy(() => secondaires().then((m) => ({ default: m.PageMemoire })));
const PageReglages = lazy(() => secondaires().then((m) => ({ default: m.PageReglages })));
const PageProductions = lazy(() => secondaires().then((m) => ({ default: m.PageProductions })));
const PageVeille = lazy(() => secondaires().then((m) => ({ default: m.PageVeille })));

/**
 * The pages of the application screen. A page that is not built yet shows an
 * empty page region: never a stand-in.
 */
const PAGES: Record<Page, ComponentType | null> = {
  chat: PageDuChat,
  productions: PageProductions,
  espace: PageEspace,
  equipe: PageEquipe,
  veille: PageVeille,
  memoire: PageMemoire,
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
    <m.main key={page} className={`page page-${page}${survolee ? ' survol' : ''}`} {...PAGE}>
      {Contenu && (
        <Suspense fallback={<p className="chargement">{t('commun:chargement')}</p>}>
          <Contenu />
        </Suspense>
      )}
      {survolee && voile && <div className="depot">{t(voile)}</div>}
    </m.main>
  );
}
