import type { Dictionnaire } from './fr';

export const en: Dictionnaire = {
  commun: {
    action: {
      annuler: 'Cancel',
      retirer: 'Remove',
      enregistrer: 'Save',
      creer: 'Create',
      modifier: 'Edit',
      supprimer: 'Delete',
      refuser: 'Decline',
      fermer: 'Close',
      ajouter: 'Add',
    },
    langue: {
      titre: 'Language',
      libelle: 'Interface language',
      systeme: 'System language',
      reponses: {
        titre: 'Language of the answers',
        interface: 'Same as the interface',
        source: {
          user: 'Chosen by you',
          space: 'Chosen by the workspace',
          interface: 'The interface language',
        },
      },
    },
    taille: { o: '{{n}} B', ko: '{{n}} KB', mo: '{{n}} MB', go: '{{n}} GB' },
    fenetre: { reduire: 'Minimise', agrandir: 'Maximise', fermer: 'Close' },
    theme: {
      versSombre: 'Switch to the dark theme',
      versClair: 'Switch to the light theme',
      sombre: 'Dark theme',
      clair: 'Light theme',
    },
    maj: {
      nouveautes: "What's new: {{notes}}",
      telechargement: 'Downloading the update',
      pourcentage: '{{pourcentage}}%',
    },
    montant: { euros: '€{{montant}}', millions: '€{{montant}}M', milliers: '€{{montant}}k' },
    introuvable: 'not found (moved or deleted?)',
    chargement: 'Loading…',
    touche: { entree: 'Enter', suppr: 'Del' },
  },
  app: {
    decision: {
      allow_once: 'You allowed this action once.',
      allow_folder: 'You allowed the folder until the end of this conversation.',
      deny: 'You declined.',
      deny_and_stop: 'You declined and stopped the work.',
    },
    nouvelleConversation: 'New conversation',
    demarrage: 'Starting Orvalin…',
    d2: {
      reprendre: 'Resume my last request',
      pieces: "This conversation's files do not carry over.",
      repondraAvec: '{{agent}} will answer with <strong>{{modele}}</strong>.',
    },
    accord: {
      refuser: 'Decline',
      autoriserUneFois: 'Allow once',
      refuserEtArreter: 'Decline and stop',
    },
    document: {
      introuvable: 'This document does not open in the app: it was not produced here, or it has been moved since.',
    },
  },
  chat: {
    depart: {
      espace: { action: 'Change workspace', confirmer: 'Stop and change workspace' },
      deconnexion: { action: 'Sign out', confirmer: 'Stop and sign out' },
      fermeture: { action: 'Close Orvalin', confirmer: 'Stop and close Orvalin' },
    },
    d1: {
      etape: ', at step {{etape}} of {{total}}',
      attendReponse: 'is waiting for your answer',
      attendAccord: 'is waiting for your approval',
      travaille: 'is still working{{etape}}',
      seul: '{{agent}} {{etat}}. {{action}} stops this work.',
      agentEtat: '{{agent}} {{etat}}',
      plusieurs: '{{nombre}} jobs in progress: {{liste}}. {{action}} stops them.',
      titre_one: 'Stop the work in progress?',
      titre_many: 'Stop the jobs in progress?',
      titre_other: 'Stop the jobs in progress?',
      suite_one: '{{ce}} What is already written stays in the conversation; you can restart it later.',
      suite_many: '{{ce}} What is already written stays in the conversations; you can restart them later.',
      suite_other: '{{ce}} What is already written stays in the conversations; you can restart them later.',
      rester: 'Stay here',
      separateur: '; ',
    },
    d2: {
      reponse: ' The answer in progress will be stopped.',
      accord: ' The work waiting for your approval will be stopped.',
      longEtape: ' The work in progress will be stopped at step {{etape}} of {{total}}.',
      long: ' The work in progress will be stopped.',
      titre: 'Work with {{agent}}?',
      corps:
        '{{agent}} starts a new conversation, with its own files and its own memory. This one stays in the history.{{coupure}}',
      confirmer: 'New conversation with {{agent}}',
    },
    d3: {
      fait: 'What is done is kept in the conversation; the document in progress will not be finished.',
      titre: 'Stop at step {{etape}} of {{total}}?',
      relance: '{{fait}} The request will be restarted with {{modele}}.',
      continuer: 'Continue the work',
      arreter: 'Stop the work',
      arreterEtRelancer: 'Stop and restart',
    },
    accord: {
      cite: '“{{nom}}”',
      verbe: {
        lecture: 'read',
        ecriture: 'save',
        execution: 'run a command on',
        sortant: 'send',
        parole: 'use',
      },
      action: {
        recherche: 'search the Internet',
        rechercheSans: 'this search',
        pageDuSite: 'open a web page of the site “{{site}}”',
        page: 'open a web page',
        pageSans: 'this page',
        programme: 'run a small program on this computer',
        programmeSans: 'this program',
        commande: 'run a command on this computer',
        commandeSans: 'this command',
        enregistrer: 'save the file “{{nom}}”',
        modifier: 'change the file “{{nom}}”',
        fichierSans: 'this file',
      },
      quoi: {
        action: '{{auteur}} wants to {{action}}.',
        fichiers_one: '{{auteur}} wants to {{verbe}} the file {{liste}}.',
        fichiers_many: '{{auteur}} wants to {{verbe}} the files {{liste}}.',
        fichiers_other: '{{auteur}} wants to {{verbe}} the files {{liste}}.',
        commande: '{{auteur}} wants to run a command on this computer.',
        envoi: '{{auteur}} wants to send a request over the Internet.',
        autre: '{{auteur}} wants to do something that needs your approval.',
      },
      pourquoi: {
        horsDossier_one: 'This file is outside the folders you opened to it in this conversation.',
        horsDossier_many: 'These files are outside the folders you opened to it in this conversation.',
        horsDossier_other: 'These files are outside the folders you opened to it in this conversation.',
        niveau: 'You opened this folder to it for reading only, not for changes.',
        sortant: 'Anything sent over the Internet needs your approval.',
        horsDossierPronom_one: 'It is outside the folders you opened to it in this conversation.',
        horsDossierPronom_many: 'They are outside the folders you opened to it in this conversation.',
        horsDossierPronom_other: 'They are outside the folders you opened to it in this conversation.',
        commande: 'Any command run on this computer needs your approval.',
        commandeCitee: 'Any command run on this computer needs your approval: “{{commande}}”.',
      },
      sans: {
        fichiers_one: 'this file',
        fichiers_many: 'these files',
        fichiers_other: 'these files',
        action: 'this action',
      },
      siRefus: 'If you decline, {{auteur}} carries on without {{sans}}. “Decline and stop” also stops the work.',
      ou: {
        plusieursDossiers: '{{nombre}} files in several folders.',
        systeme_one: 'This file is in a Windows system folder.',
        systeme_many: 'These files are in a Windows system folder.',
        systeme_other: 'These files are in a Windows system folder.',
        dossier_one: 'This file is in the folder “{{dossier}}”.',
        dossier_many: 'These files are in the folder “{{dossier}}”.',
        dossier_other: 'These files are in the folder “{{dossier}}”.',
      },
      usage: {
        ecriture: 'read and change the whole folder',
        execution: 'run commands in the whole folder',
        lecture: 'read the whole folder',
      },
      titre: '{{auteur}} asks for your approval',
      autoriserTout: 'Allow the whole folder “{{dossier}}”',
      autoriserDossier: 'Allow the folder',
      aLAuteur: '{{auteur}}',
      portee:
        '“Allow the whole folder” lets {{aQui}} {{usage}} “{{dossier}}” until the end of this conversation.',
    },
    maj: {
      arret_one: ' The work in progress will be stopped; what is already written stays in the conversation.',
      arret_many:
        ' The {{count}} jobs in progress will be stopped; what is already written stays in the conversations.',
      arret_other:
        ' The {{count}} jobs in progress will be stopped; what is already written stays in the conversations.',
      prete: 'It is ready: Orvalin will close, install it and reopen.',
      telecharge: 'It is downloading; the install button turns on when it is done.',
      titre: 'Required update: Orvalin {{version}}',
      corps:
        'A new version of Orvalin is available and must be installed to continue. {{attente}} If you decline, Orvalin will close.{{arret}}',
      refuser: 'Decline and close Orvalin',
      installer: 'Update and restart',
      telechargement: 'Downloading…',
    },
    raison: {
      done: 'finished',
      stopped: 'stopped',
      awaiting_confirmation: 'waiting for your approval',
      awaiting_answer: 'waiting for your answer',
      turn_limit: 'turn limit reached',
      stagnation: 'the agent was going round in circles',
      error: 'error',
      interrupted: 'interrupted',
    },
    arret: {
      user: 'Stopped by you.',
      space_switch: 'Stopped because you changed workspace.',
      logout: 'Stopped because you signed out.',
      app_close: 'Stopped when Orvalin closed.',
    },
    garde: {
      texte: 'This conversation could not be shown in full. Your work and your other conversations are intact.',
    },
    nouvelleConversation: 'New conversation',
  },
  memoire: {
    compte_zero: 'no notes',
    compte_one: '{{count}} note',
    compte_many: '{{count}} notes',
    compte_other: '{{count}} notes',
  },
  productions: {
    introuvable: 'not found (moved or deleted)',
  },
  espace: {
    inviter: { invalide: 'Invalid address: {{adresses}}' },
  },
  galerie: {
    nomVide: 'Give it a name.',
    existeDeja: '“{{nom}}” already exists.',
  },
  miseEnPage: {
    fins: { nom_deja_pris: 'Another style already has this name.' },
  },
  apercu: {
    reglages: { horsBornes: 'Value refused: between {{min}} and {{max}}.' },
  },
  fiches: {
    assistant: {
      nom: 'Assistant',
      description: 'A versatile assistant: it reads your documents, answers your questions and writes simple documents.',
      accueil:
        'Hello! I am your assistant. Ask me a question, drop files or folders into this window for me to read, or ask me to write a document (letter, report, memo).',
      designation: 'the Assistant',
    },
    developpeur: {
      nom: 'Developer',
      description: 'Writes, fixes and tests the code of a project you entrust to it: websites, apps, scripts, fixes.',
      accueil:
        'Hello! I work on the code of a folder you entrust to me: I read it, make the requested change in small steps, run the tests and show you what changed. Drop the project folder into this window and tell me what needs doing.',
      designation: 'the Developer',
    },
    lecteur_dce: {
      nom: 'Tender file reader',
      description:
        'Reads a group of documents of a tender file in full (rules, response form, technical and administrative clauses, price schedule, prevention plan…), records each requirement in the grid (requirements add, quotation checked by the system) and returns sourced points: document, page, short quotation. Give it the absolute paths of the documents, the lot concerned and what you expect from the report.',
      designation: 'the Tender file reader',
    },
    memoire_technique: {
      nom: 'Tenders',
      description: 'Writes the technical proposal of your tender response, from the tender file and your profile.',
      accueil:
        'Hello! I write your technical proposal from the tender file and your company documents. Fill in “My company” once (identity, team, references, certifications, and your documents: CVs, certificates, photos), then drop the tender folder into this window and tell me which contract we are bidding for.',
      designation: 'the Tenders agent',
    },
    modele: {
      luna: { label: 'Online', description: 'On the Orvalin servers: the richest and the fastest' },
      terra: { description: 'Another large GPT model, to compare' },
      mini: { description: 'Fast and economical' },
      mistral: { description: "Mistral's European model" },
      local: { label: 'Local', description: 'On this computer: nothing leaves your PC; slower' },
    },
    espacePersonnel: 'My workspace',
    motion_designer: {
      nom: 'Video maker',
      description: 'Makes short animated videos from your files: motion design, photo montage, key figures, before / after.',
      accueil:
        'Hello! I make short animated videos from what you give me: your documents, your logo, your brand guidelines, your photos. Drop your files or a folder into this window and tell me what the video should show: I compose it, render it, check it frame by frame and deliver it to you.',
      designation: 'the Video maker',
    },
    commercial: {
      nom: 'Sales & marketing',
      description:
        'Prepares your client meetings, researches companies and organisations, follows up your quotes and writes your brochure.',
      accueil:
        'Hello! I help you sell: I prepare your meetings with a client or prospect, research a company or organisation on the web (sources cited), write your quote follow-ups, summarise your calls and put together your sales brochure from “My company”.',
    },
    juriste: {
      nom: 'Legal adviser',
      description:
        'Reviews your contracts, terms and conditions and purchase orders, spots risky clauses and writes your letters (formal notice, claim, reply).',
      accueil:
        'Hello! I review your contracts (services, partnership, terms and conditions, purchase orders, confidentiality agreements) to spot penalties, payment terms, liability and risky clauses, and I write your letters: formal notice, claim, reply to a client or supplier. Drop the document into this window. I do not replace a lawyer: for an ongoing dispute or a high stake, have it reviewed.',
    },
    chef_de_projet: {
      nom: 'Project manager',
      description: 'Writes your meeting minutes, progress reports, schedules, action lists and risk analyses.',
      accueil:
        'Hello! I keep the paperwork of your projects: meeting minutes, progress report, simple schedule, follow-up of actions and open points, risk analysis and method statement. Give me your notes (even rough), your photos or your documents: I shape them from your data and ask you for what is missing.',
    },
    gestion_facturation: {
      nom: 'Admin & invoicing',
      description: 'Draws up your quotes, invoices and credit notes, tracks payments and writes reminders for unpaid bills.',
      accueil:
        'Hello! I handle your invoicing: quotes, invoices and credit notes with the legal notices, numbered and calculated without errors; I track payments, tell you who is late (penalties included) and write the reminders. Tell me the client and what you sold.',
    },
    graphiste: {
      nom: 'Graphic designer',
      description: 'Creates your posters, flyers, social media visuals and business cards, ready to print or publish.',
      accueil:
        'Hello! I make your posters, flyers, social media visuals and business cards: an image ready to publish and a PDF ready to print. Tell me what to announce, when and where, or give me the folder with the information, your photos and your logo.',
    },
    specialisation: {
      assistant: {
        recherche: 'Sourced research',
        synthese: 'Document summaries',
        pedagogie: 'Teaching',
        rh: 'Human resources',
      },
      developpeur: { web: 'Web', donnees: 'Data and automation' },
      commercial: { btp: 'Construction', 'contenus-reseaux': 'Content and social media' },
      juriste: { btp: 'Construction', 'droit-du-travail': 'Employment law', 'contrats-cgv': 'Contracts and T&Cs' },
      chef_de_projet: { 'conduite-travaux': 'Site management' },
    },
  },
  coquille: {
    runtime_demarrage: 'Starting Orvalin…',
    runtime_relance: 'The Orvalin engine stopped: it is restarting.',
    runtime_abandon: 'The Orvalin engine stopped {{a}} times in a row: it will not restart. Close and reopen Orvalin.',
    commande_non_objet: 'The request sent to the engine is unreadable.',
    commande_refusee: 'Request refused by the shell: “{{a}}”.',
    command_id_invalide: 'The request sent to the engine has no valid identifier.',
    dossier_app_introuvable: 'The Orvalin folder cannot be found.',
    runtime_introuvable: 'The Orvalin engine cannot be found: {{a}}',
    lancement: 'The Orvalin engine could not start: {{a}}',
    job_object: 'The Orvalin engine could not be attached to the app: {{a}}',
    mise_sous_job: 'The Orvalin engine could not be attached to the app: {{a}}',
    flux_absent: 'The Orvalin engine does not answer ({{a}} missing).',
    sans_poignee_de_main: 'The Orvalin engine did not answer at startup.',
    version_refusee: 'Incompatible engine version: “{{a}}” (expected {{b}}.x). Reinstall Orvalin.',
    arret_apres_poignee: 'The Orvalin engine stopped right after starting.',
    sans_reponse: 'The Orvalin engine did not answer.',
    runtime_arrete: 'The Orvalin engine is stopped.',
    maj_absente: 'No update is ready to install.',
  },
};
