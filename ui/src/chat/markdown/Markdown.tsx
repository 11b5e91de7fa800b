import { createContext, memo, useContext, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { LienDeSource } from '../../contrat/genere';
import { ContexteServices } from '../../vues/contexte';
import { analyserMarkdown, estAdresseSure, type Alignement, type Bloc, type NoeudEnLigne } from './analyse';

/** What a click on a link does; given once per page. */
export interface OuvreursMarkdown {
  /** The source opener of the pages; without it sources are shown as plain text. */
  ouvrirSource?: (lien: LienDeSource) => void;
  /** Opens a web address in the system browser. */
  ouvrirAdresse?: (url: string) => void;
}

export const ContexteOuvreurs = createContext<OuvreursMarkdown>({});

export interface ProprietesMarkdown extends OuvreursMarkdown {
  texte: string;
  enFlux?: boolean;
  liens?: readonly LienDeSource[] | null;
}

const EXTENSIONS_VUES = /\.(pdf|png|jpe?g|gif|webp)$/i;

/** Whether the file viewer of the interface shows this file (else the workstation's application opens it). */
export function montreDansOrvalin(chemin: string): boolean {
  return EXTENSIONS_VUES.test(chemin);
}

const DUREE_COPIE_MS = 1600;

function activer(e: KeyboardEvent | MouseEvent, action: () => void): void {
  if (e.type === 'keydown') {
    if ((e as KeyboardEvent).key !== 'Enter') return;
  } else if ((e as MouseEvent).button !== 0) {
    // A middle click must not open anything, nor a new window.
    return;
  }
  e.preventDefault();
  action();
}

function LienWeb({ url, children }: { url: string; children: ReactNode }) {
  const { t } = useTranslation();
  const { ouvrirAdresse } = useContext(ContexteOuvreursResolus);
  const ouvrir = () => {
    if (estAdresseSure(url)) ouvrirAdresse?.(url);
  };
  return (
    <span
      role="link"
      tabIndex={0}
      className="md-lien"
      title={t('chat:lien.navigateur', { url })}
      onClick={(e) => activer(e, ouvrir)}
      onKeyDown={(e) => activer(e, ouvrir)}
    >
      {children}
    </span>
  );
}

function LienSource({ lien, children }: { lien: LienDeSource; children: ReactNode }) {
  const { t } = useTranslation();
  const { ouvrirSource } = useContext(ContexteOuvreursResolus);
  if (!ouvrirSource) return <>{children}</>;
  const bulle =
    lien.page === null || lien.page === undefined
      ? lien.name
      : lien.page_count === null || lien.page_count === undefined
        ? t('chat:source.bulle', { nom: lien.name, page: lien.page })
        : t('chat:source.bulleSur', { nom: lien.name, page: lien.page, total: lien.page_count });
  const titre = montreDansOrvalin(lien.path) ? t('chat:source.dansOrvalin', { bulle }) : t('chat:source.dansLePoste', { bulle });
  const ouvrir = () => ouvrirSource(lien);
  return (
    <span
      role="link"
      tabIndex={0}
      className="lien-source"
      title={titre}
      aria-label={t('chat:source.ouvrir', { bulle })}
      onClick={(e) => activer(e, ouvrir)}
      onKeyDown={(e) => activer(e, ouvrir)}
    >
      {children}
    </span>
  );
}

function EnLigne({ noeuds }: { noeuds: readonly NoeudEnLigne[] }) {
  return (
    <>
      {noeuds.map((n, i) => {
        switch (n.type) {
          case 'texte':
            return n.texte;
          case 'saut':
            return <br key={i} />;
          case 'gras':
            return (
              <strong key={i}>
                <EnLigne noeuds={n.enfants} />
              </strong>
            );
          case 'italique':
            return (
              <em key={i}>
                <EnLigne noeuds={n.enfants} />
              </em>
            );
          case 'barre':
            return (
              <del key={i}>
                <EnLigne noeuds={n.enfants} />
              </del>
            );
          case 'code':
            return <code key={i}>{n.texte}</code>;
          case 'lien':
            return (
              <LienWeb key={i} url={n.url}>
                <EnLigne noeuds={n.enfants} />
              </LienWeb>
            );
          case 'source':
            return (
              <LienSource key={i} lien={n.lien}>
                <EnLigne noeuds={n.enfants} />
              </LienSource>
            );
        }
      })}
    </>
  );
}

function BlocDeCode({ langage, texte }: { langage: string; texte: string }) {
  const { t } = useTranslation();
  const [copie, setCopie] = useState(false);
  const minuterie = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (minuterie.current) clearTimeout(minuterie.current);
    },
    [],
  );
  const copier = () => {
    const presse = typeof navigator === 'undefined' ? undefined : navigator.clipboard;
    if (!presse) return;
    presse.writeText(texte).then(
      () => {
        setCopie(true);
        if (minuterie.current) clearTimeout(minuterie.current);
        minuterie.current = setTimeout(() => setCopie(false), DUREE_COPIE_MS);
      },
      // A refused clipboard shows nothing.
      () => undefined,
    );
  };
  return (
    <div className="md-code">
      <div className="md-code-tete">
        <span>{langage || t('chat:code.texte')}</span>
        <button type="button" onClick={copier}>
          {copie ? t('chat:code.copie') : t('chat:code.copier')}
        </button>
      </div>
      <pre>
        <code>{texte}</code>
      </pre>
    </div>
  );
}

