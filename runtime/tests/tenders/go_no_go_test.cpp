// The go/no-go analysis: headings, dates, profile findings, the verdict rule,
// the pages shown to the model, the check of every fact it reports, the sheet
// and text, and the tool that reads the pieces and writes the sheet.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "documents/documents.hpp"
#include "documents/textes_relus.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "tenders/adapters/go_no_go.hpp"
#include "tenders/application/analyse_go_no_go.hpp"
#include "tenders/domain/go_no_go.hpp"

// A namespace of this file's own: the using-directives below stay out of the
// other tests of orvalin::tenders built in the same translation unit.
namespace orvalin::tenders::essais_go_no_go {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace domain::go_no_go;
// The verdict of go_no_go.hpp, not the notice's enum of the same name in domain.
using domain::go_no_go::Recommandation;
using application::go_no_go::analyser;
using application::go_no_go::date_a_la_page;
using application::go_no_go::demande;
using application::go_no_go::en_texte;
using application::go_no_go::PageChoisie;
using application::go_no_go::pages_choisies;
using application::go_no_go::Pieces;
using application::go_no_go::points_de_la_reponse;
using application::go_no_go::verifier;
using commun::Json;
using commun::JsonOrdonne;

// A fixed day keeps the remaining-day counts constant: 22 March is 20 days away, 1 March is
// already past.
constexpr Jour AUJOURD_HUI = 2026y / March / 2;

// The order matters, as reasons and facts follow it. The first two headings are essential, so
// their absence blocks a favourable verdict; a missing visit does not.
const std::vector<Rubrique> RUBRIQUES{
    {.id = "objet", .titre = "Objet du marché", .mots = {"objet"}, .essentielle = true},
    {.id = "date_limite", .titre = "Date limite de remise", .mots = {"date limite"}, .essentielle = true},
    {.id = "visite", .titre = "Visite", .mots = {"visite"}},
};

// Every section is filled, so this profile alone never causes a doubt. It also carries the awkward
// values tested below: padding around the area, a bracketed detail, a fourth qualification and a
// reference without a subject.
Json profil_complet() {
  return Json::parse(R"json({
    "identite": {"raison_sociale": "Durand", "zone_intervention": "  Gironde et Landes "},
    "effectifs": {"total": 12},
    "qualifications": [{"intitule": "Qualibat 2111 (maçonnerie)"}, {"intitule": "RGE"}, {"intitule": "Qualifelec"},
                       {"intitule": "Quatrième"}],
    "references": [{"objet": "École"}, {"objet": ""}, {"objet": "Mairie"}],
    "habilitations": [{"intitule": "Amiante SS4"}],
    "assurances": [{"nature": "Décennale", "assureur": "SMABTP"}, {"nature": "RC pro"}]
  })json");
}

// The defaults, page 1 of RC.pdf, show up in the expected reasons and texts wherever a case does
// not set them.
Point point(std::string rubrique, std::string valeur, std::string citation, std::string piece = "RC.pdf",
            int page = 1) {
  return Point{.rubrique = std::move(rubrique),
               .valeur = std::move(valeur),
               .piece = std::move(piece),
               .page = page,
               .citation = std::move(citation)};
}

// --- Headings, flattening and dates --------------------------------------------------

TEST(GoNoGoRubriques, lit_les_rubriques_dans_l_ordre_avec_leurs_valeurs_par_defaut) {
  const auto section = JsonOrdonne::parse(R"({"consigne": "Relève.", "rubriques": [
      {"id": "date_limite", "titre": "Date limite", "mots": ["date limite", 3, "remise"], "essentielle": true},
      {"id": "visite", "titre": "Visite"}]})");
  // The number among the words is skipped, not refused. A heading without words or without the
  // essential flag gets an empty list and false.
  EXPECT_EQ(rubriques_depuis(section),
            (std::vector<Rubrique>{{.id = "date_limite", .titre = "Date limite", .mots = {"date limite", "remise"},
                                    .essentielle = true},
                                   {.id = "visite", .titre = "Visite"}}));
  EXPECT_EQ(consigne_depuis(section), "Relève.");
  // An empty section is valid and gives no heading and no instruction; only a malformed one
  // throws.
  EXPECT_TRUE(rubriques_depuis(JsonOrdonne::object()).empty());
  EXPECT_EQ(consigne_depuis(JsonOrdonne::object()), "");
  // Four malformed shapes: a heading without id, one without title, an entry that is not an
  // object, and a value that is not a list.
  for (const char* mauvaise : {R"({"rubriques": [{"titre": "Objet"}]})", R"({"rubriques": [{"id": "objet"}]})",
                               R"({"rubriques": ["objet"]})", R"({"rubriques": "objet"})"})
    EXPECT_THROW((void)rubriques_depuis(JsonOrdonne::parse(mauvaise)), SectionInvalide) << mauvaise;
}

