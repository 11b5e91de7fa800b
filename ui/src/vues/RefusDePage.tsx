import { useTranslation } from 'react-i18next';
import type { Page, TypeDeCommandeAEnvoyer } from '../coeur/coeur';
import { useEtat } from './contexte';

/** The refusals of a page's own commands, in an alert box; nothing when there is none. */
export function RefusDePage({ page, commandes }: { page: Page; commandes?: TypeDeCommandeAEnvoyer[] }) {
  const refus = useRefusDePage(page, commandes);
  const { t } = useTranslation();
  if (refus.length === 0) return null;
  return (
    <div className="alertes refus-de-page" role="alert">
      {refus.map(([type, message]) => (
        <p key={type}>
          {t(type.startsWith('get_') || type.startsWith('list_') ? 'app:page.lectureRefusee' : 'app:page.enregistrementRefuse', {
            message,
          })}
        </p>
      ))}
    </div>
  );
}

/** The page's refusals as [command type, message], restricted to `commandes` when given. */
export function useRefusDePage(page: Page, commandes?: TypeDeCommandeAEnvoyer[]): [TypeDeCommandeAEnvoyer, string][] {
  const refus = useEtat().refusDesPages[page] ?? {};
  return (Object.entries(refus) as [TypeDeCommandeAEnvoyer, string][]).filter(
    ([type]) => commandes === undefined || commandes.includes(type),
  );
}
