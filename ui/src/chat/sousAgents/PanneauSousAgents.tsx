import { useEffect, useState } from 'react';
import { useTraduire } from '../fil/traduire';
import { nomDeSousAgent, type EtatSousAgent, type LigneDeSousAgent } from './reduire';

const ORDRE: EtatSousAgent[] = ['attente_accord', 'en_cours', 'echoue', 'arrete', 'refuse', 'termine'];
const actif = (l: LigneDeSousAgent) => l.etat === 'en_cours' || l.etat === 'attente_accord';

type T = (cle: string, v?: Record<string, unknown>) => string;

export function secondesEntre(debut: string, fin: string | null, maintenant: number): number {
  const a = Date.parse(debut);
  const b = fin === null ? maintenant : Date.parse(fin);
  if (Number.isNaN(a) || Number.isNaN(b)) return 0;
  return Math.max(0, Math.floor((b - a) / 1000));
}

export function texteDeDuree(s: number, t: T): string {
  if (s < 60) return t('chat:sousAgents.duree.secondes', { s });
  const deux = (n: number) => String(n).padStart(2, '0');
  if (s < 3600) return t('chat:sousAgents.duree.minutes', { min: Math.floor(s / 60), s: deux(s % 60) });
  return t('chat:sousAgents.duree.heures', { h: Math.floor(s / 3600), min: deux(Math.floor((s % 3600) / 60)) });
}

export function texteDeJetons(n: number, t: T, langue: string): string {
  if (n < 1000) return t('chat:sousAgents.jetons', { count: n });
  const k = n / 1000;
  const format = new Intl.NumberFormat(langue, k < 100 ? { minimumFractionDigits: 1, maximumFractionDigits: 1 } : { maximumFractionDigits: 0 });
  return t('chat:sousAgents.kJetons', { k: format.format(k) });
}

export function resumeDesSousAgents(lignes: readonly LigneDeSousAgent[], t: T): string {
  const comptes = ORDRE.map((etat) => [etat, lignes.filter((l) => l.etat === etat).length] as const).filter(([, n]) => n > 0);
  const mot = (etat: EtatSousAgent, n: number) => t(`chat:sousAgents.mot.${etat}`, { count: n });
  if (comptes.length === 1) {
    const [etat, n] = comptes[0]!;
    return t('chat:sousAgents.resumeUn', { count: lignes.length, mot: mot(etat, n) });
  }
  const parts = comptes.map(([etat, n]) => t('chat:sousAgents.compte', { nombre: n, mot: mot(etat, n) })).join(', ');
  return t('chat:sousAgents.resumePlusieurs', { count: lignes.length, parts });
}

export interface ProprietesSousAgents {
  lignes: LigneDeSousAgent[];
  /** Tool name to its action text. */
  libelle: (outil: string) => string;
}

export function PanneauSousAgents({ lignes, libelle }: ProprietesSousAgents) {
  const { t, langue } = useTraduire();
  const enCours = lignes.some(actif);
  const [choixDeLUtilisateur, setChoix] = useState<boolean | null>(null);
  const [ouvertes, setOuvertes] = useState<ReadonlySet<string>>(new Set());
  const [maintenant, setMaintenant] = useState(() => Date.now());

  useEffect(() => {
    if (!enCours) return;
    const minuterie = setInterval(() => setMaintenant(Date.now()), 1000);
    return () => clearInterval(minuterie);
  }, [enCours]);

  if (lignes.length === 0) return null;
  const deplie = choixDeLUtilisateur ?? enCours;
  return (
    <section className={enCours ? 'sous-agents actif' : 'sous-agents'} aria-label={t('chat:sousAgents.titre')}>
      <button type="button" className="sous-agents-tete" aria-expanded={deplie} onClick={() => setChoix(!deplie)}>
        <span aria-hidden="true">{deplie ? '▾' : '▸'}</span> {resumeDesSousAgents(lignes, t)}
      </button>
      {deplie &&
        lignes.map((l) => {
          const ouverte = ouvertes.has(l.appel);
          const morceaux = [
            l.etat === 'termine' && l.partiel ? t('chat:sousAgents.etat.partiel') : t(`chat:sousAgents.etat.${l.etat}`),
            ...(actif(l) && l.derniere ? [libelle(l.derniere)] : []),
            texteDeDuree(secondesEntre(l.debut, l.fin, maintenant), t),
            ...(l.jetons !== 0 ? [texteDeJetons(l.jetons, t, langue)] : []),
          ];
          return (
            <div key={l.appel} className={`sous-agent etat-${l.etat}`}>
              <button
                type="button"
                aria-expanded={ouverte}
                onClick={() =>
                  setOuvertes((o) => {
                    const n = new Set(o);
                    if (n.has(l.appel)) n.delete(l.appel);
                    else n.add(l.appel);
                    return n;
                  })
                }
              >
                <span className="point" aria-hidden="true" /> <strong>{nomDeSousAgent(l.nom, t)}</strong>{' '}
                <span className="sous-agent-tache">{l.tacheCle ? t(l.tacheCle.cle, { count: l.tacheCle.count }) : l.tache}</span>{' '}
                <span className="sous-agent-etat">{morceaux.join(' · ')}</span>
              </button>
              {ouverte && (
                <ol className="sous-agent-etapes">
                  {l.etapes.length === 0 ? (
                    <li>{t('chat:sousAgents.aucuneEtape')}</li>
                  ) : (
                    l.etapes.map((e, i) => (
                      <li key={i} className={e.ok === false ? 'echec' : undefined}>
                        {libelle(e.outil)}
                        {e.cible !== '' && t('chat:sousAgents.cible', { cible: e.cible })}
                        {e.ok === false && t('chat:sousAgents.pasAbouti')}
                      </li>
                    ))
                  )}
                </ol>
              )}
            </div>
          );
        })}
    </section>
  );
}
