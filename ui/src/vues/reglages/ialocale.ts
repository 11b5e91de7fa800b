import type { TFunction } from 'i18next';
import type { CodeVerdictIaLocale, CommandeAEnvoyer, EvenementParType, Model } from '../../contrat/genere';
import { enGigaoctets } from '../../textes/formats';

type IALocale = EvenementParType['local_ai'];

export type NiveauIALocale = 'ok' | 'attention' | 'non';
export type GenreDAction = 'activer' | 'arreter' | 'reverifier' | 'tester' | 'utiliser' | 'cloud';

export interface ActionIALocale {
  genre: GenreDAction;
  libelle: string;
}

/** What the local AI panel shows, recomputed from each `local_ai` event. */
export interface VueIALocale {
  niveau: NiveauIALocale;
  titre: string;
  explication: string;
  progression: { pourcent: number; texte: string } | null;
  programmes: string[];
  principale: ActionIALocale | null;
  autres: ActionIALocale[];
}

const NIVEAUX: Record<CodeVerdictIaLocale, NiveauIALocale> = {
  confortable: 'ok',
  lente: 'attention',
  insuffisante: 'non',
};

export const ICONES: Record<NiveauIALocale, string> = { ok: '✅', attention: '⚠️', non: '❌' };

/** The download's progress: the model's size stands in for a total not known yet, and nothing divides by zero. */
export function progressionDuTelechargement(
  ia: Pick<IALocale, 'download' | 'model'>,
  t: TFunction,
  langue: string,
): { pourcent: number; texte: string } {
  const recus = Math.max(0, ia.download.received);
  const total = ia.download.total > 0 ? ia.download.total : Math.max(0, ia.model.size);
  const pourcent = Math.min(100, Math.floor((recus * 100) / Math.max(1, total)));
  const texte = t('ialocale:vue.progression', { recus: enGigaoctets(t, langue, recus), total: enGigaoctets(t, langue, total) });
  return { pourcent, texte };
}

/** The panel's view of this PC for the local model, given the account's chosen model. */
export function vueIALocale(ia: IALocale, modeleChoisi: string | null | undefined, t: TFunction, langue: string): VueIALocale {
  const modele = ia.model.label;
  const vue: VueIALocale = {
    niveau: NIVEAUX[ia.verdict.level] ?? 'attention',
    titre: '',
    explication: ia.verdict.reason,
    progression: null,
    programmes: [],
    principale: null,
    autres: [],
  };
  const action = (genre: GenreDAction, cle: string, valeurs?: Record<string, string>): ActionIALocale => ({
    genre,
    libelle: t(cle, valeurs),
  });
  const dejaLocal = modeleChoisi === 'local';
  const { download, test } = ia;

  if (download.state === 'running' || download.state === 'verifying') {
    vue.titre = t(download.state === 'running' ? 'ialocale:vue.telechargement' : 'ialocale:vue.verification', { modele });
    vue.progression = progressionDuTelechargement(ia, t, langue);
    if (download.state === 'running') vue.principale = action('arreter', 'ialocale:vue.arreter');
    return vue;
  }

  if (ia.installed) {
    if (test.state === 'running') {
      vue.titre = t('ialocale:vue.essai', { modele });
      vue.explication = t('ialocale:vue.preparation');
      return vue;
    }
    if (test.state === 'failed') {
      vue.niveau = 'attention';
      if (test.message) vue.explication = test.message;
    }
    if ((ia.other_engines ?? 0) > 0) {
      vue.niveau = 'attention';
      vue.titre = t('ialocale:vue.autreMoteur');
      vue.explication = t('ialocale:vue.autreMoteurRaison');
      vue.principale = action('reverifier', 'ialocale:vue.jaiFerme');
      return vue;
    }
    if (ia.now.possible) {
      // Ready is ready, whatever the verdict's speed: its reason says how fast.
      if (test.state !== 'failed') vue.niveau = 'ok';
      vue.titre = t('ialocale:vue.prete');
      if (!dejaLocal) vue.principale = action('utiliser', 'ialocale:vue.utiliser', { modele });
      if (test.state === 'failed') vue.autres.push(action('tester', 'ialocale:vue.relancerEssai'));
      else if (test.state === 'idle') vue.autres.push(action('tester', 'ialocale:vue.tester'));
      return vue;
    }
    vue.niveau = 'attention';
    vue.titre = t('ialocale:vue.memoire');
    vue.explication = ia.now.reason;
    vue.programmes = ia.now.close.map((p) => t('ialocale:vue.programme', { nom: p.name, taille: enGigaoctets(t, langue, p.bytes) }));
    vue.principale = action('reverifier', 'ialocale:vue.jaiFermeDesProgrammes');
    if (!dejaLocal) vue.autres.push(action('utiliser', 'ialocale:vue.quandMeme'));
    vue.autres.push(action('cloud', 'ialocale:vue.cloudCetteFois'));
    return vue;
  }

  if (ia.verdict.level === 'insuffisante') {
    vue.titre = t('ialocale:vue.impossible');
    vue.principale = action('cloud', 'ialocale:vue.cloud');
    return vue;
  }
  vue.titre = t(ia.verdict.level === 'lente' ? 'ialocale:vue.possibleLent' : 'ialocale:vue.possible');
  if (download.state === 'failed' && download.message) {
    vue.niveau = 'attention';
    vue.explication = download.message;
  }
  vue.principale =
    download.state === 'stopped'
      ? action('activer', 'ialocale:vue.reprendre')
      : action('activer', 'ialocale:vue.activer', { taille: enGigaoctets(t, langue, ia.model.size) });
  return vue;
}

/** The online model the `cloud` action switches to: the first of the account's list that is not local. */
export function modeleEnLigne(modeles: readonly Model[] | null | undefined): string | null {
  return modeles?.find((m) => m.local !== true)?.id ?? null;
}

/** The one command an action sends; none for `cloud` when the account offers no online model. */
export function commandeDeLAction(genre: GenreDAction, modeles: readonly Model[] | null | undefined): CommandeAEnvoyer | null {
  switch (genre) {
    case 'activer':
      return { type: 'enable_local_ai' };
    case 'arreter':
      return { type: 'stop_local_ai' };
    case 'reverifier':
      return { type: 'get_local_ai' };
    case 'tester':
      return { type: 'test_local_ai' };
    case 'utiliser':
      return { type: 'set_model', model: 'local' };
    case 'cloud': {
      const id = modeleEnLigne(modeles);
      return id === null ? null : { type: 'set_model', model: id };
    }
  }
}
