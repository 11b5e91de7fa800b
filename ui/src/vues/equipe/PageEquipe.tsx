import '../../styles/equipe.css';
import { useCallback, useEffect, useId, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { CommandeAEnvoyer, EvenementParType, MembreEquipe } from '../../contrat/genere';
import { choisirChemins } from '../../chat/choix/MenuJoindre';
import { Tete } from '../../chat/tetes/Tete';
import { descriptionAffichee, nomAffiche, specialiteAffichee } from '../../textes/libelles';
import type { TypeDeCommandeAEnvoyer } from '../../coeur/coeur';
import { useEtat, useServices } from '../contexte';
import { ListeDesNotes } from '../memoire/ListeDesNotes';
import { ListeDesProductions } from '../productions/ListeDesProductions';
import { Onglets } from '../Onglets';
import { RefusDePage, useRefusDePage } from '../RefusDePage';
import { Bibliotheque, type ActionsDeBibliotheque } from './Bibliotheque';
import { fichesGardees, libellesDesOutils, MEMBRES_MAX, parLots, statutsDesMembres, type Statut } from './equipe';
import { FormulaireDeCreation, FormulaireDeProfil, type NouvelAgent } from './Formulaires';

type Onglet = 'profil' | 'bibliotheque' | 'memoire' | 'capacites' | 'productions';
const ONGLETS: readonly Onglet[] = ['profil', 'bibliotheque', 'memoire', 'capacites', 'productions'];

type Vue = { genre: 'grille' } | { genre: 'fiche'; agent: string; onglet: Onglet } | { genre: 'catalogue' } | { genre: 'creation' };

type Equipe = EvenementParType['team'];

/** The commands whose refusal the page's alert box shows; a tab's own read shows its refusal in the tab. */
const GESTES_DE_LA_PAGE: TypeDeCommandeAEnvoyer[] = ['get_team', 'recruit_agent', 'set_agent', 'dismiss_agent', 'set_agent_files', 'delete_memory'];

/** What the page's parts ask of the core. */
interface Gestes {
  envoyer: (commande: CommandeAEnvoyer) => Promise<unknown>;
  discuter: (agent: string) => void;
}

function useNoms(equipe: Equipe) {
  const { t } = useTranslation();
  return useMemo(() => {
    const descriptions = new Map(equipe.catalog.map((f) => [f.template, descriptionAffichee(t, f.template, f.description)]));
    const nom = (m: MembreEquipe) => nomAffiche(t, m.template, m.name);
    const role = (m: MembreEquipe) => {
      const r = nomAffiche(t, m.template, m.role);
      return r !== '' && r !== nom(m) ? r : null;
    };
    return { nom, role, description: (m: MembreEquipe) => descriptions.get(m.template) ?? '' };
  }, [equipe.catalog, t]);
}

/** The page's alert box: refusals of its own commands, then the items a library refused. */
function AlerteDEquipe({ equipe }: { equipe: Equipe | undefined }) {
  const { t } = useTranslation();
  const refuses = equipe?.refused ?? [];
  return (
    <div className="alertes-equipe">
      <RefusDePage page="equipe" commandes={GESTES_DE_LA_PAGE} />
      {refuses.length > 0 && (
        <div className="alerte" role="alert">
          {refuses.map((r, i) => (
            <p key={`${i}-${r.name}`}>{t('equipe:refus', { nom: r.name, raison: r.reason })}</p>
          ))}
        </div>
      )}
    </div>
  );
}

function LigneDeStatut({ statut }: { statut: Statut }) {
  const { t } = useTranslation();
  return <span className={`statut statut-${statut}`}>{t(`equipe:statut.${statut}`)}</span>;
}

function Grille({
  equipe,
  statuts,
  ouvrir,
  aller,
  gestes,
}: {
  equipe: Equipe;
  statuts: Map<string, Statut>;
  ouvrir: (agent: string) => void;
  aller: (vue: Vue) => void;
  gestes: Gestes;
}) {
  const { t } = useTranslation();
  const noms = useNoms(equipe);
  const plein = equipe.members.length >= MEMBRES_MAX;
  return (
    <>
      <header className="tete-equipe">
        <div>
          <h1>{t('equipe:titre')}</h1>
          <p className="aide">{t('equipe:intro')}</p>
        </div>
        <div className="actions-equipe">
          <button type="button" onClick={() => aller({ genre: 'catalogue' })}>
            {t('equipe:recruterUnAgent')}
          </button>
          <button type="button" className="secondaire" disabled={plein} onClick={() => aller({ genre: 'creation' })}>
            {t('equipe:creer.bouton')}
          </button>
        </div>
      </header>
      {plein && <p className="notice limite">{t('equipe:plein', { max: MEMBRES_MAX })}</p>}
      <AlerteDEquipe equipe={equipe} />
      <ul className="grille-equipe">
        {equipe.members.map((m, i) => {
          const statut = statuts.get(m.id) ?? 'repos';
          const role = noms.role(m);
          return (
            <li key={m.id} className="carte-agent">
              <button type="button" className="ouvrir-agent" onClick={() => ouvrir(m.id)}>
                <Tete membre={m} taille={56} />
                <span className="nom-agent">
                  <strong>{noms.nom(m)}</strong>
                  {i === 0 && (
                    <span className="etoile" title={t('equipe:parDefaut')} aria-label={t('equipe:parDefaut')}>
                      {' ★'}
                    </span>
                  )}
                </span>
                {role !== null && <span className="role-agent">{role}</span>}
                <span className="description-agent">{noms.description(m)}</span>
                <LigneDeStatut statut={statut} />
              </button>
              <button type="button" className="secondaire petit" onClick={() => gestes.discuter(m.id)}>
                {t('equipe:discuter')}
              </button>
            </li>
          );
        })}
      </ul>
    </>
  );
}

function Catalogue({
  equipe,
  retour,
  creer,
  recruter,
}: {
  equipe: Equipe;
  retour: () => void;
  creer: () => void;
  recruter: (template: string) => void;
}) {
  const { t } = useTranslation();
  const [recherche, setRecherche] = useState('');
  const plein = equipe.members.length >= MEMBRES_MAX;
  const fiches = fichesGardees(t, equipe.catalog, recherche);
  const recrutes = new Set(equipe.members.map((m) => m.template));
  return (
    <section className="catalogue" aria-labelledby="titre-catalogue">
      <button type="button" className="lien" onClick={retour}>
        {t('equipe:retour')}
      </button>
      <h1 id="titre-catalogue">{t('equipe:recruterUnAgent')}</h1>
      <p className="aide">{t('equipe:catalogue.intro')}</p>
      {plein && <p className="notice limite">{t('equipe:plein', { max: MEMBRES_MAX })}</p>}
      <AlerteDEquipe equipe={equipe} />
      <div className="recherche-catalogue">
        <input type="search" aria-label={t('equipe:catalogue.chercher')} placeholder={t('equipe:catalogue.chercher')} value={recherche} onChange={(e) => setRecherche(e.target.value)} />
        <button type="button" className="secondaire" disabled={plein} onClick={creer}>
          {t('equipe:creer.bouton')}
        </button>
      </div>
      {fiches.length === 0 ? (
        <p className="vide">{t('equipe:catalogue.aucun')}</p>
      ) : (
        <ul className="fiches">
          {fiches.map((f) => {
            const deja = recrutes.has(f.template);
            const specialites = f.specialties ?? [];
            return (
              <li key={f.template} className="fiche">
                <Tete membre={{ id: f.template }} taille={44} />
                <div>
                  <strong>{nomAffiche(t, f.template, f.name)}</strong>
                  <p>{descriptionAffichee(t, f.template, f.description)}</p>
                  {specialites.length > 0 && (
                    <ul className="specialites" aria-label={t('equipe:catalogue.specialites')}>
                      {specialites.map((s) => (
                        <li key={s.id}>{specialiteAffichee(t, f.template, s)}</li>
                      ))}
                    </ul>
                  )}
                </div>
                <button type="button" className={deja ? 'secondaire' : undefined} disabled={plein} onClick={() => recruter(f.template)}>
                  {t(deja ? 'equipe:recruterUnAutre' : 'equipe:recruter')}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

function OngletMemoire({ membre, gestes }: { membre: MembreEquipe; gestes: Gestes }) {
  const { t } = useTranslation();
  const memoire = useEtat().derniers.memory;
  const { envoyer } = gestes;
  useEffect(() => {
    void envoyer({ type: 'list_memory', agent_id: membre.id });
  }, [envoyer, membre.id]);
  const arrive = memoire?.notebook?.agent_id === membre.id;
  const refus = useRefusDePage('equipe', ['list_memory']);
  return (
    <>
      <p className="aide">{t('equipe:memoire.aide')}</p>
      {arrive ? (
        <ListeDesNotes
          notes={memoire.entries}
          vide={t('equipe:memoire.vide')}
          effacer={(id) => void envoyer({ type: 'delete_memory', id, agent_id: membre.id })}
        />
      ) : refus.length > 0 ? (
        <RefusDePage page="equipe" commandes={['list_memory']} />
      ) : (
        <p className="chargement">{t('commun:chargement')}</p>
      )}
    </>
  );
}

function OngletProductions({ membre, gestes }: { membre: MembreEquipe; gestes: Gestes }) {
  const { envoyer } = gestes;
  useEffect(() => {
    void envoyer({ type: 'get_productions' });
  }, [envoyer]);
  return <ListeDesProductions agent={membre.id} />;
}

function OngletCapacites({ membre }: { membre: MembreEquipe }) {
  const { t } = useTranslation();
  return (
    <>
      <p className="aide">{t('equipe:capacites.aide')}</p>
      <ul className="capacites">
        {libellesDesOutils(t, membre.tools).map((l) => (
          <li key={l}>{l}</li>
        ))}
      </ul>
    </>
  );
}

function OngletBibliotheque({ membre, nom, gestes }: { membre: MembreEquipe; nom: string; gestes: Gestes }) {
  const { coeur, pont } = useServices();
  const { envoyer } = gestes;
  const ajouter = useCallback(
    (chemins: string[]) =>
      void (async () => {
        // The contract takes at most a hundred paths a command: larger picks go in order, a hundred at a time.
        for (const lot of parLots(chemins)) await envoyer({ type: 'set_agent_files', agent_id: membre.id, add: lot });
      })(),
    [envoyer, membre.id],
  );
  useEffect(() => coeur.enregistrerRecepteur('equipe', ajouter), [coeur, ajouter]);
  const actions: ActionsDeBibliotheque = {
    ajouter,
    retirer: (chemin) => void envoyer({ type: 'set_agent_files', agent_id: membre.id, remove: [chemin] }),
    faireDossierDeTravail: (chemin) => void envoyer({ type: 'set_agent_files', agent_id: membre.id, work_folder: chemin }),
    choisir: (genre, titre) => choisirChemins(pont, genre, titre),
  };
  return <Bibliotheque nom={nom} fichiers={membre.own_files ?? []} actions={actions} />;
}

function Fiche({
  equipe,
  membre,
  statut,
  onglet,
  choisirOnglet,
  retour,
  gestes,
}: {
  equipe: Equipe;
  membre: MembreEquipe;
  statut: Statut;
  onglet: Onglet;
  choisirOnglet: (o: Onglet) => void;
  retour: () => void;
  gestes: Gestes;
}) {
  const { t } = useTranslation();
  const id = useId();
  const noms = useNoms(equipe);
  const [renvoi, setRenvoi] = useState(false);
  const nom = noms.nom(membre);
  const role = noms.role(membre);
  const parDefaut = equipe.members[0]?.id === membre.id;
  const autre = equipe.members.find((m) => m.id !== membre.id);
  const plein = equipe.members.length >= MEMBRES_MAX;
  const { envoyer } = gestes;
  // The form starts again from the member whenever what it shows changes.
  const cleDuProfil = JSON.stringify([membre.name, membre.instructions, membre.trade ?? null, membre.color ?? null, membre.shape ?? null]);
  return (
    <section className="fiche-agent" aria-labelledby={`${id}-nom`}>
      <button type="button" className="lien" onClick={retour}>
        {t('equipe:retour')}
      </button>
      <AlerteDEquipe equipe={equipe} />
      <header className="tete-fiche">
        <Tete membre={membre} taille={72} />
        <div>
          <h1 id={`${id}-nom`}>{nom}</h1>
          {role !== null && <p className="role-agent">{role}</p>}
          <p>
            <LigneDeStatut statut={statut} />
            {parDefaut && (
              <span className="defaut">
                {' · ★ '}
                {t('equipe:parDefaut')}
              </span>
            )}
          </p>
        </div>
      </header>
      <div className="actions-fiche">
        <button type="button" onClick={() => gestes.discuter(membre.id)}>
          {t('equipe:discuter')}
        </button>
        {!parDefaut && (
          <button type="button" className="secondaire" onClick={() => void envoyer({ type: 'set_agent', agent_id: membre.id, default: true })}>
            {t('equipe:definirParDefaut')}
          </button>
        )}
        <button
          type="button"
          className="secondaire"
          disabled={plein}
          onClick={() => {
            void envoyer({ type: 'recruit_agent', template: membre.template, from_agent: membre.id });
            retour();
          }}
        >
          {t('equipe:dupliquer')}
        </button>
        {autre !== undefined && !renvoi && (
          <button type="button" className="secondaire" onClick={() => setRenvoi(true)}>
            {t('equipe:renvoyer')}
          </button>
        )}
      </div>
      {autre !== undefined && renvoi && (
        <div className="confirmation-renvoi" role="group" aria-label={t('equipe:renvoi.titre')}>
          <p>{t('equipe:renvoi.texte', { nom, defaut: noms.nom(autre) })}</p>
          <button
            type="button"
            className="danger"
            autoFocus
            onClick={() => {
              setRenvoi(false);
              void envoyer({ type: 'dismiss_agent', agent_id: membre.id });
            }}
          >
            {t('equipe:renvoi.confirmer', { nom })}
          </button>
          <button type="button" className="secondaire" onClick={() => setRenvoi(false)}>
            {t('commun:action.annuler')}
          </button>
        </div>
      )}
      <Onglets
        libelle={t('equipe:onglets', { nom })}
        onglets={ONGLETS}
        actif={onglet}
        choisir={choisirOnglet}
        titre={(o) => t(`equipe:onglet.${o}`)}
        classeDuPanneau="panneau-fiche"
      >
        {onglet === 'profil' && (
          <FormulaireDeProfil
            key={cleDuProfil}
            membre={membre}
            enregistrer={(charge) => void envoyer({ type: 'set_agent', agent_id: membre.id, ...charge })}
          />
        )}
        {onglet === 'bibliotheque' && <OngletBibliotheque membre={membre} nom={nom} gestes={gestes} />}
        {onglet === 'memoire' && <OngletMemoire membre={membre} gestes={gestes} />}
        {onglet === 'capacites' && <OngletCapacites membre={membre} />}
        {onglet === 'productions' && <OngletProductions membre={membre} gestes={gestes} />}
      </Onglets>
    </section>
  );
}

/** The team page: the grid of agents, an agent's sheet, the recruitment catalogue and the creation form. */
export function PageEquipe() {
  const { coeur } = useServices();
  const etat = useEtat();
  const { t } = useTranslation();
  const [vue, setVue] = useState<Vue>({ genre: 'grille' });
  const refusDeLecture = useRefusDePage('equipe', ['get_team']);
  const equipe = etat.derniers.team;
  const membres = equipe?.members;
  const statuts = useMemo(() => statutsDesMembres(membres ?? [], etat.conversations, etat.suivi), [membres, etat.conversations, etat.suivi]);

  const envoyer = useCallback((commande: CommandeAEnvoyer) => coeur.envoyerDepuis('equipe', commande), [coeur]);
  const gestes = useMemo<Gestes>(() => ({ envoyer, discuter: (agent) => coeur.nouvelleConversation({ agent }) }), [coeur, envoyer]);

  if (!equipe) {
    return refusDeLecture.length > 0 ? (
      <RefusDePage page="equipe" commandes={['get_team']} />
    ) : (
      <p className="chargement">{t('app:equipe.chargement')}</p>
    );
  }
  const grille = () => setVue({ genre: 'grille' });
  const membre = vue.genre === 'fiche' ? equipe.members.find((m) => m.id === vue.agent) : undefined;

  let contenu;
  if (vue.genre === 'fiche' && membre !== undefined) {
    contenu = (
      <Fiche
        equipe={equipe}
        membre={membre}
        statut={statuts.get(membre.id) ?? 'repos'}
        onglet={vue.onglet}
        choisirOnglet={(onglet) => setVue({ genre: 'fiche', agent: membre.id, onglet })}
        retour={grille}
        gestes={gestes}
      />
    );
  } else if (vue.genre === 'catalogue') {
    contenu = (
      <Catalogue
        equipe={equipe}
        retour={grille}
        creer={() => setVue({ genre: 'creation' })}
        recruter={(template) => {
          void envoyer({ type: 'recruit_agent', template });
          grille();
        }}
      />
    );
  } else if (vue.genre === 'creation') {
    contenu = (
      <>
        <AlerteDEquipe equipe={equipe} />
        <FormulaireDeCreation
          catalogue={equipe.catalog}
          nombreDeMembres={equipe.members.length}
          plein={equipe.members.length >= MEMBRES_MAX}
          retour={() => setVue({ genre: 'catalogue' })}
          creer={(agent: NouvelAgent) => {
            void envoyer({ type: 'recruit_agent', ...agent });
            grille();
          }}
        />
      </>
    );
  } else {
    contenu = (
      <Grille equipe={equipe} statuts={statuts} ouvrir={(agent) => setVue({ genre: 'fiche', agent, onglet: 'profil' })} aller={setVue} gestes={gestes} />
    );
  }
  return <div className="page-equipe-cadre">{contenu}</div>;
}
