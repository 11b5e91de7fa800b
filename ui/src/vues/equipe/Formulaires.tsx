import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { FicheDuCatalogue, MembreEquipe } from '../../contrat/genere';
import { FORMES, PALETTE, Tete, type Apparence, type Forme } from '../../chat/tetes/Tete';
import { formaterNombre } from '../../textes/formats';
import { nomAffiche } from '../../textes/libelles';
import { useLangue } from '../espace/communs';
import {
  apparenceDe,
  chargeDuProfil,
  CONSIGNES_MAX,
  couleurNormalisee,
  ficheDeDepart,
  NOM_MAX,
  optionsDeSpecialisation,
  profilValide,
  specialisationInitiale,
  type ChargeDuProfil,
} from './equipe';

/** The head's shape and colour: a large preview, seven shapes, the palette and a free colour. */
export function ChoixDApparence({ apparence, changer }: { apparence: Apparence; changer: (a: Apparence) => void }) {
  const { t } = useTranslation();
  const groupe = useId();
  const couleur = apparence.couleur.toLowerCase();
  const libre = !(PALETTE as readonly string[]).includes(couleur);
  return (
    <fieldset className="apparence">
      <legend>{t('equipe:apparence.titre')}</legend>
      <div className="apercu-tete">
        <Tete apparence={apparence} taille={88} />
      </div>
      <div className="choix-apparence">
        <fieldset className="formes">
          <legend>{t('equipe:apparence.forme')}</legend>
          {FORMES.map((f) => (
            <label key={f} className={f === apparence.forme ? 'choisie' : undefined} title={t(`equipe:forme.${f}`)}>
              <input
                type="radio"
                className="lecteur-seul"
                name={`${groupe}-forme`}
                value={f}
                checked={f === apparence.forme}
                onChange={() => changer({ ...apparence, forme: f })}
                aria-label={t(`equipe:forme.${f}`)}
              />
              <Tete apparence={{ forme: f, couleur }} taille={36} />
            </label>
          ))}
        </fieldset>
        <fieldset className="couleurs">
          <legend>{t('equipe:apparence.couleur')}</legend>
          {PALETTE.map((c) => (
            <label key={c} className={`pastille-couleur${c === couleur ? ' choisie' : ''}`} title={c} style={{ background: c }}>
              <input
                type="radio"
                className="lecteur-seul"
                name={`${groupe}-couleur`}
                value={c}
                checked={c === couleur}
                onChange={() => changer({ ...apparence, couleur: c })}
                aria-label={c}
              />
            </label>
          ))}
          <label className={`pastille-couleur libre${libre ? ' choisie' : ''}`} title={t('equipe:apparence.libre')}>
            <input
              type="color"
              aria-label={t('equipe:apparence.libre')}
              value={couleur}
              onChange={(e) => {
                const choisie = couleurNormalisee(e.target.value);
                if (choisie !== null) changer({ ...apparence, couleur: choisie });
              }}
            />
          </label>
        </fieldset>
      </div>
    </fieldset>
  );
}

/** The name and instructions fields, with the counter that reminds the trade stays the card's. */
function NomEtConsignes({
  nom,
  consignes,
  setNom,
  setConsignes,
  exempleNom,
}: {
  nom: string;
  consignes: string;
  setNom: (n: string) => void;
  setConsignes: (c: string) => void;
  exempleNom?: string;
}) {
  const { t } = useTranslation();
  const langue = useLangue();
  const id = useId();
  return (
    <>
      <label className="champ">
        <span>{t('equipe:personnaliser.nom')}</span>
        <input type="text" value={nom} maxLength={NOM_MAX} placeholder={exempleNom} onChange={(e) => setNom(e.target.value)} />
      </label>
      <label className="champ">
        <span>{t('equipe:personnaliser.consignes')}</span>
        <textarea
          rows={6}
          value={consignes}
          maxLength={CONSIGNES_MAX}
          placeholder={t('equipe:personnaliser.exemples')}
          aria-describedby={`${id}-compteur`}
          onChange={(e) => setConsignes(e.target.value)}
        />
      </label>
      <p id={`${id}-compteur`} className="aide">
        {t('equipe:personnaliser.corps', {
          nombre: formaterNombre(langue, consignes.length),
          max: formaterNombre(langue, CONSIGNES_MAX),
        })}
      </p>
    </>
  );
}

