import { Component, createContext, memo, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useTraduire } from './traduire';
import type { EvenementAppelOutil, EvenementAvancement, Model, ReponseAQuestion } from '../../contrat/genere';
import type { EntreeDuFil, Phase } from '../../coeur/coeur';
import { traduireErreurCoquille } from '../../coeur/erreurs';
import { ContexteServices } from '../../vues/contexte';
import { MarkdownDiffere, QuestionsDifferees, SousAgentsDifferes } from '../differees';
import { dernierComposant, type SousAgents } from '../sousAgents/reduire';
import { GestesDeFichier } from '../../vues/fichiers/GestesDeFichier';
import { MenuRelancer } from './MenuRelancer';
import { regrouper, type LigneDuFil } from './operations';
import {
  BADGES,
  adresseCourte,
  cleDOutil,
  estAdresseWeb,
  estCheminDeFichier,
  estLongue,
  genreDePiece,
  inviteCourte,
  pasDeRevelation,
  raccourcirChemins,
  ratioDImage,
  texteDeTaille,
} from './textes';

export interface Gestes {
  ouvrir: (path: string) => void;
  montrer: (path: string) => void;
  miseEnPage: (path: string) => void;
  /** Absent where no native save dialog is at hand. */
  enregistrer?: (path: string) => void;
}

export interface ActionsDuFil {
  desactive: boolean;
  modeles: Model[];
  relancer: (texte: string, modele: string | null) => void;
}

export interface ProprietesDuFil {
  fil: EntreeDuFil[];
  suggestions: string[];
  phase: Phase;
  avancement: EvenementAvancement | null;
  /** The local engine's line, in place of the working line while the current run waits for the local engine. */
  moteurLocal?: string | null;
  accueil: string;
  auteur: string;
  gestes: Gestes;
  relancer: (() => void) | null;
  suggerer: (texte: string) => void;
  signatures: Record<string, string>;
  actions: ActionsDuFil | null;
  modifier: (texte: string) => void;
  repondreAuxQuestions: ((texte: string, reponses: ReponseAQuestion[]) => void) | null;
  sousAgents: SousAgents;
  /** Opens a cited source; absent, sources show without links. */
  ouvrirSource?: (source: { path: string; page: number | null }) => void;
}

const capitale = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

// ---- answer bubble ----

/** A failing Markdown view must not take the thread down: the raw text stands in until the text changes. */
class GardeMarkdown extends Component<{ texte: string; children: ReactNode }, { echec: string | null }> {
  override state = { echec: null as string | null };
  static getDerivedStateFromError() {
    return { echec: '' };
  }
  override componentDidCatch() {
    this.setState({ echec: this.props.texte });
  }
  override componentDidUpdate(avant: { texte: string }) {
    if (this.state.echec !== null && avant.texte !== this.props.texte) this.setState({ echec: null });
  }
  override render() {
    if (this.state.echec !== null) return <p className="md-brut">{this.props.texte}</p>;
    return this.props.children;
  }
}

/**
 * An answer's Markdown drawn again only when its own text, state or links
 * change: reopening a long conversation replays every event one by one, and
 * the thread must not redraw each earlier answer at each of them.
 */
const MarkdownDeReponse = memo(MarkdownDiffere.Vue);

// Rows are memoised for the same reason: an entry the thread did not change keeps its object.
// The actions change with the phase, at every run of a replay: only the controls that use them read them.
const ContexteDActions = createContext<ActionsDuFil | null>(null);

function Relancer({ demande }: { demande: string }) {
  const actions = useContext(ContexteDActions);
  return actions && <MenuRelancer actions={actions} demande={demande} />;
}

