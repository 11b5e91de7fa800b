import '../../styles/apercu.css';
import { useEffect, useLayoutEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import type { EvenementParType } from '../../contrat/genere';

type VueDeFichier = EvenementParType['file_view'];

const PDF = /\.pdf$/i;

/** Closes an overlay on Escape while it is shown. */
export function useEchapFerme(fermer: () => void): void {
  useEffect(() => {
    const touche = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented) {
        e.preventDefault();
        fermer();
      }
    };
    document.addEventListener('keydown', touche);
    return () => document.removeEventListener('keydown', touche);
  }, [fermer]);
}

/**
 * The file viewer: the cited page of a PDF among its neighbours, or an
 * image, with page turns and a way out to the workstation's application.
 */
export function Visionneuse({
  vue,
  fermer,
  aller,
  ouvrirAilleurs,
}: {
  vue: VueDeFichier;
  fermer: () => void;
  aller: (page: number) => void;
  ouvrirAilleurs: () => void;
}) {
  const { t } = useTranslation();
  const titre = useRef<HTMLHeadingElement>(null);
  const pages = useRef<HTMLDivElement>(null);
  const citee = useRef<HTMLElement>(null);
  const pdf = PDF.test(vue.path);
  useEchapFerme(fermer);

  // Each new view: the heading takes the focus and the cited page stands at the top.
  useLayoutEffect(() => {
    titre.current?.focus();
    const liste = pages.current;
    const cible = citee.current;
    if (liste && cible) liste.scrollTop = cible.offsetTop - liste.offsetTop;
  }, [vue]);

  return (
    <div className="fond-apercu">
      <section className="visionneuse" role="dialog" aria-modal="true" aria-label={t('chat:source.titre', { nom: vue.name })}>
        <header className="tete-apercu">
          <h2 ref={titre} tabIndex={-1} title={vue.path}>
            {vue.name}
          </h2>
          {pdf && (
            <span className="pagination">
              <span>{t('chat:source.pageSur', { page: vue.page, total: vue.page_count })}</span>
              <button type="button" className="petit" disabled={vue.page <= 1} onClick={() => aller(vue.page - 1)}>
                {t('chat:source.precedente')}
              </button>
              <button type="button" className="petit" disabled={vue.page >= vue.page_count} onClick={() => aller(vue.page + 1)}>
                {t('chat:source.suivante')}
              </button>
            </span>
          )}
          <button type="button" className="lien" onClick={ouvrirAilleurs}>
            {t('chat:source.ouvrirAilleurs')}
          </button>
          <button type="button" className="petit" onClick={fermer}>
            {t('commun:action.fermer')}
          </button>
        </header>
        <div className="visionneuse-pages" ref={pages}>
          {vue.pages.map((p) => {
            const estCitee = p.number === vue.page;
            return (
              <figure
                key={p.number}
                ref={estCitee ? citee : undefined}
                className={estCitee ? 'page-apercu citee' : 'page-apercu'}
              >
                <img
                  src={`data:${p.media_type ?? 'image/png'};base64,${p.png}`}
                  alt={pdf ? t('chat:source.page', { numero: p.number }) : vue.name}
                  width={p.width}
                  height={p.height}
                  style={{ aspectRatio: `${p.width} / ${p.height}` }}
                />
                {pdf && (
                  <figcaption>{t(estCitee ? 'chat:source.pageCitee' : 'chat:source.page', { numero: p.number })}</figcaption>
                )}
              </figure>
            );
          })}
        </div>
      </section>
    </div>
  );
}
