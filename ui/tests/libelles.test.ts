import { describe, expect, it } from 'vitest';
import { creerTraduction } from '../src/textes/langue';
import { dateIso, liste, nomPropreDeLangue } from '../src/textes/formats';
import {
  accueilAffiche,
  descriptionDeModele,
  designation,
  libelleDeModele,
  nomAffiche,
  nomDEspace,
  specialiteAffichee,
} from '../src/textes/libelles';

const en = creerTraduction('en').t;
const fr = creerTraduction('fr').t;

describe('libellés montrés', () => {
  it.each([
    ['un nom de fiche intégré se traduit', 'assistant', 'Assistant', 'Assistant'],
    ['le modèle d’un nom composé', 'chef-de-projet', 'Chef de projet', 'Project manager'],
    ['un nom donné par l’utilisateur reste', 'assistant', 'Mon assistant BTP', 'Mon assistant BTP'],
    ['un gabarit inconnu garde le nom', 'inconnu', 'Assistant', 'Assistant'],
  ])('%s', (_cas, gabarit, nom, attendu) => {
    const t = (cle: string) => (cle === 'fiches:chef_de_projet.nom' ? 'Project manager' : en(cle));
    expect(nomAffiche(t as typeof en, gabarit, nom)).toBe(attendu);
  });

  it('désigne un agent intégré dans une phrase, avec ou sans majuscule', () => {
    expect(designation(fr, 'Assistant')).toBe('l’Assistant');
    expect(designation(fr, 'Assistant', { majuscule: true })).toBe('L’Assistant');
    expect(designation(en, 'Assistant')).toBe(en('fiches:assistant.designation'));
    expect(designation(fr, 'Juriste')).toBe('Juriste');
    expect(designation(fr, 'Paul')).toBe('Paul');
  });

  it('traduit les modèles, les spécialités et l’espace personnel seulement quand le texte reçu est le français exact', () => {
    expect(libelleDeModele(en, 'gpt-5.6-luna', 'En ligne')).toBe(en('fiches:modele.luna.label'));
    expect(libelleDeModele(en, 'gpt-5.6-luna', 'Nuage maison')).toBe('Nuage maison');
    expect(descriptionDeModele(en, 'gpt-5-mini', 'Rapide et économique')).toBe(en('fiches:modele.mini.description'));
    expect(descriptionDeModele(en, 'inconnu', null)).toBe('');
    expect(specialiteAffichee(en, 'juriste', { id: 'droit-du-travail', name: 'Droit du travail' })).toBe(
      en('fiches:specialisation.juriste.droit-du-travail'),
    );
    expect(nomDEspace(en, { kind: 'personal', name: 'Mon espace' })).toBe(en('fiches:espacePersonnel'));
    expect(nomDEspace(en, { kind: 'team', name: 'Mon espace' })).toBe('Mon espace');
  });

  // The runtime writes its French with plain spaces and straight apostrophes.
  const ACCUEIL_DU_MOTEUR =
    "Bonjour ! Je vous aide à vendre : je prépare vos rendez-vous avec un client ou un prospect, je recherche une entreprise ou un organisme sur le web (sources citées), je rédige vos relances de devis, je résume vos appels et je compose votre plaquette commerciale à partir de « Mon entreprise ».";
  it.each([
    ['un accueil, en anglais', () => accueilAffiche(en, 'commercial', ACCUEIL_DU_MOTEUR), en('fiches:commercial.accueil')],
    ['un accueil, en français avec sa typographie', () => accueilAffiche(fr, 'commercial', ACCUEIL_DU_MOTEUR), fr('fiches:commercial.accueil')],
    ['un nom de fiche', () => nomAffiche(en, 'memoire-technique', "Appels d'offres"), en('fiches:memoire_technique.nom')],
    ['un nom de fiche dans une phrase', () => designation(fr, "Appels d'offres"), 'l’agent Appels d’offres'],
    [
      'la description d’un modèle',
      () => descriptionDeModele(en, 'gpt-5.6-luna', "Sur les serveurs d'Orvalin : le plus riche et le plus rapide"),
      en('fiches:modele.luna.description'),
    ],
    ['un nom qui diffère par une lettre reste', () => nomAffiche(en, 'memoire-technique', "Appels d'offre"), "Appels d'offre"],
    ['un nom qui diffère par une espace hors ponctuation reste', () => nomAffiche(en, 'memoire-technique', "Appels d' offres"), "Appels d' offres"],
  ])('reconnaît le texte du moteur écrit sans la typographie française : %s', (_cas, montre, attendu) => {
    expect(montre()).toBe(attendu);
  });
});

describe('formats', () => {
  it('lit une date ISO comme une date UTC, et montre tel quel ce qui n’en est pas une', () => {
    expect(dateIso('fr', '2026-03-09T23:30:00-05:00')).toBe('09/03/2026');
    expect(dateIso('fr', 'pas-une-date')).toBe('pas-une-da');
  });

  it('joint une liste et nomme chaque langue dans sa langue', () => {
    expect(liste('fr', ['a', 'b', 'c'])).toBe('a, b et c');
    expect(liste('en', ['a', 'b', 'c'])).toBe('a, b, and c');
    expect(nomPropreDeLangue('fr')).toBe('Français');
    expect(nomPropreDeLangue('en')).toBe('English');
  });
});
