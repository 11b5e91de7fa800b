/*
 * Pins down how a tender notice is kept or hidden, then scored and turned into a recommendation.
 * The larger tests take one notice that passes, change a few of its fields and run it through
 * juger; noter then receives that verdict with the same notice, criteria and day. Reasons in a
 * score are read by position, so their order matters. The last two tests call small helpers
 * directly, around the values where the answer changes.
 */
#include <gtest/gtest.h>

#include "tenders/tenders.hpp"

namespace {

using namespace orvalin::tenders;
using namespace std::chrono;

// Handed to the functions as a parameter, so no result depends on the clock: dans(20) stays J-20
// whatever day the tests run.
constexpr Jour AUJOURD_HUI{year(2026), month(3), day(10)};

// Goes through sys_days because a calendar date has no day arithmetic of its own. dans(20) is 30
// March 2026, dans(-1) is 9 March.
Jour dans(int jours) { return Jour{sys_days(AUJOURD_HUI) + days(jours)}; }

Criteres criteres(std::vector<std::string> familles = {"peinture"}) {
  Criteres c;
  c.departements = {"38", "73"};
  c.familles = std::move(familles);
  c.montant_min = 50'000;
  c.montant_max = 500'000;
  return c;
}

// Passes the rules under the default criteria and scores a full 10. Department 69 comes first but
// lies outside the zone, so the 38 expected below shows that the search goes on past a department
// that does not match.
Avis avis_type() {
  Avis a;
  a.id = "boamp:26-1";
  a.source = "boamp";
  a.objet = "Travaux de peinture de l'école";
  a.acheteur = "Commune de Voiron";
  a.departements = {"69", "38"};
  a.cpv = {"45442100-8"};
  a.echeance = dans(20);
  a.montant = 120'000;
  a.url_dossier = "https://marches.example.fr/entreprise/consultation/42?orgAcronyme=v38";
  return a;
}

TEST(VeilleJuge, regles_dans_leur_ordre) {
  struct Cas {
    const char* nom;
    std::function<void(Avis&, Criteres&)> changer;
    std::optional<Masque> masque;
    std::optional<std::string> departement;
  };
  // The first rule that applies gives the mask: the first correction also lies outside the zone
  // (01), yet is reported as a correction. Deadline and trade are judged after the zone, so those
  // masks still come with department 38. An exclusion that is empty or mere punctuation has to be
  // skipped, or it would match any buyer.
  const std::vector<Cas> cas = {
      {"gardé", [](Avis&, Criteres&) {}, std::nullopt, "38"},
      {"rectificatif sans échéance, avant tout", [](Avis& a, Criteres&) { a.rectificatif = true; a.echeance.reset(); a.departements = {"01"}; },
       Masque::rectificatif, std::nullopt},
      {"rectificatif avec échéance jugé comme un autre", [](Avis& a, Criteres&) { a.rectificatif = true; }, std::nullopt, "38"},
      {"acheteur exclu, même au milieu d'un mot", [](Avis& a, Criteres& c) { c.acheteurs_exclus = {"", "VOIRON"}; a.acheteur = "Communes-de-Voironnais"; },
       Masque::acheteur_exclu, std::nullopt},
      {"acheteur exclu vide ignoré", [](Avis&, Criteres& c) { c.acheteurs_exclus = {" - "}; }, std::nullopt, "38"},
      {"19 départements : jugé sur la zone", [](Avis& a, Criteres&) {
         a.departements.clear();
         for (int i = 21; i < 40; ++i) a.departements.push_back(std::to_string(i));
       }, std::nullopt, "38"},
      {"20 départements : national", [](Avis& a, Criteres&) {
         a.departements.clear();
         // 21 to 40 makes 20 departments, one more than the case above. 38 is in both lists, so
         // the mask comes from the count and not from the zone.
         for (int i = 21; i < 41; ++i) a.departements.push_back(std::to_string(i));
       }, Masque::national, std::nullopt},
      {"hors zone", [](Avis& a, Criteres&) { a.departements = {"69"}; }, Masque::hors_zone, std::nullopt},
      {"sans département", [](Avis& a, Criteres&) { a.departements.clear(); }, Masque::hors_zone, std::nullopt},
      {"échéance d'hier", [](Avis& a, Criteres&) { a.echeance = dans(-1); }, Masque::echeance_passee, "38"},
      {"échéance du jour : pas passée", [](Avis& a, Criteres&) { a.echeance = dans(0); }, std::nullopt, "38"},
      {"CPV d'un autre métier, mot du métier dans l'objet", [](Avis& a, Criteres&) { a.cpv = {"90910000"}; },
       Masque::hors_metier, "38"},
      {"famille inconnue ignorée", [](Avis&, Criteres& c) { c.familles = {"inconnue"}; }, Masque::hors_metier, "38"},
  };
  for (const auto& k : cas) {
    Avis a = avis_type();
    Criteres c = criteres();
    k.changer(a, c);
    const Jugement j = juger(a, c, AUJOURD_HUI);
    EXPECT_EQ(j.masque, k.masque) << k.nom;
    EXPECT_EQ(j.departement, k.departement) << k.nom;
    EXPECT_EQ(j.retenu(), !k.masque.has_value()) << k.nom;
    // A hidden notice credits no trade, even when its deadline alone hid it and its CPV code
    // matches.
    if (j.masque) {
      EXPECT_FALSE(j.famille.has_value()) << k.nom;
    }
  }
}

TEST(VeilleJuge, preuve_du_metier) {
  {
    const Jugement j = juger(avis_type(), criteres(), AUJOURD_HUI);
    EXPECT_EQ(j.famille, "peinture");
    EXPECT_EQ(j.par, "cpv");
    EXPECT_EQ(j.preuve, "45442100-8");
  }
  {
    // Services: painting, a works trade, is passed over for cleaning.
    Avis a = avis_type();
    // The words of the object count once there is no code: a CPV code of another trade settles the
    // matter, as the hors_metier case above shows.
    a.cpv.clear();
    a.objet = "Nettoyage et peinture des locaux";
    a.type_marche = "Services";
    const Jugement j = juger(a, criteres({"peinture", "nettoyage"}), AUJOURD_HUI);
    EXPECT_EQ(j.famille, "nettoyage");
    EXPECT_EQ(j.par, "mot");
    EXPECT_EQ(j.preuve, "nettoyage");
    // Works named beside services let painting count again, and so does an empty type; painting
    // then wins as the first family in the criteria.
    a.type_marche = "Travaux, Services";
    EXPECT_EQ(juger(a, criteres({"peinture", "nettoyage"}), AUJOURD_HUI).famille, "peinture");
    a.type_marche = "";
    EXPECT_EQ(juger(a, criteres({"peinture", "nettoyage"}), AUJOURD_HUI).famille, "peinture");
  }
  {
    // The first family of the criteria that covers the code wins.
    Avis a = avis_type();
    a.cpv = {"45261100"};
    EXPECT_EQ(juger(a, criteres({"couverture", "charpente_bois"}), AUJOURD_HUI).famille, "couverture");
    EXPECT_EQ(juger(a, criteres({"charpente_bois", "couverture"}), AUJOURD_HUI).famille, "charpente_bois");
  }
  {
    // "gros œuvre" and "gros oeuvre" are two keywords; the table's spelling is the proof.
    Avis a = avis_type();
    a.cpv.clear();
    a.objet = "Lot 2 : GROS-ŒUVRE";
    const Jugement j = juger(a, criteres({"gros_oeuvre"}), AUJOURD_HUI);
    EXPECT_EQ(j.preuve, "gros œuvre");
  }
}

struct CasDeNote {
  const char* nom;
  std::function<void(Avis&)> changer;
  double basse, haute;
  Recommandation recommandation;
};

TEST(VeilleNote, notes_et_recommandations) {
  // Unpublished facts open a range: the second case runs from 5 to 9. Facts that are known but
  // poor give a single number, 2.5 in the third, whose notice is hidden for its trade and scored
  // all the same. A project keeps its 10 and differs in the recommendation.
  const std::vector<CasDeNote> cas = {
      {"CPV, zone, J-20, montant, dossier", [](Avis&) {}, 10, 10, Recommandation::repondre},
      {"mot, sans échéance, montant ni dossier", [](Avis& a) {
         a.cpv.clear();
         a.echeance.reset();
         a.montant.reset();
         a.url_dossier.clear();
       }, 5, 9, Recommandation::approfondir},
      {"sans métier, J-3, hors fourchette, racine", [](Avis& a) {
         a.cpv = {"90910000"};
         a.echeance = dans(3);
         a.montant = 1'500'000;
         a.url_dossier = "https://marches.example.fr/";
       }, 2.5, 2.5, Recommandation::passer},
      {"projet même à 10", [](Avis& a) { a.nature = Nature::projet; }, 10, 10, Recommandation::projet},
      {"montant égal à une borne", [](Avis& a) { a.montant = 500'000; }, 10, 10, Recommandation::repondre},
  };
  for (const auto& k : cas) {
    Avis a = avis_type();
    k.changer(a);
    const Criteres c = criteres();
    const Note n = noter(a, juger(a, c, AUJOURD_HUI), c, AUJOURD_HUI);
    EXPECT_DOUBLE_EQ(n.basse, k.basse) << k.nom;
    EXPECT_DOUBLE_EQ(n.haute, k.haute) << k.nom;
    EXPECT_EQ(n.recommandation, k.recommandation) << k.nom;
    ASSERT_EQ(n.motifs.size(), 5u);
    const std::vector<std::string> ordre = {"metier", "zone", "delai", "montant", "dossier"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(n.motifs[i].critere, ordre[i]);
  }
}

TEST(VeilleNote, textes_des_motifs) {
  const Criteres c = criteres();
  {
    const Avis a = avis_type();
    const Note n = noter(a, juger(a, c, AUJOURD_HUI), c, AUJOURD_HUI);
    EXPECT_EQ(n.motifs[0].texte, "Peinture (CPV 45442100-8)");
    EXPECT_EQ(n.motifs[1].texte, "dépt 38");
    EXPECT_EQ(n.motifs[2].texte, "J-20");
    EXPECT_EQ(n.motifs[3].texte, "montant ≈ 120 k€");
    EXPECT_EQ(n.motifs[4].texte, "dossier en ligne");
    EXPECT_EQ(n.raison(), "Peinture (CPV 45442100-8) · dépt 38");
  }
  {
    Avis a = avis_type();
    a.cpv.clear();
    // The object still speaks of painting, but the zone rule ends the judgement before the trade
    // is looked for, hence the unrecognised trade below.
    a.departements = {"69"};
    a.echeance.reset();
    a.montant = 20'000;
    a.url_dossier.clear();
    const Note n = noter(a, juger(a, c, AUJOURD_HUI), c, AUJOURD_HUI);
    // Hidden out of the zone, still scored, with no trade credited.
    EXPECT_EQ(n.motifs[0].texte, "métier non reconnu");
    EXPECT_EQ(n.motifs[1].texte, "hors de la zone");
    EXPECT_EQ(n.motifs[2].texte, "échéance non publiée");
    EXPECT_FALSE(n.motifs[2].renseigne);
    EXPECT_EQ(n.motifs[3].texte, "montant ≈ 20 k€ (hors de votre fourchette)");
    EXPECT_EQ(n.motifs[4].texte, "lien du dossier non publié");
  }
  {
    Avis a = avis_type();
    a.cpv.clear();
    const Note n = noter(a, juger(a, c, AUJOURD_HUI), c, AUJOURD_HUI);
    EXPECT_EQ(n.motifs[0].texte, "Peinture (« peinture » dans l'objet)");
    EXPECT_DOUBLE_EQ(n.motifs[0].points, 3);
  }
}

TEST(VeilleNote, points_du_delai) {
  // Both sides of the two steps: 15 days give 2 points, 14 and 7 give 1, 6 gives 0. A deadline
  // four days gone is written J-0.
  const std::vector<std::tuple<int, double, std::string>> cas = {
      {15, 2, "J-15"}, {14, 1, "J-14"}, {7, 1, "J-7"}, {6, 0, "J-6"}, {0, 0, "J-0"}, {-4, 0, "J-0"}};
  const Criteres c = criteres();
  for (const auto& [jours, points, texte] : cas) {
    Avis a = avis_type();
    a.echeance = dans(jours);
    // An empty judgement will do, as the checks read just the delay reason, at index 2.
    const Note n = noter(a, Jugement{}, c, AUJOURD_HUI);
    EXPECT_DOUBLE_EQ(n.motifs[2].points, points) << jours;
    EXPECT_EQ(n.motifs[2].texte, texte);
  }
}

TEST(VeilleNote, recommander_aux_seuils) {
  // The arguments are the low score, the high score and whether it is a project. A low score of 7
  // means answering; failing that, a high score of 5 is enough to look further. 6.999 rounds to
  // 7.00, 6.99 stays short.
  EXPECT_EQ(recommander(7, 7, false), Recommandation::repondre);
  EXPECT_EQ(recommander(6.999, 8, false), Recommandation::repondre);  // rounded to two decimals
  EXPECT_EQ(recommander(6.99, 8, false), Recommandation::approfondir);
  EXPECT_EQ(recommander(2, 5, false), Recommandation::approfondir);
  EXPECT_EQ(recommander(2, 4.99, false), Recommandation::passer);
  EXPECT_EQ(recommander(10, 10, true), Recommandation::projet);
}

TEST(VeilleNote, euros_et_racines) {
  const std::vector<std::pair<double, std::string>> montants = {
      {1'500'000, "1,5 M€"}, {1'000'000, "1,0 M€"}, {12'340'000, "12,3 M€"}, {250'000, "250 k€"},
      {1'000, "1 k€"},      {999, "999 €"},        {0, "0 €"}};
  for (const auto& [m, t] : montants) EXPECT_EQ(euros(m), t);

  // A root is a scheme and a host followed by nothing but slashes. A query or a path makes it a
  // page, and a text without a scheme does not qualify.
  const std::vector<std::pair<std::string, bool>> adresses = {
      {"https://marches.example.fr/", true},    {"https://marches.example.fr", true},
      {"https://marches.example.fr///", true},  {"https://marches.example.fr/?page=1", false},
      {"https://marches.example.fr/avis", false}, {"marches.example.fr", false}, {"", false}};
  for (const auto& [a, racine] : adresses) EXPECT_EQ(racine_de_plateforme(a), racine) << a;
}

}  // namespace
