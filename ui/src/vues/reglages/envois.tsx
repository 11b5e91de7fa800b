import type { TFunction } from 'i18next';
import { useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { CommandeAEnvoyer } from '../../contrat/genere';
import type { Pont } from '../../pont/pont';
import { useServices } from '../contexte';
import { champDeCommandeHorsDuContrat, type VerdictDeNom } from './galerie';

/** The native dialog of one file; null when cancelled or failed. */
export async function choisirUnFichier(
  pont: Pont,
  titre: string,
  filtre: { name: string; extensions: string[] },
): Promise<string | null> {
  try {
    const r = await pont.invoquer('plugin:dialog|open', { options: { title: titre, multiple: false, filters: [filtre] } });
    const chemin = Array.isArray(r) ? r[0] : r;
    return typeof chemin === 'string' && chemin !== '' ? chemin : null;
  } catch {
    return null;
  }
}

/** The text of a name's refusal, or null for a valid name. */
export function texteDuVerdict(t: TFunction, verdict: VerdictDeNom): string | null {
  if ('erreur' in verdict) return verdict.erreur === 'vide' ? t('galerie:nomVide') : t('galerie:existeDeja', { nom: verdict.nom });
  return null;
}

/**
 * Sends a gallery or editor command once it holds within the contract's
 * bounds; otherwise nothing goes and the field at fault is told.
 */
export function useEnvoiBorne(): { envoyer: (c: CommandeAEnvoyer) => void; horsBornes: string | null } {
  const { coeur } = useServices();
  const [horsBornes, setHorsBornes] = useState<string | null>(null);
  const envoyer = useCallback(
    (commande: CommandeAEnvoyer) => {
      const champ = champDeCommandeHorsDuContrat(commande);
      setHorsBornes(champ);
      if (champ === null) void coeur.envoyer(commande);
    },
    [coeur],
  );
  return { envoyer, horsBornes };
}

/** What a command held beyond the contract's bounds, said in place of sending it; nothing when all went. */
export function HorsDuContrat({ champ }: { champ: string | null }) {
  const { t } = useTranslation();
  if (champ === null) return null;
  return (
    <p className="alerte" role="alert">
      {t('galerie:horsContrat', { champ })}
    </p>
  );
}