const BulleAssistant = memo(function BulleAssistant({
  entree,
  demande,
  signature,
  auteur,
  ouvrirSource,
  surRevelation,
}: {
  entree: Extract<EntreeDuFil, { genre: 'assistant' }>;
  demande: string | null;
  signature: string | undefined;
  auteur: string;
  ouvrirSource?: ProprietesDuFil['ouvrirSource'];
  surRevelation: () => void;
}) {
  const { t } = useTranslation();
  const anime = entree.anime === true;
  const [revele, setRevele] = useState(() => (anime ? 0 : entree.texte.length));
  const [copie, setCopie] = useState(false);
  const texteEntier = entree.texte;
  const longueur = texteEntier.length;
  // Not animated, the answer shows whole at once.
  const montre = anime ? revele : longueur;
  const rattrape = montre >= longueur;

  // Frame by frame while the shown part is behind the text: started again when the text grows.
  useEffect(() => {
    if (!anime || rattrape) return;
    let precedent = performance.now();
    let image = requestAnimationFrame(function pas(instant) {
      const ecoule = instant - precedent;
      precedent = instant;
      setRevele((m) => {
        const n = pasDeRevelation(texteEntier, m, ecoule);
        if (n < texteEntier.length) image = requestAnimationFrame(pas);
        return n;
      });
    });
    return () => cancelAnimationFrame(image);
  }, [anime, rattrape, texteEntier]);

  useEffect(surRevelation, [montre, surRevelation]);

  const ecrit = entree.enCours || montre < longueur;
  const texte = ecrit ? entree.texte.slice(0, montre) : entree.texte;
  const copier = () => {
    void navigator.clipboard
      ?.writeText(entree.texte)
      .then(() => {
        setCopie(true);
        setTimeout(() => setCopie(false), 1600);
      })
      .catch(() => undefined);
  };
  return (
    <div className={ecrit ? 'bulle assistant md ecrit' : 'bulle assistant md'} aria-busy={ecrit}>
      <span className="masque">{t('chat:reponse.de', { auteur })}</span>
      <GardeMarkdown texte={texte}>
        <MarkdownDeReponse texte={texte} enFlux={ecrit} liens={ecrit ? null : entree.liens} ouvrirSource={ouvrirSource} />
      </GardeMarkdown>
      {!ecrit && entree.texte.trim() !== '' && (
        <div className="bulle-actions">
          <button type="button" className="lien" onClick={copier}>
            {copie ? `✓ ${t('chat:code.copie')}` : t('chat:reponse.copier')}
          </button>
          {demande !== null && <Relancer demande={demande} />}
          {signature && (
            <span className="signature" title={t('chat:reponse.modele')}>
              {signature}
            </span>
          )}
        </div>
      )}
    </div>
  );
});

// ---- request ----

const Demande = memo(function Demande({
  entree,
  modifier,
}: {
  entree: Extract<EntreeDuFil, { genre: 'utilisateur' }>;
  modifier: (texte: string) => void;
}) {
  const { t, langue } = useTraduire();
  const [repliee, setRepliee] = useState(() => estLongue(entree.texte));
  return (
    <div className="demande">
      {entree.fichiers.length > 0 && (
        <ul className="pieces-jointes" aria-label={t('chat:piece.jointes')}>
          {entree.fichiers.map((f) => {
            const genre = genreDePiece(f.name, f.kind === 'folder');
            return (
              <li key={f.path} className="piece" title={f.path}>
                <span className={`piece-icone piece-${genre}`} aria-hidden="true">
                  {BADGES[genre] ?? (genre === 'dossier' ? '📁' : '📄')}
                </span>
                <span className="piece-nom">{f.name}</span>
                <span className="piece-detail">
                  {t('chat:piece.detail', { genre: t(`chat:piece.genre.${genre}`), taille: texteDeTaille(f.size, t, langue) })}
                </span>
              </li>
            );
          })}
        </ul>
      )}
      <div className={repliee ? 'bulle utilisateur repliee' : 'bulle utilisateur'}>
        <span className="masque">{t('chat:demande.vous')}</span>
        <p>{raccourcirChemins(entree.texte)}</p>
        {estLongue(entree.texte) && (
          <button type="button" className="lien" onClick={() => setRepliee(!repliee)}>
            {t(repliee ? 'chat:demande.afficher' : 'chat:demande.reduire')}
          </button>
        )}
      </div>
      <Modifier texte={entree.texte} modifier={modifier} />
    </div>
  );
});

function Modifier({ texte, modifier }: { texte: string; modifier: (texte: string) => void }) {
  const { t } = useTraduire();
  const desactive = useContext(ContexteDActions)?.desactive ?? false;
  return (
    <button
      type="button"
      className="lien demande-modifier"
      aria-disabled={desactive}
      title={desactive ? t('chat:relancer.indisponible') : undefined}
      onClick={() => {
        if (!desactive) modifier(texte);
      }}
    >
      {t('chat:demande.modifier')}
    </button>
  );
}

// ---- steps ----

function cibleDAppel(appel: EvenementAppelOutil): string {
  const path = appel.arguments?.['path'];
  return typeof path === 'string' ? dernierComposant(path) : '';
}

