import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import type { CodeNiveauPartage, CodeRessourcePartagee, EvenementParType } from '../../contrat/genere';
import { useRefusDePage } from '../RefusDePage';
import type { ActionsDEspace, ChampsDeFichiers } from './communs';
import { chaine, liste, NIVEAUX_DE_PARTAGE, type Membre } from './regles';

const ROLES_DE_PARTAGE = [
  ['member', 'espace:partager.tousLesMembres'],
  ['admin', 'espace:partager.administrateurs'],
  ['guest', 'espace:partager.invites'],
] as const;

/** "Partager": who (a role or a person) and how far, for one folder or document. */
export function BullePartage({
  ressource,
  id,
  membres,
  gererFichiers,
}: {
  ressource: CodeRessourcePartagee;
  id: string;
  membres: readonly Membre[];
  gererFichiers: (champs: ChampsDeFichiers) => void;
}) {
  const { t } = useTranslation();
  const cle = useId();
  const [ouverte, setOuverte] = useState(false);
  const [avec, setAvec] = useState('role:member');
  const [niveau, setNiveau] = useState<CodeNiveauPartage>('read');
  const choix = useRef<HTMLSelectElement>(null);

  useEffect(() => {
    if (!ouverte) return;
    choix.current?.focus();
  }, [ouverte]);

  const fermer = () => {
    setOuverte(false);
    setAvec('role:member');
    setNiveau('read');
  };

  const partager = (e: FormEvent) => {
    e.preventDefault();
    // The choice reads "role:member" or "user:<id>".
    const personne = avec.startsWith('user:');
    const valeur = avec.slice(avec.indexOf(':') + 1);
    gererFichiers({ action: 'share', resource: ressource, resource_id: id, level: niveau, ...(personne ? { user_id: valeur } : { role: valeur }) });
    fermer();
  };

  return (
    <span className="bulle-partage">
      <button
        type="button"
        className="lien"
        aria-expanded={ouverte}
        aria-controls={ouverte ? `${cle}-bulle` : undefined}
        onClick={() => (ouverte ? fermer() : setOuverte(true))}
      >
        {t('espace:partager.bouton')}
      </button>
      {ouverte && (
        <form
          id={`${cle}-bulle`}
          role="dialog"
          aria-label={t('espace:partager.bouton')}
          className="bulle"
          onSubmit={partager}
          onKeyDown={(e) => {
            if (e.key !== 'Escape') return;
            e.stopPropagation();
            fermer();
          }}
        >
          <label>
            {t('espace:partager.avec')}
            <select ref={choix} value={avec} onChange={(e) => setAvec(e.target.value)}>
              <optgroup label={t('espace:partager.roles')}>
                {ROLES_DE_PARTAGE.map(([role, texte]) => (
                  <option key={role} value={`role:${role}`}>
                    {t(texte)}
                  </option>
                ))}
              </optgroup>
              {membres.length > 0 && (
                <optgroup label={t('espace:partager.personnes')}>
                  {membres.map((m, i) => (
                    <option key={m.id || i} value={`user:${m.id}`}>
                      {m.nom || m.email || m.id}
                    </option>
                  ))}
                </optgroup>
              )}
            </select>
          </label>
          <fieldset>
            <legend>{t('espace:partager.acces')}</legend>
            {NIVEAUX_DE_PARTAGE.map((n) => (
              <label key={n} className="case">
                <input type="radio" name={`${cle}-niveau`} value={n} checked={niveau === n} onChange={() => setNiveau(n)} />
                <span>
                  {t(`espace:partage.${n}.nom`)} <small>{t(`espace:partage.${n}.aide`)}</small>
                </span>
              </label>
            ))}
          </fieldset>
          <button type="submit" className="petit">
            {t('espace:partager.publier')}
          </button>
        </form>
      )}
    </span>
  );
}

