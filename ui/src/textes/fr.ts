// French texts, the reference language: every key here exists in English too.
// One file per namespace, so that each page's texts live beside each other.
import { commun } from './fr/commun';
import { compte } from './fr/compte';
import { productions } from './fr/productions';
import { ialocale } from './fr/ialocale';
import { espace } from './fr/espace';
import { memoire } from './fr/memoire';
import { equipe } from './fr/equipe';
import { veille } from './fr/veille';
import { entreprise } from './fr/entreprise';
import { miseEnPage } from './fr/miseEnPage';
import { galerie } from './fr/galerie';
import { apercu } from './fr/apercu';
import { chat } from './fr/chat';
import { app } from './fr/app';
import { coquille } from './fr/coquille';
import { fiches } from './fr/fiches';

export const fr = {
  commun,
  compte,
  productions,
  ialocale,
  espace,
  memoire,
  equipe,
  veille,
  entreprise,
  miseEnPage,
  galerie,
  apercu,
  chat,
  app,
  coquille,
  fiches,
};

/** The shape every language follows: same keys, texts as strings. */
type Forme<T> = { [K in keyof T]: T[K] extends string ? string : Forme<T[K]> };
export type Dictionnaire = Forme<typeof fr>;
