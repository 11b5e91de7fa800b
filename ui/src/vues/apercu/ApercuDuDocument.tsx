import '../../styles/apercu.css';
import { useId, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { EvenementParType, Layout, Layout1, Zone } from '../../contrat/genere';
import { dernierComposant } from '../../chat/sousAgents/reduire';
import { formaterNombre } from '../../textes/formats';
import { useLangue } from '../espace/communs';
import { TexteRiche } from '../TexteRiche';
import { BORNES, lireValeur, type ChampNumerique } from './reglages';
import { useEchapFerme } from './Visionneuse';

type Document = EvenementParType['document'];

/**
 * The preview of a produced document: its pages with every traced value
 * boxed, the source of a chosen box, and the document's own layout settings.
 */
export function ApercuDuDocument({
  document: doc,
  fermer,
  regler,
}: {
  document: Document;
  fermer: () => void;
  regler: (changement: Layout) => void;
}) {
  const { t } = useTranslation();
  const [choisie, setChoisie] = useState<Zone | null>(null);
  const nom = useId();
  useEchapFerme(fermer);
  const bleues = doc.zones.filter((z) => z.state === 'bleu').length;
  const etat = (z: Zone) => t(`apercu:etat.${z.state}`);
  // A new document event replaces the zones: a choice survives only if its box is still there.
  const zoneChoisie = choisie && doc.zones.includes(choisie) ? choisie : null;
  return (
    <div className="fond-apercu">
      <section className="apercu flottant" role="dialog" aria-modal="true" aria-label={t('apercu:titre')}>
        <div className="tete-apercu">
          <h2 id={nom} title={doc.path}>
            {dernierComposant(doc.path)}
          </h2>
          {doc.zones.length > 0 && (
            <p className="compte-zones">
              <span className="point bleu" aria-hidden="true" /> {t('apercu:verifiees', { count: bleues })} ·{' '}
              <span className="point orange" aria-hidden="true" /> {t('apercu:sansSource', { count: doc.zones.length - bleues })}
            </p>
          )}
          <button type="button" className="petit" onClick={fermer}>
            {t('commun:action.fermer')}
          </button>
        </div>
        <div className="corps-apercu">
          {/* Scrolled from the keyboard too: the region, named by the document, takes the focus. */}
          <div className="apercu-pages" role="region" aria-labelledby={nom} tabIndex={0}>
            {doc.pages.map((p, i) => (
              <figure key={i} className="page-apercu" style={{ aspectRatio: `${p.width} / ${p.height}` }}>
                <img src={`data:image/png;base64,${p.png}`} alt={t('apercu:page', { numero: i + 1 })} />
                {doc.zones
                  .filter((z) => z.page === i + 1)
                  .map((z, j) => (
                    <button
                      key={j}
                      type="button"
                      className={`zone ${z.state}${z === zoneChoisie ? ' choisie' : ''}`}
                      style={{ left: `${z.left}%`, top: `${z.top}%`, width: `${z.width}%`, height: `${z.height}%` }}
                      aria-label={t('apercu:zone', { valeur: z.value, etat: etat(z) })}
                      aria-pressed={z === zoneChoisie}
                      onClick={() => setChoisie(z)}
                    />
                  ))}
              </figure>
            ))}
          </div>
          <aside className="fiche" aria-live="polite">
            {doc.layout && <ReglagesDuDocument key={JSON.stringify(doc.layout)} layout={doc.layout} regler={regler} />}
            {doc.zones.length > 0 &&
              (zoneChoisie ? <CarteDeZone zone={zoneChoisie} etat={etat(zoneChoisie)} /> : <p className="aide">{t('apercu:cliquez')}</p>)}
          </aside>
        </div>
      </section>
    </div>
  );
}

function CarteDeZone({ zone, etat }: { zone: Zone; etat: string }) {
  return (
    <div className="carte-zone">
      <p>
        <strong>{zone.value}</strong> — <span className={`etat ${zone.state}`}>{etat}</span>
      </p>
      {zone.source === null ? (
        <p>{zone.reason}</p>
      ) : (
        <>
          <p>
            <TexteRiche cle="apercu:source" valeurs={{ piece: zone.source.piece }} />
            {zone.source.page !== null && zone.source.page !== undefined && (
              <TexteRiche cle="apercu:sourcePage" valeurs={{ page: zone.source.page }} />
            )}
          </p>
          <blockquote>{zone.source.excerpt}</blockquote>
          <p className="empreinte">
            <TexteRiche cle="apercu:empreinte" valeurs={{ empreinte: zone.source.fingerprint }} />
          </p>
        </>
      )}
    </div>
  );
}

const MARGES: ReadonlyArray<readonly [ChampNumerique, string]> = [
  ['marge_haut', 'apercu:reglages.haut'],
  ['marge_bas', 'apercu:reglages.bas'],
  ['marge_gauche', 'apercu:reglages.gauche'],
  ['marge_droite', 'apercu:reglages.droite'],
];

/** The layout form, started from the document's layout; it is created anew when that layout changes. */
function ReglagesDuDocument({ layout, regler }: { layout: Layout1; regler: (changement: Layout) => void }) {
  const { t } = useTranslation();
  const langue = useLangue();
  // Written as the interface's language writes numbers ("10,5" in French).
  const ecrire = (n: number) => formaterNombre(langue, n, { useGrouping: false, maximumFractionDigits: 2 });
  const [saisies, setSaisies] = useState<Record<ChampNumerique, string>>(() => ({
    taille_corps: ecrire(layout.taille_corps),
    interligne: ecrire(layout.interligne),
    marge_haut: ecrire(layout.marge_haut),
    marge_bas: ecrire(layout.marge_bas),
    marge_gauche: ecrire(layout.marge_gauche),
    marge_droite: ecrire(layout.marge_droite),
  }));
  const [alerte, setAlerte] = useState<string | null>(null);

  const valider = (champ: ChampNumerique) => {
    const valeur = lireValeur(champ, saisies[champ]);
    if (valeur === null) {
      const { min, max } = BORNES[champ];
      setAlerte(t('apercu:reglages.horsBornes', { min: formaterNombre(langue, min), max: formaterNombre(langue, max) }));
      setSaisies((s) => ({ ...s, [champ]: ecrire(layout[champ]) }));
      return;
    }
    setAlerte(null);
    if (valeur !== layout[champ]) regler({ [champ]: valeur });
  };

  const champ = (nom: ChampNumerique, libelle: string) => (
    <label key={nom}>
      <span>{t(libelle)}</span>
      <input
        type="text"
        inputMode="decimal"
        value={saisies[nom]}
        onChange={(e) => setSaisies((s) => ({ ...s, [nom]: e.target.value }))}
        onBlur={() => valider(nom)}
        onKeyDown={(e: KeyboardEvent<HTMLInputElement>) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            valider(nom);
          }
        }}
      />
    </label>
  );

  return (
    <form className="reglages-du-document" aria-label={t('apercu:reglages.titre')} onSubmit={(e) => e.preventDefault()}>
      <h3>{t('apercu:reglages.titre')}</h3>
      <label>
        <span>{t('apercu:reglages.densite')}</span>
        <select value={layout.densite} onChange={(e) => regler({ densite: e.target.value as Layout1['densite'] })}>
          {(['aeree', 'standard', 'compacte'] as const).map((d) => (
            <option key={d} value={d}>
              {t(`apercu:reglages.${d}`)}
            </option>
          ))}
        </select>
      </label>
      {champ('taille_corps', 'apercu:reglages.taille')}
      {champ('interligne', 'apercu:reglages.interligne')}
      <fieldset>
        <legend>{t('apercu:reglages.marges')}</legend>
        {MARGES.map(([nom, libelle]) => champ(nom, libelle))}
      </fieldset>
      {alerte !== null && (
        <p className="alerte" role="alert">
          {alerte}
        </p>
      )}
    </form>
  );
}
