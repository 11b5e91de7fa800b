import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { CodeFormeEncadre, StyleDocument, StylesDEncadreItem, Template } from '../../contrat/genere';
import { useEtat, useServices } from '../contexte';
import type { ChampNumerique } from '../apercu/reglages';
import { BORNES } from '../apercu/reglages';
import { choisirUnFichier, HorsDuContrat, texteDuVerdict, useEnvoiBorne } from './envois';
import {
  apparenceDEncadre,
  COULEUR_NON_REGLEE,
  COULEUR_PAR_DEFAUT,
  LONGUEUR_MAX_D_UN_TEXTE,
  LONGUEUR_MAX_DU_NOM,
  LONGUEUR_MAX_DU_NOM_DE_STYLE,
  nomDeStyleSaisi,
  nomLibre,
  nouveauStyleDEncadre,
  pastillesDeCouleur,
  PAUSE_AVANT_APERCU_MS,
  policesProposees,
  rayonsProposes,
  resumeDuModele,
  STYLES_D_ENCADRE_MAX,
  stylesIdentiques,
  valeurNumerique,
  verifierLeNom,
  type Disposition,
} from './galerie';

type Groupe = 'couleurs' | 'ecriture' | 'page' | 'elements';
type T = (cle: string, o?: object) => string;

/** A choice row: its field, then each value with its text's key. */
type Rangee = { champ: keyof StyleDocument; titre: string; nul: string; valeurs: Array<[string, string]> };

const RANGEES_SIMPLES: Rangee[] = [
  {
    champ: 'police',
    titre: 'miseEnPage:choix.ecriture',
    nul: 'miseEnPage:ecriture.modele',
    valeurs: [
      ['Segoe UI', 'miseEnPage:ecriture.moderne'],
      ['Calibri', 'miseEnPage:ecriture.classique'],
      ['Palatino Linotype', 'miseEnPage:ecriture.elegante'],
      ['Cambria', 'miseEnPage:ecriture.traditionnelle'],
      ['Trebuchet MS', 'miseEnPage:ecriture.technique'],
    ],
  },
  {
    champ: 'garde',
    titre: 'miseEnPage:choix.couverture',
    nul: 'miseEnPage:couverture.modele',
    valeurs: (['bandeau', 'pleine', 'basse', 'colonne', 'carte', 'filet', 'cadre', 'epure'] as const).map((v) => [
      v,
      `miseEnPage:couverture.${v}`,
    ]),
  },
  {
    champ: 'fond_de_page',
    titre: 'miseEnPage:choix.decor',
    nul: 'miseEnPage:decor.modele',
    valeurs: [
      ['aucun', 'miseEnPage:decor.aucun'],
      ['bande', 'miseEnPage:decor.bande'],
      ['haut', 'miseEnPage:decor.haut'],
      ['liseré', 'miseEnPage:decor.lisere'],
    ],
  },
  {
    champ: 'encadres',
    titre: 'miseEnPage:choix.encadres',
    nul: 'miseEnPage:encadre.modele',
    valeurs: (['barre', 'doux', 'cadre', 'titre', 'plein', 'carte'] as const).map((v) => [v, `miseEnPage:encadre.${v}`]),
  },
];

const fine = (champ: keyof StyleDocument, valeurs: string[]): Rangee => ({
  champ,
  titre: `miseEnPage:fins.${champ}`,
  nul: 'miseEnPage:fins.modele',
  valeurs: valeurs.map((v) => [v, `miseEnPage:fins.valeur.${champ}.${v}`]),
});
const RANGEES_D_ECRITURE = [fine('graisse_titres', ['demi', 'legere', 'noire']), fine('hierarchie', ['ample', 'sobre'])];
const RANGEES_DE_PAGE = [
  fine('colonne', ['centree', 'marge', 'large']),
  fine('habillage', ['filet', 'bandeau', 'discret']),
  fine('paragraphes', ['espaces', 'retrait']),
];
const RANGEES_D_ELEMENTS = [
  fine('tete', ['trait', 'sobre']),
  fine('titres', ['filet', 'bandeau', 'simple', 'numero', 'capitales', 'pastille', 'barre']),
  fine('tableaux', ['plein', 'filets', 'grille', 'aere']),
];
const COULEURS_FINES = ['accent', 'couleur_texte', 'couleur_discrete', 'teinte', 'couleur_filets', 'couleur_de_fond'] as const;
const PAS: Record<ChampNumerique, number> = {
  taille_corps: 0.5,
  interligne: 0.05,
  marge_haut: 0.1,
  marge_bas: 0.1,
  marge_gauche: 0.1,
  marge_droite: 0.1,
};
const FORMES: CodeFormeEncadre[] = ['barre', 'cadre', 'plein', 'titre', 'doux', 'carte'];
const IMAGE = { extensions: ['png', 'jpg', 'jpeg'] };

