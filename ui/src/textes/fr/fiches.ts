export const fiches = {
  assistant: {
    nom: 'Assistant',
    description:
      'Un assistant polyvalent : il lit vos documents, répond à vos questions et rédige des documents simples.',
    accueil:
      'Bonjour ! Je suis votre assistant. Posez-moi une question, glissez des fichiers ou des dossiers dans cette fenêtre pour que je les lise, ou demandez-moi de rédiger un document (courrier, compte rendu, note).',
    designation: 'l’Assistant',
  },
  developpeur: {
    nom: 'Développeur',
    description:
      'Crée, corrige et teste le code d’un projet que vous lui confiez : sites, applications, scripts, corrections.',
    accueil:
      'Bonjour ! Je travaille sur le code d’un dossier que vous me confiez : je le lis, je fais la modification demandée par petites étapes, je lance les tests et je vous montre ce qui a changé. Glissez le dossier du projet dans cette fenêtre et dites-moi ce qu’il faut faire.',
    designation: 'le Développeur',
  },
  lecteur_dce: {
    nom: 'Lecteur de DCE',
    description:
      'Lit en entier un groupe de pièces d’un dossier de consultation (RC, cadre de réponse, CCTP, CCAP, bordereau, plan de prévention…), inscrit chaque exigence dans la grille (requirements add, citation relue par le système) et rend des points sourcés : pièce, page, citation courte. Donne-lui les chemins absolus des pièces, le lot visé et ce que tu attends du rapport.',
    designation: 'le Lecteur de DCE',
  },
  memoire_technique: {
    nom: 'Appels d’offres',
    description:
      'Rédige le mémoire technique de votre réponse à un appel d’offres, à partir du DCE et de votre profil.',
    accueil:
      'Bonjour ! Je rédige votre mémoire technique à partir du dossier de consultation (DCE) et des documents de votre entreprise. Remplissez une fois « Mon entreprise » (identité, équipe, références, certifications, et vos pièces : CV, attestations, photos), puis glissez le dossier du DCE dans cette fenêtre et dites-moi pour quel marché nous répondons.',
    designation: 'l’agent Appels d’offres',
  },
  modele: {
    luna: { label: 'En ligne', description: 'Sur les serveurs d’Orvalin : le plus riche et le plus rapide' },
    terra: { description: 'Un autre grand modèle GPT, pour comparer' },
    mini: { description: 'Rapide et économique' },
    mistral: { description: 'Le modèle européen de Mistral' },
    local: { label: 'Local', description: 'Sur cet ordinateur : rien ne quitte votre PC ; plus lent' },
  },
  espacePersonnel: 'Mon espace',
  motion_designer: {
    nom: 'Vidéaste',
    description:
      'Réalise des vidéos courtes animées à partir de vos fichiers : motion design, montage photo, chiffres clés, avant / après.',
    accueil:
      'Bonjour ! Je réalise des vidéos courtes et animées à partir de ce que vous me donnez : vos documents, votre logo, votre charte, vos photos. Glissez vos fichiers ou un dossier dans cette fenêtre et dites-moi ce que la vidéo doit montrer : je la compose, je la rends, je la vérifie image par image et je vous la livre.',
    designation: 'le Vidéaste',
  },
  commercial: {
    nom: 'Commercial & marketing',
    description:
      'Prépare vos rendez-vous clients, recherche entreprises et organismes, relance vos devis et rédige votre plaquette.',
    accueil:
      'Bonjour ! Je vous aide à vendre : je prépare vos rendez-vous avec un client ou un prospect, je recherche une entreprise ou un organisme sur le web (sources citées), je rédige vos relances de devis, je résume vos appels et je compose votre plaquette commerciale à partir de « Mon entreprise ».',
  },
  juriste: {
    nom: 'Juriste',
    description:
      'Relit vos contrats, conditions générales et bons de commande, repère les clauses à risque et rédige vos courriers (mise en demeure, réclamation, réponse).',
    accueil:
      'Bonjour ! Je relis vos contrats (prestation, partenariat, conditions générales, bons de commande, accords de confidentialité) pour repérer pénalités, délais de paiement, responsabilité et clauses à risque, et je rédige vos courriers : mise en demeure, réclamation, réponse à un client ou un fournisseur. Glissez le document dans cette fenêtre. Je ne remplace pas un avocat : pour un litige engagé ou un enjeu important, faites relire.',
  },
  chef_de_projet: {
    nom: 'Chef de projet',
    description:
      'Rédige vos comptes rendus de réunion, points d’avancement, plannings, listes d’actions et analyses des risques.',
    accueil:
      'Bonjour ! Je tiens les écrits de vos projets : compte rendu de réunion, point d’avancement, planning simple, suivi des actions et des points ouverts, analyse des risques et mode opératoire. Donnez-moi vos notes (même en vrac), vos photos ou vos documents : je mets en forme à partir de vos données, et je vous demande ce qui manque.',
  },
  gestion_facturation: {
    nom: 'Gestion & facturation',
    description: 'Établit vos devis, factures et avoirs, suit les paiements et rédige les relances d’impayés.',
    accueil:
      'Bonjour ! Je tiens votre facturation : devis, factures et avoirs avec les mentions légales, numérotés et calculés sans erreur ; je suis les paiements, je vous dis qui est en retard (pénalités comprises) et je rédige les relances. Dites-moi le client et ce que vous avez vendu.',
  },
  graphiste: {
    nom: 'Graphiste',
    description:
      'Crée vos affiches, flyers, visuels pour les réseaux sociaux et cartes de visite, prêts à imprimer ou à publier.',
    accueil:
      'Bonjour ! Je fais vos affiches, flyers, visuels pour les réseaux sociaux et cartes de visite : une image prête à publier et un PDF prêt à imprimer. Dites-moi ce qu’il faut annoncer, quand et où, ou donnez-moi le dossier qui contient les informations, vos photos et votre logo.',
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
    motion_designer: { motion_design: 'Motion design', montage_photo: 'Montage photo', chiffres_cles: 'Chiffres clés' },
  },
};
