/*
 * Drives single guided steps against a scripted language model and checks the parsed reply, the
 * request that was sent and the measurement left behind. Replies are queued before the step runs,
 * because calls consume them in order. The remaining tests cover helpers that work on plain
 * values: showing a note on one line, filtering chosen numbers, summing measurements and looking
 * up genres.
 */
#include <gtest/gtest.h>

#include <string>

#include "guided/guided.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::guided {
namespace {

using commun::JsonOrdonne;

// guide comes last because it is built from the three members above it, and C++ initialises
// members in declaration order.
struct PasAuBanc {
  soutien::PortLLMScripte llm;
  kernel::ContexteOutil contexte;
  Mesures mesures;
  Guide guide{llm, contexte, mesures};
};

TEST(PasDuDocument, SeulUnObjetJsonEstUneReponse) {
  struct Cas {
    std::string texte;
    bool objet;
  };
  // The whole text must be one JSON object, with only surrounding white space tolerated. A fence,
  // words before the brace, another JSON type, a cut object or an empty text is refused, not
  // repaired.
  const Cas cas[] = {
      {R"({"sentences": [1, 3]})", true},
      {"  {\"sentences\": []}\n", true},
      {"```json\n{\"sentences\": [1]}\n```", false},
      {"Voici : {\"sentences\": [1]}", false},
      {"[1, 2]", false},
      {"null", false},
      {"{\"sentences\": [1", false},
      {"", false},
  };
  for (const auto& c : cas) {
    PasAuBanc banc;
    banc.llm.repondre(kernel::ReponseLLM{.texte = c.texte, .jetons_entree = 120, .jetons_sortie = 7});
    const auto schema = schema_numeros("sentences", 4, 8, "numbers of the useful sentences");
    const JsonOrdonne lu = pas(banc.guide, "lecture", "Choose.", "[1] Un.", schema);
    // A refused reply still comes back as an object, only without the key, so a caller can look
    // keys up without testing the type.
    ASSERT_TRUE(lu.is_object()) << c.texte;
    EXPECT_EQ(lu.contains("sentences"), c.objet) << c.texte;
    ASSERT_EQ(banc.mesures.pas.size(), 1u);
    EXPECT_EQ(banc.mesures.pas[0].nom, "lecture");
    EXPECT_EQ(banc.mesures.pas[0].lus, 120);
    EXPECT_EQ(banc.mesures.pas[0].ecrits, 7);
  }
}

TEST(PasDuDocument, LaRequetePorteLaConsigneLeSchemaEtLaNature) {
  PasAuBanc banc;
  banc.llm.repondre("{}");
  const auto schema = schema_objet({{"document", {{"type", "boolean"}}}, {"genre", schema_texte(20)}});
  pas(banc.guide, "décision", "Decide.", "Request:\nune note", schema, kernel::NaturePas::RAISONNER);
  const auto requetes = banc.llm.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  const auto& r = requetes[0];
  EXPECT_TRUE(r.outils.empty());
  // A backward search from position 0 can only match at the start, so this is a prefix test: the
  // instruction opens the system text and the schema's keys are described after it.
  EXPECT_EQ(r.systeme.rfind("Decide.\n\n", 0), 0u);
  EXPECT_NE(r.systeme.find("- document:"), std::string::npos);
  ASSERT_TRUE(r.format_json);
  EXPECT_EQ(*r.format_json, schema);
  EXPECT_EQ(r.nature, "raisonner");
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].texte, "Request:\nune note");
  EXPECT_EQ(schema["required"], JsonOrdonne::array({"document", "genre"}));
}

TEST(PasDuDocument, UnPasAvecImagesEstMesureSousVision) {
  PasAuBanc banc;
  banc.llm.repondre("{}").repondre("{}");
  const auto schema = schema_objet({{"sentences", schema_liste({{"type", "integer"}}, 8)}});
  kernel::ImageVue image;
  image.source = "rapport.pdf, page 3";
  pas_vu(banc.guide, "lecture", "Read.", "Passage", schema, {image}, kernel::NaturePas::RAISONNER);
  pas_vu(banc.guide, "lecture", "Read.", "Passage", schema, {});
  ASSERT_EQ(banc.mesures.pas.size(), 2u);
  // One image is enough to record the step as vision and send it as extraire, although RAISONNER
  // was asked for. An empty image list keeps the given name.
  EXPECT_EQ(banc.mesures.pas[0].nom, "vision");
  EXPECT_EQ(banc.mesures.pas[1].nom, "lecture");
  const auto requetes = banc.llm.requetes();
  EXPECT_EQ(requetes[0].nature, "extraire");
  EXPECT_EQ(requetes[0].messages[0].images.size(), 1u);
}

