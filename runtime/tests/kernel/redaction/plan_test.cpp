// The card's drafting plan as the card loader hands its table over: the
// instructions, the headings, the frames, the library grouped by trade, the
// engagement types and the links; a missing or mistyped key fails naming it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/redaction/rediger.hpp"

namespace orvalin::kernel::redaction {
namespace plan_test {
namespace {

using commun::JsonOrdonne;

// The order of the entries matters to the tests below, which damage them by index. Two plumbing
// entries share the point "Réseaux" with ranks 20 then 10, so that sorting shows, one entry has no
// trade, and "forme" is left out to test an optional instruction.
JsonOrdonne table_de_la_fiche() {
  return JsonOrdonne::parse(R"({
    "systeme": "Tu rédiges un mémoire.", "points": "[a-points] {titre}", "paragraphes": "[b] {point}",
    "preuves": "[c] {titre}", "relecture": "[d] {texte}", "choisir": "[b-choix] {exigence}", "rediger_libre": "[libre]",
    "rubriques": [
      {"titre": "Moyens", "mots": ["moyen", "effectif"]},
      {"titre": "Clauses administratives", "mots": ["penalit"], "ecartee": true},
      {"titre": "Méthodologie", "repli": true}
    ],
    "trames": ["plomberie"],
    "bibliotheque_chargee": [
      {"corps": "plomberie", "point": "Réseaux", "paragraphes": [{"id": "a", "texte": "Les réseaux sont repérés.", "ordre": 20}]},
      {"corps": "cvc", "point": "Réglages", "paragraphes": [{"id": "b", "texte": "Les débits sont réglés."}]},
      {"corps": "plomberie", "point": "Réseaux", "paragraphes": [{"id": "c", "texte": "Le tracé est validé.", "ordre": 10}]},
      {"point": "Divers", "paragraphes": [{"id": "d", "texte": "Le chantier est propre."}]}
    ],
    "engagements_charges": {"types": [{"id": "delai", "gabarit": "Nous intervenons sous {delai}."}]},
    "liens_charges": [
      {"corps": "plomberie", "liens": [{"id": "desinfection", "contrainte": "désinfection", "indices": ["désinfection"],
                                        "points": ["Réseaux"], "reponse": "Désinfection faite."}]}
    ]
  })");
}

// The table above lists frames by id only; their content reaches plan_depuis as this second
// argument.
JsonOrdonne trames_chargees() {
  return JsonOrdonne::parse(R"([{"id": "plomberie", "nom": "Plomberie sanitaire", "section": "Méthodologie",
    "mots_du_lot": ["plomberie"], "points": [{"titre": "Réseaux", "attendu": "tubes"}]}])");
}

TEST(PlanDeRedaction, le_plan_lit_les_consignes_les_rubriques_les_trames_la_bibliotheque_et_les_liens) {
  const PlanDeRedaction plan = plan_depuis(table_de_la_fiche(), trames_chargees());
  EXPECT_EQ(plan.consignes.systeme, "Tu rédiges un mémoire.");
  EXPECT_EQ(plan.consignes.choisir, "[b-choix] {exigence}");
  EXPECT_EQ(plan.consignes.rediger_libre, "[libre]");
  EXPECT_EQ(plan.consignes.forme, "");  // optional and absent: empty
  // Whole values are compared, so this also checks the defaults: a heading without "mots",
  // "ecartee" or "repli" reads as no words, not discarded and not the fallback.
  EXPECT_EQ(plan.rubriques,
            (std::vector<Rubrique>{{.titre = "Moyens", .mots = {"moyen", "effectif"}},
                                   {.titre = "Clauses administratives", .mots = {"penalit"}, .ecartee = true},
                                   {.titre = "Méthodologie", .repli = true}}));
  ASSERT_EQ(plan.trames.size(), 1u);
  EXPECT_EQ(plan.trames[0].nom, "Plomberie sanitaire");
  // Files grouped by trade, a file without one under the empty trade id.
  ASSERT_EQ(plan.bibliotheque.size(), 3u);
  // Two entries of the same trade and point merge into one list sorted by "ordre": "c" with rank
  // 10 comes before "a" with rank 20, although the entry holding "a" is declared first.
  ASSERT_EQ(plan.bibliotheque.at("plomberie").at("Réseaux").size(), 2u);
  EXPECT_EQ(plan.bibliotheque.at("plomberie").at("Réseaux")[0].id, "c");
  EXPECT_EQ(plan.bibliotheque.at("cvc").at("Réglages")[0].id, "b");
  EXPECT_EQ(plan.bibliotheque.at("").at("Divers")[0].id, "d");
  ASSERT_EQ(plan.engagements.size(), 1u);
  EXPECT_EQ(plan.engagements[0].id, "delai");
  // Links are grouped under their trade as the library is, and the inner "liens" list becomes the
  // value of that key.
  ASSERT_EQ(plan.liens.at("plomberie").size(), 1u);
  EXPECT_EQ(plan.liens.at("plomberie")[0].id, "desinfection");
}

