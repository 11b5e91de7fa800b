import { useTranslation } from 'react-i18next';
import '../../styles/productions.css';
import type { Gestes } from '../../chat/fil/Fil';

const MISE_EN_PAGE_POSSIBLE = /\.(pdf|docx)$/i;

/** Whether a path names a document that can be laid out (a PDF or a DOCX, any case). */
export function miseEnPagePossible(path: string): boolean {
  return MISE_EN_PAGE_POSSIBLE.test(path);
}

/**
 * The actions row of one produced file: open, show in its folder, save a copy
 * where a save dialog is at hand and, for a PDF or a DOCX, its layout.
 */
export function GestesDeFichier({ path, gestes }: { path: string; gestes: Gestes }) {
  const { t } = useTranslation();
  return (
    <span className="gestes-de-fichier">
      <button type="button" className="lien" onClick={() => gestes.ouvrir(path)}>
        {t('chat:fin.ouvrir')}
      </button>
      <button type="button" className="lien" onClick={() => gestes.montrer(path)}>
        {t('productions:dossier')}
      </button>
      {gestes.enregistrer && (
        <button type="button" className="lien" onClick={() => gestes.enregistrer?.(path)}>
          {t('chat:fin.enregistrer')}
        </button>
      )}
      {miseEnPagePossible(path) && (
        <button type="button" className="lien" onClick={() => gestes.miseEnPage(path)}>
          {t('chat:fin.miseEnPage')}
        </button>
      )}
    </span>
  );
}