TEST(GoNoGoDates, lit_la_date_en_lettres_d_abord_et_refuse_une_date_impossible) {
  // Accents, case and no-break spaces do not hinder the reading, and "1er" counts as 1. April has
  // no 31st and there is no month 13, so those give nothing. "115/01/2018" must not be read as
  // 15/01/2018 by skipping its first digit, and a two-digit year is not accepted.
  const std::map<std::string, std::optional<Jour>> cas{
      {"Remise des offres le 17 novembre 2025 à 12h", 2025y / November / 17},
      {"avant le 1er mars 2026", 2026y / March / 1},
      {"LE 1ER MARS 2026", 2026y / March / 1},
      {"le 3 Février 2026", 2026y / February / 3},
      {"le 3\u00A0aout   2026", 2026y / August / 3},
      {"le 15/01/2018", 2018y / January / 15},
      {"le 5.1.2027", 2027y / January / 5},
      // A date in words is taken even after an earlier numeric date.
      {"publié le 15/01/2018, remise le 1er mars 2026", 2026y / March / 1},
      {"le 31/04/2026", std::nullopt},
      {"le 12/13/2026", std::nullopt},
      // An impossible date in words gives none, without the numeric one.
      {"le 31 avril 2026 ou le 15/01/2018", std::nullopt},
      {"le 115/01/2018", std::nullopt},
      {"le 1 mars 26", std::nullopt},
      {"sans date", std::nullopt},
  };
  for (const auto& [texte, attendue] : cas) EXPECT_EQ(date_lue(texte), attendue) << texte;
  // The written form has no zero padding and no "1er": the verdict cases below expect "1 mars
  // 2026".
  EXPECT_EQ(date_en_lettres(2026y / February / 3), "3 février 2026");
  EXPECT_EQ(date_en_lettres(2026y / December / 25), "25 décembre 2026");
}

TEST(GoNoGoDates, aplatit_sans_rogner_les_bouts) {
  // Any run of blanks, no-break space included, becomes one space, but a run at either end is kept
  // as one space too. U+FFFE turns into a hyphen, and the ligature is lowered without being split.
  EXPECT_EQ(plat("  L\u2019ÉTÉ\u00A0\t 2026\uFFFE Œuvre  "), " l'ete 2026- œuvre ");
  EXPECT_EQ(plat("Pénalités\nde retard"), "penalites de retard");
  EXPECT_EQ(plat("e\u0301te\u0301 \u0301 \u0130stanbul \uAC00"), "ete istanbul \u1100\u1161");  // marks gone, Hangul split
  // A capital sigma closing a word becomes the final form, while one standing alone becomes the
  // ordinary form.
  EXPECT_EQ(plat("\u03A3\u039F\u03A6\u039F\u03A3 \u03A3."), "\u03C3\u03BF\u03C6\u03BF\u03C2 \u03C3.");  // the capital sigma lowered in its place
  // An invalid byte becomes the replacement character instead of failing. The literal is cut in
  // two because "b" is a hexadecimal digit and would otherwise extend the \xFF escape.
  EXPECT_EQ(plat("a\xFF" "b"), "a\uFFFD" "b");
}

// --- The company profile -------------------------------------------------------------

TEST(GoNoGoProfil, six_constats_dans_l_ordre_avec_leurs_valeurs) {
  // Only the first three qualifications are shown, without their bracketed part. The reference
  // with an empty subject is not counted, so 3 entries give 2, and an insurance is named by its
  // nature without the insurer.
  EXPECT_EQ(confronter(profil_complet()),
            (std::vector<Constat>{{"Qualifications", true, "Qualibat 2111 ; RGE ; Qualifelec"},
                                  {"Effectif", true, "12 personnes"},
                                  {"Zone d'intervention", true, "Gironde et Landes"},
                                  {"Références", true, "2 référence(s)"},
                                  {"Habilitations et attestations", true, "Amiante SS4"},
                                  {"Assurances", true, "Décennale ; RC pro"}}));
}

// A section of the wrong kind must read as absent, without an exception and without touching the
// other findings.
TEST(GoNoGoProfil, un_effectif_nul_ou_une_section_d_un_autre_genre_n_est_pas_renseigne) {
  Json profil = profil_complet();
  profil["effectifs"]["total"] = 0;
  // The JSON library turns a braced list of string-led pairs into an object, so this is one
  // mapping and not a list holding one.
  profil["assurances"] = {{"nature", "Décennale"}};  // a mapping where a list is expected
  profil["identite"] = "Durand";
  // Neither entry counts: the first is a bare string, the second has a blank title.
  profil["qualifications"] = Json::array({"Qualibat", Json{{"intitule", "  "}}});
  const auto constats = confronter(profil);
  ASSERT_EQ(constats.size(), 6u);
  // Qualifications, headcount, area and insurance, at their fixed positions. Since the six
  // findings are always returned, an absent one is flagged and not left out.
  for (const std::size_t i : {0u, 1u, 2u, 5u}) {
    EXPECT_FALSE(constats[i].present) << constats[i].critere;
    EXPECT_EQ(constats[i].valeur, "non renseigné au profil") << constats[i].critere;
  }
  EXPECT_TRUE(constats[3].present && constats[4].present);
  // A profile that is not even an object is read as one where nothing is filled in.
  for (const auto& c : confronter(Json::array())) EXPECT_FALSE(c.present) << c.critere;
}

// --- The verdict ---------------------------------------------------------------------

struct CasDeVerdict {
  // Also used as the suffix of the test name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* nom;
  std::vector<Point> points;
  // Removes one profile section, enough to produce exactly one missing finding.
  bool sans_assurance;
  Recommandation attendue;
};

// GoogleTest finds this overload through the namespace of the type, so it has to stay beside it;
// without it a failure would print raw bytes.
void PrintTo(const CasDeVerdict& cas, std::ostream* flux) { *flux << cas.nom; }

class GoNoGoVerdict : public ::testing::TestWithParam<CasDeVerdict> {};

TEST_P(GoNoGoVerdict, suit_la_regle) {
  Json profil = profil_complet();
  if (GetParam().sans_assurance) profil.erase("assurances");
  // The findings come from the real confronter, so these cases also tie the rule to the wording of
  // the profile step.
  EXPECT_EQ(recommander(RUBRIQUES, GetParam().points, confronter(profil), AUJOURD_HUI), GetParam().attendue);
}

