import '../../styles/galerie.css';
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { StyleDocument } from '../../contrat/genere';
import { useEtat, useServices } from '../contexte';
import {
  actionDeLaTouche,
  actionsDeLaCarte,
  DELAI_D_ANNULATION_MS,
  DUREE_DE_SURBRILLANCE_MS,
  listesDeLaGalerie,
  LONGUEUR_MAX_DU_NOM,
  nomLibre,
  prochaineEcheance,
  suppressionsEchues,
  verifierLeNom,
  type ActionDeCarte,
  type Disposition,
  type EvenementDesMisesEnPage,
} from './galerie';
import { EditeurDeMiseEnPage } from './EditeurDeMiseEnPage';
import { choisirUnFichier, HorsDuContrat, texteDuVerdict, useEnvoiBorne } from './envois';

interface Renommage {
  id: string;
  saisie: string;
  erreur: string | null;
}

const LIBELLES: Record<ActionDeCarte, string> = {
  defaut: 'galerie:action.defaut',
  dupliquer: 'galerie:action.dupliquer',
  voir: 'galerie:action.apercu',
  modifier: 'galerie:action.modifier',
  renommer: 'galerie:action.renommer',
  supprimer: 'galerie:action.supprimer',
};
const RACCOURCIS: Partial<Record<ActionDeCarte, string>> = {
  voir: 'commun:touche.entree',
  modifier: 'commun:touche.entree',
  renommer: 'F2',
  supprimer: 'commun:touche.suppr',
};

/**
 * "Mises en page", the settings page's last section: the saved layouts and the
 * built-in templates as cards, each change one `manage_layouts`; the editor
 * takes its place while a layout is open.
 */
