import { useCallback, useEffect, useMemo, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import type { CodeDecision } from '../contrat/genere';
import { GardeDuFil } from '../vues/GardeDuFil';
import { useEtat, useServices } from '../vues/contexte';
import { accueilAffiche, designation, nomAffiche } from '../textes/libelles';
import { ChoixDeLAgent } from './choix/ChoixDeLAgent';
import { ChoixDuModele } from './choix/ChoixDuModele';
import { MenuJoindre } from './choix/MenuJoindre';
import {
  arreterEtRelancer,
  choisirAgent,
  choisirModele,
  derniereDemande as derniereDemandeDe,
  garderPourAgent,
  prochainModele,
  type ContexteDeChoix,
} from './choix/effets';
import { etiquetteDeModele, garderOffert, relanceOfferte, situationDe } from './choix/modeles';
import { Fil } from './fil/Fil';
import { enregistrerSousDe, gestesDe, ouvrirSourceDe } from './fil/gestes';
import { useTraduire } from './fil/traduire';
import { resumeMoteurLocal, useLigneMoteurLocal } from './moteur/LigneDuMoteur';
import { agentCourant, lireDernierAgent } from './saisie/agent';
import { clesDeSuggestions, placeholderDe } from './saisie/composer';
import { envoisDe } from './saisie/envois';
import { Saisie } from './saisie/Saisie';
import { dernierComposant, nomDeSousAgent } from './sousAgents/reduire';
import { Tete } from './tetes/Tete';
import { AccordDiffere, prechargerLeChat } from './differees';

/** A key pressed this recently means the user is typing: the approval panel leaves the focus alone. */
const DELAI_TOUCHE_RECENTE_MS = 2000;

/** The chat page: the thread, the approval panel and the message input of the open conversation. */
export function PageChat() {
  const { coeur, pont } = useServices();
  const etat = useEtat();
  const { t: ti18n } = useTranslation();
  const { t } = useTraduire();
  const envois = useMemo(() => envoisDe(coeur, pont, t), [coeur, pont, t]);
  const saisie = useSyncExternalStore(envois.abonner, envois.lire);
  const o = etat.ouverte;

  useEffect(() => {
    void prechargerLeChat();
  }, []);

  const espace = etat.derniers.spaces?.active.id;
  const membres = useMemo(() => etat.derniers.team?.members ?? [], [etat.derniers.team]);
  const membre = agentCourant(membres, o.agent, lireDernierAgent(espace));
  useEffect(() => {
    envois.suivreLAgent(() => membre?.id ?? o.agent);
  }, [envois, membre, o.agent]);

  const nom = membre ? nomAffiche(ti18n, membre.template, membre.name) : (etat.derniers.settings?.agent.name ?? '') || 'Orvalin';
  const accueil = membre ? accueilAffiche(ti18n, membre.template, membre.welcome) : (etat.derniers.settings?.agent.welcome ?? '');
  const auteur = designation(ti18n, nom);
  const compte = etat.derniers.account;
  const modeles = useMemo(() => compte?.models ?? [], [compte]);
  // Each answer is signed with the pill of the model and effort its run started with.
  const signatures = useMemo(() => {
    const s: Record<string, string> = {};
    for (const [run, sig] of Object.entries(o.signatures)) s[run] = etiquetteDeModele(modeles, sig, ti18n);
    return s;
  }, [o.signatures, modeles, ti18n]);

  const derniereDemande = useMemo(() => derniereDemandeDe(o), [o]);

  const dossierDuMembre = membre?.own_files?.find((f) => f.kind === 'folder') ?? null;
  // The local engine's line only concerns a run that answers with the local model.
  const runLocale = o.phase === 'tourne' && o.runCourante !== null && o.signatures[o.runCourante]?.model === 'local';
  const ligneMoteur = useLigneMoteurLocal(runLocale ? etat.moteurLocal : null);
  const occupe = o.phase === 'tourne' || o.phase === 'attente_accord';
  const gestes = useMemo(() => gestesDe(coeur, enregistrerSousDe(coeur, pont)), [coeur, pont]);
  const ouvrirSource = useMemo(() => ouvrirSourceDe(coeur), [coeur]);
  const actions = useMemo(
    () => ({ desactive: occupe, modeles, relancer: (texte: string, modele: string | null) => envois.relancer(texte, modele) }),
    [occupe, modeles, envois],
  );
  const suggestions = useMemo(() => clesDeSuggestions(membre?.template).map((c) => t(c)), [membre?.template, t]);

  // Files dropped on the window reach the conversation through the core, which routes drops by page.
  useEffect(() => coeur.enregistrerRecepteur('chat', (chemins) => void envois.joindreChemins(chemins)), [coeur, envois]);

  // The agent menu needs a choice of members, the model menu the account's models.
  const menuAgent = membres.length > 1;
  const menuModele = modeles.length > 0;

  // Escape stops the agent; Ctrl+. and Ctrl+/ open the model and agent menus.
  useEffect(() => {
    const touche = (ev: KeyboardEvent) => {
      const dialogue = etat.confirmation !== null || document.querySelector('dialog[open], [role="dialog"], [role="alertdialog"]') !== null;
      if (dialogue || ev.isComposing) return;
      if (ev.key === 'Escape' && !ev.defaultPrevented) {
        const actif = document.activeElement;
        const dansLaPage = !actif || actif === document.body || !!actif.closest('.page-chat');
        if (!dansLaPage || o.phase !== 'tourne') return;
        ev.preventDefault();
        if (o.avancement === null) void envois.arreter();
        else {
          coeur.ouvrirConfirmation({
            genre: 'd3',
            modele: null,
            step: o.avancement.step,
            total: o.avancement.total,
            suite: () => void envois.arreter(),
          });
        }
        return;
      }
      if (ev.ctrlKey && !ev.altKey && !ev.metaKey && (ev.key === '.' || ev.key === '/')) {
        ev.preventDefault();
        const menu = ev.key === '.' ? 'modele' : 'agent';
        if (menu === 'modele' ? menuModele : menuAgent) envois.basculerMenu(menu);
      }
    };
    window.addEventListener('keydown', touche);
    return () => window.removeEventListener('keydown', touche);
  }, [coeur, envois, etat.confirmation, o.phase, o.avancement, menuAgent, menuModele]);

  const decider = useCallback((d: CodeDecision) => envois.decider(d), [envois]);
  const delaiAvantDecision = useCallback(() => envois.delaiAvantDecision(), [envois]);
  // Handed to every request of the thread: a new function would redraw them all at each event.
  const modifier = useCallback((texte: string) => envois.modifier(texte), [envois]);
  const peutPrendreLeFocus = useCallback(
    () => envois.lire().texte.trim() === '' && Date.now() - envois.derniereTouche >= DELAI_TOUCHE_RECENTE_MS,
    [envois],
  );
  const auteurDAccord =
    o.accord && typeof o.accord.subagent === 'string' && o.accord.subagent !== ''
      ? t('chat:sousAgents.sujet', { nom: nomDeSousAgent(o.accord.subagent, t) })
      : auteur;

  // ---- the model and agent menus ----
  const contexte: ContexteDeChoix = useMemo(
    () => ({ modeles, membres, membre, compte: compte ? { model: compte.model, effort: compte.effort } : null, t: ti18n }),
    [modeles, membres, membre, compte, ti18n],
  );
  const prochain = prochainModele(o, contexte);
  const enCours = o.runCourante !== null && etat.vivantes[o.runCourante] ? (o.signatures[o.runCourante] ?? null) : null;
  const situation = situationDe(o.phase, o.avancement !== null);
  const ouvrirMenuModele = useCallback(
    (ouvert: boolean) => {
      if (ouvert) envois.ouvrirMenu('modele');
      else if (envois.lire().menu === 'modele') envois.ouvrirMenu(null);
    },
    [envois],
  );
  const ouvrirMenuAgent = useCallback(
    (ouvert: boolean) => {
      if (ouvert) envois.ouvrirMenu('agent');
      else if (envois.lire().menu === 'agent') envois.ouvrirMenu(null);
    },
    [envois],
  );

  const outils = (
    <>
      <MenuJoindre joindre={(chemins) => void envois.joindreChemins(chemins)} desactive={o.phase === 'attente_accord'} />
      {menuAgent && (
        <ChoixDeLAgent
          ouvert={saisie.menu === 'agent'}
          changerOuvert={ouvrirMenuAgent}
          membres={membres}
          courant={membre?.id ?? null}
          choisir={(id) => choisirAgent(coeur, id, contexte)}
        />
      )}
    </>
  );
  const choixDuModele = menuModele ? (
    <ChoixDuModele
      ouvert={saisie.menu === 'modele'}
      changerOuvert={ouvrirMenuModele}
      modeles={modeles}
      prochain={prochain}
      enCours={enCours}
      situation={situation}
      choisir={(choix) => choisirModele(coeur, choix, contexte)}
      arreterEtRelancer={relanceOfferte(derniereDemande !== null, situation) ? () => arreterEtRelancer(coeur, envois, contexte) : null}
      garderPourAgent={garderOffert(membre, contexte.compte, o.choix, prochain) ? () => garderPourAgent(coeur, contexte) : null}
      agent={nom}
      moteur={resumeMoteurLocal(etat.moteurLocal?.etat, ti18n)}
    />
  ) : null;

  return (
    <div className={o.phase === 'attente_accord' && o.accord ? 'page-chat en-accord' : 'page-chat'}>
      <header className="tete-chat">
        {membre && <Tete membre={membre} taille={30} />}
        <h1>{nom}</h1>
        {dossierDuMembre && (
          <span className="projet-conv" title={dossierDuMembre.path}>
            {ti18n('app:chat.dossier', { nom: dossierDuMembre.name || dernierComposant(dossierDuMembre.path) })}
          </span>
        )}
      </header>
      <GardeDuFil conversation={o.id} nouvelleConversation={() => coeur.nouvelleConversation()}>
        <Fil
          key={o.id ?? ''}
          fil={o.fil}
          suggestions={suggestions}
          phase={o.phase}
          avancement={o.avancement}
          moteurLocal={ligneMoteur}
          accueil={accueil}
          auteur={auteur}
          gestes={gestes}
          relancer={o.phase === null && derniereDemande !== null ? () => void envois.envoyerMessage(derniereDemande) : null}
          suggerer={(s) => envois.suggerer(s)}
          signatures={signatures}
          actions={actions}
          modifier={modifier}
          repondreAuxQuestions={(texte, reponses) => envois.repondreAuxQuestions(texte, reponses)}
          sousAgents={o.sousAgents}
          ouvrirSource={ouvrirSource}
        />
      </GardeDuFil>
      {o.phase === 'attente_accord' && o.accord && (
        <AccordDiffere.Vue
          accord={o.accord}
          auteur={auteurDAccord}
          decider={decider}
          replie={(saisie.menu === 'modele' && menuModele) || (saisie.menu === 'agent' && menuAgent)}
          peutPrendreLeFocus={peutPrendreLeFocus}
          delaiAvantDecision={delaiAvantDecision}
        />
      )}
      <Saisie
        envois={envois}
        phase={o.phase}
        fichiers={o.fichiers}
        alertes={o.alertes}
        viderAlertes={() => coeur.viderAlertes()}
        mode={compte?.mode ?? null}
        placeholder={t(placeholderDe(membre?.template))}
        outils={outils}
        choixDuModele={choixDuModele}
      />
    </div>
  );
}