/** The profile tab: appearance, name, instructions and specialisation of one member. */
export function FormulaireDeProfil({ membre, enregistrer }: { membre: MembreEquipe; enregistrer: (charge: ChargeDuProfil) => void }) {
  const { t } = useTranslation();
  const langue = useLangue();
  const affiche = nomAffiche(t, membre.template, membre.name);
  const [apparence, setApparence] = useState(() => apparenceDe(membre));
  const [nom, setNom] = useState(affiche);
  const [consignes, setConsignes] = useState(membre.instructions);
  const [specialisation, setSpecialisation] = useState(() => specialisationInitiale(membre));
  const options = optionsDeSpecialisation(t, langue, membre.template, membre.trades);
  return (
    <form
      className="formulaire-agent"
      onSubmit={(e) => {
        e.preventDefault();
        if (!profilValide(nom, consignes)) return;
        enregistrer(chargeDuProfil(membre, affiche, { nom, consignes, specialisation, couleur: apparence.couleur, forme: apparence.forme }));
      }}
    >
      <ChoixDApparence apparence={apparence} changer={setApparence} />
      <NomEtConsignes nom={nom} consignes={consignes} setNom={setNom} setConsignes={setConsignes} />
      {options.length > 0 && (
        <label className="champ">
          <span>{t('equipe:personnaliser.metier')}</span>
          <select value={specialisation} onChange={(e) => setSpecialisation(e.target.value)}>
            {options.map((o) => (
              <option key={o.valeur} value={o.valeur}>
                {o.libelle}
              </option>
            ))}
          </select>
        </label>
      )}
      <div className="actions-formulaire">
        <button type="submit" disabled={!profilValide(nom, consignes)}>
          {t('commun:action.enregistrer')}
        </button>
      </div>
    </form>
  );
}

export interface NouvelAgent {
  template: string;
  name: string;
  instructions: string;
  color: string;
  shape: Forme;
}

/** A new agent from a base card, with its own name, instructions and head. */
export function FormulaireDeCreation({
  catalogue,
  nombreDeMembres,
  plein,
  retour,
  creer,
}: {
  catalogue: readonly FicheDuCatalogue[];
  nombreDeMembres: number;
  plein: boolean;
  retour: () => void;
  creer: (agent: NouvelAgent) => void;
}) {
  const { t } = useTranslation();
  const [apparence, setApparence] = useState(() => apparenceDe({ id: `nouveau-${nombreDeMembres}` }));
  const [fiche, setFiche] = useState(() => ficheDeDepart(catalogue));
  const [nom, setNom] = useState('');
  const [consignes, setConsignes] = useState('');
  const possible = !plein && fiche !== '' && profilValide(nom, consignes);
  return (
    <section className="creation-agent" aria-labelledby="titre-creation-agent">
      <button type="button" className="lien" onClick={retour}>
        {t('equipe:retour')}
      </button>
      <h1 id="titre-creation-agent">{t('equipe:creer.titre')}</h1>
      <p className="aide">{t('equipe:creer.intro')}</p>
      <form
        className="formulaire-agent"
        onSubmit={(e) => {
          e.preventDefault();
          if (!possible) return;
          creer({ template: fiche, name: nom.trim(), instructions: consignes, color: apparence.couleur, shape: apparence.forme });
        }}
      >
        <ChoixDApparence apparence={apparence} changer={setApparence} />
        <label className="champ">
          <span>{t('equipe:creer.base')}</span>
          <select value={fiche} onChange={(e) => setFiche(e.target.value)}>
            {catalogue.map((f) => (
              <option key={f.template} value={f.template}>
                {nomAffiche(t, f.template, f.name)}
              </option>
            ))}
          </select>
        </label>
        <NomEtConsignes
          nom={nom}
          consignes={consignes}
          setNom={setNom}
          setConsignes={setConsignes}
          exempleNom={t('equipe:creer.exempleNom')}
        />
        <div className="actions-formulaire">
          <button type="submit" disabled={!possible}>
            {t('equipe:creer.confirmer')}
          </button>
        </div>
      </form>
    </section>
  );
}
