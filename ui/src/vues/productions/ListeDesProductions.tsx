import '../../styles/productions.css';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { enregistrerSousDe, gestesDe } from '../../chat/fil/gestes';
import type { Production } from '../../contrat/genere';
import { formaterDate } from '../../textes/formats';
import { useEtat, useServices } from '../contexte';
import { useLangue } from '../espace/communs';
import { GestesDeFichier } from '../fichiers/GestesDeFichier';
import { RefusDePage, useRefusDePage } from '../RefusDePage';
import { filtrer, iconeDe, nomDAgent, texteCherche } from './productions';

function dateDeProduction(langue: ReturnType<typeof useLangue>, iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso : formaterDate(langue, date, { dateStyle: 'medium', timeStyle: 'short' });
}

/**
 * What the agents produced, newest first as the runtime gives it, with the
 * gestures on each file; restricted to one agent on that agent's sheet.
 */
export function ListeDesProductions({ agent }: { agent?: string }) {
  const { coeur, pont } = useServices();
  const etat = useEtat();
  const { t } = useTranslation();
  const langue = useLangue();
  const [filtre, setFiltre] = useState('');
  const page = agent === undefined ? 'productions' : 'equipe';
  const refus = useRefusDePage(page, ['get_productions']);
  const gestes = useMemo(() => gestesDe(coeur, enregistrerSousDe(coeur, pont)), [coeur, pont]);
  const recues = etat.derniers.productions?.files;
  const membres = etat.derniers.team?.members;

  const { entrees, agents, textes } = useMemo(() => {
    const entrees = (recues ?? []).filter((f) => agent === undefined || f.agent === agent);
    const agents = entrees.map((f) => nomDAgent(t, membres, f.agent));
    return { entrees, agents, textes: entrees.map((f, i) => texteCherche(f, agents[i]!)) };
  }, [recues, membres, agent, t]);
  const gardees = useMemo(() => {
    const indices = entrees.map((_, i) => i);
    return filtrer(indices, textes, filtre);
  }, [entrees, textes, filtre]);

  const intro = <p className="aide">{t(agent === undefined ? 'productions:intro' : 'productions:introDeLAgent')}</p>;
  if (recues === undefined) {
    return (
      <>
        {intro}
        {refus.length > 0 ? <RefusDePage page={page} commandes={['get_productions']} /> : <p className="chargement">{t('productions:chargement')}</p>}
      </>
    );
  }
  if (entrees.length === 0) {
    return (
      <>
        {intro}
        <p className="vide">{t('productions:vide')}</p>
      </>
    );
  }
  return (
    <>
      {intro}
      <input
        type="search"
        className="filtre-productions"
        placeholder={t('productions:filtre')}
        aria-label={t('productions:filtre')}
        value={filtre}
        onChange={(e) => setFiltre(e.target.value)}
      />
      {gardees.length === 0 ? (
        <p className="vide">{t('productions:aucunResultat')}</p>
      ) : (
        <ul className="liste-productions">
          {gardees.map((i) => (
            <Entree
              key={entrees[i]!.path + entrees[i]!.produced_at}
              entree={entrees[i]!}
              agent={agents[i]!}
              date={dateDeProduction(langue, entrees[i]!.produced_at)}
              gestes={gestes}
              revenir={() => coeur.ouvrirLaConversation(entrees[i]!.conversation_id)}
            />
          ))}
        </ul>
      )}
    </>
  );
}

function Entree({
  entree,
  agent,
  date,
  gestes,
  revenir,
}: {
  entree: Production;
  agent: string;
  date: string;
  gestes: ReturnType<typeof gestesDe>;
  revenir: () => void;
}) {
  const { t } = useTranslation();
  return (
    <li className={entree.missing ? 'introuvable' : undefined}>
      <span className="icone-production" aria-hidden="true">
        {iconeDe(entree)}
      </span>
      <div className="corps-production">
        <strong title={entree.path}>{entree.name}</strong>
        <small>
          {date} · {t('productions:par', { agent })} · {t('productions:dans', { conversation: entree.conversation_title })}
          {entree.missing && <> · {t('productions:introuvable')}</>}
        </small>
        <span className="gestes-production">
          {!entree.missing &&
            (entree.kind === 'folder' ? (
              <button type="button" className="lien" onClick={() => gestes.montrer(entree.path)}>
                {t('productions:dossier')}
              </button>
            ) : (
              <GestesDeFichier path={entree.path} gestes={gestes} />
            ))}
          <button type="button" className="lien" onClick={revenir}>
            {t('productions:conversation')}
          </button>
        </span>
      </div>
    </li>
  );
}