TEST(PasDuDocument, LaLigneAuPlanCoupeLaNoteSelonSaSorte) {
  const std::string long_texte(300, 'e');
  const Note lue{.numero = 4, .texte = long_texte, .fichier = "rapport.pdf", .page = 12};
  EXPECT_EQ(ligne_au_plan(lue), "[4] (rapport.pdf p. 12) " + std::string(259, 'e') + "…");
  const Note decision{.numero = 2, .texte = long_texte, .fichier = std::string(DECISION)};
  EXPECT_EQ(ligne_au_plan(decision), "[2] (décision) " + long_texte);
  const Note reponse{.numero = 1,
                     .texte = "Le chantier dure 12 semaines.",
                     .fichier = std::string(REPONSE),
                     .extrait = "planning.pdf",
                     .question = "Combien de temps ?"};
  EXPECT_EQ(ligne_au_plan(reponse), "[1] (answer to: Combien de temps ?) Le chantier dure 12 semaines.");
  EXPECT_EQ(reponse.source(), "planning.pdf");
  const Note accentuee{.numero = 3, .texte = std::string(300, 'e') + "é", .fichier = "a.txt"};
  EXPECT_EQ(ligne_au_plan(accentuee), "[3] (a.txt) " + std::string(259, 'e') + "…");
  // 259 letters and one é make 260 characters but 261 bytes in UTF-8. The note stays whole, so the
  // limit counts characters; longer file notes keep 259 and gain an ellipsis.
  const Note exacte{.numero = 5, .texte = std::string(259, 'a') + "é", .fichier = "a.txt"};
  EXPECT_EQ(ligne_au_plan(exacte), "[5] (a.txt) " + exacte.texte);
}

TEST(PasDuDocument, LesNumerosChoisisGardentLesEntiersValides) {
  const JsonOrdonne reponse = JsonOrdonne::parse(R"({"rules": [3, "2", 3, 0, 7, 2.5, true, -1, 1, 2]})");
  // The string, the repeated 3, 0, 7 (above 5), 2.5, true and -1 fall out, and the rest keeps the
  // reply's order. The last argument caps the list. A value that is not an array gives no result,
  // which differs from an empty list.
  EXPECT_EQ(numeros_choisis(reponse, "rules", 5, 10), (std::vector<std::int64_t>{3, 1, 2}));
  EXPECT_EQ(numeros_choisis(reponse, "rules", 5, 2), (std::vector<std::int64_t>{3, 1}));
  EXPECT_FALSE(numeros_choisis(JsonOrdonne::parse(R"({"rules": "3"})"), "rules", 5, 10));
  EXPECT_FALSE(numeros_choisis(JsonOrdonne::object(), "rules", 5, 10));
}

TEST(PasDuDocument, LeResumeDesMesuresSommeParNomDansLOrdreDePremierUsage) {
  Mesures m;
  // The two lecture entries merge into 3800 tokens read and 50 written, and 4.4 + 3.3 = 7.7
  // seconds is shown as 8. Counters left at zero are not mentioned.
  m.pas = {{"décision", 800, 12, 1.2}, {"lecture", 2000, 30, 4.4}, {"lecture", 1800, 20, 3.3},
           {"plan", 1500, 90, 6.0}};
  m.retirees = 2;
  EXPECT_EQ(resume_des_mesures(m),
            "Passes guidées — décision ×1 : 800 jetons lus, 12 écrits, 1 s ; lecture ×2 : 3800 jetons lus, 50 "
            "écrits, 8 s ; plan ×1 : 1500 jetons lus, 90 écrits, 6 s ; 2 phrase(s) retirée(s) : nombre sans note");
  m.non_lues = 1;
  m.redites = 3;
  EXPECT_TRUE(resume_des_mesures(m).ends_with(
      " ; 1 à la relecture : non lue(s) dans les notes ; 3 redite(s) de section"));
}

TEST(Genres, LaTableSuitLOrdreMontreAuModele) {
  ASSERT_EQ(GENRES.size(), 14u);
  EXPECT_EQ(GENRES.front().cle, "note");
  EXPECT_EQ(GENRES.back().cle, "itinerary");
  const Genre* lecture = genre_de("reading_sheet");
  ASSERT_NE(lecture, nullptr);
  EXPECT_DOUBLE_EQ(lecture->tete, 0.2);
  EXPECT_EQ(lecture->rendu, "sheet");
  EXPECT_EQ(lecture->roles.at(4).sorte, Sorte::QUOTES);
  const Genre* prose = genre_de("prose");
  ASSERT_NE(prose, nullptr);
  EXPECT_FALSE(prose->formes);
  EXPECT_FALSE(prose->titres);
  EXPECT_FALSE(prose->frise);
  EXPECT_EQ(genre_de("comparison")->roles.at(1).sorte, Sorte::RANKING);
  EXPECT_EQ(genre_de("procedure")->roles.size(), 5u);
  EXPECT_EQ(genre_de("inconnu"), nullptr);
  EXPECT_EQ(densite_du_genre("dashboard"), "compacte");
  EXPECT_EQ(densite_du_genre("brochure"), "aeree");
  EXPECT_FALSE(densite_du_genre("report"));
}

TEST(PasDuDocument, LaReponseDuBancSuitLaRequete) {
  PasAuBanc banc;
  // The first reply serves one call; the function then answers both later calls, choosing from the
  // request's system text.
  banc.llm.repondre("{\"genre\": \"note\"}").repondre_selon([](const kernel::RequeteLLM& r) {
    return kernel::ReponseLLM{.texte = r.systeme.starts_with("Read") ? R"({"sentences": [2]})" : "{}"};
  });
  const auto schema = schema_objet({{"sentences", schema_liste({{"type", "integer"}}, 8)}});
  EXPECT_EQ(pas(banc.guide, "décision", "Decide.", "m", schema).value("genre", ""), "note");
  EXPECT_EQ(pas(banc.guide, "lecture", "Read.", "m", schema)["sentences"], JsonOrdonne::array({2}));
  EXPECT_EQ(pas(banc.guide, "plan", "Plan.", "m", schema), JsonOrdonne::object());
  EXPECT_EQ(banc.llm.nombre_d_appels(), 3u);
}

}  // namespace
}  // namespace orvalin::guided
