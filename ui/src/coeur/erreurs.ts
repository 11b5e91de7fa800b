import type { TFunction } from 'i18next';

export const CODES_DE_LA_COQUILLE = [
  'runtime_demarrage',
  'runtime_relance',
  'runtime_abandon',
  'commande_non_objet',
  'commande_refusee',
  'command_id_invalide',
  'dossier_app_introuvable',
  'runtime_introuvable',
  'lancement',
  'job_object',
  'mise_sous_job',
  'flux_absent',
  'sans_poignee_de_main',
  'version_refusee',
  'arret_apres_poignee',
  'sans_reponse',
  'runtime_arrete',
  'maj_absente',
] as const;

export const ERREUR_DEMARRAGE = 'coquille:runtime_demarrage';

const FORME = /^coquille:([a-z_]+)(?:\|([\s\S]*))?$/;

/** A shell error code becomes its dictionary text; any other text is shown as it is. */
export function traduireErreurCoquille(texte: string, t: TFunction): string {
  const m = FORME.exec(texte);
  if (!m) return texte;
  const code = m[1] ?? '';
  if (!(CODES_DE_LA_COQUILLE as readonly string[]).includes(code)) return texte;
  const morceaux = m[2] === undefined ? [] : m[2].split('|');
  return t(`coquille:${code}`, { a: morceaux[0] ?? '', b: morceaux[1] ?? '' });
}
