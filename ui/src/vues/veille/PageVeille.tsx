import '../../styles/veille.css';
import { useEffect, useId, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { estAdresseWeb } from '../../chat/fil/textes';
import type { AvisDeVeille, CodeActionAvis, CodeEtatAvis, CodeVueVeille, CommandeAEnvoyer, EvenementParType } from '../../contrat/genere';
import { dateIso, formaterNombre } from '../../textes/formats';
import { useEtat, useServices } from '../contexte';
import { useLangue } from '../espace/communs';
import { Onglets } from '../Onglets';
import { RefusDePage, useRefusDePage } from '../RefusDePage';
import { EditeurDeCriteres } from './EditeurDeCriteres';
import {
  actionDAnnulation,
  apresDecision,
  casseDuTitre,
  indiceChoisi,
  montantCourt,
  morceauxSurlignes,
  nomDeSource,
  plageDeMontant,
  quandDeLaPasse,
  texteDeDelai,
  VUES,
} from './veille';

type Veille = EvenementParType['tenders'];
type Decision = { id: string; etat: CodeEtatAvis };
type Annonce = { cle: string; annulable: boolean };

const ANNONCES: Record<Exclude<CodeActionAvis, 'seen'>, string> = {
  dismiss: 'veille:annonce.ecarte',
  follow: 'veille:annonce.suivi',
  restore: 'veille:annonce.remis',
};

/** The tender watch page: a triage desk over the last `tenders` event the core kept. */
export function PageVeille() {
  const { coeur, pont } = useServices();
  const veille = useEtat().derniers.tenders;
  const { t } = useTranslation();
  const refus = useRefusDePage('veille');
  const [choisi, setChoisi] = useState<string | null>(null);
  const [dernierIndice, setDernierIndice] = useState<number | null>(null);
  const [decision, setDecision] = useState<Decision | null>(null);
  const [annonce, setAnnonce] = useState<Annonce | null>(null);
  const [edition, setEdition] = useState(false);
  const liste = useRef<HTMLDivElement>(null);

  if (veille === undefined) {
    return (
      <section className="veille" aria-labelledby="titre-veille">
        <h1 id="titre-veille">{t('veille:titre')}</h1>
        {refus.length > 0 ? <RefusDePage page="veille" /> : <p className="chargement">{t('commun:chargement')}</p>}
      </section>
    );
  }

  const vue = veille.view;
  const envoyer = (commande: CommandeAEnvoyer) => void coeur.envoyerDepuis('veille', commande);
  const ids = veille.items.map((a) => a.id);
  const indice = indiceChoisi(ids, choisi, dernierIndice);
  const avis = indice >= 0 ? veille.items[indice] : undefined;

  const choisir = (i: number) => {
    const a = veille.items[i];
    if (!a) return;
    setChoisi(a.id);
    setDernierIndice(i);
  };

  const decider = (action: Exclude<CodeActionAvis, 'seen'>) => {
    if (!avis) return;
    setDecision({ id: avis.id, etat: avis.state });
    const apres = apresDecision(ids, indice);
    setChoisi(apres.id);
    setDernierIndice(apres.indice);
    envoyer({ type: 'mark_tender', tender_id: avis.id, action, view: vue });
    setAnnonce({ cle: ANNONCES[action], annulable: true });
  };

  const annuler = () => {
    if (!decision) return;
    envoyer({ type: 'mark_tender', tender_id: decision.id, action: actionDAnnulation(decision.etat), view: vue });
    setChoisi(decision.id);
    setDecision(null);
    setAnnonce({ cle: 'veille:annonce.annulee', annulable: false });
    liste.current?.focus();
  };

  const analyser = () => {
    if (avis) envoyer({ type: 'analyze_tender', tender_id: avis.id });
  };

  const ouvrir = (url: string) => {
    if (estAdresseWeb(url)) void pont.invoquer('plugin:opener|open_url', { url }).catch(() => undefined);
  };

  const touche = (e: KeyboardEvent) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const dernier = veille.items.length - 1;
    const agir = (f: () => void) => {
      e.preventDefault();
      f();
    };
    switch (e.key) {
      case 'ArrowDown':
      case 'j':
        return agir(() => choisir(Math.min(indice + 1, dernier)));
      case 'ArrowUp':
      case 'k':
        return agir(() => choisir(Math.max(indice - 1, 0)));
      case 'Home':
        return agir(() => choisir(0));
      case 'End':
        return agir(() => choisir(dernier));
      case 'e':
        if (vue !== 'ecartes' && avis) agir(() => decider('dismiss'));
        return;
      case 's':
        if (vue !== 'suivis' && avis) agir(() => decider('follow'));
        return;
      case 'a':
      case 'Enter':
        if (avis) agir(analyser);
        return;
      case 'o':
        if (avis && avis.notice_url !== '') agir(() => ouvrir(avis.notice_url));
        return;
      case 'z':
        if (decision) agir(annuler);
        return;
      default:
        return;
    }
  };

  const changerDeVue = (nouvelle: CodeVueVeille) => {
    setChoisi(null);
    setDernierIndice(null);
    envoyer({ type: 'list_tenders', view: nouvelle });
  };

  return (
    <section className="veille" aria-labelledby="titre-veille">
      <Entete
        veille={veille}
        lancer={() => envoyer({ type: 'run_tender_watch' })}
        edition={edition}
        basculerEdition={() => setEdition((o) => !o)}
      />
      {edition && (
        <EditeurDeCriteres
          criteres={veille.criteria}
          options={veille.trade_options}
          enregistrer={(criteria) => {
            setEdition(false);
            envoyer({ type: 'run_tender_watch', criteria });
          }}
          fermer={() => setEdition(false)}
        />
      )}
      <RefusDePage page="veille" />
      <Onglets
        libelle={t('veille:vues')}
        onglets={VUES}
        actif={vue}
        choisir={changerDeVue}
        titre={(o) => `${t(`veille:vue.${o}`)} (${veille.counts[o]})`}
        classeDuPanneau="veille-panneau"
      >
        {vue === 'masques' && <ExplicationDesMasques veille={veille} />}
        <div className="veille-corps">
          <ListeDAvis
            veille={veille}
            indice={indice}
            reference={liste}
            choisir={(i) => {
              choisir(i);
              liste.current?.focus();
            }}
            touche={touche}
          />
          {avis && (
            <DetailDeLAvis
              avis={avis}
              vue={vue}
              decider={decider}
              analyser={analyser}
              ouvrir={ouvrir}
            />
          )}
        </div>
      </Onglets>
      <div className="veille-annonce" role="status" aria-live="polite">
        {annonce && (
          <>
            {t(annonce.cle)}
            {annonce.annulable && decision && (
              <>
                {' '}
                <button type="button" className="lien" onClick={annuler}>
                  {t('commun:action.annuler')}
                </button>
              </>
            )}
          </>
        )}
      </div>
    </section>
  );
}