// Satisfies the essential heading "objet" in the cases where something else must decide.
const Point OBJET = point("objet", "Réfection de toiture", "Objet : réfection de toiture");

// A deadline of 1 March, one day before the fixed date, settles the verdict alone: the missing
// subject and insurance are not even listed. A deadline on the day itself still counts as open,
// with 0 days left. Otherwise each gap adds a reason, headings before profile, and any gap gives
// "À vérifier". When neither the value nor the quotation states a readable date, the reason says
// "date limite lue" in place of a number of days.
INSTANTIATE_TEST_SUITE_P(
    GoNoGo, GoNoGoVerdict,
    ::testing::Values(
        CasDeVerdict{"echeance_d_hier_decide_meme_sans_le_reste",
                     {point("date_limite", "1er mars 2026", "Date limite : 1er mars 2026", "RC.pdf", 3)},
                     true,
                     {Verdict::NE_PAS_REPONDRE, {"La date limite (1 mars 2026) est passée (RC.pdf, p. 3)."}}},
        CasDeVerdict{"echeance_du_jour_n_est_pas_passee",
                     {OBJET, point("date_limite", "2 mars 2026", "remise le 02/03/2026", "AAPC.pdf", 2)},
                     false,
                     {Verdict::REPONDRE,
                      {"Dans les délais (date limite dans 0 jours, AAPC.pdf, p. 2).",
                       "Critères lus et profil renseigné sur chaque point."}}},
        CasDeVerdict{"rubrique_essentielle_puis_assurances",
                     {point("date_limite", "22 mars 2026", "au plus tard le 22 mars 2026")},
                     true,
                     {Verdict::A_VERIFIER,
                      {"Objet du marché : non trouvé dans le dossier ; à lire avant de décider.",
                       "Assurances : non renseigné au profil ; à compléter ou à confirmer."}}},
        CasDeVerdict{"tout_est_la_dans_vingt_jours",
                     {OBJET, point("date_limite", "22 mars 2026", "au plus tard le 22 mars 2026", "RC.pdf", 4)},
                     false,
                     {Verdict::REPONDRE,
                      {"Dans les délais (date limite dans 20 jours, RC.pdf, p. 4).",
                       "Critères lus et profil renseigné sur chaque point."}}},
        CasDeVerdict{"une_echeance_sans_date_lue_dit_date_limite_lue",
                     {OBJET, point("date_limite", "bientôt", "la date limite est fixée au règlement")},
                     false,
                     {Verdict::REPONDRE,
                      {"Dans les délais (date limite lue, RC.pdf, p. 1).",
                       "Critères lus et profil renseigné sur chaque point."}}}),
    [](const ::testing::TestParamInfo<CasDeVerdict>& cas) { return std::string(cas.param.nom); });

TEST(GoNoGoVerdictSansEcheance, sans_date_limite_verifiee_la_date_est_a_lire_avant_de_decider) {
  std::vector<Rubrique> rubriques = RUBRIQUES;
  // The deadline stays required even when the card does not call it essential, and even when the
  // card has no such heading, where a generic title replaces the missing one.
  rubriques[1].essentielle = false;
  EXPECT_EQ(recommander(rubriques, {OBJET}, confronter(profil_complet()), AUJOURD_HUI),
            (Recommandation{Verdict::A_VERIFIER,
                            {"Date limite de remise : non trouvé dans le dossier ; à lire avant de décider."}}));
  // A card without a deadline heading at all.
  EXPECT_EQ(recommander({RUBRIQUES[0]}, {OBJET}, confronter(profil_complet()), AUJOURD_HUI),
            (Recommandation{Verdict::A_VERIFIER,
                            {"Date limite : non trouvé dans le dossier ; à lire avant de décider."}}));
}

// --- Pages shown to the model --------------------------------------------------------

TEST(GoNoGoPages, choisit_les_pages_les_plus_riches_a_egalite_dans_l_ordre_du_dossier) {
  Pieces pieces;
  // Occurrences per page are 0, 2, 1 and 1 for the first four. The other piece has 3, its accented
  // "Visité" included, and so comes first although it was added second. Pages 3 and 4 tie and keep
  // their order, and page 5 is not among the four returned.
  pieces["RC.pdf"] = {"rien", "Visite obligatoire ; VISITE des lieux", "visite", "une visite", "visites : deux"};
  pieces["CCAP.pdf"] = {"la visite, la visite, la Visité"};
  const Rubrique visite{.id = "visite", .titre = "Visite", .mots = {"visite"}};
  EXPECT_EQ(pages_choisies(pieces, visite),
            (std::vector<PageChoisie>{{"CCAP.pdf", 1}, {"RC.pdf", 2}, {"RC.pdf", 3}, {"RC.pdf", 4}}));
  // A page without a single hit is never chosen, and a heading without words cannot choose any.
  EXPECT_TRUE(pages_choisies(pieces, {.id = "x", .titre = "X", .mots = {"amiante"}}).empty());
  EXPECT_TRUE(pages_choisies(pieces, {.id = "x", .titre = "X"}).empty());
}

