import '../../styles/espace.css';
import { useEffect, useEffectEvent, useId, useMemo, useRef, useState, type FormEvent, type KeyboardEvent as ToucheReact } from 'react';
import { useTranslation } from 'react-i18next';
import type { Espace } from '../../contrat/genere';
import { nomDEspace } from '../../textes/libelles';
import { Pastille } from '../espace/Pastille';
import { chaine, libelleDeRole, liste, sansAccents } from '../espace/regles';
import type { ContenuDuSelecteur } from './magasin';

/** The colours offered to a new workspace, the first preselected. */
export const PALETTE = ['#2563EB', '#16A34A', '#D97706', '#DC2626', '#7C3AED', '#0891B2', '#DB2777', '#4B5563'] as const;

export type IndexDEspaces = ReadonlyArray<readonly [Espace, string]>;

export function indexerEspaces(espaces: readonly Espace[]): IndexDEspaces {
  return espaces.map((e) => [e, sansAccents(e.name)] as const);
}

/** The workspaces whose stored name holds the text, accents and case aside; an empty text keeps all. */
export function filtrerEspaces(index: IndexDEspaces, texte: string): Espace[] {
  const f = sansAccents(texte);
  const sortie: Espace[] = [];
  for (const [espace, nom] of index) if (f === '' || nom.includes(f)) sortie.push(espace);
  return sortie;
}

function prochaineImage(f: () => void): () => void {
  if (typeof requestAnimationFrame === 'function') {
    const id = requestAnimationFrame(f);
    return () => cancelAnimationFrame(id);
  }
  const id = setTimeout(f, 0);
  return () => clearTimeout(id);
}