/** The style with `champ` set, or taken out when the value is null and the key was absent. */
function avec(style: StyleDocument, champ: keyof StyleDocument, valeur: unknown): StyleDocument {
  return { ...style, [champ]: valeur } as StyleDocument;
}

function fichierDe(chemin: string): string {
  return chemin.split(/[\\/]/).pop() ?? chemin;
}

export interface ProprietesEditeur {
  disposition: Disposition;
  toutes: ReadonlyArray<Disposition>;
  style: StyleDocument;
  changerStyle: (style: StyleDocument) => void;
  quitter: () => void;
  enregistrer: (style: StyleDocument) => void;
  enregistrerSous: (nom: string, style: StyleDocument) => void;
}

/**
 * The layout editor: an unsaved copy of the layout's style, every choice of
 * it, and the runtime's preview of a sample document following each change.
 */
export function EditeurDeMiseEnPage(p: ProprietesEditeur) {
  const { coeur, pont } = useServices();
  const { derniers } = useEtat();
  const { t: traduire, i18n } = useTranslation();
  const t = traduire as T;
  const { disposition: d, style } = p;
  const { envoyer, horsBornes } = useEnvoiBorne();
  const modeles: Template[] = derniers.settings?.templates ?? [];
  const modele = modeles.find((m) => m.id === style.modele) ?? modeles[0];
  const modifie = !stylesIdentiques(style, d.style);

  // The preview follows the unsaved style once it rests: a burst of changes is one render.
  const texteDuStyle = JSON.stringify(style);
  useEffect(() => {
    const minuterie = setTimeout(
      () => envoyer({ type: 'preview_style', style: JSON.parse(texteDuStyle) as StyleDocument }),
      PAUSE_AVANT_APERCU_MS,
    );
    return () => clearTimeout(minuterie);
  }, [texteDuStyle, envoyer]);
  // Only a preview that came after the editor opened is this style's.
  const [apercuALOuverture] = useState(derniers.style_preview);
  const apercu = derniers.style_preview !== apercuALOuverture ? derniers.style_preview : undefined;

  // An image dropped anywhere on the page goes into the unsaved style while the editor is open.
  const styleCourant = useRef(style);
  const changer = useRef(p.changerStyle);
  useEffect(() => {
    styleCourant.current = style;
    changer.current = p.changerStyle;
  });
  useEffect(
    () => coeur.enregistrerRecepteur('galerie', (chemin, cible) => changer.current(avec(styleCourant.current, cible, chemin))),
    [coeur],
  );

  const [groupe, setGroupe] = useState<Groupe | null>(null);
  const [finsOuverts, setFinsOuverts] = useState(false);
  const [sousNom, setSousNom] = useState<{ saisie: string; erreur: string | null } | null>(null);
  const [confirmation, setConfirmation] = useState(false);

  const propres = p.toutes.filter((x) => !x.builtin);
  const poser = (champ: keyof StyleDocument, valeur: unknown) => p.changerStyle(avec(style, champ, valeur));

  const ouvrirSousNom = () => {
    const base = d.builtin ? t('galerie:editeur.personnalise', { nom: d.name }) : d.name;
    setSousNom({ saisie: nomLibre(base, propres, i18n.language), erreur: null });
  };
  const creer = () => {
    if (!sousNom) return;
    const verdict = verifierLeNom(sousNom.saisie, propres, null, i18n.language);
    const erreur = texteDuVerdict(traduire, verdict);
    if (erreur !== null) {
      setSousNom({ ...sousNom, erreur });
      return;
    }
    setSousNom(null);
    if ('nom' in verdict) p.enregistrerSous(verdict.nom, style);
  };

  const ouvrirGroupe = (g: Groupe | null) => {
    setGroupe(g);
    if (g !== null) setFinsOuverts(true);
  };
  const choisirImage = async (champ: 'logo' | 'photo') => {
    const chemin = await choisirUnFichier(pont, t(`miseEnPage:${champ}.choisirTitre`), { name: t('miseEnPage:image'), ...IMAGE });
    if (chemin !== null) poser(champ, chemin);
  };

  const premiereCouleur = modele?.colors[0];
  const etat = d.builtin
    ? t('galerie:editeur.modeleOrvalin')
    : modifie
      ? t('galerie:editeur.nonEnregistrees')
      : t('galerie:editeur.enregistree');

  return (
    <section className="reglages editeur-mep" aria-labelledby="titre-editeur-mep">
      <div className="barre-editeur" role="toolbar" aria-label={t('galerie:editeur.barre')}>
        <button type="button" className="secondaire" onClick={() => (modifie ? setConfirmation(true) : p.quitter())}>
          {t('galerie:editeur.retour')}
        </button>
        <span className="etat-editeur">{etat}</span>
        {modifie && (
          <button type="button" className="secondaire" onClick={() => p.changerStyle(d.style)}>
            {t('galerie:editeur.retablir')}
          </button>
        )}
        <button type="button" className="secondaire" onClick={ouvrirSousNom}>
          {t('galerie:editeur.enregistrerSous')}
        </button>
        {!d.builtin && (
          <button type="button" disabled={!modifie} onClick={() => p.enregistrer(style)}>
            {t('commun:action.enregistrer')}
          </button>
        )}
      </div>
      {sousNom && (
        <EnregistrerSous
          saisie={sousNom.saisie}
          erreur={sousNom.erreur}
          saisir={(saisie) => setSousNom({ saisie, erreur: null })}
          creer={creer}
          fermer={() => setSousNom(null)}
        />
      )}
      {confirmation && (
        <div className="confirmation-editeur" role="dialog" aria-label={t('galerie:editeur.quitterTitre')}>
          <p>{t('galerie:editeur.nonEnregistreesPhrase')}</p>
          {!d.builtin && (
            <button
              type="button"
              onClick={() => {
                p.enregistrer(style);
                p.quitter();
              }}
            >
              {t('galerie:editeur.enregistrerEtQuitter')}
            </button>
          )}
          <button type="button" className="secondaire" onClick={p.quitter}>
            {t('galerie:editeur.quitterSans')}
          </button>
          <button type="button" className="lien" onClick={() => setConfirmation(false)}>
            {t('galerie:editeur.continuer')}
          </button>
        </div>
      )}
      <HorsDuContrat champ={horsBornes} />
      <div className="corps-editeur">
        <div className="panneau-de-style">
          <h2 id="titre-editeur-mep">{d.name}</h2>
          <p className="aide">{t('miseEnPage:aide')}</p>

          <Rubrique titre={t('miseEnPage:style')}>
            <div className="modeles-editeur">
              {modeles.map((m) => (
                <button
                  key={m.id}
                  type="button"
                  className="modele-editeur"
                  aria-pressed={m.id === modele?.id}
                  title={m.description}
                  onClick={() => poser('modele', m.id)}
                >
                  {m.thumbnail ? (
                    <img src={`data:image/png;base64,${m.thumbnail}`} alt={t('miseEnPage:couvertureDuModele', { nom: m.name })} />
                  ) : (
                    <span className="points-modele" aria-hidden="true">
                      {m.colors.map((c) => (
                        <span key={c} style={{ background: c }} />
                      ))}
                    </span>
                  )}
                  <span className="nom-modele">{m.name}</span>
                  <small>{resumeDuModele(m.description)}</small>
                </button>
              ))}
            </div>
          </Rubrique>

          <ChoixDImage
            champ="logo"
            valeur={style.logo ?? null}
            aide={t('miseEnPage:logo.aide')}
            titre={t('miseEnPage:logo.titre')}
            choisir={t(style.logo ? 'miseEnPage:logo.changer' : 'miseEnPage:logo.choisir')}
            surChoisir={() => void choisirImage('logo')}
            retirer={() => poser('logo', null)}
          />
          <div data-depot="photo">
            <ChoixDImage
              champ="photo"
              valeur={style.photo ?? null}
              aide={t('miseEnPage:photo.aide')}
              titre={t('miseEnPage:photo.titre')}
              choisir={t(style.photo ? 'miseEnPage:photo.changer' : 'miseEnPage:photo.choisir')}
              surChoisir={() => void choisirImage('photo')}
              retirer={() => poser('photo', null)}
            />
          </div>

          <Rubrique titre={t('miseEnPage:couleur.titre')}>
            <div className="couleurs-editeur">
              <button type="button" className="pastille-texte" aria-pressed={!style.couleur} onClick={() => poser('couleur', null)}>
                <span className="pastille" style={{ background: premiereCouleur ?? COULEUR_PAR_DEFAUT }} aria-hidden="true" />
                {t('miseEnPage:couleur.modele')}
              </button>
              {pastillesDeCouleur(apercu?.suggested_colors ?? []).map(({ couleur, duLogo }) => (
                <button
                  key={couleur}
                  type="button"
                  className="pastille"
                  style={{ background: couleur }}
                  aria-pressed={style.couleur?.toUpperCase() === couleur}
                  aria-label={t(duLogo ? 'miseEnPage:couleur.duLogo' : 'miseEnPage:couleur.teinte', { couleur })}
                  title={duLogo ? t('miseEnPage:couleur.tireeDuLogo') : couleur}
                  onClick={() => poser('couleur', couleur)}
                />
              ))}
              <label className="autre-couleur" title={t('miseEnPage:couleur.autreTitre')}>
                {t('miseEnPage:couleur.autre')}
                <input
                  type="color"
                  value={(style.couleur ?? premiereCouleur ?? COULEUR_PAR_DEFAUT).toLowerCase()}
                  onChange={(e) => poser('couleur', e.target.value.toUpperCase())}
                />
              </label>
            </div>
            {(apercu?.suggested_colors.length ?? 0) > 0 && <p className="aide">{t('miseEnPage:couleur.aide')}</p>}
          </Rubrique>

          {RANGEES_SIMPLES.map((r) => (
            <RangeeDeChoix key={r.champ} rangee={r} style={style} poser={poser} />
          ))}

          <ReglagesFins
            style={style}
            poser={poser}
            changerStyle={p.changerStyle}
            groupe={groupe}
            ouvert={finsOuverts || groupe !== null}
            ouvrirGroupe={ouvrirGroupe}
            basculer={(ouvert) => {
              setFinsOuverts(ouvert);
              if (!ouvert) setGroupe(null);
            }}
          />

          <TextesEtOptions style={style} poser={poser} />

          <p className="aide">{t(d.builtin ? 'galerie:editeur.mentionModele' : 'galerie:editeur.mention')}</p>
        </div>

        <figure className="apercu-mep">
          {apercu === undefined ? (
            <p className="chargement" role="status" aria-busy="true">
              {t('miseEnPage:apercu.preparation')}
            </p>
          ) : (
            <div className="pages-apercu-mep">
              {apercu.pages.map((page, i) => (
                <img
                  key={i}
                  src={`data:image/png;base64,${page.png}`}
                  alt={t(i === 0 ? 'miseEnPage:apercu.premiere' : 'miseEnPage:apercu.contenu')}
                  title={t('miseEnPage:apercu.cliquer')}
                  style={{ aspectRatio: `${page.width} / ${page.height}` }}
                  onClick={() => ouvrirGroupe(i === 0 ? 'elements' : 'ecriture')}
                />
              ))}
            </div>
          )}
          <figcaption>{t('miseEnPage:apercu.legende')}</figcaption>
        </figure>
      </div>
    </section>
  );
}