export function Galerie() {
  const { coeur, pont } = useServices();
  const { derniers, refusDesPages } = useEtat();
  const { t, i18n } = useTranslation();
  const evenement = derniers.layouts;
  const { envoyer, horsBornes } = useEnvoiBorne();

  const [attente, setAttente] = useState<Map<string, number>>(() => new Map());
  const [derniereSupprimee, setDerniereSupprimee] = useState<{ id: string; nom: string } | null>(null);
  const [renommage, setRenommage] = useState<Renommage | null>(null);
  const [editeur, setEditeur] = useState<{ id: string; style: StyleDocument } | null>(null);
  const [surbrillance, setSurbrillance] = useState<{ id: string } | null>(null);
  const [rapportFerme, setRapportFerme] = useState<string | null>(null);
  const [suivreLaNouvelle, setSuivreLaNouvelle] = useState(false);
  // The event seen last: a new one naming a changed layout marks its card (and the editor may follow it).
  const [evenementVu, setEvenementVu] = useState<EvenementDesMisesEnPage | undefined>(evenement);
  if (evenement !== evenementVu) {
    setEvenementVu(evenement);
    const change = evenement?.changed_id ?? null;
    if (change !== null) {
      setSurbrillance({ id: change });
      if (suivreLaNouvelle) {
        setSuivreLaNouvelle(false);
        setEditeur((e) => (e ? { id: change, style: e.style } : e));
      }
    }
  }
  useEffect(() => {
    if (surbrillance === null) return;
    const minuterie = setTimeout(() => setSurbrillance((s) => (s === surbrillance ? null : s)), DUREE_DE_SURBRILLANCE_MS);
    return () => clearTimeout(minuterie);
  }, [surbrillance]);

  // Leaving the page sends every deletion still waiting for its undo.
  const attenteCourante = useRef(attente);
  useEffect(() => {
    attenteCourante.current = attente;
  }, [attente]);
  useEffect(
    () => () => {
      for (const id of attenteCourante.current.keys()) void coeur.envoyer({ type: 'manage_layouts', action: 'delete', layout_id: id });
    },
    [coeur],
  );

  useEffect(() => {
    const echeance = prochaineEcheance(attente);
    if (echeance === null) return;
    const minuterie = setTimeout(() => {
      const { echues, restantes } = suppressionsEchues(attenteCourante.current, Date.now());
      for (const id of echues) envoyer({ type: 'manage_layouts', action: 'delete', layout_id: id });
      if (echues.length > 0) setAttente(restantes);
    }, Math.max(0, echeance - Date.now()));
    return () => clearTimeout(minuterie);
  }, [attente, envoyer]);

  if (!evenement) {
    const refus = refusDesPages.reglages?.manage_layouts;
    return (
      <section className="reglages galerie" aria-labelledby="titre-galerie">
        <h2 id="titre-galerie">{t('galerie:titre')}</h2>
        {refus !== undefined ? (
          <p className="alerte" role="alert">
            {t('app:page.lectureRefusee', { message: refus })}
          </p>
        ) : (
          <p className="chargement" role="status" aria-busy="true">
            {t('galerie:chargement')}
          </p>
        )}
      </section>
    );
  }

  const toutes = evenement.layouts;
  const ouverte = editeur ? toutes.find((d) => d.id === editeur.id) : undefined;
  if (editeur && ouverte) {
    return (
      <EditeurDeMiseEnPage
        disposition={ouverte}
        toutes={toutes}
        style={editeur.style}
        changerStyle={(style) => setEditeur((e) => (e ? { ...e, style } : e))}
        quitter={() => setEditeur(null)}
        enregistrer={(style) => envoyer({ type: 'manage_layouts', action: 'update', layout_id: ouverte.id, style })}
        enregistrerSous={(nom, style) => {
          setSuivreLaNouvelle(true);
          envoyer({ type: 'manage_layouts', action: 'create', name: nom, style });
        }}
      />
    );
  }

  const langue = i18n.language;
  const propres = toutes.filter((d) => !d.builtin);
  const { miennes, modeles } = listesDeLaGalerie(toutes, new Set(attente.keys()));

  const agir = (action: ActionDeCarte, d: Disposition) => {
    switch (action) {
      case 'defaut':
        envoyer({ type: 'manage_layouts', action: 'set_default', layout_id: d.id });
        return;
      case 'dupliquer':
        envoyer({ type: 'manage_layouts', action: 'duplicate', layout_id: d.id });
        return;
      case 'voir':
      case 'modifier':
        setEditeur({ id: d.id, style: d.style });
        return;
      case 'renommer':
        setRenommage({ id: d.id, saisie: d.name, erreur: null });
        return;
      case 'supprimer':
        setAttente((a) => new Map(a).set(d.id, Date.now() + DELAI_D_ANNULATION_MS));
        setDerniereSupprimee({ id: d.id, nom: d.name });
        return;
    }
  };

  const validerRenommage = (d: Disposition) => {
    if (!renommage || renommage.id !== d.id) return;
    if (renommage.saisie.trim() === d.name) {
      setRenommage(null);
      return;
    }
    const verdict = verifierLeNom(renommage.saisie, propres, d.id, langue);
    const erreur = texteDuVerdict(t, verdict);
    if (erreur !== null) {
      setRenommage({ ...renommage, erreur });
      return;
    }
    setRenommage(null);
    if ('nom' in verdict) envoyer({ type: 'manage_layouts', action: 'rename', layout_id: d.id, name: verdict.nom });
  };

  const copier = async () => {
    const chemin = await choisirUnFichier(pont, t('galerie:copie.choisirTitre'), {
      name: t('galerie:copie.fichiers'),
      extensions: ['docx', 'pdf'],
    });
    if (chemin !== null) envoyer({ type: 'manage_layouts', action: 'copy', path: chemin });
  };

  const rapport = evenement.copy_report;
  const copie = rapport && evenement.changed_id !== null ? toutes.find((d) => d.id === evenement.changed_id) : undefined;
  const annulable = derniereSupprimee && attente.has(derniereSupprimee.id) ? derniereSupprimee : null;

  const carte = (d: Disposition) => (
    <CarteDeMiseEnPage
      key={d.id}
      disposition={d}
      surbrillance={surbrillance?.id === d.id}
      renommage={renommage?.id === d.id ? renommage : null}
      agir={(action) => agir(action, d)}
      saisir={(saisie) => setRenommage((r) => (r && r.id === d.id ? { ...r, saisie, erreur: null } : r))}
      validerRenommage={() => validerRenommage(d)}
      annulerRenommage={() => setRenommage(null)}
    />
  );

  return (
    <section className="reglages galerie" aria-labelledby="titre-galerie">
      <div className="tete-galerie">
        <div>
          <h2 id="titre-galerie">{t('galerie:titre')}</h2>
          <p className="aide">{t('galerie:aide')}</p>
        </div>
        <div className="boutons-galerie">
          <button type="button" className="secondaire" onClick={() => void copier()}>
            {t('galerie:copie.bouton')}
          </button>
          <button
            type="button"
            onClick={() => envoyer({ type: 'manage_layouts', action: 'create', name: nomLibre(t('galerie:nouvelle'), propres, langue) })}
          >
            {t('galerie:nouvelle')}
          </button>
        </div>
      </div>
      <HorsDuContrat champ={horsBornes} />
      {rapport && copie && rapportFerme !== copie.id && (
        <RapportDeCopie
          rapport={rapport}
          copie={copie}
          fermer={() => setRapportFerme(copie.id)}
          ajuster={() => {
            setRapportFerme(copie.id);
            setEditeur({ id: copie.id, style: copie.style });
          }}
        />
      )}
      <p className="statut-suppression" role="status" aria-live="polite">
        {annulable && (
          <>
            {t('galerie:supprimee', { nom: annulable.nom })}{' '}
            <button
              type="button"
              className="lien"
              onClick={() =>
                setAttente((a) => {
                  const reste = new Map(a);
                  reste.delete(annulable.id);
                  return reste;
                })
              }
            >
              {t('commun:action.annuler')}
            </button>
          </>
        )}
      </p>
      <h3>{t('galerie:miennes')}</h3>
      {miennes.length === 0 ? <p className="aide">{t('galerie:aucune')}</p> : <ul className="cartes-mep">{miennes.map(carte)}</ul>}
      <h3>{t('galerie:modeles')}</h3>
      <ul className="cartes-mep">{modeles.map(carte)}</ul>
    </section>
  );
}

