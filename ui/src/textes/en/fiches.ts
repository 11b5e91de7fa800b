import type { Dictionnaire } from '../fr';

export const fiches: Dictionnaire['fiches'] = {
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
    motion_designer: { motion_design: 'Motion design', montage_photo: 'Photo montage', chiffres_cles: 'Key figures' },
  },
};