TEST(GoNoGoDemande, montre_chaque_page_une_fois_dans_l_ordre_du_dossier) {
  Pieces pieces;
  // Page 2 answers both the deadline and the visit, yet must appear once. The blanks around page 1
  // are trimmed in the request.
  pieces["RC.pdf"] = {"  Objet : toiture  ", "Date limite : 1er avril 2026. Visite le 3 mars."};
  // The richest page for "visite", but still shown last: richness selects the pages, and the order
  // of the pieces lays them out.
  pieces["AAPC.pdf"] = {"visite visite visite"};
  EXPECT_EQ(demande(pieces, RUBRIQUES, "Consigne."),
            "Consigne.\n\nRubriques (champ « rubrique ») :\n- objet : Objet du marché\n"
            "- date_limite : Date limite de remise\n- visite : Visite\n\n"
            "Pages du dossier, chacune étiquetée [pièce — page N] (champ « piece » = le nom de la pièce, "
            "champ « page » = N) :\n\n"
            "[RC.pdf — page 1]\nObjet : toiture\n\n"
            "[RC.pdf — page 2]\nDate limite : 1er avril 2026. Visite le 3 mars.\n\n"
            "[AAPC.pdf — page 1]\nvisite visite visite");
}

TEST(GoNoGoDemande, le_premier_bloc_qui_deborde_arrete_la_liste) {
  Pieces pieces;
  // One block of about 30,000 characters fits in the request and two do not. The short third page
  // would fit in what remains, which shows that the listing stops at the first overflow instead of
  // looking for smaller blocks.
  const std::string long_texte = "visite " + std::string(30'000, 'a');
  pieces["A.pdf"] = {long_texte, long_texte, "visite courte"};
  const std::string message = demande(pieces, {{.id = "visite", .titre = "Visite", .mots = {"visite"}}}, "");
  EXPECT_NE(message.find("[A.pdf — page 1]"), std::string::npos);
  EXPECT_EQ(message.find("[A.pdf — page 2]"), std::string::npos);
  EXPECT_EQ(message.find("[A.pdf — page 3]"), std::string::npos) << "a later, shorter block is left out too";
  // With no page to show, the request is still built and ends right after its introduction.
  EXPECT_TRUE(demande(pieces, {{.id = "x", .titre = "X", .mots = {"amiante"}}}, "").ends_with("= N) :\n\n"));
}

// --- Checking the points -------------------------------------------------------------

Pieces dossier_de_deux_pieces() {
  // Page 2 puts the date on a line of its own, away from its label, and page 3 has a curly
  // apostrophe, repeated spaces and a line break. The checks below need both: one looks for a
  // dated line, the other for a quotation that matches once flattened.
  Pieces pieces;
  pieces["RC.pdf"] = {"Objet : réfection de la toiture du gymnase.",
                      "La date limite de réception des offres\nest fixée au :\n17/11/2025 à 12h00",
                      "L\u2019entreprise devra   visiter\nle site avant la remise."};
  pieces["CCAP.pdf"] = {"Pénalités de retard : 1/1000 par jour."};
  return pieces;
}

TEST(GoNoGoVerification, ne_garde_que_le_point_cite_a_sa_page) {
  const Pieces pieces = dossier_de_deux_pieces();
  // The accepted headings are passed as a plain set, so this one can hold "penalites", which the
  // shared headings do not have.
  const std::set<std::string> ids{"objet", "date_limite", "visite", "penalites"};
  struct Cas {
    const char* raw;
    bool tient;
  };
  // The page may come as a number, as digits in a string, or as 1.9, cut down to 1; it must then
  // exist, so 0 and 4 fail in a piece of three pages. Quotations are compared flattened, but only
  // on the page they name: the right words with page 2 are refused. The shortest accepted length
  // is 12 characters once trimmed: "la toiture d" passes, "a toiture d" with 11 does not.
  const std::vector<Cas> cas{
      {R"({"rubrique": "objet", "valeur": "Toiture", "piece": "RC.pdf", "page": 1, "citation": "réfection de la toiture"})", true},
      {R"({"rubrique": "objet", "valeur": "Toiture", "piece": "RC.pdf", "page": "1", "citation": "RÉFECTION DE LA TOITURE"})", true},
      {R"({"rubrique": "objet", "valeur": "Toiture", "piece": "RC.pdf", "page": 1.9, "citation": "réfection de la toiture"})", true},
      {R"({"rubrique": "visite", "valeur": "Obligatoire", "piece": "RC.pdf", "page": 3, "citation": "L'entreprise devra visiter le site"})", true},
      {R"({"rubrique": "inconnue", "valeur": "Toiture", "piece": "RC.pdf", "page": 1, "citation": "réfection de la toiture"})", false},
      {R"({"rubrique": "objet", "valeur": "  ", "piece": "RC.pdf", "page": 1, "citation": "réfection de la toiture"})", false},
      {R"({"rubrique": "objet", "valeur": "non trouvé", "piece": "RC.pdf", "page": 1, "citation": "réfection de la toiture"})", false},
      {R"({"rubrique": "objet", "valeur": "Toiture", "piece": "DCE.pdf", "page": 1, "citation": "réfection de la toiture"})", false},
      {R"({"rubrique": "objet", "valeur": "Toiture", "piece": "RC.pdf", "page": 4, "citation": "réfection de la toiture"})", false},
      {R"({"rubrique": "objet", "valeur": "Toiture", "piece": "RC.pdf", "page": 0, "citation": "réfection de la toiture"})", false},
      {R"({"rubrique": "objet", "valeur": "Toiture", "piece": "RC.pdf", "page": "un", "citation": "réfection de la toiture"})", false},
      {R"({"rubrique": "objet", "valeur": "Toiture", "piece": "RC.pdf", "citation": "réfection de la toiture"})", false},
      // Found on the page, still too short (11 characters) or cut.
      {R"({"rubrique": "objet", "valeur": "Toiture", "piece": "RC.pdf", "page": 1, "citation": " a toiture d "})", false},
      {R"({"rubrique": "objet", "valeur": "Toiture", "piece": "RC.pdf", "page": 1, "citation": "la toiture d"})", true},
      {R"({"rubrique": "objet", "valeur": "Toiture", "piece": "RC.pdf", "page": 1, "citation": "de la toiture…"})", false},
      {R"({"rubrique": "objet", "valeur": "Toiture", "piece": "RC.pdf", "page": 2, "citation": "réfection de la toiture"})", false},
      {R"({"rubrique": "penalites", "valeur": "1/1000", "piece": "CCAP.pdf", "page": 1, "citation": "Pénalités de retard : 1/1000"})", true},
  };
  for (const auto& c : cas) EXPECT_EQ(verifier(Json::parse(c.raw), pieces, ids).second, c.tient) << c.raw;
  // The point returned is the cleaned one: value and quotation trimmed, page turned from "1" into
  // the number 1.
  const auto [lu, tient] = verifier(
      Json::parse(R"({"rubrique": "objet", "valeur": " Toiture ", "piece": "RC.pdf", "page": "1", "citation": " réfection de la toiture "})"),
      pieces, ids);
  EXPECT_TRUE(tient);
  EXPECT_EQ(lu, point("objet", "Toiture", "réfection de la toiture"));
}

TEST(GoNoGoVerification, une_echeance_prend_la_ligne_de_sa_page_qui_dit_sa_date) {
  // Page numbers start at 1 and the vector at 0, so index 1 is page 2.
  const std::string page = dossier_de_deux_pieces().at("RC.pdf")[1];
  const Point sans_date = point("date_limite", "17 novembre 2025", "date limite de réception des offres", "RC.pdf", 2);
  // The quotation is genuine but shows no date. The page is then searched line by line for one
  // stating the same day as the value: "17/11/2025" and "17 novembre 2025" compare as dates, not
  // as text, and that line becomes the quotation.
  const auto [repris, tient] = date_a_la_page(sans_date, page);
  EXPECT_TRUE(tient);
  EXPECT_EQ(repris.citation, "17/11/2025 à 12h00");
  // Its quotation already states a date: kept as it is.
  const Point date_citee = point("date_limite", "17 novembre", "fixée au : 17/11/2025", "RC.pdf", 2);
  // The value lacks a year and gives no full date, yet the point holds, because the dated
  // quotation is looked at first.
  EXPECT_EQ(date_a_la_page(date_citee, page), std::pair(date_citee, true));
  // A value whose date no line of the page states, or a value without a date.
  EXPECT_FALSE(date_a_la_page(point("date_limite", "18 novembre 2025", "date limite de réception"), page).second);
  // Without a date in the value there is nothing to look for on the page, so the point is refused
  // even though the page does state one.
  EXPECT_FALSE(date_a_la_page(point("date_limite", "en novembre", "date limite de réception"), page).second);
}

TEST(GoNoGoReponse, une_reponse_hors_du_json_attendu_ne_donne_aucun_point) {
  // Models often wrap JSON in a code fence, so it is removed before parsing. The entries 3 and "x"
  // are dropped without losing the object beside them.
  EXPECT_EQ(points_de_la_reponse("```json\n{\"points\": [{\"rubrique\": \"a\"}, 3, \"x\"]}\n```").size(), 1u);
  // The closing fence may follow the JSON on the same line. An empty object passes at this stage,
  // as the contents are judged later by verifier.
  EXPECT_EQ(points_de_la_reponse("```\n{\"points\": [{}]}```").size(), 1u);
  // Covers plain text, a list at the root, points that are not a list, a list without any object,
  // and JSON cut before its last brace. A cut reply gives nothing at all, not even the entry that
  // was complete.
  for (const char* reponse : {"", "Voici les points :", "[{\"rubrique\": \"a\"}]", "{\"points\": {\"rubrique\": \"a\"}}",
                              "{\"points\": [1, 2]}", "{\"points\": [{\"a\": 1}]"})
    EXPECT_TRUE(points_de_la_reponse(reponse).empty()) << reponse;
}

// --- The analysis over a scripted model ----------------------------------------------

const char* REPONSE = R"({"points": [
  {"rubrique": "visite", "valeur": "Obligatoire", "piece": "RC.pdf", "page": 3, "citation": "devra visiter le site avant"},
  {"rubrique": "date_limite", "valeur": "17 novembre 2025", "piece": "RC.pdf", "page": 2, "citation": "La date limite de réception des offres"},
  {"rubrique": "objet", "valeur": "Toiture du gymnase", "piece": "RC.pdf", "page": 1, "citation": "réfection de la toiture du gymnase"},
  {"rubrique": "objet", "valeur": "Toiture du gymnase", "piece": "RC.pdf", "page": 1, "citation": "réfection de la toiture du gymnase"},
  {"rubrique": "objet", "valeur": "Piscine", "piece": "RC.pdf", "page": 1, "citation": "réfection de la piscine"},
  {"rubrique": "objet", "valeur": "Piscine", "piece": "RC.pdf", "page": 1, "citation": "réfection de la piscine"}
]})";

