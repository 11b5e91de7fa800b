import { memo, useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { TFunction } from 'i18next';
import type { Entry } from '../../contrat/genere';
import { dateIso } from '../../textes/formats';
import { useLangue } from '../espace/communs';

/** The erase gesture's accessible name quotes this much of the note. */
const EXTRAIT_MAX = 60;

// A note gets its translator and its written date from the list: a notebook may hold
// thousands of notes, and each would otherwise read the language on its own.
const Note = memo(function Note({ note, date, effacer, t }: { note: Entry; date: string; effacer: (id: string) => void; t: TFunction }) {
  const [confirmation, setConfirmation] = useState(false);
  const danger = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (confirmation) danger.current?.focus();
  }, [confirmation]);
  let ligne = t('memoire:note.notee', { date });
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
});

/** About a screenful: what the list draws before the rest of a long notebook. */
export const PREMIERES_NOTES = 40;

/**
 * One notebook's notes with their erase gesture; `vide` is the text shown when
 * there is none. A long notebook first shows a screenful of notes; the rest
 * arrives in the background, in slices that leave the frame to the user.
 */
export const ListeDesNotes = memo(function ListeDesNotes({
  notes,
  vide,
  effacer,
}: {
  notes: readonly Entry[];
  vide: string;
  effacer: (id: string) => void;
}) {
  const { t } = useTranslation();
  const langue = useLangue();
  // A date format is costly to build: each day is written once, however many notes it holds.
  const dateDe = useMemo(() => {
    const jours = new Map<string, string>();
    return (iso: string) => {
      const jour = iso.slice(0, 10);
      let date = jours.get(jour);
      if (date === undefined) jours.set(jour, (date = dateIso(langue, jour)));
      return date;
    };
  }, [langue]);
  const montrees = useDeferredValue(notes, notes.length > PREMIERES_NOTES ? notes.slice(0, PREMIERES_NOTES) : notes);
  if (notes.length === 0) return <p className="vide">{vide}</p>;
  return (
    <ul className="notes">
      {montrees.map((n) => (
        <Note key={n.id} note={n} date={dateDe(n.date)} effacer={effacer} t={t} />
      ))}
    </ul>
  );
});
