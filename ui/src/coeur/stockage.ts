// Local storage may be missing or refuse access: reads count as absent, writes are skipped.
function stockage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function lireStockage(cle: string): string | null {
  try {
    return stockage()?.getItem(cle) ?? null;
  } catch {
    return null;
  }
}

export function ecrireStockage(cle: string, valeur: string): void {
  try {
    stockage()?.setItem(cle, valeur);
  } catch {
    // a full or locked storage never stops the page
  }
}

export function retirerStockage(cle: string): void {
  try {
    stockage()?.removeItem(cle);
  } catch {
    // as above
  }
}
