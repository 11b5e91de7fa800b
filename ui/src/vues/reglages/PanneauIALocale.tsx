import { useTranslation } from 'react-i18next';
import type { GenreDAction } from './ialocale';
import { commandeDeLAction, ICONES, vueIALocale } from './ialocale';
import type { TypeDeCommandeAEnvoyer } from '../../coeur/coeur';
import { RefusDePage, useRefusDePage } from '../RefusDePage';
import { useEtat, useServices } from '../contexte';

const LECTURE: TypeDeCommandeAEnvoyer[] = ['get_local_ai'];

/** "IA sur cet ordinateur": this PC's verdict for the local model, its download, test and buttons. */
export function PanneauIALocale() {
  const { coeur } = useServices();
  const { derniers } = useEtat();
  const { t, i18n } = useTranslation();
  const ia = derniers.local_ai;
  const compte = derniers.account;
  const refus = useRefusDePage('reglages', LECTURE);

  const agir = (genre: GenreDAction) => {
    const commande = commandeDeLAction(genre, compte?.models);
    if (commande === null) return;
    // A new look at this PC is the panel's own read: its refusal shows here.
    if (commande.type === 'get_local_ai') void coeur.envoyerDepuis('reglages', commande);
    else void coeur.envoyer(commande);
  };

  if (!ia) {
    return (
      <section className="reglages ia-locale" aria-labelledby="titre-ia-locale">
        <h2 id="titre-ia-locale">{t('ialocale:titreEcran')}</h2>
        {/* A refused read shows in place of the examination line. */}
        <RefusDePage page="reglages" commandes={LECTURE} />
        {refus.length === 0 && (
          <p className="chargement" role="status" aria-busy="true">
            {t('ialocale:examen')}
          </p>
        )}
      </section>
    );
  }

  const vue = vueIALocale(ia, compte?.model, t, i18n.language);
  return (
    <section className="reglages ia-locale" aria-labelledby="titre-ia-locale">
      <h2 id="titre-ia-locale">{t('ialocale:titreEcran')}</h2>
      <RefusDePage page="reglages" commandes={LECTURE} />
      <p className={`verdict verdict-${vue.niveau}`}>
        <span className="icone" aria-hidden="true">
          {ICONES[vue.niveau]}
        </span>
        <strong>{vue.titre}</strong>
      </p>
      {vue.explication && <p className="explication">{vue.explication}</p>}
      {vue.progression && (
        <div className="progression-ia">
          <progress max={100} value={vue.progression.pourcent} aria-label={t('ialocale:telechargementDuModele')} />
          <span>{t('ialocale:progression', { pourcent: vue.progression.pourcent, texte: vue.progression.texte })}</span>
        </div>
      )}
      {vue.programmes.length > 0 && (
        <>
          <p>{t('ialocale:programmesAFermer')}</p>
          <ul className="programmes">
            {vue.programmes.map((ligne, i) => (
              <li key={i}>{ligne}</li>
            ))}
          </ul>
        </>
      )}
      <p className="aide">
        {t('ialocale:modele', { nom: ia.model.label, licence: ia.model.license || t('ialocale:licenceNonPrecisee') })}
      </p>
      {(vue.principale || vue.autres.length > 0) && (
        <div className="actions-ia">
          {vue.principale && (
            <button type="button" onClick={() => agir(vue.principale!.genre)}>
              {vue.principale.libelle}
            </button>
          )}
          {vue.autres.map((a) => (
            <button key={a.genre} type="button" className="secondaire" onClick={() => agir(a.genre)}>
              {a.libelle}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
