import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Entry } from '../../contrat/genere';
import { dateIso } from '../../textes/formats';
import { useLangue } from '../espace/communs';

/** The erase gesture's accessible name quotes this much of the note. */
const EXTRAIT_MAX = 60;

function Note({ note, effacer }: { note: Entry; effacer: (id: string) => void }) {
  const { t } = useTranslation();
  const langue = useLangue();
  const [confirmation, setConfirmation] = useState(false);
  const danger = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (confirmation) danger.current?.focus();
  }, [confirmation]);
  let ligne = t('memoire:note.notee', { date: dateIso(langue, note.date) });
  if (note.key !== null && note.key !== '') ligne += t('memoire:note.remplace', { cle: note.key });
  if (note.third_party) ligne += t('memoire:note.exterieur', { sources: note.sources.join(', ') });
  return (
    <li className="note">
      <p className="texte-note">{note.text}</p>
      <p className="ligne-note">{ligne}</p>
      <div className="effacement">
        {confirmation ? (
          <>
            <button ref={danger} type="button" className="danger petit" onClick={() => effacer(note.id)}>
              {t('memoire:note.effacerDefinitivement')}
            </button>
            <button type="button" className="secondaire petit" onClick={() => setConfirmation(false)}>
              {t('memoire:note.garder')}
            </button>
          </>
        ) : (
          <button
            type="button"
            className="secondaire petit"
            aria-label={t('memoire:note.effacerLaNote', { texte: note.text.slice(0, EXTRAIT_MAX) })}
            onClick={() => setConfirmation(true)}
          >
            {t('memoire:note.effacer')}
          </button>
        )}
      </div>
    </li>
  );
}

/** One notebook's notes with their erase gesture; `vide` is the text shown when there is none. */
export function ListeDesNotes({ notes, vide, effacer }: { notes: readonly Entry[]; vide: string; effacer: (id: string) => void }) {
  if (notes.length === 0) return <p className="vide">{vide}</p>;
  return (
    <ul className="notes">
      {notes.map((n) => (
        <Note key={n.id} note={n} effacer={effacer} />
      ))}
    </ul>
  );
}