function Toile({ appel }: { appel: EvenementAppelOutil }) {
  const { t } = useTranslation();
  const [secondes, setSecondes] = useState(0);
  useEffect(() => {
    const m = setInterval(() => setSecondes((s) => s + 1), 1000);
    return () => clearInterval(m);
  }, []);
  const source = appel.arguments?.['source'];
  const invite = inviteCourte(appel.arguments?.['prompt']);
  return (
    <div className="toile" style={{ aspectRatio: String(ratioDImage(appel.arguments?.['size'] ?? '1024x1024')) }}>
      <strong>{t(Array.isArray(source) && source.length > 0 ? 'chat:toile.retouche' : 'chat:toile.peint')}</strong>
      {invite !== '' && <span>{t('chat:toile.invite', { invite })}</span>}
      <span>{t('chat:toile.temps', { secondes })}</span>
    </div>
  );
}

function GroupeDEtapes({ appels, actif }: { appels: EvenementAppelOutil[]; actif: boolean }) {
  const { t } = useTranslation();
  const [ouvert, setOuvert] = useState(false);
  const dernier = appels[appels.length - 1]!;
  const cible = cibleDAppel(dernier);
  return (
    <div className={actif ? 'etapes actif' : 'etapes'}>
      <button type="button" className="etapes-tete" aria-expanded={ouvert} onClick={() => setOuvert(!ouvert)}>
        <span aria-hidden="true">{ouvert ? '▾' : '▸'}</span> {t(cleDOutil(dernier.tool, 'action'))}
        {cible !== '' && t('chat:etapes.cible', { cible })}
        {appels.length > 1 && t('chat:etapes.compte', { count: appels.length })}
      </button>
      {actif && dernier.tool === 'create_image' && <Toile appel={dernier} />}
      {ouvert && (
        <ol className="etapes-liste">
          {appels.map((a) => {
            const c = cibleDAppel(a);
            return (
              <li key={a.call_id}>
                {t(cleDOutil(a.tool, 'action'))}
                {c !== '' && t('chat:etapes.cible', { cible: c })}
              </li>
            );
          })}
        </ol>
      )}
    </div>
  );
}

// ---- other entries ----

/** What the runtime writes as the `error` of a run it was killed under. */
const INTERRUPTION_PAR_LE_MOTEUR = 'le runtime s\'est arrêté pendant la run';
const ARRETS = new Set(['user', 'space_switch', 'logout', 'app_close']);
const RELANCABLES = new Set(['stopped', 'error', 'interrupted', 'turn_limit', 'stagnation']);

function Fin({ entree, relancer }: { entree: Extract<EntreeDuFil, { genre: 'fin' }>; relancer: (() => void) | null }) {
  const { t } = useTranslation();
  const e = entree.evenement;
  if (e.reason === 'done' || e.reason === 'awaiting_confirmation' || e.reason === 'awaiting_answer') return null;
  const lien = relancer && RELANCABLES.has(e.reason) && (
    <>
      {' '}
      <button type="button" className="lien" onClick={relancer}>
        {t('chat:fin.relancer')}
      </button>
    </>
  );
  // The runtime's reasons are French sentences: the one it writes when it died
  // under the run is said in the interface's language; any other is shown as it is, below.
  if (e.reason === 'interrupted' && (e.error === null || e.error === INTERRUPTION_PAR_LE_MOTEUR)) {
    return (
      <p className="fin fin-interrupted" role="note">
        {t(e.error === null ? 'chat:fin.interrompu' : 'chat:fin.interrompuParLeMoteur')}
        {lien}
      </p>
    );
  }
  if (e.reason === 'stopped' && e.stop_reason && ARRETS.has(e.stop_reason)) {
    return (
      <p className="fin fin-stopped" role="note">
        {t(`chat:arret.${e.stop_reason}`)}
        {lien}
      </p>
    );
  }
  return (
    <p className={`fin fin-${e.reason}`} role="note">
      {t('chat:fin.travail', { raison: t(`chat:raison.${e.reason}`) })}
      {e.error !== null && t('chat:fin.erreur', { erreur: e.error })}.{lien}
    </p>
  );
}

function Resultat({ entree, repris }: { entree: Extract<EntreeDuFil, { genre: 'resultat' }>; repris: boolean }) {
  const { t } = useTranslation();
  const e = entree.evenement;
  if (e.ok) return null;
  const refus = e.summary.toLowerCase().startsWith("refusé par l'utilisateur");
  const action = t(cleDOutil(e.tool, 'action'));
  return (
    <div className={`outil resultat ${refus ? 'refus' : repris ? 'repris' : 'echec'}`}>
      <p>
        {refus
          ? t(cleDOutil(e.tool, 'refus'))
          : t(repris ? 'chat:echec.nouvelEssai' : 'chat:echec.pasAbouti', { action })}
      </p>
      {!refus && (
        <details>
          <summary>{t('chat:echec.detail')}</summary>
          <p>{e.summary.slice(0, 300)}</p>
        </details>
      )}
    </div>
  );
}

