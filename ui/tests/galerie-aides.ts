import type { CopyReport, EvenementParType, Layout2, Template } from '../src/contrat/genere';
import { reglages } from './reglages-aides';

let seq = 900;

/** An own layout unless told otherwise, with an empty style. */
export function disposition(id: string, name: string, champs: Partial<Layout2> = {}): Layout2 {
  return { id, name, builtin: false, default: false, style: {}, description: null, updated: null, thumbnail: null, ...champs };
}

export const MODELES_ORVALIN: Layout2[] = [
  disposition('modele:sobre', 'Sobre', {
    builtin: true,
    default: true,
    style: { modele: 'sobre' },
    description: 'Lignes nettes et blanc généreux. Pour les offres et les rapports.',
  }),
  disposition('modele:chantier', 'Chantier', { builtin: true, style: { modele: 'chantier' }, description: 'Bandeau franc et photo.' }),
];

/** A `layouts` event: the given layouts, the built-in ones after them. */
export function mises(
  miennes: Layout2[],
  champs: { changed_id?: string | null; copy_report?: CopyReport | null; command_id?: string | null } = {},
): EvenementParType['layouts'] {
  const toutes = [...miennes, ...MODELES_ORVALIN.map((m) => ({ ...m, default: m.default && !miennes.some((d) => d.default) }))];
  return {
    type: 'layouts',
    seq: seq++,
    command_id: champs.command_id ?? 'c',
    default_id: toutes.find((d) => d.default)?.id ?? 'modele:sobre',
    changed_id: champs.changed_id ?? null,
    layouts: toutes,
    copy_report: champs.copy_report ?? null,
  };
}

export const TEMPLATES: Template[] = [
  { id: 'sobre', name: 'Sobre', description: 'Lignes nettes. Pour les offres et les rapports.', colors: ['#17375E', '#E8EEF5'], thumbnail: null },
  { id: 'chantier', name: 'Chantier', description: 'Bandeau franc et photo.', colors: ['#0B6E69'], thumbnail: null },
];

/** A `settings` event carrying the templates. */
export function reglagesAvecModeles(): EvenementParType['settings'] {
  return { ...reglages(null), templates: TEMPLATES };
}

/** A `style_preview` event: two pages, and the logo's colours when given. */
export function apercu(couleurs: string[] = []): EvenementParType['style_preview'] {
  return {
    type: 'style_preview',
    seq: seq++,
    command_id: 'c',
    pages: [
      { png: 'iVBORw0KGgo=', width: 595, height: 842 },
      { png: 'iVBORw0KGgo=', width: 595, height: 842 },
    ],
    suggested_colors: couleurs,
  };
}