// The time the last pass is told from, read again each minute: a pass is told in minutes at the finest.
const MINUTE_MS = 60_000;
const aChaqueMinute = (prevenir: () => void) => {
  const minuterie = setInterval(prevenir, MINUTE_MS);
  return () => clearInterval(minuterie);
};
const minuteCourante = () => Math.floor(Date.now() / MINUTE_MS) * MINUTE_MS;

function Entete({
  veille,
  lancer,
  edition,
  basculerEdition,
}: {
  veille: Veille;
  lancer: () => void;
  edition: boolean;
  basculerEdition: () => void;
}) {
  const { t } = useTranslation();
  const langue = useLangue();
  const maintenant = useSyncExternalStore(aChaqueMinute, minuteCourante);
  const { watch, criteria } = veille;
  const metiers = criteria.trades.map((id) => veille.trade_options.find((o) => o.id === id)?.name ?? id);
  return (
    <header className="veille-entete">
      <h1 id="titre-veille">{t('veille:titre')}</h1>
      <p className="veille-passe">
        {t('veille:dernierePasse', { quand: quandDeLaPasse(t, langue, watch.last_run, maintenant) })}
        {watch.sources.map((s) => {
          const alerte = s.status === 'echec' || s.status === 'derive';
          const etat = s.status === 'ok' ? t('veille:lus', { count: s.read }) : t(`veille:statut.${s.status}`);
          return (
            <span key={s.source}>
              {' · '}
              <span className={alerte ? 'veille-source alerte' : 'veille-source'} title={s.detail || undefined}>
                {t('veille:source', { source: nomDeSource(s.source), etat })}
              </span>
            </span>
          );
        })}
        {watch.last_run !== null && (
          <>
            {' · '}
            <strong>{t('veille:nouveaux', { count: watch.new_since_last })}</strong>
          </>
        )}
      </p>
      <button type="button" className="veille-lancer" disabled={watch.running} onClick={lancer}>
        {watch.running ? t('veille:passeEnCours') : t('veille:lancer')}
      </button>
      <p className="criteres-ligne">
        {t('veille:criteres.zone', {
          zone: criteria.departments.length > 0 ? criteria.departments.join(', ') : t('veille:criteres.aucunDepartement'),
        })}
        {' · '}
        {t('veille:criteres.metiers', { metiers: metiers.length > 0 ? metiers.join(', ') : t('veille:criteres.aucun') })}
        {' · '}
        {t('veille:criteres.montant', { montant: plageDeMontant(t, langue, criteria.amount_min, criteria.amount_max) })}
        {criteria.from_profile && t('veille:criteres.tiresDuProfil')}{' '}
        <button type="button" className="lien" aria-expanded={edition} onClick={basculerEdition}>
          {t('commun:action.modifier')}
        </button>
      </p>
    </header>
  );
}