// The scripted reply is out of order, repeats one good point and repeats one false quotation, so
// sorting, removal of duplicates and rejection are all exercised in a single pass.
TEST(GoNoGoAnalyse, un_appel_au_modele_puis_le_code_verifie_ordonne_et_decide) {
  soutien::PortLLMScripte llm;
  llm.repondre(std::string(REPONSE));
  const Pieces pieces = dossier_de_deux_pieces();
  const kernel::EvenementArret arret;
  std::vector<int> etapes;
  // From 1 November to the deadline of 17 November there are 16 days, the number expected in the
  // first reason.
  const AnalyseGoNoGo analyse = analyser(pieces, profil_complet(), RUBRIQUES, llm, arret, 2025y / November / 1,
                                         "Consigne de la carte.", [&](int e, const std::string&) { etapes.push_back(e); });

  // One request covers all headings; nothing is asked again for the rejected points.
  ASSERT_EQ(llm.nombre_d_appels(), 1u);
  const kernel::RequeteLLM requete = llm.requetes()[0];
  EXPECT_EQ(requete.systeme, application::go_no_go::SYSTEME);
  EXPECT_TRUE(requete.outils.empty());
  ASSERT_EQ(requete.messages.size(), 1u);
  EXPECT_EQ(requete.messages[0].role, kernel::Role::UTILISATEUR);
  EXPECT_EQ(requete.messages[0].texte, demande(pieces, RUBRIQUES, "Consigne de la carte."));
  // The reply is constrained by a schema, but the code checks every point all the same, since a
  // schema cannot tell whether a quotation is true.
  ASSERT_TRUE(requete.format_json);
  EXPECT_EQ((*requete.format_json)["required"], JsonOrdonne({"points"}));
  EXPECT_EQ((*requete.format_json)["properties"]["points"]["items"]["properties"]["page"]["type"], "integer");
  // One notice before the model is called and one after would give the same list, so only the
  // numbering and the count are fixed here.
  EXPECT_EQ(etapes, (std::vector<int>{1, 2}));

  // Heading order; a duplicate kept once; the deadline took its page's line.
  ASSERT_EQ(analyse.points.size(), 3u);
  EXPECT_EQ(analyse.points[0], point("objet", "Toiture du gymnase", "réfection de la toiture du gymnase"));
  EXPECT_EQ(analyse.points[1],
            point("date_limite", "17 novembre 2025", "17/11/2025 à 12h00", "RC.pdf", 2));
  EXPECT_EQ(analyse.points[2].rubrique, "visite");
  EXPECT_EQ(analyse.rejetes.size(), 2u) << "rejected duplicates are all counted";
  EXPECT_EQ(analyse.valeur("objet"), "Toiture du gymnase");
  // A heading without a verified point answers with this text and does not throw, so the sheet and
  // the reply can print it as it is.
  EXPECT_EQ(analyse.valeur("penalites"), "non trouvé");
  EXPECT_EQ(analyse.recommandation.verdict, Verdict::REPONDRE);
  EXPECT_EQ(analyse.recommandation.raisons[0], "Dans les délais (date limite dans 16 jours, RC.pdf, p. 2).");

  // The exact text matters because it goes back to the calling model. It lists the reasons, then
  // each fact with piece, page and quotation, then the profile, and ends with the count of
  // rejected points.
  EXPECT_EQ(en_texte(analyse, RUBRIQUES),
            "Recommandation : Répondre\n"
            "- Dans les délais (date limite dans 16 jours, RC.pdf, p. 2).\n"
            "- Critères lus et profil renseigné sur chaque point.\n"
            "Dossier :\n"
            "- Objet du marché : Toiture du gymnase (RC.pdf, p. 1, « réfection de la toiture du gymnase »)\n"
            "- Date limite de remise : 17 novembre 2025 (RC.pdf, p. 2, « 17/11/2025 à 12h00 »)\n"
            "- Visite : Obligatoire (RC.pdf, p. 3, « devra visiter le site avant »)\n"
            "Profil :\n"
            "- Qualifications : Qualibat 2111 ; RGE ; Qualifelec\n"
            "- Effectif : 12 personnes\n"
            "- Zone d'intervention : Gironde et Landes\n"
            "- Références : 2 référence(s)\n"
            "- Habilitations et attestations : Amiante SS4\n"
            "- Assurances : Décennale ; RC pro\n"
            "Écartés (citation non retrouvée à la page dite) : 2");
}