/** The workspace selector of the title bar: the active workspace, and a menu to go to another. */
export function Selecteur({ contenu }: { contenu: ContenuDuSelecteur }) {
  const { espaces, gestes } = contenu;
  const { t } = useTranslation();
  const id = useId();
  const [ouvert, setOuvert] = useState(false);
  const [recherche, setRecherche] = useState('');
  const [surligne, setSurligne] = useState(0);
  const [creation, setCreation] = useState<{ nom: string; couleur: string } | null>(null);
  const racine = useRef<HTMLDivElement>(null);
  const champ = useRef<HTMLInputElement>(null);

  const ouvrir = () => {
    setRecherche('');
    setSurligne(0);
    setOuvert(true);
  };
  const fermer = () => {
    setOuvert(false);
    setCreation(null);
  };
  const basculer = () => (ouvert ? fermer() : ouvrir());
  const basculerAuClavier = useEffectEvent(basculer);

  // Ctrl+K (Cmd+K) anywhere in the window, the browser's own use of the keys aside.
  useEffect(() => {
    const surTouche = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.key.toLowerCase() !== 'k') return;
      e.preventDefault();
      basculerAuClavier();
    };
    window.addEventListener('keydown', surTouche);
    return () => window.removeEventListener('keydown', surTouche);
  }, []);

  useEffect(() => {
    if (!ouvert) return;
    const annulerFocus = prochaineImage(() => champ.current?.focus());
    const surTouche = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.stopPropagation();
      fermer();
    };
    const surPression = (e: MouseEvent) => {
      if (e.target instanceof Node && racine.current?.contains(e.target)) return;
      fermer();
    };
    document.addEventListener('keydown', surTouche, true);
    document.addEventListener('mousedown', surPression);
    return () => {
      annulerFocus();
      document.removeEventListener('keydown', surTouche, true);
      document.removeEventListener('mousedown', surPression);
    };
  }, [ouvert]);

  const index = useMemo(() => indexerEspaces(espaces.spaces), [espaces.spaces]);
  const visibles = useMemo(() => filtrerEspaces(index, recherche), [index, recherche]);
  const invitations = useMemo(() => liste(espaces.invitations), [espaces.invitations]);
  const actif = espaces.active;
  const nomActif = nomDEspace(t, actif);

  const choisir = (espace: Espace | undefined) => {
    if (!espace) return;
    fermer();
    if (espace.id !== actif.id) gestes.changer(espace.id);
  };

  const surToucheRecherche = (e: ToucheReact<HTMLInputElement>) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setSurligne((i) => Math.max(0, Math.min(i + 1, visibles.length - 1)));
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setSurligne((i) => Math.max(0, i - 1));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      choisir(visibles[surligne]);
    }
  };

  const creer = (e: FormEvent) => {
    e.preventDefault();
    if (!creation || creation.nom.trim() === '') return;
    gestes.creer(creation.nom.trim(), creation.couleur);
    fermer();
  };

  const nombreDInvitations = invitations.length;
  return (
    <div className="selecteur-espace" ref={racine}>
      <button
        type="button"
        className="declencheur-espace"
        title={t('espace:selecteur.changer')}
        aria-haspopup="dialog"
        aria-expanded={ouvert}
        aria-controls={ouvert ? `${id}-menu` : undefined}
        onClick={basculer}
      >
        <Pastille couleur={actif.color} nom={nomActif} />
        <span className="nom-espace">{nomActif}</span>
        {nombreDInvitations > 0 && (
          <span className="badge-espace" role="img" aria-label={t('espace:selecteur.invitationsEnAttente', { count: nombreDInvitations })}>
            {nombreDInvitations}
          </span>
        )}
        <span className="chevron" aria-hidden="true">
          ▾
        </span>
      </button>
      {ouvert && (
        <div className="menu-espaces" id={`${id}-menu`} role="dialog" aria-label={t('espace:selecteur.espacesDeTravail')}>
          <input
            ref={champ}
            type="search"
            value={recherche}
            placeholder={t('espace:selecteur.allerA')}
            aria-label={t('espace:selecteur.chercher')}
            aria-controls={`${id}-liste`}
            aria-activedescendant={visibles.length > 0 ? `${id}-e${Math.min(surligne, visibles.length - 1)}` : undefined}
            onChange={(e) => {
              setRecherche(e.target.value);
              setSurligne(0);
            }}
            onKeyDown={surToucheRecherche}
          />
          <p className="titre-menu" id={`${id}-vos`}>
            {t('espace:selecteur.vosEspaces')}
          </p>
          <div role="menu" id={`${id}-liste`} aria-labelledby={`${id}-vos`} className="liste-espaces">
            {visibles.map((e, i) => {
              const estActif = e.id === actif.id;
              const nom = nomDEspace(t, e);
              return (
                <button
                  key={e.id}
                  id={`${id}-e${i}`}
                  type="button"
                  role="menuitemradio"
                  aria-checked={estActif}
                  className={i === surligne ? 'option-espace surligne' : 'option-espace'}
                  onMouseEnter={() => setSurligne(i)}
                  onClick={() => choisir(e)}
                >
                  <Pastille couleur={e.color} nom={nom} />
                  <span className="nom">{nom}</span>
                  <span className="role">{e.kind === 'personal' ? t('espace:selecteur.personnel') : libelleDeRole(t, e.role)}</span>
                  {estActif && (
                    <span className="coche" aria-hidden="true">
                      ✓
                    </span>
                  )}
                </button>
              );
            })}
            {visibles.length === 0 && <p className="aucun">{t('espace:selecteur.aucun')}</p>}
          </div>
          {nombreDInvitations > 0 && (
            <section className="invitations-espace" aria-labelledby={`${id}-inv`}>
              <p className="titre-menu" id={`${id}-inv`}>
                {t('espace:selecteur.invitations')}
              </p>
              <ul>
                {invitations.map((inv, i) => {
                  const espace = typeof inv['space'] === 'object' && inv['space'] !== null ? (inv['space'] as Record<string, unknown>) : null;
                  const nom = chaine(espace, 'name');
                  return (
                    <li key={chaine(inv, 'id') || i}>
                      <Pastille couleur={chaine(espace, 'color') || null} nom={nom} />
                      <span className="nom">
                        {nom || t('espace:selecteur.espace')} · {libelleDeRole(t, chaine(inv, 'role'))}
                      </span>
                      <button
                        type="button"
                        className="petit"
                        onClick={() => {
                          fermer();
                          gestes.rejoindre(chaine(inv, 'id'));
                        }}
                      >
                        {t('espace:selecteur.rejoindre')}
                      </button>
                    </li>
                  );
                })}
              </ul>
            </section>
          )}
          <div className="pied-menu">
            {!espaces.connected ? (
              <p className="aide">{t('espace:selecteur.connectezVous')}</p>
            ) : creation === null ? (
              <button type="button" className="lien" onClick={() => setCreation({ nom: '', couleur: PALETTE[0] })}>
                {t('espace:selecteur.creer')}
              </button>
            ) : (
              <form className="creation-espace" onSubmit={creer}>
                <input
                  type="text"
                  autoFocus
                  maxLength={80}
                  value={creation.nom}
                  aria-label={t('espace:selecteur.nomDeLEspace')}
                  placeholder={t('espace:selecteur.nomPlaceholder')}
                  onChange={(e) => setCreation({ ...creation, nom: e.target.value })}
                />
                <div role="radiogroup" aria-label={t('espace:selecteur.couleurDeLEspace')} className="palette">
                  {PALETTE.map((c) => (
                    <button
                      key={c}
                      type="button"
                      role="radio"
                      aria-checked={creation.couleur === c}
                      aria-label={t('espace:selecteur.couleur', { couleur: c })}
                      title={c}
                      style={{ background: c }}
                      onClick={() => setCreation({ ...creation, couleur: c })}
                    />
                  ))}
                </div>
                <button type="submit" className="petit" disabled={creation.nom.trim() === ''}>
                  {t('espace:selecteur.creerUnEspace')}
                </button>
              </form>
            )}
            <div className="bas-menu">
              <button
                type="button"
                className="lien"
                onClick={() => {
                  fermer();
                  gestes.ouvrirLaPage();
                }}
              >
                {t('espace:selecteur.gerer')}
              </button>
              <kbd>Ctrl K</kbd>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