function CarteDeMiseEnPage({
  disposition: d,
  surbrillance,
  renommage,
  agir,
  saisir,
  validerRenommage,
  annulerRenommage,
}: {
  disposition: Disposition;
  surbrillance: boolean;
  renommage: Renommage | null;
  agir: (action: ActionDeCarte) => void;
  saisir: (saisie: string) => void;
  validerRenommage: () => void;
  annulerRenommage: () => void;
}) {
  const { t } = useTranslation();
  const idErreur = useId();
  const champ = useRef<HTMLInputElement>(null);
  // Escape removes the field, which may still report its blur: that one commits nothing.
  const annule = useRef(false);
  const enRenommage = renommage !== null;
  useEffect(() => {
    annule.current = false;
    if (enRenommage) champ.current?.select();
  }, [enRenommage]);

  const actions = actionsDeLaCarte(d);
  const nomAccessible = d.name + (d.default ? t('galerie:carte.parDefaut') : d.builtin ? t('galerie:carte.modeleOrvalin') : '');
  const surTouche = (e: KeyboardEvent<HTMLElement>) => {
    if (e.target !== e.currentTarget) return;
    const action = actionDeLaTouche(e.key, d);
    if (action === null) return;
    e.preventDefault();
    agir(action);
  };
  const classes = ['carte-mep', d.default ? 'par-defaut' : '', surbrillance ? 'surbrillance' : ''].filter(Boolean).join(' ');
  return (
    <li>
      <div className={classes} role="group" aria-label={nomAccessible} tabIndex={0} onKeyDown={surTouche}>
        {/* The thumbnail opens the layout as the card's Enter does; the buttons below say it to a keyboard. */}
        <div className="vignette-mep" onClick={() => agir(d.builtin ? 'voir' : 'modifier')}>
          {d.thumbnail ? <img src={`data:image/png;base64,${d.thumbnail}`} alt="" /> : <span className="cadre-vide" />}
          {d.default && <span className="badge-defaut">{t('galerie:badgeParDefaut')}</span>}
        </div>
        {enRenommage ? (
          <div className="renommage">
            <input
              ref={champ}
              type="text"
              autoFocus
              aria-label={t('galerie:nouveauNom')}
              maxLength={LONGUEUR_MAX_DU_NOM}
              value={renommage.saisie}
              aria-invalid={renommage.erreur !== null}
              aria-describedby={renommage.erreur !== null ? idErreur : undefined}
              onChange={(e) => saisir(e.target.value)}
              onBlur={() => {
                if (!annule.current) validerRenommage();
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  validerRenommage();
                } else if (e.key === 'Escape') {
                  e.preventDefault();
                  annule.current = true;
                  annulerRenommage();
                }
              }}
            />
            {renommage.erreur !== null && (
              <p id={idErreur} className="erreur-de-champ">
                {renommage.erreur}
              </p>
            )}
          </div>
        ) : (
          <strong className="nom-mep" onDoubleClick={d.builtin ? undefined : () => agir('renommer')}>
            {d.name}
          </strong>
        )}
        {d.builtin && d.description && <small className="description-mep">{d.description}</small>}
        <div className="actions-mep">
          {actions.map((action) => {
            const libelle =
              action === 'dupliquer' && d.builtin ? t('galerie:action.copie') : t(LIBELLES[action]);
            const raccourci = RACCOURCIS[action];
            return (
              <button
                key={action}
                type="button"
                className={action === 'supprimer' ? 'lien lien-danger' : 'lien'}
                title={raccourci ? t('galerie:avecRaccourci', { libelle, raccourci: t(raccourci) }) : undefined}
                onClick={() => agir(action)}
              >
                {libelle}
              </button>
            );
          })}
        </div>
      </div>
    </li>
  );
}