TEST(GoNoGoAnalyse, une_reponse_coupee_par_l_arret_laisse_chaque_rubrique_non_trouvee_et_demande_de_verifier) {
  soutien::PortLLMScripte llm;
  const kernel::EvenementArret arret;
  // The stop reaches the model call, which returns what it received.
  llm.attendre_l_arret(R"({"points": [{"rubrique": "objet", )", [&] { arret.lever(); });
  const AnalyseGoNoGo analyse = analyser(dossier_de_deux_pieces(), Json::object(), RUBRIQUES, llm, arret, AUJOURD_HUI);
  // Nothing is counted as rejected either: no point could be read, so none was checked.
  EXPECT_TRUE(analyse.points.empty() && analyse.rejetes.empty());
  EXPECT_EQ(analyse.recommandation.verdict, Verdict::A_VERIFIER);
  ASSERT_EQ(analyse.recommandation.raisons.size(), 8u);  // two essential headings, six findings
  EXPECT_EQ(analyse.recommandation.raisons[0], "Objet du marché : non trouvé dans le dossier ; à lire avant de décider.");

  const Json fiche = application::go_no_go::composition(analyse, RUBRIQUES, "Gymnase — lot 2");
  EXPECT_EQ(fiche["title"], "Go / no go — Gymnase — lot 2");
  // The callout with the verdict, the table of headings and the table of profile findings.
  ASSERT_EQ(fiche["blocks"].size(), 3u);
  EXPECT_EQ(fiche["blocks"][0]["type"], "callout");
  EXPECT_EQ(fiche["blocks"][0]["title"], "Recommandation : À vérifier");
  // Every heading keeps its row, in card order; one without a point shows a dash as its source.
  EXPECT_EQ(fiche["blocks"][1]["rows"][2], Json({"Visite", "non trouvé", "—"}));
  EXPECT_EQ(fiche["blocks"][2]["rows"].back(),
            Json({"Vérification", "Chaque point est vérifié à la page indiquée ; un point absent est « non trouvé »."}));
  EXPECT_TRUE(documents::composition_depuis(fiche)) << "the sheet meets the document schema";
}