function FichiersCommuns({ communs, retirer }: { communs: NonNullable<EvenementParType['space_files']['common_files']>; retirer: (chemin: string) => void }) {
  const { t } = useTranslation();
  const manquants = new Set(communs.missing);
  return (
    <>
      <p className="aide">{t('espace:fichiers.aideCommuns')}</p>
      {communs.files.length === 0 ? (
        <p className="vide">{t('espace:fichiers.aucun')}</p>
      ) : (
        <ul className="liste-espace fichiers-communs">
          {communs.files.map((f) => {
            const manquant = manquants.has(f.path);
            return (
              <li key={f.path} className={manquant ? 'muet' : undefined}>
                <span>
                  <span aria-hidden="true">{f.kind === 'folder' ? '📁' : '📄'}</span> <strong title={f.path}>{f.name}</strong>
                  {manquant && <> {t('commun:introuvable')}</>}
                </span>
                <button type="button" className="lien" onClick={() => retirer(f.path)}>
                  {t('commun:action.retirer')}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}

function Dossier({
  dossier,
  documents,
  peutGerer,
  membres,
  gererFichiers,
}: {
  dossier: Record<string, unknown>;
  documents: readonly Record<string, unknown>[];
  peutGerer: boolean;
  membres: readonly Membre[];
  gererFichiers: (champs: ChampsDeFichiers) => void;
}) {
  const { t } = useTranslation();
  const cle = useId();
  const [ouvert, setOuvert] = useState(true);
  const id = chaine(dossier, 'id');
  return (
    <li className="dossier-espace">
      <div className="tete-dossier">
        <button type="button" className="lien" aria-expanded={ouvert} aria-controls={`${cle}-contenu`} onClick={() => setOuvert(!ouvert)}>
          <span aria-hidden="true">📁</span> {chaine(dossier, 'name')}
        </button>
        {dossier['shared'] === true && <span className="muet"> {t('espace:fichiers.partageAvecVous')}</span>}
        {(chaine(dossier, 'level') === 'full' || peutGerer) && (
          <BullePartage ressource="folder" id={id} membres={membres} gererFichiers={gererFichiers} />
        )}
      </div>
      {ouvert && (
        <ul id={`${cle}-contenu`}>
          {documents.map((d, i) => (
            <li key={chaine(d, 'id') || i}>
              <span>
                <span aria-hidden="true">📄</span> <strong>{chaine(d, 'name')}</strong>
                {d['cached'] !== true && <> {t('espace:fichiers.pasSurCePoste')}</>}
              </span>
              <BullePartage ressource="document" id={chaine(d, 'id')} membres={membres} gererFichiers={gererFichiers} />
            </li>
          ))}
        </ul>
      )}
    </li>
  );
}

function Bibliotheque({
  fichiers,
  membres,
  gererFichiers,
}: {
  fichiers: EvenementParType['space_files'];
  membres: readonly Membre[];
  gererFichiers: (champs: ChampsDeFichiers) => void;
}) {
  const { t } = useTranslation();
  const [nom, setNom] = useState('');
  const dossiers = liste(fichiers.folders);
  const documents = liste(fichiers.documents);
  const creer = (e: FormEvent) => {
    e.preventDefault();
    const propre = nom.trim();
    if (propre === '') return;
    gererFichiers({ action: 'create_folder', name: propre });
    setNom('');
  };
  return (
    <>
      <div className="ligne-bibliotheque">
        <button type="button" className="secondaire" onClick={() => gererFichiers({ action: 'request_access', resource: 'folder' })}>
          {t('espace:demanderLAcces')}
        </button>
        {fichiers.can_manage && (
          <form className="nouveau-dossier" onSubmit={creer}>
            <input
              type="text"
              value={nom}
              placeholder={t('espace:fichiers.nouveauDossier')}
              aria-label={t('espace:fichiers.nomDuDossier')}
              onChange={(e) => setNom(e.target.value)}
            />
            <button type="submit" disabled={nom.trim() === ''}>
              {t('commun:action.creer')}
            </button>
          </form>
        )}
      </div>
      {fichiers.refused.length > 0 && (
        <ul className="alertes" role="alert">
          {fichiers.refused.map((r, i) => (
            <li key={i}>{r}</li>
          ))}
        </ul>
      )}
      {dossiers.length === 0 ? (
        <p className="vide">{t('espace:fichiers.aucunDossier')}</p>
      ) : (
        <ul className="liste-espace dossiers">
          {dossiers.map((d, i) => (
            <Dossier
              key={chaine(d, 'id') || i}
              dossier={d}
              documents={documents.filter((doc) => chaine(doc, 'folder_id') === chaine(d, 'id'))}
              peutGerer={fichiers.can_manage}
              membres={membres}
              gererFichiers={gererFichiers}
            />
          ))}
        </ul>
      )}
    </>
  );
}

/** The lower half of the workspace page: what every agent of the workspace may read. */
export function FichiersDeLEspace({
  fichiers,
  membres,
  actions,
}: {
  fichiers: EvenementParType['space_files'] | undefined;
  membres: readonly Membre[];
  actions: ActionsDEspace;
}) {
  const { t } = useTranslation();
  // A refused read is shown by the page above: no loading line waits for it.
  const lectureRefusee = useRefusDePage('espace', ['get_space_files']).length > 0;
  if (!fichiers) return lectureRefusee ? null : <p className="chargement">{t('espace:fichiers.chargement')}</p>;
  if (fichiers.common_files) return <FichiersCommuns communs={fichiers.common_files} retirer={actions.retirerFichierCommun} />;
  return <Bibliotheque fichiers={fichiers} membres={membres} gererFichiers={actions.gererFichiers} />;
}
