import '../../styles/profil.css';
import { useId, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import type { EvenementParType, ProfilEntreprise } from '../../contrat/genere';
import { formaterNombre } from '../../textes/formats';
import { nomDEspace } from '../../textes/libelles';
import { useEtat, useServices } from '../contexte';
import { CarteMonCompte } from '../EcranDeConnexion';
import { useLangue } from '../espace/communs';
import { RefusDePage, useRefusDePage } from '../RefusDePage';
import {
  dateDeMiseAJour,
  depassement,
  estUneImage,
  HABILITATIONS_MAX,
  LONGUEUR_MAX_DU_PROFIL,
  lireEffectifAffecte,
  lireEffectifTotal,
  normaliserProfil,
  type DepassementDuProfil,
  type SectionDuProfil,
} from './profil';

type EvenementProfil = EvenementParType['profile'];
type Ligne = Record<string, string | null | undefined>;

export function PageProfil() {
  const { coeur } = useServices();
  const etat = useEtat();
  const { t } = useTranslation();
  const evenement = etat.derniers.profile;
  const lectureRefusee = useRefusDePage('profil', ['get_profile']).length > 0;
  const espace = etat.derniers.spaces?.active;
  return (
    <div className="page-profil">
      <CarteMonCompte email={etat.derniers.account?.email ?? null} seDeconnecter={() => coeur.seDeconnecter()} />
      <RefusDePage page="profil" commandes={['get_profile']} />
      {evenement ? (
        // A new profile or another workspace replaces the whole form, unsaved edits included.
        <FormulaireDuProfil
          key={`${espace?.id ?? ''}:${evenement.seq}`}
          evenement={evenement}
          espace={espace ? nomDEspace(t, espace) : t('app:profil.monEspace')}
        />
      ) : (
        !lectureRefusee && <p className="chargement">{t('app:profil.chargement')}</p>
      )}
    </div>
  );
}

/** The number fields are kept as typed until the save reads them. */
function textesDesNombres(profil: ProfilEntreprise) {
  const total = profil.effectifs?.total;
  const effectif = profil.equipe_affectee?.effectif;
  return {
    total: typeof total === 'number' ? String(total) : '',
    effectif: typeof effectif === 'number' ? String(effectif) : '',
    /** The browser keeps an unreadable number (such as "1e") out of the field's value: it is flagged instead. */
    totalIllisible: false,
  };
}

function FormulaireDuProfil({ evenement, espace }: { evenement: EvenementProfil; espace: string }) {
  const { coeur } = useServices();
  const { t } = useTranslation();
  const langue = useLangue();
  const [brouillon, setBrouillon] = useState<ProfilEntreprise>(() => structuredClone(evenement.profile ?? {}));
  const [nombres, setNombres] = useState(() => textesDesNombres(evenement.profile ?? {}));
  const [erreur, setErreur] = useState<string | null>(null);

  const changer = <K extends keyof ProfilEntreprise>(cle: K, valeur: ProfilEntreprise[K]) =>
    setBrouillon((b) => ({ ...b, [cle]: valeur }));
  const changerDans = <K extends 'identite' | 'effectifs' | 'equipe_affectee' | 'chiffres'>(
    cle: K,
    champs: Partial<NonNullable<ProfilEntreprise[K]>>,
  ) => setBrouillon((b) => ({ ...b, [cle]: { ...(b[cle] ?? {}), ...champs } }));

  const titre = (section: SectionDuProfil): ReactNode => {
    const secours: Partial<Record<SectionDuProfil, string>> = {
      equipe_affectee: t('entreprise:equipeAffectee'),
      habilitations: t('entreprise:habilitations'),
    };
    const date = evenement.profile?.mis_a_jour?.[section];
    return (
      <h2>
        {evenement.sections[section] ?? secours[section] ?? section}
        {typeof date === 'string' && t('entreprise:misAJour', { date: dateDeMiseAJour(langue, date) })}
      </h2>
    );
  };

  const enregistrer = () => {
    const total = lireEffectifTotal(nombres.total);
    if ('refus' in total || nombres.totalIllisible) {
      setErreur(t('entreprise:refus.entier', { champ: t('entreprise:effectifTotal') }));
      return;
    }
    const profil: ProfilEntreprise = { ...brouillon };
    if (profil.effectifs || total.valeur !== null) profil.effectifs = { ...profil.effectifs, total: total.valeur ?? null };
    const effectif = lireEffectifAffecte(nombres.effectif);
    if (profil.equipe_affectee || effectif !== null) profil.equipe_affectee = { ...profil.equipe_affectee, effectif };
    const normalise = normaliserProfil(profil);
    const trop = depassement(normalise);
    if (trop) {
      setErreur(texteDeDepassement(t, langue, trop));
      return;
    }
    setErreur(null);
    void coeur.envoyerDepuis('profil', { type: 'set_profile', profile: normalise });
  };

  const images = evenement.files.filter((f) => estUneImage(f.name));
  const identite = brouillon.identite ?? {};
  const effectifs = brouillon.effectifs ?? {};
  const equipe = brouillon.equipe_affectee ?? {};
  const chiffres = brouillon.chiffres ?? {};

  return (
    <form
      className="profil-entreprise"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        enregistrer();
      }}
    >
      <h1>{t('entreprise:titreEspace', { espace })}</h1>
      <p className="aide">{t('entreprise:intro')}</p>

      <section className="reglages">
        {titre('identite')}
        <div className="grille">
          {CHAMPS_D_IDENTITE.map((cle) => (
            <label key={cle} className={LARGES.has(cle) ? 'large' : undefined}>
              {t(`entreprise:identite.${cle}`)}
              <input value={identite[cle] ?? ''} onChange={(e) => changerDans('identite', { [cle]: e.target.value })} />
            </label>
          ))}
        </div>
      </section>

      <section className="reglages">
        {titre('effectifs')}
        <div className="grille">
          <label>
            {t('entreprise:effectifTotal')}
            <input
              type="number"
              min={0}
              step={1}
              value={nombres.total}
              onChange={(e) =>
                setNombres((n) => ({ ...n, total: e.target.value, totalIllisible: e.target.validity?.badInput === true }))
              }
            />
          </label>
          <label>
            {t('entreprise:detailEffectifs')}
            <input value={effectifs.detail ?? ''} onChange={(e) => changerDans('effectifs', { detail: e.target.value })} />
          </label>
        </div>
        <Lignes
          titre={t('entreprise:encadrement')}
          colonnes={[
            ['role', t('entreprise:col.role')],
            ['nom', t('entreprise:col.nom')],
            ['experience', t('entreprise:col.experience')],
          ]}
          lignes={effectifs.personnes}
          changer={(personnes) => changerDans('effectifs', { personnes })}
        />
      </section>

      <section className="reglages">
        {titre('equipe_affectee')}
        <p className="aide">{t('entreprise:equipeAffecteeAide')}</p>
        <div className="grille">
          <label>
            {t('entreprise:encadrant')}
            <input value={equipe.encadrant ?? ''} onChange={(e) => changerDans('equipe_affectee', { encadrant: e.target.value })} />
          </label>
          <label>
            {t('entreprise:effectifAffecte')}
            <input
              type="number"
              min={0}
              step={1}
              value={nombres.effectif}
              onChange={(e) => setNombres((n) => ({ ...n, effectif: e.target.value }))}
            />
          </label>
          <label className="large">
            {t('entreprise:detailEquipe')}
            <input value={equipe.detail ?? ''} onChange={(e) => changerDans('equipe_affectee', { detail: e.target.value })} />
          </label>
        </div>
        <Lignes
          titre={t('entreprise:personnesAffectees')}
          colonnes={[
            ['role', t('entreprise:col.role')],
            ['nom', t('entreprise:col.nom')],
            ['habilitations', t('entreprise:col.habilitations')],
          ]}
          lignes={equipe.personnes}
          changer={(personnes) => changerDans('equipe_affectee', { personnes })}
        />
      </section>

      <section className="reglages">
        {titre('habilitations')}
        <p className="aide">{t('entreprise:habilitationsAide')}</p>
        <Lignes
          titre={t('entreprise:titresDesPersonnes')}
          colonnes={[
            ['personne', t('entreprise:col.personne')],
            ['intitule', t('entreprise:col.intituleHabilitation')],
            ['validite', t('entreprise:col.valableJusquau')],
          ]}
          lignes={brouillon.habilitations}
          changer={(lignes) => changer('habilitations', lignes.map((l) => ({ ...l, intitule: l.intitule ?? '' })))}
        />
      </section>

      <section className="reglages">
        {titre('chiffres')}
        <Lignes
          titre={t('entreprise:chiffreDAffaires')}
          colonnes={[
            ['annee', t('entreprise:col.annee')],
            ['montant', t('entreprise:col.montant')],
          ]}
          lignes={chiffres.chiffre_affaires}
          changer={(chiffre_affaires) => changerDans('chiffres', { chiffre_affaires })}
        />
        <label>
          {t('entreprise:partMarchesPublics')}
          <input
            value={chiffres.part_marches_publics ?? ''}
            onChange={(e) => changerDans('chiffres', { part_marches_publics: e.target.value })}
          />
        </label>
      </section>

      {(
        [
          ['qualifications', 'entreprise:qualifications', [['intitule', 'col.intitule'], ['organisme', 'col.organisme'], ['validite', 'col.valableJusquau']]],
          ['assurances', 'entreprise:assurances', [['nature', 'col.nature'], ['assureur', 'col.assureur'], ['validite', 'col.valableJusquau']]],
          ['moyens_materiels', 'entreprise:moyensMateriels', [['designation', 'col.designation'], ['quantite', 'col.quantite']]],
        ] as const
      ).map(([section, libelle, colonnes]) => (
        <section key={section} className="reglages">
          {titre(section)}
          <Lignes
            titre={t(libelle)}
            colonnes={colonnes.map(([cle, col]) => [cle, t(`entreprise:${col}`)] as const)}
            lignes={brouillon[section] as object[] | null | undefined}
            changer={(lignes) => changer(section, lignes as never)}
          />
        </section>
      ))}

      {(
        [
          ['produits', 'entreprise:produits'],
          ['methodes', 'entreprise:methodes'],
          ['qse_rse', 'entreprise:qse'],
        ] as const
      ).map(([section, libelle]) => (
        <section key={section} className="reglages">
          {titre(section)}
          <label>
            {t('entreprise:uneParLigne', { titre: t(libelle) })}
            <textarea
              rows={4}
              value={(brouillon[section] ?? []).join('\n')}
              onChange={(e) => changer(section, e.target.value.split('\n'))}
            />
          </label>
        </section>
      ))}

      <section className="reglages">
        {titre('references')}
        <Lignes
          titre={t('entreprise:references')}
          colonnes={[
            ['client', t('entreprise:col.client')],
            ['objet', t('entreprise:col.objet')],
            ['periode', t('entreprise:col.periode')],
            ['montant', t('entreprise:col.montant')],
          ]}
          lignes={brouillon.references}
          changer={(references) => changer('references', references)}
        />
      </section>

      <section className="reglages">
        <h2>{t('entreprise:fichiers')}</h2>
        <p className="aide">{t('entreprise:fichiersAide')}</p>
        <button type="button" className="lien" onClick={() => coeur.aller('espace')}>
          {t('entreprise:ouvrirFichiers')}
        </button>
        {images.length > 0 && (
          <>
            <p>{t('entreprise:photoDecrite')}</p>
            <ul className="descriptions">
              {images.map((f) => (
                <li key={f.path}>
                  <strong title={f.path}>{f.name}</strong>
                  <textarea
                    rows={2}
                    aria-label={t('entreprise:ceQueMontre', { nom: f.name })}
                    placeholder={t('entreprise:ceQueMontrePlaceholder')}
                    value={brouillon.descriptions?.[f.name] ?? ''}
                    onChange={(e) => changer('descriptions', { ...brouillon.descriptions, [f.name]: e.target.value })}
                  />
                </li>
              ))}
            </ul>
          </>
        )}
      </section>

      <div className="enregistrer-profil">
        {erreur !== null && (
          <p className="alertes" role="alert">
            {erreur}
          </p>
        )}
        <RefusDePage page="profil" commandes={['set_profile']} />
        <button type="submit">{t('commun:action.enregistrer')}</button>
      </div>
    </form>
  );
}

