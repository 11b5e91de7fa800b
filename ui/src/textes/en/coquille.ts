import type { Dictionnaire } from '../fr';

export const coquille: Dictionnaire['coquille'] = {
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
};