// --- The tool ------------------------------------------------------------------------

const JsonOrdonne SECTION = JsonOrdonne::parse(R"({"rubriques": [
  {"id": "objet", "titre": "Objet du marché", "mots": ["objet"], "essentielle": true},
  {"id": "date_limite", "titre": "Date limite de remise", "mots": ["date limite"], "essentielle": true},
  {"id": "visite", "titre": "Visite", "mots": ["visite"]}]})");

struct BancGoNoGo {
  // The members below have their initialisers run before this body, so the folder and the model
  // already exist when the options copy them.
  BancGoNoGo() {
    adapters::go_no_go::GoNoGo::Options o{.llm = llm,
                                          .profil = [] { return profil_complet(); },
                                          .rubriques = rubriques_depuis(SECTION),
                                          .dossier = dossier / "Documents"};
    // Replaces the reading of files, so paths such as "/a/RC.pdf" need not exist. It captures the
    // bench, so the tool must not outlive it; outil is declared last and therefore released first.
    o.lire = [this](const std::string& chemin) -> std::vector<std::string> {
      lus.push_back(chemin);
      // The two ways a piece can fail: a file that is there but cannot be read, and a file that is
      // missing. They raise different exceptions, and the tool has to report both.
      if (chemin.ends_with("illisible.pdf")) throw knowledge::PieceIllisible("PDF illisible : en-tête absent");
      if (chemin.ends_with("absent.pdf"))
        throw fs::filesystem_error("lecture impossible", chemin, std::make_error_code(std::errc::no_such_file_or_directory));
      const auto pieces = dossier_de_deux_pieces();
      const std::string nom = fs::path(chemin).filename().string();
      // One page only, under a name that also exists in "/a/". Its text contains the word "objet",
      // without which the page would not be chosen and could not be seen in the request.
      if (chemin.starts_with("/autre/")) return {"Autre version : objet du marché, la réfection de la toiture"};
      return pieces.count(nom) ? pieces.at(nom) : std::vector<std::string>{"vide"};
    };
    // Set before the 17 November deadline of the pieces, so the verdict does not depend on the day
    // the tests run.
    o.aujourd_hui = [] { return 2025y / November / 1; };
    outil = std::make_shared<adapters::go_no_go::GoNoGo>(std::move(o));
  }

  tests::DossierTemporaire dossier;
  std::shared_ptr<soutien::PortLLMScripte> llm = std::make_shared<soutien::PortLLMScripte>();
  std::vector<std::string> lus;
  std::shared_ptr<adapters::go_no_go::GoNoGo> outil;
};

TEST(GoNoGoOutil, s_offre_avec_son_schema_et_refuse_des_arguments_mal_formes) {
  BancGoNoGo banc;
  const kernel::SpecOutil spec = banc.outil->spec();
  EXPECT_EQ(spec.nom, "go_no_go");
  EXPECT_EQ(spec.effet, kernel::Effet::ECRITURE);
  EXPECT_TRUE(spec.description.ends_with("Produit une fiche PDF d'une page."));
  EXPECT_EQ(spec.parametres["required"], JsonOrdonne({"files", "title"}));
  EXPECT_EQ(spec.parametres["additionalProperties"], false);
  EXPECT_EQ(spec.parametres["properties"]["files"]["minItems"], 1);

  const std::string fichiers = "files : une liste non vide de chemins absolus";
  const std::string titre = "title : le marché et le lot";
  // An empty optional means the arguments are accepted. Files are checked before the title: when
  // both are wrong, only the message about files comes back. A title made of blanks counts as
  // missing.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cas{
      {R"({"files": ["/a/RC.pdf"], "title": "Gymnase"})", std::nullopt},
      {R"({"files": [], "title": "Gymnase"})", fichiers},
      {R"({"files": "/a/RC.pdf", "title": "Gymnase"})", fichiers},
      {R"({"files": ["/a/RC.pdf", 3], "title": "Gymnase"})", fichiers},
      {R"({"title": "Gymnase"})", fichiers},
      {R"({"files": [1], "title": 2})", fichiers},
      {R"({"files": ["/a/RC.pdf"], "title": " \n "})", titre},
      {R"({"files": ["/a/RC.pdf"], "title": 2})", titre},
      {R"({"files": ["/a/RC.pdf"]})", titre},
  };
  for (const auto& [arguments, attendu] : cas) EXPECT_EQ(banc.outil->valider(Json::parse(arguments)), attendu) << arguments;

  // Read access for each piece, in the order given, then write access for the folder of the
  // sheets. The folder is named and not the PDF itself.
  const auto cibles = banc.outil->cibles(Json::parse(R"({"files": ["/a/RC.pdf", "/a/CCAP.pdf"], "title": "x"})"));
  ASSERT_EQ(cibles.size(), 3u);
  EXPECT_EQ(cibles[0].chemin, "/a/RC.pdf");
  EXPECT_EQ(cibles[1].niveau, kernel::Niveau::LECTURE);
  EXPECT_EQ(cibles[2].chemin, (banc.dossier / "Documents").string());
  EXPECT_EQ(cibles[2].niveau, kernel::Niveau::ECRITURE);
  EXPECT_EQ(banc.outil->raison_d_accord(Json::object(), {}), std::nullopt);
}

