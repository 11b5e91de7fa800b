import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useTraduire } from '../fil/traduire';
import type { FichierDepose } from '../../contrat/genere';
import type { Phase } from '../../coeur/coeur';
import { tailleDeCollage } from './composer';
import type { Envois } from './envois';
import { useHauteurAuContenu } from './hauteur';
import { differe } from '../../vues/differe';

// The confirm dialog comes in its own chunk, as the other dialogs do.
const { Vue: Boite } = differe(() => import('../../vues/BoiteDeConfirmation').then((m) => m.BoiteDeConfirmation));

export interface ProprietesDeSaisie {
  envois: Envois;
  phase: Phase;
  fichiers: FichierDepose[];
  alertes: string[];
  viderAlertes: () => void;
  mode: 'copilot' | 'autopilot' | null;
  placeholder: string;
  /** The attach menu and the agent choice, before the work mode. */
  outils?: ReactNode;
  /** The model choice, between the work mode and the send button. */
  choixDuModele?: ReactNode;
}

export function Saisie({ envois, phase, fichiers, alertes, viderAlertes, mode, placeholder, outils, choixDuModele }: ProprietesDeSaisie) {
  const { t } = useTranslation();
  const { t: tt, langue } = useTraduire();
  const etat = useSyncExternalStore(envois.abonner, envois.lire);
  const champ = useRef<HTMLTextAreaElement>(null);
  useHauteurAuContenu(champ, etat.texte);
  const [autopiloteAConfirmer, setAutopiloteAConfirmer] = useState(false);

  useEffect(() => {
    envois.brancherLeFocus(() => champ.current?.focus());
    return () => envois.brancherLeFocus(null);
  }, [envois]);

  // Once the agent is done and nothing holds the focus, the input takes it back.
  useEffect(() => {
    if (phase === 'tourne' || phase === 'attente_accord') return;
    const actif = document.activeElement;
    if (!actif || actif === document.body) champ.current?.focus();
  }, [phase]);

  const occupe = phase === 'tourne' || phase === 'attente_accord';
  const peutEnvoyer = etat.texte.trim() !== '' || etat.collages.length > 0 || fichiers.length > 0;
  const autopilote = mode === 'autopilot';

  return (
    <div className="zone-saisie">
      {etat.modification && (
        <p className="modification" role="status">
          {t('app:modification')}{' '}
          <button type="button" className="lien" onClick={() => envois.annulerModification()}>
            {t('commun:action.annuler')}
          </button>
        </p>
      )}
      {etat.file !== null && (
        <section className="file-attente" aria-label={t('app:file.titre')}>
          <p className="file-texte">{etat.file}</p>
          <p className="file-note">{t('app:file.envoyeDes')}</p>
          <button type="button" onClick={() => envois.envoyerMaintenant()}>
            {t('app:file.envoyerMaintenant')}
          </button>{' '}
          <button type="button" className="lien" onClick={() => envois.retirerFile()}>
            {t('commun:action.retirer')}
          </button>
        </section>
      )}
      <p className="masque" role="status">
        {etat.file !== null ? t('app:file.titre') : ''}
      </p>
      {alertes.length > 0 && (
        <div className="alertes" role="alert">
          {alertes.map((a, i) => (
            <p key={i}>{a}</p>
          ))}
          <button type="button" className="lien" onClick={viderAlertes}>
            {t('commun:action.fermer')}
          </button>
        </div>
      )}
      {fichiers.length > 0 && (
        <ul className="pieces" aria-label={t('app:fichiersDeLaConversation')}>
          {fichiers.map((f) => (
            <li key={f.path} title={f.source ?? f.path}>
              <span aria-hidden="true">{f.kind === 'folder' ? '📁' : '📄'}</span> {f.name}
              <button type="button" aria-label={t('app:retirerDeLaConversation')} onClick={() => envois.retirerFichier(f.path)}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <form
        className="saisie"
        onSubmit={(ev) => {
          ev.preventDefault();
          if (phase !== 'attente_accord') void envois.soumettre();
        }}
      >
        {etat.collages.length > 0 && (
          <ul className="collages" aria-label={t('app:collages')}>
            {etat.collages.map((c, i) => (
              <li key={c.id} title={c.texte.slice(0, 400)}>
                {t('chat:collage.etiquette', { numero: i + 1, taille: tailleDeCollage(c.texte, tt, langue) })}
                <button type="button" aria-label={t('app:retirerCollage')} onClick={() => envois.retirerCollage(c.id)}>
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
        <textarea
          ref={champ}
          rows={1}
          aria-label={t('app:saisie.message')}
          placeholder={phase === 'attente_reponse' ? t('app:saisie.reponse') : placeholder}
          value={etat.texte}
          onChange={(ev) => envois.taper(ev.target.value)}
          onPaste={(ev) => {
            const texte = ev.clipboardData.getData('text/plain') || ev.clipboardData.getData('text');
            if (texte && envois.coller(texte)) ev.preventDefault();
          }}
          onKeyDown={(ev) => {
            envois.noterTouche();
            // While a request waits, Shift+Tab moves the focus back, towards
            // the approval panel, as everywhere else: one key never answers it.
            if (ev.key === 'Tab' && ev.shiftKey && !ev.altKey && !ev.ctrlKey && !ev.metaKey) {
              if (phase === 'attente_accord' || envois.accordEnAttente()) return;
              ev.preventDefault();
              envois.basculerMode();
              return;
            }
            if (ev.key === 'ArrowUp' && etat.texte === '' && envois.reprendreFile()) {
              ev.preventDefault();
              return;
            }
            if (ev.key === 'Enter' && !ev.shiftKey && !ev.nativeEvent.isComposing) {
              ev.preventDefault();
              if (phase === 'attente_accord') return;
              void envois.soumettre({ maintenant: ev.ctrlKey && phase === 'tourne' });
            }
          }}
        />
        <div className="outils-saisie">
          {outils}
          <button
            type="button"
            className={autopilote ? 'mode-travail autopilote' : 'mode-travail'}
            aria-pressed={autopilote}
            title={t(autopilote ? 'app:mode.autopiloteAide' : 'app:mode.copiloteAide')}
            onClick={() => (envois.basculeAConfirmer() ? setAutopiloteAConfirmer(true) : envois.basculerMode())}
          >
            {t(autopilote ? 'app:mode.autopilote' : 'app:mode.copilote')}
          </button>
          <span className="espace-outils" />
          {choixDuModele}
          {occupe ? (
            <button type="button" className="envoi arret" title={t('app:arreterAide')} onClick={() => void envois.arreter()}>
              <span aria-hidden="true">■</span> {t('app:arreter')}
            </button>
          ) : (
            <button type="submit" className="envoi" disabled={!peutEnvoyer}>
              {t(phase === 'attente_reponse' ? 'app:repondre' : 'app:envoyer')} ↑
            </button>
          )}
        </div>
      </form>
      <p className="avertissement">{t('app:avertissementIA')}</p>
      <p className="aide">
        {phase === 'attente_accord'
          ? t('app:aide.accord')
          : phase === 'tourne'
            ? t('app:aide.tourne')
            : `${t('app:aide.repos')}${t('app:aide.raccourcis')}`}
      </p>
      {autopiloteAConfirmer && (
        <Boite
          texte={{
            titre: t('app:mode.confirmation.titre'),
            corps: t('app:mode.confirmation.corps'),
            rester: t('app:mode.confirmation.rester'),
            confirmer: t('app:mode.confirmation.confirmer'),
          }}
          alerte
          danger={false}
          rester={() => setAutopiloteAConfirmer(false)}
          confirmer={() => {
            setAutopiloteAConfirmer(false);
            envois.passerEnAutopiloteEtAutoriser();
          }}
        />
      )}
    </div>
  );
}