function RapportDeCopie({
  rapport,
  copie,
  fermer,
  ajuster,
}: {
  rapport: NonNullable<EvenementDesMisesEnPage['copy_report']>;
  copie: Disposition;
  fermer: () => void;
  ajuster: () => void;
}) {
  const { t } = useTranslation();
  const idTitre = useId();
  return (
    <section className="rapport-de-copie" aria-labelledby={idTitre}>
      <h3 id={idTitre}>{t('galerie:copie.titre', { source: rapport.source })}</h3>
      <div className="cote-a-cote">
        {rapport.original_page && (
          <figure>
            <img src={`data:image/png;base64,${rapport.original_page}`} alt="" />
            <figcaption>{t('galerie:copie.original')}</figcaption>
          </figure>
        )}
        <figure>
          {copie.thumbnail ? <img src={`data:image/png;base64,${copie.thumbnail}`} alt="" /> : <span className="cadre-vide" />}
          <figcaption>{t('galerie:copie.copie')}</figcaption>
        </figure>
      </div>
      <p>
        {rapport.not_kept.length > 0
          ? `${t('galerie:copie.nonReprise')} ${rapport.not_kept.map((cle) => t(`galerie:copie.hors.${cle}`, { defaultValue: cle })).join(' ; ')}.`
          : t('galerie:copie.toutRepris')}
      </p>
      {rapport.replaced_fonts.map((p) => (
        <p key={`${p.read}/${p.used}`}>{t('galerie:copie.polices', { lue: p.read, retenue: p.used })}</p>
      ))}
      {rapport.trace.length > 0 && (
        <details>
          <summary>{t('galerie:copie.detail')}</summary>
          <ol>
            {rapport.trace.map((ligne, i) => (
              <li key={i}>{ligne}</li>
            ))}
          </ol>
        </details>
      )}
      <div className="boutons-rapport">
        <button type="button" onClick={ajuster}>
          {t('galerie:copie.modifier')}
        </button>
        <button type="button" className="secondaire" onClick={fermer}>
          {t('galerie:copie.fermer')}
        </button>
      </div>
    </section>
  );
}