function ExplicationDesMasques({ veille }: { veille: Veille }) {
  const { t } = useTranslation();
  const motifs = Object.entries(veille.hidden_reasons).filter((e): e is [string, number] => typeof e[1] === 'number' && e[1] > 0);
  const liste =
    motifs.length > 0
      ? motifs.map(([motif, nombre]) => t('veille:masqueCompte', { nombre, motif: t(`veille:masque.${motif}`, { defaultValue: motif }) })).join(', ')
      : t('veille:aucunMasque');
  return <p className="veille-masques">{t('veille:masquesExplication', { liste })}</p>;
}

function ListeDAvis({
  veille,
  indice,
  reference,
  choisir,
  touche,
}: {
  veille: Veille;
  indice: number;
  reference: React.RefObject<HTMLDivElement | null>;
  choisir: (i: number) => void;
  touche: (e: KeyboardEvent) => void;
}) {
  const { t } = useTranslation();
  const id = useId();
  const choisie = veille.items[indice]?.id;
  useEffect(() => {
    const option = reference.current?.querySelector('[aria-selected="true"]');
    option?.scrollIntoView?.({ block: 'nearest' });
  }, [choisie, reference]);

  if (veille.items.length === 0) {
    let texte: string;
    if (veille.watch.last_run === null) texte = t('veille:vide.premiere');
    else if (veille.view === 'a_trier') {
      const count = Object.values(veille.hidden_reasons).reduce<number>((s, n) => s + (typeof n === 'number' ? n : 0), 0);
      texte = t('veille:vide.rienATrier', { count });
    } else texte = t('veille:vide.aucunDansLaVue');
    return <p className="veille-vide">{texte}</p>;
  }
  return (
    <div
      ref={reference}
      role="listbox"
      tabIndex={0}
      className="veille-liste"
      aria-label={t('veille:listeAide', { vue: t(`veille:vue.${veille.view}`) })}
      aria-activedescendant={indice >= 0 ? `${id}-${indice}` : undefined}
      onKeyDown={touche}
    >
      {veille.items.map((a, i) => (
        <LigneDAvis key={a.id} id={`${id}-${i}`} avis={a} choisie={i === indice} choisir={() => choisir(i)} />
      ))}
    </div>
  );
}

function Titre({ avis }: { avis: AvisDeVeille }) {
  const langue = useLangue();
  return (
    <>
      {morceauxSurlignes(casseDuTitre(avis.title, langue), avis.highlight).map((m, i) =>
        m.surligne ? <mark key={i}>{m.texte}</mark> : <span key={i}>{m.texte}</span>,
      )}
    </>
  );
}

function Note({ valeur }: { valeur: number }) {
  const langue = useLangue();
  return <>{formaterNombre(langue, valeur, { maximumFractionDigits: 1 })}</>;
}

function LigneDAvis({ id, avis, choisie, choisir }: { id: string; avis: AvisDeVeille; choisie: boolean; choisir: () => void }) {
  const { t } = useTranslation();
  const langue = useLangue();
  const delai = texteDeDelai(t, langue, avis);
  const classes = ['ligne-avis', avis.state === 'nouveau' ? 'nouveau' : '', choisie ? 'choisie' : ''].filter(Boolean).join(' ');
  return (
    <div id={id} role="option" aria-selected={choisie} className={classes} onClick={choisir}>
      <div className={`ligne-avis-score ${avis.recommendation}`}>
        <strong>
          <Note valeur={avis.score_low} />
        </strong>
        {t('veille:sur10')}
        <span className="ligne-avis-recommandation">{t(`veille:recommandation.${avis.recommendation}`)}</span>
      </div>
      <div className="corps-avis">
        <span className="ligne-avis-titre">
          <Titre avis={avis} />
        </span>
        <small>
          {avis.buyer}
          {' · '}
          <span className={delai.proche ? 'delai proche' : 'delai'}>
            {delai.texte}
            {delai.proche && <span className="sr-only">{t('veille:echeanceProche')}</span>}
          </span>
        </small>
        <small className="ligne-avis-raison">
          {avis.hidden_reason !== null &&
            t('veille:masque.prefixe', { motif: t(`veille:masque.${avis.hidden_reason}`, { defaultValue: avis.hidden_reason }) })}
          {avis.reason}
        </small>
      </div>
    </div>
  );
}

