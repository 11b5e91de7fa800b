import { bench, describe } from 'vitest';
import type { ProfilEntreprise } from '../src/contrat/genere';
import { depassement, normaliserProfil } from '../src/vues/profil/profil';

/** A well-filled profile: 200 rows in every table and 200 lines in every list, some of them blank. */
function profilDe(rangees: number): ProfilEntreprise {
  const n = Array.from({ length: rangees }, (_v, i) => i);
  return {
    mis_a_jour: { identite: '2026-03-01' },
    identite: { raison_sociale: 'Durand Plâtrerie', siret: '123 456 789 00012' },
    effectifs: { total: 24, detail: '18 compagnons', personnes: n.map((i) => ({ role: 'Chef', nom: `P${i}`, experience: '12 ans' })) },
    equipe_affectee: {
      encadrant: ' Luc Martin ',
      effectif: 6,
      detail: '',
      personnes: n.map((i) => ({ role: i % 7 ? ' Plaquiste ' : '', nom: i % 7 ? `N${i}` : '', habilitations: '' })),
    },
    habilitations: n.map((i) => ({ personne: `P${i}`, intitule: i % 5 ? ' B0-H0V ' : ' ', validite: '2027-01-01' })),
    chiffres: { chiffre_affaires: n.map((i) => ({ annee: String(1900 + i), montant: '1,2 M€' })), part_marches_publics: '40 %' },
    qualifications: n.map((i) => ({ intitule: `Qualibat ${i}`, organisme: 'Qualibat', validite: '2027' })),
    assurances: n.map((i) => ({ nature: 'Décennale', assureur: `A${i}`, validite: '2027' })),
    moyens_materiels: n.map((i) => ({ designation: `Échafaudage ${i}`, quantite: '3' })),
    produits: n.map((i) => (i % 4 ? `Plaque ${i}` : '  ')),
    methodes: n.map((i) => (i % 4 ? `Méthode ${i}` : '')),
    qse_rse: n.map((i) => `Engagement ${i}`),
    references: n.map((i) => ({ client: `Commune ${i}`, objet: 'Cloisons', periode: '2025', montant: '80 k€' })),
  };
}

const profil = profilDe(200);

describe('profil : 200 lignes par section', () => {
  bench('normalisation et contrôle des bornes avant envoi', () => {
    depassement(normaliserProfil(profil));
  });
});
