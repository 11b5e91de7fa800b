/** Small pure wordings of the thread. */

const OUTILS = new Set([
  'read_file', 'list_directory', 'search_file_contents', 'search_documents', 'create_document', 'edit_document',
  'save_note', 'ask_user', 'map_folder', 'requirements', 'write_file', 'append_file', 'edit_file', 'web_search',
  'fetch_url', 'web_research', 'run_python_code', 'run_powershell',
]);

export const cleDOutil = (outil: string, feuille: 'action' | 'refus') =>
  `chat:outil.${OUTILS.has(outil) ? outil : 'autre'}.${feuille}`;

// A bullet, then a Windows path (drive or network share) or an absolute POSIX path of two components or more.
const LIGNE_CHEMIN = /^(\s*(?:[-•]\s*)?)((?:[A-Za-z]:[\\/]|\\\\).*|\/[^/\s][^/]*\/.*\S)$/;

/** Shows each line that is only a path by its last component: a dropped folder's full path says little. */
export function raccourcirChemins(texte: string): string {
  return texte
    .split('\n')
    .map((ligne) => {
      const m = LIGNE_CHEMIN.exec(ligne);
      if (!m) return ligne;
      const morceaux = m[2]!.split(/[\\/]/).filter((p) => p.trim() !== '');
      return morceaux.length > 0 ? `${m[1]}${morceaux[morceaux.length - 1]}` : ligne;
    })
    .join('\n');
}

export const estLongue = (texte: string) => texte.length > 700 || texte.split('\n').length > 10;

export type GenreDePiece = 'dossier' | 'pdf' | 'texte' | 'tableur' | 'image' | 'archive' | 'fichier';

export function genreDePiece(nom: string, dossier: boolean): GenreDePiece {
  if (dossier) return 'dossier';
  const ext = nom.toLowerCase().split('.').pop() ?? '';
  if (ext === 'pdf') return 'pdf';
  if (['doc', 'docx', 'odt', 'rtf', 'txt', 'md'].includes(ext)) return 'texte';
  if (['xls', 'xlsx', 'ods', 'csv'].includes(ext)) return 'tableur';
  if (['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'tif', 'tiff', 'heic'].includes(ext)) return 'image';
  if (['zip', '7z', 'rar', 'tar', 'gz'].includes(ext)) return 'archive';
  return 'fichier';
}

export const BADGES: Partial<Record<GenreDePiece, string>> = { pdf: 'PDF', texte: 'DOC', tableur: 'XLS', image: 'IMG', archive: 'ZIP' };

export function texteDeTaille(octets: number, t: (c: string, v?: Record<string, unknown>) => string, langue: string): string {
  const f = (n: number) => new Intl.NumberFormat(langue, { maximumFractionDigits: 1 }).format(n);
  if (octets < 1024) return t('commun:taille.o', { n: f(octets) });
  if (octets < 1024 ** 2) return t('commun:taille.ko', { n: f(octets / 1024) });
  if (octets < 1024 ** 3) return t('commun:taille.mo', { n: f(octets / 1024 ** 2) });
  return t('commun:taille.go', { n: f(octets / 1024 ** 3) });
}

/** The shown form of a web source: no scheme, no final slash, at most 60 characters. */
export function adresseCourte(url: string): string {
  const sans = url.replace(/^https:\/\//i, '').replace(/\/$/, '');
  return sans.length > 60 ? `${sans.slice(0, 57)}…` : sans;
}

export const estAdresseWeb = (s: string) => /^https:\/\/[^\s"']+$/i.test(s);
export const estCheminDeFichier = (s: string) => /^[A-Za-z]:\\/.test(s) || s.startsWith('/');

/** The reveal step of an answer bubble: the rest in 0.8 s, between 240 and 900 characters a second. */
export function pasDeRevelation(texte: string, montre: number, ecouleMs: number): number {
  const reste = texte.length - montre;
  if (reste <= 0) return texte.length;
  const d = Math.min(100, Math.max(0, ecouleMs));
  const vitesse = Math.min(900, Math.max(240, reste / 0.8));
  let n = Math.min(texte.length, montre + Math.max(1, Math.ceil((vitesse * d) / 1000)));
  // Stop on a word boundary when one is close, so words never appear cut in half.
  const limite = Math.min(texte.length, n + 24);
  while (n < limite && !/\s/.test(texte[n]!)) n++;
  return n;
}

/** Width over height of an image size such as "1024x1536", three decimals; 1 when unreadable. */
export function ratioDImage(taille: unknown): number {
  const m = /^(\d+)x(\d+)$/.exec(typeof taille === 'string' ? taille : '1024x1024');
  if (!m || Number(m[2]) === 0) return 1;
  return Math.round((Number(m[1]) / Number(m[2])) * 1000) / 1000;
}

export function inviteCourte(invite: unknown): string {
  const s = typeof invite === 'string' ? invite.trim() : '';
  return s.length > 120 ? `${s.slice(0, 120).trimEnd()}…` : s;
}