function Livrables({ fichiers, gestes }: { fichiers: { path: string }[]; gestes: Gestes }) {
  const { t } = useTranslation();
  return (
    <div className="outil resultat livrables">
      <ul aria-label={t('chat:livrables')}>
        {fichiers.map((f) => (
          <li key={f.path} title={f.path}>
            <span className="livrable-nom">{dernierComposant(f.path)}</span>
            <GestesDeFichier path={f.path} gestes={gestes} />
          </li>
        ))}
      </ul>
    </div>
  );
}

function Sources({ sources, ouvrirSource }: { sources: string[]; ouvrirSource?: ProprietesDuFil['ouvrirSource'] }) {
  const { t } = useTranslation();
  const services = useContext(ContexteServices);
  const ouvrirAdresse = (url: string) => {
    if (estAdresseWeb(url)) void services?.pont.invoquer('plugin:opener|open_url', { url }).catch(() => undefined);
  };
  return (
    <p className="sources" role="note">
      {t('chat:source.lues')}{' '}
      {sources.map((s, i) => (
        <span key={i}>
          {i > 0 && ' · '}
          {estAdresseWeb(s) ? (
            <span
              role="link"
              tabIndex={0}
              className="md-lien"
              title={t('chat:lien.navigateur', { url: s })}
              onClick={(ev) => {
                if (ev.button === 0) ouvrirAdresse(s);
              }}
              onKeyDown={(ev) => {
                if (ev.key === 'Enter') ouvrirAdresse(s);
              }}
            >
              {adresseCourte(s)}
            </span>
          ) : estCheminDeFichier(s) && ouvrirSource ? (
            <button type="button" className="lien-source" title={s} onClick={() => ouvrirSource({ path: s, page: null })}>
              <code>{dernierComposant(s)}</code>
            </button>
          ) : (
            <code title={s}>{estCheminDeFichier(s) ? dernierComposant(s) : s}</code>
          )}
        </span>
      ))}
    </p>
  );
}

// ---- the thread ----

const SEUIL_BAS_PX = 48;

