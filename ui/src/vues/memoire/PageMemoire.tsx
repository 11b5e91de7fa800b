import '../../styles/equipe.css';
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import type { CommandeAEnvoyer } from '../../contrat/genere';
import { useEtat, useServices } from '../contexte';
import { RefusDePage, useRefusDePage } from '../RefusDePage';
import { libelleDeCarnet, listeDesCarnets } from '../equipe/equipe';
import { ListeDesNotes } from './ListeDesNotes';

/** `list_memory` or `delete_memory` for one notebook: the common one goes without `agent_id`. */
function pourLeCarnet<C extends CommandeAEnvoyer>(commande: C, agent: string | null): C {
  return agent === null ? commande : { ...commande, agent_id: agent };
}

/** The memory page: every agent's notebook and the common one, their notes and the erase gesture. */
export function PageMemoire() {
  const { coeur } = useServices();
  const etat = useEtat();
  const { t } = useTranslation();
  const refusDeLecture = useRefusDePage('memoire', ['list_memory']);
  const memoire = etat.derniers.memory;
  const membres = etat.derniers.team?.members ?? [];
  const carnets = listeDesCarnets(membres, memoire?.notebooks);
  const courant = memoire?.notebook ?? null;
  const agentCourant = courant?.agent_id;

  const choisir = (agent: string | null) => void coeur.envoyerDepuis('memoire', pourLeCarnet({ type: 'list_memory' }, agent));
  const effacer = useCallback(
    (id: string) => {
      if (agentCourant === undefined) return;
      void coeur.envoyerDepuis('memoire', pourLeCarnet({ type: 'delete_memory', id }, agentCourant));
    },
    [coeur, agentCourant],
  );

  return (
    <section className="page-memoire" aria-labelledby="titre-memoire">
      <h1 id="titre-memoire">{t('memoire:titre')}</h1>
      <p className="aide">{t('memoire:intro')}</p>
      <RefusDePage page="memoire" commandes={memoire ? ['get_team', 'delete_memory', 'list_memory'] : ['get_team', 'delete_memory']} />
      <div className="colonnes-memoire">
        <nav className="carnets" aria-label={t('memoire:carnets')}>
          <h2>{t('memoire:parAgent')}</h2>
          <ul>
            {carnets.map((c) => (
              <li key={c.agent_id ?? ''}>
                <button
                  type="button"
                  className="carnet"
                  aria-current={courant !== null && courant.agent_id === c.agent_id ? 'true' : undefined}
                  onClick={() => choisir(c.agent_id)}
                >
                  <strong>{libelleDeCarnet(t, c.agent_id, membres)}</strong>
                  <span>{t('memoire:compte', { count: c.count })}</span>
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <section className="carnet-courant" aria-live="polite">
          {courant === null || !memoire ? (
            refusDeLecture.length > 0 && !memoire ? (
              <RefusDePage page="memoire" commandes={['list_memory']} />
            ) : (
              <p className="chargement">{t('memoire:chargement')}</p>
            )
          ) : (
            <>
              <h2>{libelleDeCarnet(t, courant.agent_id, membres)}</h2>
              <ListeDesNotes key={courant.agent_id ?? ''} notes={memoire.entries} vide={t('memoire:vide')} effacer={effacer} />
            </>
          )}
        </section>
      </div>
    </section>
  );
}