const CHAMPS_D_IDENTITE = [
  'raison_sociale',
  'forme_juridique',
  'siret',
  'annee_creation',
  'adresse',
  'dirigeant',
  'interlocuteur_unique',
  'zone_intervention',
] as const;
const LARGES: ReadonlySet<string> = new Set(['raison_sociale', 'adresse', 'interlocuteur_unique']);

/** A table of rows: one field per column, each row removable, a new row with every column empty. */
function Lignes<T extends object>({
  titre,
  colonnes,
  lignes,
  changer,
}: {
  titre: string;
  colonnes: ReadonlyArray<readonly [string, string]>;
  lignes: T[] | null | undefined;
  changer: (lignes: T[]) => void;
}) {
  const { t } = useTranslation();
  const id = useId();
  const liste = lignes ?? [];
  return (
    <fieldset className="lignes">
      <legend>{titre}</legend>
      {liste.map((ligne, i) => (
        <div key={`${id}-${i}`} className="ligne" style={{ gridTemplateColumns: `repeat(${colonnes.length}, 1fr) auto` }}>
          {colonnes.map(([cle, libelle]) => (
            <input
              key={cle}
              placeholder={libelle}
              aria-label={libelle}
              value={(ligne as Ligne)[cle] ?? ''}
              onChange={(e) => changer(liste.map((l, j) => (j === i ? { ...l, [cle]: e.target.value } : l)))}
            />
          ))}
          <button type="button" className="lien" onClick={() => changer(liste.filter((_l, j) => j !== i))}>
            {t('commun:action.retirer')}
          </button>
        </div>
      ))}
      <button
        type="button"
        className="secondaire"
        onClick={() => changer([...liste, Object.fromEntries(colonnes.map(([cle]) => [cle, ''])) as T])}
      >
        {t('commun:action.ajouter')}
      </button>
    </fieldset>
  );
}

