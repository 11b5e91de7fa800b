// English texts: the same keys as the French ones.
import type { Dictionnaire } from './fr';
import { commun } from './en/commun';
import { compte } from './en/compte';
import { productions } from './en/productions';
import { ialocale } from './en/ialocale';
import { espace } from './en/espace';
import { memoire } from './en/memoire';
import { equipe } from './en/equipe';
import { veille } from './en/veille';
import { entreprise } from './en/entreprise';
import { miseEnPage } from './en/miseEnPage';
import { galerie } from './en/galerie';
import { apercu } from './en/apercu';
import { chat } from './en/chat';
import { app } from './en/app';
import { coquille } from './en/coquille';
import { fiches } from './en/fiches';

export const en: Dictionnaire = {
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
