import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import type { CodeNiveauEffort, Model } from '../../contrat/genere';
import { descriptionDeModele } from '../../textes/libelles';
import type { GenreDeResume } from '../moteur/moteur';
import { MenuDeChoix } from './MenuDeChoix';
import { EFFORTS, effortPourModele, etiquetteDeModele, nomCourtDeModele, offreDesEfforts, type ChoixDeModele, type Situation } from './modeles';

export interface ProprietesChoixDuModele {
  ouvert: boolean;
  changerOuvert: (ouvert: boolean) => void;
  modeles: readonly Model[];
  /** The model and effort of the next message. */
  prochain: ChoixDeModele;
  /** The model and effort of the run in progress, while there is one. */
  enCours?: ChoixDeModele | null;
  situation: Situation;
  choisir: (choix: { model: string; effort: CodeNiveauEffort | null }) => void;
  /** Offered by the core only when a restart makes sense. */
  arreterEtRelancer?: (() => void) | null;
  /** Offered by the core only when the choice differs from the agent's default. */
  garderPourAgent?: (() => void) | null;
  /** The agent's shown name. */
  agent: string;
  /** The local engine's short state. */
  moteur?: { genre: GenreDeResume; texte: string } | null;
}

const estLocal = (m: Model) => m.local === true || m.id === 'local';

/** Which model and how much thinking for the next message (Ctrl+.). */
export function ChoixDuModele({
  ouvert,
  changerOuvert,
  modeles,
  prochain,
  enCours,
  situation,
  choisir,
  arreterEtRelancer,
  garderPourAgent,
  agent,
  moteur,
}: ProprietesChoixDuModele) {
  const { t } = useTranslation();
  const idNote = useId();
  const pastille = etiquetteDeModele(modeles, prochain, t);
  const changementEnAttente = !!enCours && (enCours.model !== prochain.model || enCours.effort !== prochain.effort);
  const pastilleEnCours = enCours ? etiquetteDeModele(modeles, enCours, t) : '';
  const montres = modeles.filter((m) => !(estLocal(m) && m.available === false) || m.id === prochain.model);
  const choisiOffreDesEfforts = offreDesEfforts(modeles.find((m) => m.id === prochain.model));

  return (
    <MenuDeChoix
      ouvert={ouvert}
      changerOuvert={changerOuvert}
      declencheur={<span className="nom">{changementEnAttente ? t('chat:selecteur.ensuite', { pastille }) : pastille}</span>}
      infobulle={changementEnAttente ? t('chat:selecteur.auProchain', { pastille }) : t('chat:selecteur.changerDeModele')}
      titre={t('chat:selecteur.modele')}
      classe="choix-modele"
      decrit={changementEnAttente ? idNote : undefined}
      enAttente={changementEnAttente}
      aligne="droite"
    >
      {(fermer) => (
        <>
          {changementEnAttente && (
            <p id={idNote} className="menu-choix-note">
              {situation === 'accord'
                ? t('chat:selecteur.reprendra', { pastille: pastilleEnCours })
                : t('chat:selecteur.continue', { pastille: pastilleEnCours })}
            </p>
          )}
          {changementEnAttente && arreterEtRelancer && situation !== 'repos' && (
            <button
              type="button"
              role="menuitem"
              className="item-choix relancer"
              onClick={() => {
                fermer();
                arreterEtRelancer();
              }}
            >
              {t('chat:selecteur.relancerAvec', { modele: pastille })}
            </button>
          )}
          {montres.map((m) => {
            const choisi = m.id === prochain.model;
            const indisponible = m.available === false;
            const phrase = indisponible ? t('chat:selecteur.connectezVous') : descriptionDeModele(t, m.id, m.description);
            return (
              <button
                key={m.id}
                type="button"
                role="menuitemradio"
                aria-checked={choisi}
                aria-disabled={indisponible || undefined}
                className={indisponible ? 'item-choix indisponible' : 'item-choix'}
                onClick={() => {
                  if (!indisponible) choisir({ model: m.id, effort: effortPourModele(m, prochain.effort) });
                }}
              >
                <span className="item-texte">
                  <span className="item-nom">{nomCourtDeModele(modeles, m.id, t)}</span>
                  {phrase && <span className="item-phrase">{phrase}</span>}
                  {estLocal(m) && moteur && <span className={`item-moteur moteur-${moteur.genre}`}>{moteur.texte}</span>}
                </span>
                {choisi && (
                  <span className="coche" aria-hidden="true">
                    ✓
                  </span>
                )}
              </button>
            );
          })}
          {choisiOffreDesEfforts && prochain.model !== null && (
            <div role="group" aria-label={t('chat:selecteur.reflexion')} className="menu-choix-efforts">
              <div className="menu-choix-sous-titre" aria-hidden="true">
                {t('chat:selecteur.reflexion')}
              </div>
              <div className="segments">
                {EFFORTS.map((e) => (
                  <button
                    key={e}
                    type="button"
                    role="menuitemradio"
                    aria-checked={prochain.effort === e}
                    className="segment"
                    onClick={() => choisir({ model: prochain.model as string, effort: e })}
                  >
                    {t(`chat:effort.${e}`)}
                  </button>
                ))}
              </div>
              <p className="menu-choix-aide">{t('chat:selecteur.reflexionAide', { effort: t('chat:effort.high') })}</p>
            </div>
          )}
          {situation !== 'accord' && garderPourAgent && (
            <button
              type="button"
              role="menuitem"
              className="item-choix garder"
              title={t('chat:selecteur.garderTitre', { agent })}
              onClick={() => {
                fermer();
                garderPourAgent();
              }}
            >
              {t('chat:selecteur.garder')}
            </button>
          )}
        </>
      )}
    </MenuDeChoix>
  );
}