function Rubrique({ titre, children }: { titre: string; children: ReactNode }) {
  const id = useId();
  return (
    <div className="rubrique-mep" role="group" aria-labelledby={id}>
      <h3 id={id}>{titre}</h3>
      {children}
    </div>
  );
}

function EnregistrerSous(p: { saisie: string; erreur: string | null; saisir: (s: string) => void; creer: () => void; fermer: () => void }) {
  const { t } = useTranslation();
  const champ = useRef<HTMLInputElement>(null);
  const idErreur = useId();
  useEffect(() => champ.current?.select(), []);
  return (
    <div className="enregistrer-sous" role="group" aria-label={t('galerie:editeur.sousNom')}>
      <label>
        {t('galerie:editeur.nomNouvelle')}
        <input
          ref={champ}
          type="text"
          autoFocus
          maxLength={LONGUEUR_MAX_DU_NOM}
          value={p.saisie}
          aria-invalid={p.erreur !== null}
          aria-describedby={p.erreur !== null ? idErreur : undefined}
          onChange={(e) => p.saisir(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              p.creer();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              p.fermer();
            }
          }}
        />
      </label>
      {p.erreur !== null && (
        <p id={idErreur} className="erreur-de-champ">
          {p.erreur}
        </p>
      )}
      <button type="button" onClick={p.creer}>
        {t('commun:action.creer')}
      </button>
      <button type="button" className="secondaire" onClick={p.fermer}>
        {t('commun:action.annuler')}
      </button>
    </div>
  );
}

