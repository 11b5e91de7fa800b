import type { TFunction } from 'i18next';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { CommandeGererEspace, CommandeGererFichiersDeLEspace } from '../../contrat/genere';
import type { Langue } from '../../textes/langue';
import { BASES_DE_ROLE, libelleDeRole, PREFIXE_PERSONNALISE, rang, type RolePersonnalise } from './regles';

export type ChampsDeGestion = Omit<CommandeGererEspace, 'type' | 'command_id'>;
export type ChampsDeFichiers = Omit<CommandeGererFichiersDeLEspace, 'type' | 'command_id'>;

/** What the workspace page's parts send through the core. */
export interface ActionsDEspace {
  gerer: (champs: ChampsDeGestion) => void;
  gererFichiers: (champs: ChampsDeFichiers) => void;
  synchroniser: () => void;
  retirerFichierCommun: (chemin: string) => void;
}

export function useLangue(): Langue {
  const { i18n } = useTranslation();
  return i18n.language as Langue;
}

/**
 * A removal asked twice: the danger link gives way to the question, a danger
 * button (focused) that acts and a link that cancels.
 */
export function ConfirmationEnLigne({ libelle, question, annuler, agir }: { libelle: string; question: string; annuler: string; agir: () => void }) {
  const [ouverte, setOuverte] = useState(false);
  if (!ouverte) {
    return (
      <button type="button" className="lien danger" onClick={() => setOuverte(true)}>
        {libelle}
      </button>
    );
  }
  return (
    <span className="confirmation-en-ligne" role="group" aria-label={libelle}>
      <span>{question}</span>
      <button
        type="button"
        className="danger petit"
        autoFocus
        onClick={() => {
          setOuverte(false);
          agir();
        }}
      >
        {libelle}
      </button>
      <button type="button" className="lien" onClick={() => setOuverte(false)}>
        {annuler}
      </button>
    </span>
  );
}

/**
 * The role a member or an invitation gets: the built-in roles but the owner's,
 * those above the user's own rank disabled, then the custom roles.
 */
export function SelectDeRole({
  t,
  libelle,
  valeur,
  roleDeLUtilisateur,
  roles,
  desactive = false,
  changer,
}: {
  t: TFunction;
  libelle: string;
  valeur: string;
  roleDeLUtilisateur: string;
  roles: readonly RolePersonnalise[];
  desactive?: boolean;
  changer: (role: string) => void;
}) {
  const monRang = rang(roleDeLUtilisateur);
  // A role the list does not hold (a custom role since deleted) still shows as what it is.
  const connu = (BASES_DE_ROLE as readonly string[]).includes(valeur) || roles.some((r) => `${PREFIXE_PERSONNALISE}${r.id}` === valeur);
  return (
    <select aria-label={libelle} value={valeur} disabled={desactive} onChange={(e) => changer(e.target.value)}>
      {!connu && (
        <option value={valeur} disabled>
          {libelleDeRole(t, valeur, roles)}
        </option>
      )}
      {BASES_DE_ROLE.map((r) => (
        <option key={r} value={r} disabled={rang(r) > monRang}>
          {libelleDeRole(t, r)}
        </option>
      ))}
      {roles.map((r) => (
        <option key={r.id} value={`${PREFIXE_PERSONNALISE}${r.id}`}>
          {r.nom}
        </option>
      ))}
    </select>
  );
}
