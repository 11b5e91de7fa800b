import { describe, expect, it } from 'vitest';
import { en } from '../src/textes/en';
import { fr } from '../src/textes/fr';

// The keys of the core's namespaces. `commun` holds two more than the list it
// grew from: the notice of an update that is downloading and the one of an
// update that failed, which the shell never announces by itself.
const CLES: Record<'commun' | 'compte' | 'app' | 'coquille' | 'fiches', string[]> = {
  commun: [
    'action.annuler', 'action.retirer', 'action.enregistrer', 'action.creer', 'action.modifier',
    'action.supprimer', 'action.refuser', 'action.fermer', 'action.ajouter', 'langue.titre', 'langue.libelle',
    'langue.systeme', 'langue.reponses.titre', 'langue.reponses.interface', 'langue.reponses.source.user',
    'langue.reponses.source.space', 'langue.reponses.source.interface', 'taille.o', 'taille.ko', 'taille.mo',
    'taille.go', 'fenetre.reduire', 'fenetre.agrandir', 'fenetre.fermer', 'theme.versSombre',
    'theme.versClair', 'theme.sombre', 'theme.clair', 'maj.nouveautes', 'maj.telechargement',
    'maj.pourcentage', 'montant.euros', 'montant.millions', 'montant.milliers', 'introuvable', 'chargement',
    'touche.entree', 'touche.suppr', 'maj.enCours', 'maj.echec',
  ],
  compte: [
    'connexion.titre', 'connexion.googleEnCours', 'connexion.invitation', 'connexion.google', 'connexion.ou',
    'connexion.code', 'connexion.email', 'connexion.motDePasse', 'connexion.validerCode',
    'connexion.seConnecter', 'conditions.titre', 'conditions.bienvenue', 'conditions.texte',
    'conditions.accepter', 'conditions.revenir', 'monCompte.titre', 'monCompte.connecte',
    'monCompte.seDeconnecter', 'reglages.titre', 'reglages.ia', 'reglages.ouTravailleLIA', 'reglages.moteurs',
  ],
  app: [
    'decision.allow_once', 'decision.allow_folder', 'decision.deny', 'decision.deny_and_stop',
    'voiciLesPieces', 'lAgent', 'nouvelleConversation', 'demarrage', 'cetAgent', 'd2.reprendre', 'd2.pieces',
    'd2.repondraAvec', 'barre.navigation', 'barre.conversations', 'barre.historique', 'barre.nouveauNom',
    'barre.vousAttend', 'barre.etape', 'barre.enCours', 'barre.renommerTitre', 'barre.renommer',
    'barre.espace', 'barre.equipe', 'barre.veille', 'barre.memoire', 'barre.profil', 'barre.reglages',
    'barre.seDeconnecter', 'barre.productions', 'barre.deplier', 'barre.replier', 'profil.chargement', 'profil.monEspace', 'page.lectureRefusee', 'page.enregistrementRefuse', 'depot.espace',
    'depot.vosFichiersEspace', 'depot.conversation', 'depot.bibliotheque', 'equipe.chargement',
    'chat.dossier', 'accord.refuser', 'accord.autoriserUneFois', 'accord.refuserEtArreter',
    'fichiersDeLaConversation', 'retirerDeLaConversation', 'modification', 'file.titre', 'file.envoyeDes',
    'file.envoyerMaintenant', 'collages', 'retirerCollage', 'saisie.message', 'saisie.reponse',
    'mode.autopiloteAide', 'mode.copiloteAide', 'mode.autopilote', 'mode.copilote', 'mode.confirmation.titre',
    'mode.confirmation.corps', 'mode.confirmation.rester', 'mode.confirmation.confirmer', 'arreterAide', 'arreter',
    'repondre', 'envoyer', 'avertissementIA', 'aide.accord', 'aide.tourne', 'aide.repos', 'aide.raccourcis',
    'document.introuvable',
  ],
  coquille: [
    'runtime_demarrage', 'runtime_relance', 'runtime_abandon', 'commande_non_objet', 'commande_refusee',
    'command_id_invalide', 'dossier_app_introuvable', 'runtime_introuvable', 'lancement', 'job_object',
    'mise_sous_job', 'flux_absent', 'sans_poignee_de_main', 'version_refusee', 'arret_apres_poignee',
    'sans_reponse', 'runtime_arrete', 'maj_absente',
  ],
  fiches: [
    'assistant.nom', 'assistant.description', 'assistant.accueil', 'assistant.designation', 'developpeur.nom',
    'developpeur.description', 'developpeur.accueil', 'developpeur.designation', 'lecteur_dce.nom',
    'lecteur_dce.description', 'lecteur_dce.designation', 'memoire_technique.nom',
    'memoire_technique.description', 'memoire_technique.accueil', 'memoire_technique.designation',
    'modele.luna.label', 'modele.luna.description', 'modele.terra.description', 'modele.mini.description',
    'modele.mistral.description', 'modele.local.label', 'modele.local.description', 'espacePersonnel',
    'motion_designer.nom', 'motion_designer.description', 'motion_designer.accueil',
    'motion_designer.designation', 'commercial.nom', 'commercial.description', 'commercial.accueil',
    'juriste.nom', 'juriste.description', 'juriste.accueil', 'chef_de_projet.nom',
    'chef_de_projet.description', 'chef_de_projet.accueil', 'gestion_facturation.nom',
    'gestion_facturation.description', 'gestion_facturation.accueil', 'graphiste.nom',
    'graphiste.description', 'graphiste.accueil', 'specialisation.assistant.recherche',
    'specialisation.assistant.synthese', 'specialisation.assistant.pedagogie', 'specialisation.assistant.rh',
    'specialisation.developpeur.web', 'specialisation.developpeur.donnees', 'specialisation.commercial.btp',
    'specialisation.commercial.contenus-reseaux', 'specialisation.juriste.btp',
    'specialisation.juriste.droit-du-travail', 'specialisation.juriste.contrats-cgv',
    'specialisation.chef_de_projet.conduite-travaux', 'specialisation.motion_designer.motion_design',
    'specialisation.motion_designer.montage_photo', 'specialisation.motion_designer.chiffres_cles',
  ],
};

function aplatir(objet: unknown, prefixe = ''): string[] {
  return Object.entries(objet as Record<string, unknown>).flatMap(([cle, valeur]) => {
    const chemin = prefixe ? `${prefixe}.${cle}` : cle;
    return typeof valeur === 'string' ? [chemin] : aplatir(valeur, chemin);
  });
}

describe('clés des espaces du cœur', () => {
  it.each(Object.entries(CLES).flatMap(([espace, cles]) => (['fr', 'en'] as const).map((l) => [espace, l, cles] as const)))(
    '%s (%s) a exactement ses clés, sans texte vide',
    (espace, langue, cles) => {
      const dictionnaire = (langue === 'fr' ? fr : en)[espace as keyof typeof fr];
      expect(aplatir(dictionnaire).sort()).toEqual([...cles].sort());
      const vides = aplatir(dictionnaire).filter((k) => {
        const valeur = k.split('.').reduce<unknown>((o, p) => (o as Record<string, unknown>)[p], dictionnaire);
        return valeur === '';
      });
      expect(vides).toEqual([]);
    },
  );
});