function ChoixDImage(p: {
  champ: 'logo' | 'photo';
  valeur: string | null;
  titre: string;
  aide: string;
  choisir: string;
  surChoisir: () => void;
  retirer: () => void;
}) {
  const { t } = useTranslation();
  return (
    <Rubrique titre={p.titre}>
      {p.valeur === null ? (
        <p className="aide">{p.aide}</p>
      ) : (
        <p className="fichier-choisi">
          <span title={p.valeur}>{fichierDe(p.valeur)}</span>{' '}
          <button type="button" className="lien" onClick={p.retirer}>
            {t('commun:action.retirer')}
          </button>
        </p>
      )}
      <button type="button" className="secondaire" onClick={p.surChoisir}>
        {p.choisir}
      </button>
    </Rubrique>
  );
}

function RangeeDeChoix({
  rangee,
  style,
  poser,
}: {
  rangee: Rangee;
  style: StyleDocument;
  poser: (champ: keyof StyleDocument, valeur: unknown) => void;
}) {
  const { t } = useTranslation();
  const courant = style[rangee.champ] ?? null;
  const id = useId();
  return (
    <div className="rangee-de-choix" role="group" aria-labelledby={id}>
      <span id={id} className="titre-rangee">
        {t(rangee.titre)}
      </span>
      <div className="choix-rangee">
        <button type="button" className="secondaire" aria-pressed={courant === null} onClick={() => poser(rangee.champ, null)}>
          {t(rangee.nul)}
        </button>
        {rangee.valeurs.map(([valeur, cle]) => (
          <button key={valeur} type="button" className="secondaire" aria-pressed={courant === valeur} onClick={() => poser(rangee.champ, valeur)}>
            {t(cle)}
          </button>
        ))}
      </div>
    </div>
  );
}

