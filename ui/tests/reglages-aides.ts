import type { EvenementParType, Model } from '../src/contrat/genere';

type IALocale = EvenementParType['local_ai'];

const GIO = 1024 ** 3;
let seq = 500;

/** A `local_ai` event: a comfortable PC, the model not installed, nothing under way, unless told otherwise. */
export function iaLocale(
  champs: Omit<Partial<IALocale>, 'download' | 'test' | 'now' | 'verdict'> & {
    download?: Partial<IALocale['download']>;
    test?: Partial<IALocale['test']>;
    now?: Partial<IALocale['now']>;
    verdict?: Partial<IALocale['verdict']>;
  } = {},
): IALocale {
  const { download, test, now, verdict, ...reste } = champs;
  return {
    type: 'local_ai',
    seq: seq++,
    command_id: null,
    model: { id: 'qwen3.5-9b', label: 'Qwen 3.5 9B', size: 5.3 * GIO, license: 'Apache-2.0' },
    installed: false,
    verdict: { level: 'confortable', reason: 'Carte graphique de 12 Go : le modèle y tient entier.', ...verdict },
    now: { possible: true, reason: '', close: [], ...now },
    download: { state: 'idle', received: 0, total: 0, message: null, ...download },
    hardware: { ram_total: 32 * GIO, ram_free: 24 * GIO, disk_free: 500 * GIO, gpus: [] },
    other_engines: 0,
    test: { state: 'idle', tokens_per_s: null, message: null, ...test },
    ...reste,
  };
}

export const MODELES: Model[] = [
  {
    id: 'gpt-5.6-luna',
    label: 'En ligne',
    description: "Sur les serveurs d'Orvalin : le plus riche et le plus rapide",
    local: false,
    efforts: ['low', 'medium', 'high'],
    available: true,
  },
  { id: 'gpt-5-mini', label: 'GPT mini', description: 'Rapide et économique', local: false, efforts: null, available: true },
  {
    id: 'local',
    label: 'Local',
    description: 'Sur cet ordinateur : rien ne quitte votre PC ; plus lent',
    local: true,
    efforts: null,
    available: true,
  },
];

/** The account, signed in, on `modele`, with `modeles` offered. */
export function compteSur(modele: string, modeles: Model[] = MODELES): EvenementParType['account'] {
  return {
    type: 'account',
    seq: seq++,
    command_id: 'c',
    connected: true,
    email: 'a@b.fr',
    code_required: false,
    login_pending: null,
    conditions_required: null,
    conditions_url: null,
    model: modele,
    effort: 'medium',
    mode: 'copilot',
    efforts: ['low', 'medium', 'high'],
    models: modeles,
  };
}

/** A `settings` event with the given language block (none: `null`). */
export function reglages(language: EvenementParType['settings']['language']): EvenementParType['settings'] {
  return {
    type: 'settings',
    seq: seq++,
    command_id: 'c',
    style: {} as EvenementParType['settings']['style'],
    fonts: [],
    agent: { name: 'Assistant', welcome: '' },
    templates: [],
    language,
  };
}