/** The field a refused text belongs to, named as the page names it. */
function nomDuChamp(t: TFunction, trop: Extract<DepassementDuProfil, { genre: 'longueur' }>): string {
  const [premier, second] = trop.chemin;
  const cle = trop.chemin.findLast((c) => !/^\d+$/.test(c)) ?? premier ?? '';
  switch (trop.section) {
    case 'identite':
      return t(`entreprise:identite.${cle}`);
    case 'effectifs':
      return cle === 'detail' ? t('entreprise:detailEffectifs') : `${t('entreprise:encadrement')} — ${t(`entreprise:col.${cle}`)}`;
    case 'equipe_affectee':
      if (premier === 'encadrant') return t('entreprise:encadrant');
      if (premier === 'detail') return t('entreprise:detailEquipe');
      return `${t('entreprise:personnesAffectees')} — ${t(`entreprise:col.${cle}`)}`;
    case 'habilitations':
      return `${t('entreprise:titresDesPersonnes')} — ${t(
        cle === 'intitule' ? 'entreprise:col.intituleHabilitation' : cle === 'validite' ? 'entreprise:col.valableJusquau' : `entreprise:col.${cle}`,
      )}`;
    case 'chiffres':
      return premier === 'part_marches_publics'
        ? t('entreprise:partMarchesPublics')
        : `${t('entreprise:chiffreDAffaires')} — ${t(`entreprise:col.${cle}`)}`;
    case 'produits':
      return t('entreprise:produits');
    case 'methodes':
      return t('entreprise:methodes');
    case 'qse_rse':
      return t('entreprise:qse');
    case 'descriptions':
      return t('entreprise:ceQueMontre', { nom: premier ?? '' });
    default: {
      const titres: Record<string, string> = {
        qualifications: 'entreprise:qualifications',
        assurances: 'entreprise:assurances',
        moyens_materiels: 'entreprise:moyensMateriels',
        references: 'entreprise:references',
      };
      const colonne = cle === 'validite' ? 'valableJusquau' : cle;
      const titre = titres[trop.section];
      return titre ? `${t(titre)} — ${t(`entreprise:col.${colonne}`)}` : (second ?? trop.section);
    }
  }
}

function texteDeDepassement(t: TFunction, langue: Parameters<typeof formaterNombre>[0], trop: DepassementDuProfil): string {
  if (trop.genre === 'habilitations') {
    return t('entreprise:refus.habilitations', { max: formaterNombre(langue, HABILITATIONS_MAX) });
  }
  return t('entreprise:refus.longueur', { champ: nomDuChamp(t, trop), max: formaterNombre(langue, LONGUEUR_MAX_DU_PROFIL) });
}