const ALIGNEMENT_CSS: Record<Exclude<Alignement, null | 'gauche'>, 'center' | 'right'> = { centre: 'center', droite: 'right' };
const styleDeCellule = (a: Alignement | undefined) => (a === 'centre' || a === 'droite' ? { textAlign: ALIGNEMENT_CSS[a] } : undefined);

function VueBloc({ bloc }: { bloc: Bloc }): ReactNode {
  switch (bloc.type) {
    case 'titre': {
      const rang = Math.min(bloc.niveau + 2, 6);
      const Balise = `h${rang}` as 'h3' | 'h4' | 'h5' | 'h6';
      return (
        <Balise className={`md-titre md-t${bloc.niveau}`}>
          <EnLigne noeuds={bloc.contenu} />
        </Balise>
      );
    }
    case 'paragraphe':
      return (
        <p>
          <EnLigne noeuds={bloc.contenu} />
        </p>
      );
    case 'liste': {
      const elements = bloc.elements.map((e, i) => (
        <li key={i}>
          <EnLigne noeuds={e.contenu} />
          {e.enfants.map((b, j) => (
            <VueBloc key={j} bloc={b} />
          ))}
        </li>
      ));
      return bloc.ordonnee ? <ol start={bloc.debut}>{elements}</ol> : <ul>{elements}</ul>;
    }
    case 'code':
      return <BlocDeCode langage={bloc.langage} texte={bloc.texte} />;
    case 'citation':
      return (
        <blockquote>
          {bloc.blocs.map((b, i) => (
            <VueBloc key={i} bloc={b} />
          ))}
        </blockquote>
      );
    case 'tableau':
      return (
        <div className="md-tableau">
          <table>
            <thead>
              <tr>
                {bloc.entete.map((c, i) => (
                  <th key={i} style={styleDeCellule(bloc.alignements[i])}>
                    <EnLigne noeuds={c} />
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {bloc.lignes.map((rangee, i) => (
                <tr key={i}>
                  {rangee.map((c, j) => (
                    <td key={j} style={styleDeCellule(bloc.alignements[j])}>
                      <EnLigne noeuds={c} />
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    case 'filet':
      return <hr />;
  }
}

/**
 * A block drawn again only when its source lines or the source links changed:
 * while an answer streams, only its last block moves.
 */
const BlocMemorise = memo(
  function BlocMemorise({ bloc }: { bloc: Bloc; liens: readonly LienDeSource[] | null }) {
    return <VueBloc bloc={bloc} />;
  },
  (avant, apres) => avant.bloc.source === apres.bloc.source && avant.bloc.type === apres.bloc.type && avant.liens === apres.liens,
);

const ContexteOuvreursResolus = createContext<OuvreursMarkdown>({});

/** An answer of an agent: Markdown of the fixed subset, every received character inserted as text. */
export function VueMarkdown({ texte, enFlux = false, liens = null, ouvrirSource, ouvrirAdresse }: ProprietesMarkdown) {
  const dePage = useContext(ContexteOuvreurs);
  const services = useContext(ContexteServices);
  const pont = services?.pont;
  const source = ouvrirSource ?? dePage.ouvrirSource;
  const adresse = ouvrirAdresse ?? dePage.ouvrirAdresse;
  const ouvreurs = useMemo<OuvreursMarkdown>(
    () => ({
      ouvrirSource: source,
      ouvrirAdresse:
        adresse ??
        (pont
          ? (url: string) => {
              void pont.invoquer('plugin:opener|open_url', { url }).catch(() => undefined);
            }
          : undefined),
    }),
    [source, adresse, pont],
  );
  const liensAppliques = enFlux ? null : (liens ?? null);
  const blocs = useMemo(() => analyserMarkdown(texte, enFlux, liensAppliques), [texte, enFlux, liensAppliques]);
  return (
    <ContexteOuvreursResolus.Provider value={ouvreurs}>
      {blocs.map((b, i) => (
        <BlocMemorise key={i} bloc={b} liens={liensAppliques} />
      ))}
    </ContexteOuvreursResolus.Provider>
  );
}

export const Markdown = VueMarkdown;