export const Fil = memo(function Fil(p: ProprietesDuFil) {
  const { t: tt } = useTranslation();
  const { t } = useTraduire();
  const lignes = useMemo(() => regrouper(p.fil), [p.fil]);
  const defilement = useRef<HTMLDivElement>(null);
  const [enBas, setEnBas] = useState(true);
  const enBasRef = useRef(true);
  // Once a run has been seen, the idle thread says its answer is over.
  const [phaseVue, setPhaseVue] = useState(p.phase !== null);
  if (p.phase !== null && !phaseVue) setPhaseVue(true);

  const allerEnBas = useMemo(
    () => () => {
      const d = defilement.current;
      if (d && enBasRef.current) d.scrollTop = d.scrollHeight;
    },
    [],
  );
  useLayoutEffect(allerEnBas);

  const derniere = p.fil[p.fil.length - 1];
  // A refusal answers what the person just did (an attachment, a command):
  // it is brought into view even when the thread was scrolled up.
  const derniereVue = useRef(derniere?.id);
  useLayoutEffect(() => {
    if (derniere?.id === derniereVue.current) return;
    derniereVue.current = derniere?.id;
    const d = defilement.current;
    if (!d || derniere?.genre !== 'erreur' || enBasRef.current) return;
    enBasRef.current = true;
    setEnBas(true);
    d.scrollTop = d.scrollHeight;
  }, [derniere]);
  const ecrit = derniere?.genre === 'assistant' && derniere.enCours;
  const auteur = capitale(p.auteur);
  const questions =
    p.phase === 'attente_reponse' && derniere?.genre === 'fin' && (derniere.evenement.questions?.length ?? 0) > 0 && p.repondreAuxQuestions
      ? derniere
      : null;

  const ligne = (l: LigneDuFil, i: number) => {
    const last = i === lignes.length - 1;
    if (l.sorte === 'etapes') return <GroupeDEtapes key={l.cle} appels={l.appels} actif={p.phase === 'tourne' && last} />;
    if (l.sorte === 'livrables') return <Livrables key={l.cle} fichiers={l.entree.fichiers} gestes={p.gestes} />;
    const e = l.entree;
    switch (e.genre) {
      case 'utilisateur':
        return <Demande key={l.cle} entree={e} modifier={p.modifier} />;
      case 'assistant':
        return (
          <BulleAssistant
            key={l.cle}
            entree={e}
            demande={l.demande}
            signature={p.signatures[e.run]}
            auteur={auteur}
            ouvrirSource={p.ouvrirSource}
            surRevelation={allerEnBas}
          />
        );
      case 'resultat':
        return <Resultat key={l.cle} entree={e} repris={l.repris} />;
      case 'noteAccord':
        return (
          <p key={l.cle} className="note-accord" role="note">
            {t(e.cle)}
          </p>
        );
      case 'fin': {
        const avant = lignes[i - 1];
        const reponseAvant = avant?.sorte === 'entree' && avant.entree.genre === 'assistant' && avant.entree.texte.trim() !== '';
        return <Fin key={l.cle} entree={e} relancer={last && !reponseAvant ? p.relancer : null} />;
      }
      case 'erreur':
        return (
          <p key={l.cle} className="erreur" role="note">
            {traduireErreurCoquille(e.texte, tt)}
          </p>
        );
      case 'sources':
        return <Sources key={l.cle} sources={e.evenement.sources} ouvrirSource={p.ouvrirSource} />;
      case 'reglage':
        return (
          <p key={l.cle} className="reglage" role="note">
            {e.texte}
          </p>
        );
      default:
        return null;
    }
  };

  let statut = '';
  if (p.phase === 'tourne') statut = t(ecrit ? 'chat:fil.ecrit' : 'chat:fil.travaille', { auteur });
  else if (p.phase === 'attente_accord') statut = t('chat:fil.attendAccord', { auteur });
  else if (p.phase === 'attente_reponse') statut = t('chat:fil.question', { auteur });
  else if (phaseVue) statut = t('chat:fil.terminee');

  const av = p.avancement;
  return (
    <>
      <div
        className="defilement"
        ref={defilement}
        onScroll={(ev) => {
          const d = ev.currentTarget;
          const bas = d.scrollHeight - d.scrollTop - d.clientHeight < SEUIL_BAS_PX;
          enBasRef.current = bas;
          setEnBas(bas);
        }}
      >
        <section className="fil" role="log" aria-live="off" aria-label={t('chat:conversation')}>
          <ContexteDActions.Provider value={p.actions}>
            {p.fil.length === 0 ? (
              <div className="vide-chat">
                {p.accueil !== '' && (
                  <div className="bulle assistant">
                    <p>{p.accueil}</p>
                  </div>
                )}
                <ul className="suggestions" aria-label={t('chat:suggestions')}>
                  {p.suggestions.map((s) => (
                    <li key={s}>
                      <button type="button" onClick={() => p.suggerer(s)}>
                        {s}
                      </button>
                    </li>
                  ))}
                </ul>
              </div>
            ) : (
              lignes.map(ligne)
            )}
          </ContexteDActions.Provider>
          {questions && p.repondreAuxQuestions && (
            <QuestionsDifferees.Vue
              key={`q${questions.id}`}
              questions={questions.evenement.questions ?? []}
              auteur={auteur}
              envoyer={p.repondreAuxQuestions}
            />
          )}
          {p.phase === 'tourne' && (av !== null || !ecrit) && (
            <div className={p.moteurLocal ? 'travail demarrage-local' : 'travail'}>
              {p.moteurLocal ? (
                <p>{p.moteurLocal}</p>
              ) : av === null ? (
                <p>{t('chat:travail.travaille', { auteur })}</p>
              ) : (
                <>
                  <p>{t('chat:travail.etape', { etape: av.step, total: av.total, libelle: av.label })}</p>
                  <div
                    className="barre-avancement"
                    role="progressbar"
                    aria-valuemin={0}
                    aria-valuemax={av.total}
                    aria-valuenow={av.step}
                    aria-label={t('chat:travail.avancement')}
                  >
                    <span style={{ width: `${av.total > 0 ? Math.min(100, Math.round((av.step * 100) / av.total)) : 0}%` }} />
                  </div>
                </>
              )}
            </div>
          )}
        </section>
        <p className="masque" role="status" aria-live="polite" aria-atomic="true">
          {statut}
        </p>
      </div>
      <SousAgentsDifferes.Vue lignes={p.sousAgents.lignes} libelle={(outil) => t(cleDOutil(outil, 'action'))} />
      {!enBas && (
        <button
          type="button"
          className="aller-en-bas"
          aria-label={t('chat:allerEnBas')}
          title={t('chat:allerEnBasCourt')}
          onClick={() => {
            enBasRef.current = true;
            setEnBas(true);
            defilement.current?.scrollTo({ top: defilement.current.scrollHeight, behavior: 'smooth' });
          }}
        >
          ↓
        </button>
      )}
    </>
  );
});