TEST(GoNoGoOutil, ecrit_la_fiche_d_une_page_et_nomme_les_pieces_illisibles) {
  BancGoNoGo banc;
  banc.llm->repondre(std::string(REPONSE));
  kernel::ContexteOutil contexte;
  std::vector<std::int64_t> etapes;
  // The tool reports four steps in all, against the two that the analysis reports when it runs
  // alone; every call must announce the same total.
  contexte.avancer = [&](std::int64_t etape, std::int64_t total, const std::string&) {
    EXPECT_EQ(total, 4);
    etapes.push_back(etape);
  };
  // One piece out of three cannot be read. The call still succeeds on the other two, and the
  // missing one is named with its reason at the end of the reply.
  const auto resultat = banc.outil->executer(
      Json{{"files", {"/a/RC.pdf", "/a/illisible.pdf", "/a/CCAP.pdf"}}, {"title", "  Gymnase : toiture / lot n°2 ?  "}},
      contexte);

  ASSERT_TRUE(resultat.ok) << resultat.contenu;
  // Punctuation is removed and the inner spaces stay, so " : " and " / " each leave two spaces;
  // the outer blanks of the title are trimmed.
  const fs::path fiche = banc.dossier / "Documents" / "Go no go - Gymnase  toiture  lot n2.pdf";
  EXPECT_EQ(resultat.fichiers_produits, std::vector<std::string>{fiche.string()});
  EXPECT_TRUE(resultat.mutation.value_or(false));
  EXPECT_TRUE(resultat.tiers);
  EXPECT_EQ(etapes, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_TRUE(resultat.contenu.starts_with("Recommandation : Répondre\n")) << resultat.contenu;
  EXPECT_TRUE(resultat.contenu.ends_with("\nFiche : " + fiche.string() + " (1 page(s))\n"
                                         "Pièces illisibles : illisible.pdf (PDF illisible : en-tête absent)"))
      << resultat.contenu;
  // The real PDF is opened with external tools, which shows that one page holds both the verdict
  // and the tables, beyond what the reply claims.
  EXPECT_EQ(tests::champs_de_pdfinfo(fiche)["Pages"], "1");
  const std::string texte = tests::executer("/usr/bin/pdftotext", {fiche.string(), "-"}).sortie;
  for (const char* attendu : {"Recommandation : Répondre", "Toiture du gymnase", "Décennale ; RC pro"})
    EXPECT_NE(texte.find(attendu), std::string::npos) << attendu;
}

TEST(GoNoGoOutil, sans_aucune_piece_lisible_n_ecrit_rien) {
  BancGoNoGo banc;
  const auto resultat =
      banc.outil->executer(Json{{"files", {"/a/illisible.pdf", "/a/absent.pdf"}}, {"title", "Gymnase"}}, {});
  // Having no readable piece is an ordinary failed result and not an exception, so the model
  // receives the reasons.
  EXPECT_FALSE(resultat.ok);
  // The system message is built from the error code instead of being written out, because its
  // wording depends on the platform.
  EXPECT_EQ(resultat.contenu,
            "aucune pièce lisible : illisible.pdf (PDF illisible : en-tête absent) ; absent.pdf (" +
                std::make_error_code(std::errc::no_such_file_or_directory).message() + ")");
  // The failure comes before any model call, and the sheet folder is not even created.
  EXPECT_EQ(banc.llm->nombre_d_appels(), 0u);
  EXPECT_FALSE(fs::exists(banc.dossier / "Documents"));
}

TEST(GoNoGoOutil, un_rendu_impossible_echoue_l_appel_sans_fiche) {
  BancGoNoGo banc;
  banc.llm->repondre(std::string(REPONSE));
  // A plain file sits where the folder should be, so the sheet cannot be written there.
  tests::ecrire_fichier(banc.dossier / "Documents", "un fichier où le dossier des fiches devrait être");
  // A rendering failure leaves the tool as an exception, unlike unreadable pieces, which come back
  // as a failed result.
  EXPECT_THROW((void)banc.outil->executer(Json{{"files", {"/a/RC.pdf"}}, {"title", "Gymnase"}}, {}), std::runtime_error);
  EXPECT_TRUE(fs::is_regular_file(banc.dossier / "Documents"));
}

TEST(GoNoGoOutil, un_titre_de_ponctuation_nomme_la_fiche_dossier_et_un_meme_nom_garde_la_derniere_piece) {
  BancGoNoGo banc;
  // An empty list of points is a valid reply; the sheet is still written, with its headings not
  // found.
  banc.llm->repondre(R"({"points": []})");
  const auto resultat =
      banc.outil->executer(Json{{"files", {"/a/RC.pdf", "/autre/RC.pdf"}}, {"title", " ?!… / "}}, {});
  ASSERT_TRUE(resultat.ok) << resultat.contenu;
  // Nothing is left of the title once punctuation is removed, so a fixed word keeps the file name
  // from ending on the dash.
  EXPECT_TRUE(fs::exists(banc.dossier / "Documents" / "Go no go - dossier.pdf"));
  const std::string message = banc.llm->requetes().at(0).messages.at(0).texte;
  // Pieces are keyed by file name without folder, so two files called RC.pdf share one entry.
  EXPECT_NE(message.find("[RC.pdf — page 1]\nAutre version"), std::string::npos) << message;
  EXPECT_EQ(message.find("[RC.pdf — page 2]"), std::string::npos) << "the later file replaced the earlier one";
  // The title part is cut at 80 characters, not counting the prefix and the extension.
  EXPECT_EQ(adapters::go_no_go::nom_de_fiche(std::string(200, 'x')), "Go no go - " + std::string(80, 'x') + ".pdf");
}

}  // namespace
}  // namespace orvalin::tenders::essais_go_no_go
