import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';

/** A text look-up with loose values, for the pure helpers that take one. */
export type Traduire = (cle: string, valeurs?: Record<string, unknown>) => string;

export function useTraduire(): { t: Traduire; langue: string } {
  const { t, i18n } = useTranslation();
  const simple = useCallback<Traduire>((cle, valeurs) => String(t(cle, valeurs as never)), [t]);
  return { t: simple, langue: i18n.language };
}