function ReglagesFins(p: {
  style: StyleDocument;
  poser: (champ: keyof StyleDocument, valeur: unknown) => void;
  changerStyle: (style: StyleDocument) => void;
  groupe: Groupe | null;
  ouvert: boolean;
  ouvrirGroupe: (g: Groupe | null) => void;
  basculer: (ouvert: boolean) => void;
}) {
  const { t: traduire } = useTranslation();
  const t = traduire as T;
  const idCorps = useId();
  const { style, poser } = p;
  return (
    <div className="reglages-fins">
      <h3>
        <button type="button" className="lien" aria-expanded={p.ouvert} aria-controls={idCorps} onClick={() => p.basculer(!p.ouvert)}>
          {t('miseEnPage:fins.titre')}
        </button>
      </h3>
      {p.ouvert && (
        <div id={idCorps}>
          <p className="aide">{t('miseEnPage:fins.aide')}</p>
          {(['couleurs', 'ecriture', 'page', 'elements'] as const).map((g) => (
            <div key={g} className="groupe-fin">
              <h4>
                <button
                  type="button"
                  className="lien"
                  aria-expanded={p.groupe === g}
                  onClick={() => p.ouvrirGroupe(p.groupe === g ? null : g)}
                >
                  {t(`miseEnPage:fins.groupe.${g}`)}
                </button>
              </h4>
              {p.groupe === g && g === 'couleurs' && (
                <div className="champs-fins">
                  {COULEURS_FINES.map((champ) => (
                    <div key={champ} className="couleur-fine">
                      <label>
                        {t(`miseEnPage:fins.${champ}`)}
                        <input
                          type="color"
                          value={(style[champ] ?? COULEUR_NON_REGLEE).toLowerCase()}
                          onChange={(e) => poser(champ, e.target.value.toUpperCase())}
                        />
                      </label>
                      {style[champ] && (
                        <button type="button" className="lien" onClick={() => poser(champ, null)}>
                          {t('miseEnPage:fins.modele')}
                        </button>
                      )}
                    </div>
                  ))}
                </div>
              )}
              {p.groupe === g && g === 'ecriture' && (
                <div className="champs-fins">
                  {(['police', 'police_titres'] as const).map((champ) => (
                    <label key={champ}>
                      {t(`miseEnPage:fins.${champ}`)}
                      <select value={style[champ] ?? ''} onChange={(e) => poser(champ, e.target.value === '' ? null : e.target.value)}>
                        <option value="">{t('miseEnPage:fins.modele')}</option>
                        {policesProposees(style[champ]).map((o) => (
                          <option key={o.valeur} value={o.valeur}>
                            {o.libelle}
                          </option>
                        ))}
                      </select>
                    </label>
                  ))}
                  <ChampNombre champ="taille_corps" style={style} poser={poser} />
                  <ChampNombre champ="interligne" style={style} poser={poser} />
                  {RANGEES_D_ECRITURE.map((r) => (
                    <RangeeDeChoix key={r.champ} rangee={r} style={style} poser={poser} />
                  ))}
                </div>
              )}
              {p.groupe === g && g === 'page' && (
                <div className="champs-fins">
                  {(['marge_haut', 'marge_bas', 'marge_gauche', 'marge_droite'] as const).map((champ) => (
                    <ChampNombre key={champ} champ={champ} style={style} poser={poser} />
                  ))}
                  {RANGEES_DE_PAGE.map((r) => (
                    <RangeeDeChoix key={r.champ} rangee={r} style={style} poser={poser} />
                  ))}
                </div>
              )}
              {p.groupe === g && g === 'elements' && (
                <div className="champs-fins">
                  {RANGEES_D_ELEMENTS.map((r) => (
                    <RangeeDeChoix key={r.champ} rangee={r} style={style} poser={poser} />
                  ))}
                  <StylesDEncadre style={style} changerStyle={p.changerStyle} />
                </div>
              )}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

function ChampNombre({
  champ,
  style,
  poser,
}: {
  champ: ChampNumerique;
  style: StyleDocument;
  poser: (champ: keyof StyleDocument, valeur: unknown) => void;
}) {
  const { t } = useTranslation();
  const valeur = style[champ];
  const [saisie, setSaisie] = useState(valeur == null ? '' : String(valeur));
  // A change from elsewhere (a restore) shows at once; the text being typed stays while it reads as the value.
  const [vue, setVue] = useState(valeur);
  if (valeur !== vue) {
    setVue(valeur);
    if (valeurNumerique(champ, saisie) !== (valeur ?? null)) setSaisie(valeur == null ? '' : String(valeur));
  }
  return (
    <label>
      {t(`miseEnPage:fins.${champ}`)}
      <input
        type="number"
        min={BORNES[champ].min}
        max={BORNES[champ].max}
        step={PAS[champ]}
        placeholder={t('miseEnPage:fins.modele')}
        value={saisie}
        onChange={(e) => {
          setSaisie(e.target.value);
          const lu = valeurNumerique(champ, e.target.value);
          if (lu !== undefined && lu !== (valeur ?? null)) poser(champ, lu);
        }}
        onBlur={() => setSaisie(valeur == null ? '' : String(valeur))}
      />
    </label>
  );
}

function StylesDEncadre({ style, changerStyle }: { style: StyleDocument; changerStyle: (s: StyleDocument) => void }) {
  const { t: traduire } = useTranslation();
  const t = traduire as T;
  const styles = style.styles_d_encadre ?? [];
  const remplacer = (i: number, item: StylesDEncadreItem | null) => {
    const suite = item === null ? styles.filter((_, j) => j !== i) : styles.map((s, j) => (j === i ? item : s));
    changerStyle({ ...style, styles_d_encadre: suite });
  };
  const nouveau = nouveauStyleDEncadre(style, (n) => t('miseEnPage:fins.nouveau_style', { n }));
  return (
    <div className="styles-d-encadre">
      <h4>{t('miseEnPage:fins.styles_d_encadre')}</h4>
      <p className="aide">{t('miseEnPage:fins.styles_d_encadre_aide')}</p>
      {styles.map((s, i) => (
        <StyleDEncadre key={`${i}-${s.nom}`} item={s} index={i} styles={styles} remplacer={(item) => remplacer(i, item)} />
      ))}
      {styles.length < STYLES_D_ENCADRE_MAX && nouveau && (
        <button type="button" className="secondaire" onClick={() => changerStyle({ ...style, styles_d_encadre: [...styles, nouveau] })}>
          {t('miseEnPage:fins.ajouter_style')}
        </button>
      )}
    </div>
  );
}

/** The item without `cle`: an automatic value is no key at all. */
function sans(item: StylesDEncadreItem, cle: 'rayon' | 'ombre'): StylesDEncadreItem {
  const copie = { ...item };
  delete copie[cle];
  return copie;
}

function StyleDEncadre({
  item,
  index,
  styles,
  remplacer,
}: {
  item: StylesDEncadreItem;
  index: number;
  styles: ReadonlyArray<StylesDEncadreItem>;
  remplacer: (item: StylesDEncadreItem | null) => void;
}) {
  const { t: traduire } = useTranslation();
  const t = traduire as T;
  const [nom, setNom] = useState(item.nom);
  const idErreur = useId();
  const verdict = nomDeStyleSaisi(nom, index, styles);
  const quitterLeNom = () => {
    if (verdict !== null && verdict !== 'pris') remplacer({ ...item, nom: verdict.nom });
    else setNom(item.nom);
  };
  return (
    <div className="style-d-encadre">
      <span className="apercu-encadre" style={apparenceDEncadre(item)} aria-hidden="true" />
      <label>
        {t('miseEnPage:fins.nom_du_style')}
        <input
          type="text"
          maxLength={LONGUEUR_MAX_DU_NOM_DE_STYLE}
          value={nom}
          aria-invalid={verdict === 'pris'}
          aria-describedby={verdict === 'pris' ? idErreur : undefined}
          onChange={(e) => setNom(e.target.value)}
          onBlur={quitterLeNom}
          onKeyDown={(e) => {
            if (e.key === 'Enter') e.currentTarget.blur();
          }}
        />
      </label>
      {verdict === 'pris' && (
        <p id={idErreur} className="erreur-de-champ">
          {t('miseEnPage:fins.nom_deja_pris')}
        </p>
      )}
      <label>
        {t('miseEnPage:fins.forme_du_style')}
        <select value={item.forme} onChange={(e) => remplacer({ ...item, forme: e.target.value as CodeFormeEncadre })}>
          {FORMES.map((f) => (
            <option key={f} value={f}>
              {t(`miseEnPage:encadre.${f}`)}
            </option>
          ))}
        </select>
      </label>
      <label>
        {t('miseEnPage:fins.fond_du_style')}
        <input type="color" value={item.fond.toLowerCase()} onChange={(e) => remplacer({ ...item, fond: e.target.value.toUpperCase() })} />
      </label>
      <label>
        {t('miseEnPage:fins.trait_du_style')}
        <input type="color" value={item.trait.toLowerCase()} onChange={(e) => remplacer({ ...item, trait: e.target.value.toUpperCase() })} />
      </label>
      <label>
        {t('miseEnPage:fins.coins_du_style')}
        <select
          value={item.rayon == null ? '' : String(item.rayon)}
          onChange={(e) => remplacer(e.target.value === '' ? sans(item, 'rayon') : { ...item, rayon: Number(e.target.value) })}
        >
          <option value="">{t('miseEnPage:fins.coins_auto')}</option>
          {rayonsProposes(item.rayon).map((r) => (
            <option key={r} value={String(r)}>
              {r === 0 ? t('miseEnPage:fins.coins_carres') : t('miseEnPage:fins.coins_en_points', { r })}
            </option>
          ))}
        </select>
      </label>
      <label>
        {t('miseEnPage:fins.ombre_du_style')}
        <select
          value={item.ombre == null ? '' : item.ombre ? 'oui' : 'non'}
          onChange={(e) => remplacer(e.target.value === '' ? sans(item, 'ombre') : { ...item, ombre: e.target.value === 'oui' })}
        >
          <option value="">{t('miseEnPage:fins.ombre_auto')}</option>
          <option value="oui">{t('miseEnPage:fins.ombre_oui')}</option>
          <option value="non">{t('miseEnPage:fins.ombre_non')}</option>
        </select>
      </label>
      <button type="button" className="lien" onClick={() => remplacer(null)}>
        {t('miseEnPage:fins.retirer_style', { nom: item.nom })}
      </button>
    </div>
  );
}

function TextesEtOptions({ style, poser }: { style: StyleDocument; poser: (champ: keyof StyleDocument, valeur: unknown) => void }) {
  const { t } = useTranslation();
  const cases: Array<[keyof StyleDocument, string, boolean]> = [
    ['page_de_garde', 'miseEnPage:textes.couverture', style.page_de_garde ?? false],
    ['sommaire', 'miseEnPage:textes.sommaire', style.sommaire ?? false],
    ['numerotation', 'miseEnPage:textes.numerotation', style.numerotation ?? true],
  ];
  // Each field is drawn anew when the style's text changes from elsewhere (restore, drop).
  return (
    <details className="textes-et-options">
      <summary>{t('miseEnPage:textes.titre')}</summary>
      <ChampDeTexte
        key={`entete-${style.entete ?? ''}`}
        libelle={t('miseEnPage:textes.entete')}
        indication={t('miseEnPage:textes.entetePlaceholder')}
        valeur={style.entete ?? ''}
        garder={(texte) => poser('entete', texte)}
      />
      <ChampDeTexte key={`pied-${style.pied ?? ''}`} libelle={t('miseEnPage:textes.pied')} valeur={style.pied ?? ''} garder={(texte) => poser('pied', texte)} />
      {cases.map(([champ, cle, coche]) => (
        <label key={champ} className="case">
          <input type="checkbox" checked={coche} onChange={(e) => poser(champ, e.target.checked)} />
          {t(cle)}
        </label>
      ))}
    </details>
  );
}

/** A text of the style, kept when the field is left with a changed text. */
function ChampDeTexte(p: { libelle: string; indication?: string; valeur: string; garder: (texte: string) => void }) {
  const [texte, setTexte] = useState(p.valeur);
  return (
    <label>
      {p.libelle}
      <input
        type="text"
        maxLength={LONGUEUR_MAX_D_UN_TEXTE}
        placeholder={p.indication}
        value={texte}
        onChange={(e) => setTexte(e.target.value)}
        onBlur={() => {
          if (texte !== p.valeur) p.garder(texte);
        }}
      />
    </label>
  );
}
