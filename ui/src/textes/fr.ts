// French texts, the reference language: every key here exists in English too.
export const fr = {
  commun: {
    action: {
      annuler: 'Annuler',
      retirer: 'Retirer',
      enregistrer: 'Enregistrer',
      creer: 'Créer',
      modifier: 'Modifier',
      supprimer: 'Supprimer',
      refuser: 'Refuser',
      fermer: 'Fermer',
      ajouter: 'Ajouter',
    },
    langue: {
      titre: 'Langue',
      libelle: "Langue de l'interface",
      systeme: 'Langue du système',
      reponses: {
        titre: 'Langue des réponses',
        interface: "Comme l'interface",
        source: {
          user: 'Choisie par vous',
          space: "Choisie par l'espace",
          interface: "Celle de l'interface",
        },
      },
    },
    taille: { o: '{{n}} o', ko: '{{n}} Ko', mo: '{{n}} Mo', go: '{{n}} Go' },
    fenetre: { reduire: 'Réduire', agrandir: 'Agrandir', fermer: 'Fermer' },
    theme: {
      versSombre: 'Passer en thème sombre',
      versClair: 'Passer en thème clair',
      sombre: 'Thème sombre',
      clair: 'Thème clair',
    },
    maj: {
      nouveautes: 'Nouveautés : {{notes}}',
      telechargement: 'Téléchargement de la mise à jour',
      pourcentage: '{{pourcentage}} %',
    },
    montant: { euros: '{{montant}} €', millions: '{{montant}} M€', milliers: '{{montant}} k€' },
    introuvable: 'introuvable (déplacé ou supprimé ?)',
    chargement: 'Chargement…',
    touche: { entree: 'Entrée', suppr: 'Suppr' },
  },
  app: {
    decision: {
      allow_once: 'Vous avez autorisé cette action une fois.',
      allow_folder: "Vous avez autorisé le dossier jusqu'à la fin de cette conversation.",
      deny: 'Vous avez refusé.',
      deny_and_stop: 'Vous avez refusé et arrêté le travail.',
    },
    nouvelleConversation: 'Nouvelle conversation',
    demarrage: 'Démarrage de Orvalin…',
    d2: {
      reprendre: 'Reprendre ma dernière demande',
      pieces: 'Les pièces de cette conversation ne suivent pas.',
      repondraAvec: '{{agent}} répondra avec <strong>{{modele}}</strong>.',
    },
    accord: {
      refuser: 'Refuser',
      autoriserUneFois: 'Autoriser une fois',
      refuserEtArreter: 'Refuser et arrêter',
    },
    document: {
      introuvable:
        "Ce document ne s'ouvre pas dans l'app : il n'a pas été produit ici, ou il a été déplacé depuis.",
    },
  },
  chat: {
    depart: {
      espace: { action: "Changer d'espace", confirmer: "Arrêter et changer d'espace" },
      deconnexion: { action: 'Se déconnecter', confirmer: 'Arrêter et se déconnecter' },
      fermeture: { action: 'Fermer Orvalin', confirmer: 'Arrêter et fermer Orvalin' },
    },
    d1: {
      etape: ", à l'étape {{etape}} sur {{total}}",
      attendReponse: 'attend votre réponse',
      attendAccord: 'attend votre accord',
      travaille: 'travaille encore{{etape}}',
      seul: '{{agent}} {{etat}}. {{action}} arrête ce travail.',
      agentEtat: '{{agent}} {{etat}}',
      plusieurs: '{{nombre}} travaux en cours : {{liste}}. {{action}} les arrête.',
      titre_one: 'Arrêter le travail en cours ?',
      titre_many: 'Arrêter les travaux en cours ?',
      titre_other: 'Arrêter les travaux en cours ?',
      suite_one: '{{ce}} Ce qui est déjà écrit reste dans la conversation ; vous pourrez le relancer plus tard.',
      suite_many: '{{ce}} Ce qui est déjà écrit reste dans les conversations ; vous pourrez les relancer plus tard.',
      suite_other: '{{ce}} Ce qui est déjà écrit reste dans les conversations ; vous pourrez les relancer plus tard.',
      rester: 'Rester ici',
      separateur: ' ; ',
    },
    d2: {
      reponse: ' La réponse en cours sera arrêtée.',
      accord: ' Le travail en attente de votre accord sera arrêté.',
      longEtape: " Le travail en cours sera arrêté à l'étape {{etape}} sur {{total}}.",
      long: ' Le travail en cours sera arrêté.',
      titre: 'Travailler avec {{agent}} ?',
      corps:
        "{{agent}} démarre une nouvelle conversation : il a ses propres pièces et sa propre mémoire. Celle-ci reste dans l'historique.{{coupure}}",
      confirmer: 'Nouvelle conversation avec {{agent}}',
    },
    d3: {
      fait: 'Ce qui est fait est gardé dans la conversation ; le document en cours ne sera pas terminé.',
      titre: "Arrêter à l'étape {{etape}} sur {{total}} ?",
      relance: '{{fait}} La demande sera relancée avec {{modele}}.',
      continuer: 'Continuer le travail',
      arreter: 'Arrêter le travail',
      arreterEtRelancer: 'Arrêter et relancer',
    },
    accord: {
      cite: '« {{nom}} »',
      verbe: {
        lecture: 'lire',
        ecriture: 'enregistrer',
        execution: 'lancer une commande sur',
        sortant: 'envoyer',
        parole: 'utiliser',
      },
      action: {
        recherche: 'faire une recherche sur Internet',
        rechercheSans: 'cette recherche',
        pageDuSite: 'ouvrir une page Internet du site « {{site}} »',
        page: 'ouvrir une page Internet',
        pageSans: 'cette page',
        programme: 'lancer un petit programme sur cet ordinateur',
        programmeSans: 'ce programme',
        commande: 'lancer une commande sur cet ordinateur',
        commandeSans: 'cette commande',
        enregistrer: 'enregistrer le fichier « {{nom}} »',
        modifier: 'modifier le fichier « {{nom}} »',
        fichierSans: 'ce fichier',
      },
      quoi: {
        action: '{{auteur}} veut {{action}}.',
        fichiers_one: '{{auteur}} veut {{verbe}} le fichier {{liste}}.',
        fichiers_many: '{{auteur}} veut {{verbe}} les fichiers {{liste}}.',
        fichiers_other: '{{auteur}} veut {{verbe}} les fichiers {{liste}}.',
        commande: '{{auteur}} veut lancer une commande sur cet ordinateur.',
        envoi: '{{auteur}} veut envoyer une demande sur Internet.',
        autre: '{{auteur}} veut faire une action qui demande votre accord.',
      },
      pourquoi: {
        horsDossier_one: 'Ce fichier est en dehors des dossiers que vous lui avez ouverts dans cette conversation.',
        horsDossier_many: 'Ces fichiers sont en dehors des dossiers que vous lui avez ouverts dans cette conversation.',
        horsDossier_other: 'Ces fichiers sont en dehors des dossiers que vous lui avez ouverts dans cette conversation.',
        niveau: 'Vous lui avez ouvert ce dossier pour lire seulement, pas pour modifier.',
        sortant: 'Tout envoi sur Internet passe par votre accord.',
        horsDossierPronom_one: 'Il est en dehors des dossiers que vous lui avez ouverts dans cette conversation.',
        horsDossierPronom_many: 'Ils sont en dehors des dossiers que vous lui avez ouverts dans cette conversation.',
        horsDossierPronom_other: 'Ils sont en dehors des dossiers que vous lui avez ouverts dans cette conversation.',
        commande: 'Toute commande lancée sur cet ordinateur passe par votre accord.',
        commandeCitee: 'Toute commande lancée sur cet ordinateur passe par votre accord : « {{commande}} ».',
      },
      sans: {
        fichiers_one: 'ce fichier',
        fichiers_many: 'ces fichiers',
        fichiers_other: 'ces fichiers',
        action: 'cette action',
      },
      siRefus: 'Si vous refusez, {{auteur}} continue sans {{sans}}. « Refuser et arrêter » arrête aussi le travail.',
      ou: {
        plusieursDossiers: '{{nombre}} fichiers dans plusieurs dossiers.',
        systeme_one: 'Ce fichier est dans un dossier du système Windows.',
        systeme_many: 'Ces fichiers sont dans un dossier du système Windows.',
        systeme_other: 'Ces fichiers sont dans un dossier du système Windows.',
        dossier_one: 'Ce fichier est dans le dossier « {{dossier}} ».',
        dossier_many: 'Ces fichiers sont dans le dossier « {{dossier}} ».',
        dossier_other: 'Ces fichiers sont dans le dossier « {{dossier}} ».',
      },
      usage: {
        ecriture: 'lire et de modifier tout le dossier',
        execution: 'lancer des commandes dans tout le dossier',
        lecture: 'lire tout le dossier',
      },
      titre: '{{auteur}} demande votre accord',
      autoriserTout: 'Autoriser tout le dossier « {{dossier}} »',
      autoriserDossier: 'Autoriser le dossier',
      aLAuteur: 'à {{auteur}}',
      portee:
        "« Autoriser tout le dossier » permet {{aQui}} de {{usage}} « {{dossier}} », jusqu'à la fin de cette conversation.",
    },
    maj: {
      arret_one: " Le travail en cours sera arrêté ; ce qui est déjà écrit reste dans la conversation.",
      arret_many:
        ' Les {{count}} travaux en cours seront arrêtés ; ce qui est déjà écrit reste dans les conversations.',
      arret_other:
        ' Les {{count}} travaux en cours seront arrêtés ; ce qui est déjà écrit reste dans les conversations.',
      prete: "Elle est prête : Orvalin va se fermer, s'installer puis se rouvrir.",
      telecharge: "Elle se télécharge ; le bouton d'installation s'active à la fin.",
      titre: 'Mise à jour obligatoire : Orvalin {{version}}',
      corps:
        'Une nouvelle version de Orvalin est disponible et doit être installée pour continuer. {{attente}} Si vous refusez, Orvalin se fermera.{{arret}}',
      refuser: 'Refuser et fermer Orvalin',
      installer: 'Mettre à jour et redémarrer',
      telechargement: 'Téléchargement…',
    },
    raison: {
      done: 'terminé',
      stopped: 'arrêté',
      awaiting_confirmation: 'en attente de votre accord',
      awaiting_answer: 'en attente de votre réponse',
      turn_limit: 'limite de tours atteinte',
      stagnation: "l'agent tournait en rond",
      error: 'erreur',
      interrupted: 'interrompu',
    },
    arret: {
      user: 'Arrêté par vous.',
      space_switch: "Arrêté parce que vous avez changé d'espace.",
      logout: 'Arrêté parce que vous vous êtes déconnecté.',
      app_close: 'Arrêté à la fermeture de Orvalin.',
    },
    garde: {
      texte:
        "Cette conversation n'a pas pu s'afficher entièrement. Votre travail et vos autres conversations sont intacts.",
    },
    nouvelleConversation: 'Nouvelle conversation',
  },
  memoire: {
    compte_zero: 'aucune note',
    compte_one: '{{count}} note',
    compte_many: '{{count}} notes',
    compte_other: '{{count}} notes',
  },
  productions: {
    introuvable: 'introuvable (déplacé ou effacé)',
  },
  espace: {
    inviter: { invalide: 'Adresse invalide : {{adresses}}' },
  },
  galerie: {
    nomVide: 'Donnez-lui un nom.',
    existeDeja: '« {{nom}} » existe déjà.',
  },
  miseEnPage: {
    fins: { nom_deja_pris: 'Un autre style porte déjà ce nom.' },
  },
  apercu: {
    reglages: { horsBornes: 'Valeur refusée : entre {{min}} et {{max}}.' },
  },
  fiches: {
    assistant: {
      nom: 'Assistant',
      description:
        'Un assistant polyvalent : il lit vos documents, répond à vos questions et rédige des documents simples.',
      accueil:
        'Bonjour ! Je suis votre assistant. Posez-moi une question, glissez des fichiers ou des dossiers dans cette fenêtre pour que je les lise, ou demandez-moi de rédiger un document (courrier, compte rendu, note).',
      designation: "l'Assistant",
    },
    developpeur: {
      nom: 'Développeur',
      description:
        "Crée, corrige et teste le code d'un projet que vous lui confiez : sites, applications, scripts, corrections.",
      accueil:
        "Bonjour ! Je travaille sur le code d'un dossier que vous me confiez : je le lis, je fais la modification demandée par petites étapes, je lance les tests et je vous montre ce qui a changé. Glissez le dossier du projet dans cette fenêtre et dites-moi ce qu'il faut faire.",
      designation: 'le Développeur',
    },
    lecteur_dce: {
      nom: 'Lecteur de DCE',
      description:
        "Lit en entier un groupe de pièces d'un dossier de consultation (RC, cadre de réponse, CCTP, CCAP, bordereau, plan de prévention…), inscrit chaque exigence dans la grille (requirements add, citation relue par le système) et rend des points sourcés : pièce, page, citation courte. Donne-lui les chemins absolus des pièces, le lot visé et ce que tu attends du rapport.",
      designation: 'le Lecteur de DCE',
    },
    memoire_technique: {
      nom: "Appels d'offres",
      description:
        "Rédige le mémoire technique de votre réponse à un appel d'offres, à partir du DCE et de votre profil.",
      accueil:
        "Bonjour ! Je rédige votre mémoire technique à partir du dossier de consultation (DCE) et des documents de votre entreprise. Remplissez une fois « Mon entreprise » (identité, équipe, références, certifications, et vos pièces : CV, attestations, photos), puis glissez le dossier du DCE dans cette fenêtre et dites-moi pour quel marché nous répondons.",
      designation: "l'agent Appels d'offres",
    },
    modele: {
      luna: { label: 'En ligne', description: 'Sur les serveurs de Orvalin : le plus riche et le plus rapide' },
      terra: { description: 'Un autre grand modèle GPT, pour comparer' },
      mini: { description: 'Rapide et économique' },
      mistral: { description: 'Le modèle européen de Mistral' },
      local: { label: 'Local', description: 'Sur cet ordinateur : rien ne quitte votre PC ; plus lent' },
    },
    espacePersonnel: 'Mon espace',
    motion_designer: {
      nom: 'Vidéaste',
      description:
        'Réalise des vidéos courtes animées à partir de vos fichiers : motion design, montage photo, chiffres clés, avant / après.',
      accueil:
        'Bonjour ! Je réalise des vidéos courtes et animées à partir de ce que vous me donnez : vos documents, votre logo, votre charte, vos photos. Glissez vos fichiers ou un dossier dans cette fenêtre et dites-moi ce que la vidéo doit montrer : je la compose, je la rends, je la vérifie image par image et je vous la livre.',
      designation: 'le Vidéaste',
    },
    commercial: {
      nom: 'Commercial & marketing',
      description:
        'Prépare vos rendez-vous clients, recherche entreprises et organismes, relance vos devis et rédige votre plaquette.',
      accueil:
        'Bonjour ! Je vous aide à vendre : je prépare vos rendez-vous avec un client ou un prospect, je recherche une entreprise ou un organisme sur le web (sources citées), je rédige vos relances de devis, je résume vos appels et je compose votre plaquette commerciale à partir de « Mon entreprise ».',
    },
    juriste: {
      nom: 'Juriste',
      description:
        'Relit vos contrats, conditions générales et bons de commande, repère les clauses à risque et rédige vos courriers (mise en demeure, réclamation, réponse).',
      accueil:
        'Bonjour ! Je relis vos contrats (prestation, partenariat, conditions générales, bons de commande, accords de confidentialité) pour repérer pénalités, délais de paiement, responsabilité et clauses à risque, et je rédige vos courriers : mise en demeure, réclamation, réponse à un client ou un fournisseur. Glissez le document dans cette fenêtre. Je ne remplace pas un avocat : pour un litige engagé ou un enjeu important, faites relire.',
    },
    chef_de_projet: {
      nom: 'Chef de projet',
      description:
        "Rédige vos comptes rendus de réunion, points d'avancement, plannings, listes d'actions et analyses des risques.",
      accueil:
        "Bonjour ! Je tiens les écrits de vos projets : compte rendu de réunion, point d'avancement, planning simple, suivi des actions et des points ouverts, analyse des risques et mode opératoire. Donnez-moi vos notes (même en vrac), vos photos ou vos documents : je mets en forme à partir de vos données, et je vous demande ce qui manque.",
    },
    gestion_facturation: {
      nom: 'Gestion & facturation',
      description: "Établit vos devis, factures et avoirs, suit les paiements et rédige les relances d'impayés.",
      accueil:
        'Bonjour ! Je tiens votre facturation : devis, factures et avoirs avec les mentions légales, numérotés et calculés sans erreur ; je suis les paiements, je vous dis qui est en retard (pénalités comprises) et je rédige les relances. Dites-moi le client et ce que vous avez vendu.',
    },
    graphiste: {
      nom: 'Graphiste',
      description:
        'Crée vos affiches, flyers, visuels pour les réseaux sociaux et cartes de visite, prêts à imprimer ou à publier.',
      accueil:
        "Bonjour ! Je fais vos affiches, flyers, visuels pour les réseaux sociaux et cartes de visite : une image prête à publier et un PDF prêt à imprimer. Dites-moi ce qu'il faut annoncer, quand et où, ou donnez-moi le dossier qui contient les informations, vos photos et votre logo.",
    },
    specialisation: {
      assistant: {
        recherche: 'Recherche sourcée',
        synthese: 'Synthèse de documents',
        pedagogie: 'Pédagogie',
        rh: 'Ressources humaines',
      },
      developpeur: { web: 'Web', donnees: 'Données et automatisation' },
      commercial: { btp: 'BTP', 'contenus-reseaux': 'Contenus et réseaux' },
      juriste: { btp: 'BTP', 'droit-du-travail': 'Droit du travail', 'contrats-cgv': 'Contrats et CGV' },
      chef_de_projet: { 'conduite-travaux': 'Conduite de travaux' },
    },
  },
  coquille: {
    runtime_demarrage: 'Démarrage de Orvalin…',
    runtime_relance: "Le moteur de Orvalin s'est arrêté : il redémarre.",
    runtime_abandon:
      "Le moteur de Orvalin s'est arrêté {{a}} fois de suite : il ne redémarre plus. Fermez et rouvrez Orvalin.",
    commande_non_objet: 'La demande envoyée au moteur est illisible.',
    commande_refusee: 'Demande refusée par la coquille : « {{a}} ».',
    command_id_invalide: "La demande envoyée au moteur n'a pas d'identifiant valable.",
    dossier_app_introuvable: 'Le dossier de Orvalin est introuvable.',
    runtime_introuvable: 'Le moteur de Orvalin est introuvable : {{a}}',
    lancement: "Le moteur de Orvalin n'a pas pu démarrer : {{a}}",
    job_object: "Le moteur de Orvalin n'a pas pu être rattaché à l'app : {{a}}",
    mise_sous_job: "Le moteur de Orvalin n'a pas pu être rattaché à l'app : {{a}}",
    flux_absent: 'Le moteur de Orvalin ne répond pas ({{a}} absent).',
    sans_poignee_de_main: "Le moteur de Orvalin n'a pas répondu au démarrage.",
    version_refusee: 'Version du moteur incompatible : « {{a}} » (attendue {{b}}.x). Réinstallez Orvalin.',
    arret_apres_poignee: "Le moteur de Orvalin s'est arrêté juste après avoir démarré.",
    sans_reponse: "Le moteur de Orvalin n'a pas répondu.",
    runtime_arrete: 'Le moteur de Orvalin est arrêté.',
    maj_absente: "Aucune mise à jour n'est prête à installer.",
  },
};

/** The shape every language follows: same keys, texts as strings. */
type Forme<T> = { [K in keyof T]: T[K] extends string ? string : Forme<T[K]> };
export type Dictionnaire = Forme<typeof fr>;
