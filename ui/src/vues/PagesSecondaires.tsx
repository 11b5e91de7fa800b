/*
 * The pages that are not shown at start: their code comes in its own chunk,
 * fetched the first time one of them opens, so the first paint never waits
 * for it.
 */
export { PageEspace } from './espace/PageEspace';
export { PageProfil } from './profil/PageProfil';
export { PageEquipe } from './equipe/PageEquipe';
export { PageMemoire } from './memoire/PageMemoire';
export { PageReglages, SectionLangue } from './reglages/PageReglages';
export { PageProductions } from './productions/PageProductions';
export { PageVeille } from './veille/PageVeille';