// The loaded keys are optional: two are erased, the engagements become an empty table and the
// frames are a default-built value. The plan must still build, with those parts empty, even though
// "trames" still names "plomberie" in the table.
TEST(PlanDeRedaction, sans_donnees_chargees_le_plan_n_a_ni_trame_ni_bibliotheque) {
  JsonOrdonne table = table_de_la_fiche();
  table.erase("bibliotheque_chargee");
  table.erase("liens_charges");
  table["engagements_charges"] = JsonOrdonne::object();
  const PlanDeRedaction plan = plan_depuis(table, JsonOrdonne());
  EXPECT_TRUE(plan.trames.empty());
  EXPECT_TRUE(plan.bibliotheque.empty());
  EXPECT_TRUE(plan.engagements.empty());
  EXPECT_TRUE(plan.liens.empty());
  // An empty value counts as an empty table; an instruction written bare reads as text.
  table["engagements_charges"] = JsonOrdonne::array();
  // A bare number is accepted here and becomes the text "3", while a list under the same key is
  // refused in the failing cases below.
  table["forme"] = 3;
  const PlanDeRedaction autre = plan_depuis(table, JsonOrdonne());
  EXPECT_TRUE(autre.engagements.empty());
  EXPECT_EQ(autre.consignes.forme, "3");
}

// One way to spoil the table: abimer edits it in place, and message is the piece of the error that
// must name the faulty key.
struct CasInvalide {
  const char* nom;
  std::function<void(JsonOrdonne&)> abimer;
  const char* message;  // a part of the error
};

// Ranks in the messages count from 1 while the lambdas index from 0, so damaging rubriques[1] must
// report « rubriques » n° 2. The same shift makes bibliotheque_chargee[2] number 3 in the library
// error.
TEST(PlanDeRedaction, une_cle_requise_absente_ou_d_un_autre_type_fait_echouer_le_plan_en_la_nommant) {
  const std::vector<CasInvalide> cas = {
      {"sans systeme", [](JsonOrdonne& t) { t.erase("systeme"); }, "« systeme » manque"},
      {"sans relecture", [](JsonOrdonne& t) { t.erase("relecture"); }, "« relecture » manque"},
      {"forme liste", [](JsonOrdonne& t) { t["forme"] = JsonOrdonne::array(); }, "« forme » doit être un texte"},
      {"rubrique sans titre", [](JsonOrdonne& t) { t["rubriques"][1].erase("titre"); },
       "« rubriques » n° 2 : « titre » manque"},
      {"titre blanc", [](JsonOrdonne& t) { t["rubriques"][0]["titre"] = "  "; }, "« rubriques » n° 1 : « titre » est vide"},
      {"mots texte", [](JsonOrdonne& t) { t["rubriques"][0]["mots"] = "moyen"; },
       "« rubriques » n° 1 : « mots » doit être une liste de textes"},
      {"ecartee texte", [](JsonOrdonne& t) { t["rubriques"][1]["ecartee"] = "oui"; },
       "« rubriques » n° 2 : « ecartee » doit valoir true ou false"},
      {"rubriques table", [](JsonOrdonne& t) { t["rubriques"] = JsonOrdonne::object(); },
       "« rubriques » doit être une liste de tables"},
      {"aucune rubrique", [](JsonOrdonne& t) { t.erase("rubriques"); }, "au moins une rubrique"},
      {"corps nombre", [](JsonOrdonne& t) { t["bibliotheque_chargee"][0]["corps"] = 5; },
       "« bibliotheque_chargee » n° 1 : « corps » doit être un texte"},
      // The loader gives library files no name: the error names the trade, the rank and the point.
      {"paragraphe sans texte", [](JsonOrdonne& t) { t["bibliotheque_chargee"][2]["paragraphes"][0].erase("texte"); },
       "bibliothèque illisible : plomberie n° 3 (Réseaux)"},
      {"engagements liste", [](JsonOrdonne& t) { t["engagements_charges"] = JsonOrdonne::array({1}); },
       "« engagements_charges » doit être une table"},
  };
  for (const auto& c : cas) {
    // A fresh table for each case keeps one damage from hiding or causing the next error.
    JsonOrdonne table = table_de_la_fiche();
    c.abimer(table);
    try {
      plan_depuis(table, trames_chargees());
      // This failure is not fatal, so the remaining cases still run. Only DonneesInvalides is
      // caught: an exception of another type leaves the loop and fails the test.
      ADD_FAILURE() << c.nom << " : le plan s'est construit";
    } catch (const DonneesInvalides& e) {
      // The message is searched as a substring, so text may be added around it without touching
      // the table of cases.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.nom << " : " << e.what();
    }
  }
  // A frame that does not read fails the plan with the frame's own error.
  JsonOrdonne trames = trames_chargees();
  trames[0].erase("id");
  EXPECT_THROW(plan_depuis(table_de_la_fiche(), trames), DonneesInvalides);
  // An empty object is refused where a list of frames is expected, unlike the default-built value
  // of the previous test, which counts as no frames.
  EXPECT_THROW(plan_depuis(table_de_la_fiche(), JsonOrdonne::object()), DonneesInvalides);
}

}  // namespace
}  // namespace plan_test
}  // namespace orvalin::kernel::redaction
