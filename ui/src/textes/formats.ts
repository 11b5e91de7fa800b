import type { Langue } from './langue';

// Locale-aware formats in the interface language. Each builds its formatter
// on demand: they are cheap, and a language switch needs no cache clearing.

export function formaterNombre(langue: Langue, n: number, options?: Intl.NumberFormatOptions): string {
  return new Intl.NumberFormat(langue, options).format(n);
}

export function formaterDate(langue: Langue, date: Date | number, options?: Intl.DateTimeFormatOptions): string {
  return new Intl.DateTimeFormat(langue, options).format(date);
}

export function comparer(langue: Langue, a: string, b: string): number {
  return a.localeCompare(b, langue);
}

export function minuscules(langue: Langue, texte: string): string {
  return texte.toLocaleLowerCase(langue);
}

/** "3 min ago": always numeric, short style; the value is that many units ago. */
export function ilYA(langue: Langue, valeur: number, unite: Intl.RelativeTimeFormatUnit): string {
  return new Intl.RelativeTimeFormat(langue, { numeric: 'always', style: 'short' }).format(-Math.abs(valeur), unite);
}

/** An ISO date in the short date style; its first ten characters read as a UTC date. */
export function dateIso(langue: Langue, iso: string): string {
  const jour = iso.slice(0, 10);
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(jour);
  if (!m) return jour;
  const date = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  if (Number.isNaN(date.getTime())) return jour;
  return new Intl.DateTimeFormat(langue, { dateStyle: 'short', timeZone: 'UTC' }).format(date);
}

/** "a, b and c" in the interface language. */
export function liste(langue: Langue, elements: string[]): string {
  return new Intl.ListFormat(langue, { style: 'long', type: 'conjunction' }).format(elements);
}

/** A language's name in the interface language ("anglais" in French). */
export function nomDeLangue(langue: Langue, code: string): string {
  try {
    return new Intl.DisplayNames([langue], { type: 'language' }).of(code) ?? code;
  } catch {
    return code;
  }
}

/** A language's name in that language, capitalised, for the language picker ("Français"). */
export function nomPropreDeLangue(code: string): string {
  try {
    const nom = new Intl.DisplayNames([code], { type: 'language' }).of(code) ?? code;
    return nom.charAt(0).toLocaleUpperCase(code) + nom.slice(1);
  } catch {
    return code;
  }
}

/** A size in gigabytes whatever its magnitude, at most one decimal, with its unit ("5,3 Go"). */
export function enGigaoctets(
  t: (cle: string, valeurs?: Record<string, unknown>) => string,
  langue: string,
  octets: number,
): string {
  const n = new Intl.NumberFormat(langue, { maximumFractionDigits: 1 }).format(Math.max(0, octets) / 1024 ** 3);
  return t('commun:taille.go', { n });
}
