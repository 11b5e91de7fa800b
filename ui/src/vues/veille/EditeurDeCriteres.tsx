import { useId, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { CriteresDeVeille, EvenementParType } from '../../contrat/genere';
import { borne, chiffresSeuls, departementsSaisis } from './veille';

type Veille = EvenementParType['tenders'];

/** The watch criteria's editor: departments, trades and amount range, saved with a pass. */
export function EditeurDeCriteres({
  criteres,
  options,
  enregistrer,
  fermer,
}: {
  criteres: Veille['criteria'];
  options: Veille['trade_options'];
  enregistrer: (criteres: CriteresDeVeille) => void;
  fermer: () => void;
}) {
  const { t } = useTranslation();
  const id = useId();
  const [departements, setDepartements] = useState(criteres.departments.join(', '));
  const [metiers, setMetiers] = useState<ReadonlySet<string>>(new Set(criteres.trades));
  const [minimum, setMinimum] = useState(criteres.amount_min === null ? '' : String(criteres.amount_min));
  const [maximum, setMaximum] = useState(criteres.amount_max === null ? '' : String(criteres.amount_max));

  const codes = departementsSaisis(departements);
  // Trades in the order the runtime offers them: a saved one it no longer offers has no box and goes.
  const choisis = options.map((o) => o.id).filter((m) => metiers.has(m));
  const valide = codes.length > 0 && choisis.length > 0;

  const basculer = (metier: string) =>
    setMetiers((avant) => {
      const apres = new Set(avant);
      if (apres.has(metier)) apres.delete(metier);
      else apres.add(metier);
      return apres;
    });

  const soumettre = (e: FormEvent) => {
    e.preventDefault();
    if (!valide) return;
    enregistrer({ departments: codes, trades: choisis, amount_min: borne(minimum), amount_max: borne(maximum) });
  };

  return (
    <form className="criteres-editeur" onSubmit={soumettre}>
      <label htmlFor={`${id}-dep`}>{t('veille:edition.departements')}</label>
      <input id={`${id}-dep`} type="text" placeholder="38, 69, 73" value={departements} onChange={(e) => setDepartements(e.target.value)} />
      <fieldset className="criteres-metiers">
        <legend>{t('veille:edition.metiers')}</legend>
        {options.map((o) => (
          <label key={o.id}>
            <input type="checkbox" checked={metiers.has(o.id)} onChange={() => basculer(o.id)} /> {o.name}
          </label>
        ))}
      </fieldset>
      <div className="criteres-montants">
        <label>
          {t('veille:edition.minimum')}
          <input type="text" inputMode="numeric" value={minimum} onChange={(e) => setMinimum(chiffresSeuls(e.target.value))} />
        </label>
        <label>
          {t('veille:edition.maximum')}
          <input type="text" inputMode="numeric" value={maximum} onChange={(e) => setMaximum(chiffresSeuls(e.target.value))} />
        </label>
      </div>
      <div className="criteres-actions">
        <button type="submit" disabled={!valide}>
          {t('veille:edition.enregistrer')}
        </button>
        <button type="button" className="lien" onClick={fermer}>
          {t('commun:action.annuler')}
        </button>
      </div>
    </form>
  );
}