function DetailDeLAvis({
  avis,
  vue,
  decider,
  analyser,
  ouvrir,
}: {
  avis: AvisDeVeille;
  vue: CodeVueVeille;
  decider: (action: Exclude<CodeActionAvis, 'seen'>) => void;
  analyser: () => void;
  ouvrir: (url: string) => void;
}) {
  const { t } = useTranslation();
  const langue = useLangue();
  const date = (iso: string) => dateIso(langue, iso);
  const lieu = [avis.buyer, avis.place].filter((x) => x !== '').join(' · ');
  return (
    <section className="detail-avis" aria-labelledby="titre-avis-choisi">
      <h2 id="titre-avis-choisi" className="sr-only">
        {t('veille:avisChoisi')}
      </h2>
      <div className="detail-avis-actions">
        {vue !== 'ecartes' && (
          <button type="button" className="secondaire" aria-keyshortcuts="e" onClick={() => decider('dismiss')}>
            {t('veille:action.ecarter')} <kbd aria-hidden="true">e</kbd>
          </button>
        )}
        {vue !== 'suivis' && (
          <button type="button" className="secondaire" aria-keyshortcuts="s" onClick={() => decider('follow')}>
            {t('veille:action.suivre')} <kbd aria-hidden="true">s</kbd>
          </button>
        )}
        {(vue === 'ecartes' || vue === 'suivis') && (
          <button type="button" className="secondaire" onClick={() => decider('restore')}>
            {t('veille:action.remettre')}
          </button>
        )}
        <button type="button" aria-keyshortcuts="a" onClick={analyser}>
          {t('veille:action.analyser')} <kbd aria-hidden="true">a</kbd>
        </button>
      </div>
      <h3 className="detail-avis-titre">
        <Titre avis={avis} />
      </h3>
      <p className="detail-avis-acheteur">
        {lieu}
        {avis.departments.length > 0 && ` (${avis.departments.join(', ')})`}
      </p>
      {avis.motives.length > 0 && (
        <ul className="detail-avis-motifs">
          {avis.motives.map((m, i) => (
            <li key={i} className={m.known ? undefined : 'non-compte'}>
              {m.text} ({m.known ? t('veille:points', { points: m.points, sur: m.of }) : t('veille:motifNonCompte')})
            </li>
          ))}
        </ul>
      )}
      <p className="detail-avis-note">
        {t('veille:note', { note: formaterNombre(langue, avis.score_low, { maximumFractionDigits: 1 }) })}
        {avis.score_high !== avis.score_low &&
          t('veille:jusqua', { note: formaterNombre(langue, avis.score_high, { maximumFractionDigits: 1 }) })}
        {avis.amount !== null && t('veille:montantEstime', { montant: montantCourt(t, langue, avis.amount) })}
        {avis.deadline !== null && t('veille:reponseAvant', { date: date(avis.deadline) })}
        {avis.rectified_on !== null && t('veille:rectifie', { date: date(avis.rectified_on) })}
      </p>
      {(avis.notice_url !== '' || avis.documents_url !== '') && (
        <p className="detail-avis-liens">
          {avis.notice_url !== '' && (
            <button type="button" className="lien" aria-keyshortcuts="o" onClick={() => ouvrir(avis.notice_url)}>
              {t('veille:ouvrirLAvis', { source: nomDeSource(avis.source) })} <kbd aria-hidden="true">o</kbd>
            </button>
          )}
          {avis.documents_url !== '' && (
            <button type="button" className="lien" onClick={() => ouvrir(avis.documents_url)}>
              {t('veille:dossierDeConsultation')}
            </button>
          )}
        </p>
      )}
      {avis.also_on.length > 0 && <p className="detail-avis-aussi">{t('veille:aussiPublie', { sources: avis.also_on.map(nomDeSource).join(', ') })}</p>}
    </section>
  );
}
