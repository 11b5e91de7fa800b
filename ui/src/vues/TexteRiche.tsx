import { Fragment, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';

const BALISE = /<(strong|code)>([\s\S]*?)<\/\1>/g;
// A value's place in the wording, between two private-use characters no text holds.
const MARQUE = /\uE000(\d+)\uE000/g;

/**
 * A text whose dictionary wording holds <strong> or <code>: only those two tags
 * become elements, and the values are inserted afterwards as plain text, so a
 * value can never bring markup of its own.
 */
export function TexteRiche({ cle, valeurs = {} }: { cle: string; valeurs?: Record<string, string | number> }) {
  const { t } = useTranslation();
  const noms = Object.keys(valeurs);
  const marques = Object.fromEntries(noms.map((n, i) => [n, `\uE000${i}\uE000`]));
  const modele = t(cle, { ...marques, count: typeof valeurs.count === 'number' ? valeurs.count : undefined });

  const remplir = (texte: string): ReactNode[] =>
    texte.split(MARQUE).map((morceau, i) => (i % 2 === 1 ? String(valeurs[noms[Number(morceau)] ?? ''] ?? '') : morceau));

  const sortie: ReactNode[] = [];
  let dernier = 0;
  for (const m of modele.matchAll(BALISE)) {
    sortie.push(...remplir(modele.slice(dernier, m.index)));
    const contenu = remplir(m[2] ?? '');
    sortie.push(m[1] === 'strong' ? <strong key={m.index}>{contenu}</strong> : <code key={m.index}>{contenu}</code>);
    dernier = m.index + m[0].length;
  }
  sortie.push(...remplir(modele.slice(dernier)));
  return (
    <>
      {sortie.map((n, i) => (
        <Fragment key={i}>{n}</Fragment>
      ))}
    </>
  );
}
