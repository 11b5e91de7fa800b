// Guided reading of tender documents: the sentence that holds a quote, the
// model's list of notes, the question batches, the reading against a model
// that answers each range by rule, and the code's survey of operating clauses.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "kernel/redaction/redaction.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::kernel::redaction {
namespace {

using lecture::en_tetes_courants;
using lecture::ligne_de_bordereau;
using lecture::lots_de_questions;
using lecture::unites;

// Pairs a loosely typed quote with the source text it should be found in. The expected value is
// compared exactly, so it also pins the accents, spacing and punctuation of the returned sentence.
struct CasDePhrase {
  const char* nom;
  std::string citation;
  std::string texte;
  // An empty optional means the quote must be refused; it is not the same as an empty sentence
  // being returned.
  std::optional<std::string> attendue;
};

// Matching is loose but the result is not: a quote without accents or capitals still finds its
// sentence, which comes back with the source's own accents and capitals, typographic apostrophes
// made straight and line breaks turned into spaces.
TEST(PhraseDuDce, rend_les_phrases_du_dossier_qui_portent_la_citation) {
  // The paragraph has no full stop before its last line and no blank line, so line breaks are the
  // only places where a shorter extract can be cut.
  const std::string paragraphe_de_600 =
      "Les interventions sur les installations existantes sont programmees avec\n"
      "l'exploitant au moins dix jours a l'avance et font l'objet d'un bon de\n"
      "travail signe par les deux parties avant toute consignation des reseaux\n"
      "d'eau froide et d'eau chaude sanitaire du batiment principal et des annexes\n"
      "la remise en eau est realisee en presence du representant de l'exploitant\n"
      "qui verifie l'absence de fuite sur l'ensemble des organes de coupure et\n"
      "des purgeurs installes par l'entreprise titulaire du present lot technique\n"
      "les essais de pression sont consignes dans un proces verbal remis au maitre\n"
      "d'oeuvre dans la semaine qui suit la fin des essais et avant la reception";
  // The two paragraph rows below only mean something while this text is longer than 600 bytes, so
  // shortening it stops the test here instead of quietly changing what they check.
  ASSERT_GT(paragraphe_de_600.size(), 600u);
  // The length limit is pinned from both sides: "devra intervenir 4h" has 19 characters and is
  // refused although the text contains it, while "devra intervenir 4 h" has 20 and is kept. Other
  // rows fix the extent of the result: a quote crossing a full stop returns both sentences, one
  // crossing a line break returns both lines, a heading is left out unless the quote starts in it,
  // and a sentence opening with "Celle-ci" brings the one before it.
  const std::vector<CasDePhrase> cas = {
      {"casse, accents et apostrophes à part",
       "le titulaire devra intervenir dans l'etablissement sous 4 heures",
       "Préambule.\nLe Titulaire DEVRA intervenir dans l’Établissement sous 4 heures. Rien d’autre.",
       "Le Titulaire DEVRA intervenir dans l'Établissement sous 4 heures."},
      {"19 caractères plats : refusée même présente", "devra intervenir 4h",
       "Le titulaire devra intervenir 4h apres l'appel.", std::nullopt},
      {"20 caractères plats : gardée", "devra intervenir 4 h", "Le titulaire devra intervenir 4 h apres l'appel.",
       "Le titulaire devra intervenir 4 h apres l'appel."},
      {"guillemets et points autour de la citation", "« les cles sont remises a l'accueil. »",
       "Les clés sont remises à l’accueil. Elles sont rendues le soir.", "Les clés sont remises à l'accueil."},
      {"deux phrases", "sous quatre heures. Un compte rendu",
       "Le titulaire intervient sous quatre heures. Un compte rendu est remis le jour meme. Fin.",
       "Le titulaire intervient sous quatre heures. Un compte rendu est remis le jour meme."},
      {"absente", "le titulaire fournit les echafaudages", "Le titulaire intervient sous quatre heures.",
       std::nullopt},
      {"paragraphe de 600 caractères : les lignes qui la tiennent", "remise en eau est realisee en presence",
       paragraphe_de_600, "la remise en eau est realisee en presence du representant de l'exploitant"},
      {"à cheval sur deux lignes du paragraphe", "organes de coupure et des purgeurs installes", paragraphe_de_600,
       "qui verifie l'absence de fuite sur l'ensemble des organes de coupure et des purgeurs installes par "
       "l'entreprise titulaire du present lot technique"},
      {"après un numéro de section, sans le titre qui suit",
       "intervient sur site sous quatre heures ouvrees",
       "3.6.7. Les horaires sont ceux du site.\n3.6.8.\nInterventions d’urgence\nLe titulaire intervient sur site "
       "sous quatre heures ouvrees.",
       "Le titulaire intervient sur site sous quatre heures ouvrees."},
      {"le titre garde quand il porte la citation", "interventions d'urgence du titulaire",
       "3.6.8.\nInterventions d’urgence du titulaire\nLe titulaire intervient sous quatre heures.",
       "Interventions d'urgence du titulaire Le titulaire intervient sous quatre heures."},
      {"Celle-ci prend la phrase d'avant", "doit etre remise au maitre d'oeuvre",
       "La note de calcul est fournie avant travaux. Celle-ci doit être remise au maître d’œuvre sous huit "
       "jours. Fin.",
       "La note de calcul est fournie avant travaux. Celle-ci doit être remise au maître d'œuvre sous huit "
       "jours."},
      {"un pronom en tête de texte n'a pas de phrase d'avant", "doit etre remise au maitre d'oeuvre",
       "Celle-ci doit être remise au maître d’œuvre sous huit jours.",
       "Celle-ci doit être remise au maître d'œuvre sous huit jours."},
  };
  // The row's name is printed on failure, and a failed row does not stop the following ones from
  // running.
  for (const auto& c : cas) EXPECT_EQ(phrase_du_dce(c.citation, c.texte), c.attendue) << c.nom;
}

// A sentence opening with a pronoun normally brings its predecessor, but not at any length. Here
// the predecessor has 26 + 680 + 1 = 707 characters, so the sentence starting with "Il" is
// returned alone even though its pronoun then refers to nothing.
TEST(PhraseDuDce, une_phrase_d_avant_trop_longue_n_est_pas_jointe) {
  const std::string longue = "Le lot technique comprend " + std::string(680, 'x') + ".";
  const std::string texte = longue + " Il doit être achevé avant la réception des ouvrages.";
  EXPECT_EQ(phrase_du_dce("doit etre acheve avant la reception", texte),
            "Il doit être achevé avant la réception des ouvrages.");
}

// Covers what a model may wrap around or do to its list. A reply that cannot be read gives an
// empty list, not an error, so a caller sees it just like a reply with no findings.
TEST(JsonListe, lit_les_objets_de_la_liste_et_rien_d_autre) {
  struct Cas {
    const char* nom;
    const char* reponse;
    std::size_t objets;
  };
  // A cut reply yields nothing even when its first element is whole: no partial recovery is
  // expected. A bracket in the prose before the list also gives zero, although a valid list
  // follows it. In a mixed array only the object counts, so [1, "deux", {"q": "T"}, null, [3]]
  // gives 1.
  const std::vector<Cas> cas = {
      {"liste nue", R"([{"q": "P1-Q1"}, {"q": "P1-Q2"}])", 2},
      {"dans une clôture de code", "Voici :\n```json\n[{\"q\": \"P1-Q1\"}]\n```\nBonne lecture.", 1},
      {"éléments qui ne sont pas des objets", R"([1, "deux", {"q": "T"}, null, [3]])", 1},
      {"un « [ » dans la prose avant la liste", R"(Notes [voir plus bas] : [{"q": "P1-Q1"}])", 0},
      {"JSON coupé", R"([{"q": "P1-Q1", "citation": "le titulaire)", 0},
      {"JSON coupé après un élément entier", R"([{"q": "P1-Q1"}, {"q": "P1-Q2", "citation": "le ti)", 0},
      {"un objet, pas une liste", R"({"q": "P1-Q1"})", 0},
      {"texte seul", "Je n'ai rien trouvé.", 0},
      {"vide", "", 0},
  };
  for (const auto& c : cas) EXPECT_EQ(json_liste(c.reponse).size(), c.objets) << c.nom;
  // Text on both sides of the list is ignored, and the page keeps its JSON number type.
  EXPECT_EQ(json_liste(R"(x [{"q": "P1-Q1", "page": 4}] y)").front().at("page"), 4);
}

// Question codes are how a model's answer finds its way back to a question, so the numbering has
// to stay stable: the point's rank in the outline, then the question's rank in the point, carried
// on from one batch to the next.
TEST(LotsDeQuestions, codent_les_questions_par_point_en_lots_de_trois_puis_le_titre) {
  // Four questions force a split into 3 + 1. The second point has no question and gives no batch,
  // yet it still uses up number 2, which is why the third point's code is P3-Q1 and not P2-Q1.
  const std::vector<PointDeTrame> trame = {
      {.titre = "Organisation", .questions = {"a", "b", "c", "d"}, .pieces = {"cctp"}},
      {.titre = "Sans question"},
      {.titre = "Interventions", .questions = {"e"}},
  };
  const auto lots = lots_de_questions(trame, "Quel est l'objet ?", {"rc"});
  // The checks below index up to lots[3], so a wrong count has to stop the test here.
  ASSERT_EQ(lots.size(), 4u);
  using Questions = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(lots[0].point, "Organisation");
  EXPECT_EQ(lots[0].pieces, std::vector<std::string>{"cctp"});
  EXPECT_EQ(lots[0].questions, (Questions{{"P1-Q1", "a"}, {"P1-Q2", "b"}, {"P1-Q3", "c"}}));
  // The second batch of the point goes on with P1-Q4 instead of starting again at P1-Q1; otherwise
  // two questions would share a code.
  EXPECT_EQ(lots[1].questions, (Questions{{"P1-Q4", "d"}}));
  EXPECT_EQ(lots[2].questions, (Questions{{"P3-Q1", "e"}}));
  EXPECT_EQ(lots[2].numero, 3);
  // The title question comes last, under the reserved point name and the bare code T, with its own
  // list of documents.
  EXPECT_EQ(lots[3].point, TITRE);
  EXPECT_EQ(lots[3].pieces, std::vector<std::string>{"rc"});
  EXPECT_EQ(lots[3].questions, (Questions{{"T", "Quel est l'objet ?"}}));
  // A title question made only of spaces counts as absent, leaving the 2 + 1 batches of the
  // outline.
  EXPECT_EQ(lots_de_questions(trame, "  ", {}).size(), 3u);
  // The reserved name differs from the plain word, so an outline point called "Titre" keeps its
  // own notes and counts.
  EXPECT_NE(TITRE, "Titre");
}

// Later tests depend on these two readings: the kind of document decides which questions are put
// to it, and the lot numbers decide which clauses belong to another lot.
TEST(PiecesDuDce, natures_et_lots_des_cas_du_dossier) {
  const std::vector<std::pair<const char*, const char*>> natures = {
      {"Lot_03-CCTP.pdf", "cctp"}, {"RC.pdf", "rc"}, {"Règlement intérieur.pdf", "reglement_interieur"},
      {"DPGF.xlsx", "autre"},      {"DQE lot 5.xlsx", "bpu"}, {"2_CCAP.pdf", "ccap"},
  };
  // The kind comes from the file name alone, with or without a lot prefix or a leading number. Two
  // spreadsheets can differ: one name gives "bpu", the other falls back to "autre".
  for (const auto& [nom, nature] : natures) EXPECT_EQ(nature_de_la_piece(nom), nature) << nom;
  using Lots = std::set<std::int64_t>;
  // Only the number attached to the word "lot" counts; the 48 of the deadline must not become a
  // lot.
  EXPECT_EQ(numeros_de_lots("lot 03 sous 48 heures"), (Lots{3}));
  // A range running backwards is not expanded and gives just its two ends, whereas 06 à 08 below
  // is filled in to 6, 7 and 8.
  EXPECT_EQ(numeros_de_lots("lots 99 à 1"), (Lots{1, 99}));
  EXPECT_EQ(numeros_de_lots("lots 06 à 08"), (Lots{6, 7, 8}));
  EXPECT_EQ(numeros_de_lots("voir bordereau des lots 06, 10, 11 et 12"), (Lots{6, 10, 11, 12}));
}

// A running header is recognised after trimming and after its digits are replaced by #, so that
// "Page 1 / 8" and "Page 2 / 8" count as one line. It must appear on at least half of the pages,
// and on three pages or more.
TEST(UnitesDuReleve, lignes_courantes_sur_trois_pages_et_la_moitie) {
  std::map<std::int64_t, std::string> pages;
  // Out of eight pages, "Rare" is on three and must be left out, while "Moitié" is on four,
  // exactly half, and must be kept. The growing run of x makes each body line different; with only
  // the page number varying, the digit masking would turn them into one repeated line.
  for (std::int64_t p = 1; p <= 8; ++p)
    pages[p] = "  Lot 05 - CCTP  \nPage " + std::to_string(p) + " / 8\n" + (p <= 3 ? "Rare\n" : "") +
               (p <= 4 ? "Moitié\n" : "") + "Texte propre à la page " + std::string(p, 'x') + ".";
  EXPECT_EQ(en_tetes_courants(pages), (std::set<std::string>{"Lot # - CCTP", "Moitié", "Page # / #"}));
  // The line is on two pages out of two, so its share is sufficient and only the minimum of three
  // pages can exclude it.
  EXPECT_TRUE(en_tetes_courants({{1, "Lot 05\n"}, {2, "Lot 05\n"}}).empty());
}

// What remains of a price schedule row is its wording: cells holding only an item number, a unit,
// a quantity or a price go, as does a leading bullet. Digits inside the wording stay, as in "DN
// 15", and so does "Lot 5". A row without wording gives an empty string.
TEST(UnitesDuReleve, une_ligne_de_bordereau_garde_sa_designation) {
  const std::vector<std::pair<const char*, const char*>> cas = {
      {"6.6.5/1 | Interphone vidéo | U | 0", "Interphone vidéo"},
      {"12 | - Robinet   d'arrêt DN 15 | Ens | 1,5 | 24.50", "Robinet d'arrêt DN 15"},
      {"Forfait | Nettoyage de fin de chantier | F", "Nettoyage de fin de chantier"},
      {" | 3 | M² | ", ""},
      {"Lot 5 | Ml", "Lot 5"},
  };
  for (const auto& [ligne, attendue] : cas) EXPECT_EQ(ligne_de_bordereau(ligne), attendue) << ligne;
  // With the last argument true, the page is read row by row instead of by sentence. The row "1 |
  // U | 2" has no wording and produces no unit, and two cells with wording are joined by a space,
  // as in "Article Pose d'un robinet".
  EXPECT_EQ(unites("6.6.5/1 | Interphone vidéo | U | 0\n1 | U | 2\nArticle | Pose d’un robinet | U | 1", {}, true),
            (std::vector<std::string>{"Interphone vidéo", "Article Pose d'un robinet"}));
}

// Splitting has to drop the page furniture and still keep each sentence whole, since the units are
// what the survey later quotes.
TEST(UnitesDuReleve, phrases_sans_en_tetes_ni_sommaire_titres_ni_puces) {
  // Each line sets one trap: a running header, a section number alone, headings with and without a
  // number, full stops after initials, contents lines with dots or underscores, and three kinds of
  // bullet.
  const std::string page =
      "Lot 05 - CCTP\n"
      "3.6.8.\n"
      "Interventions d’urgence\n"
      "Le titulaire intervient sous quatre heures en cas de panne. Celle-ci est signalée par M. Durand "
      "(J. Martin en son absence) au poste de garde.\n"
      "\n"
      "- Les clés sont retirées à l’accueil du bâtiment chaque matin.\n"
      "• Les badges sont rendus le soir; les pertes sont facturées.\n"
      "Sommaire ........ 3\n"
      "Annexes ___ 4\n"
      "2.1 Accès au site\n"
      "Les véhicules stationnent sur le parking du personnel.\n"
      "Les documents remis au coordonnateur sont :\n"
      "- le plan de prévention\n"
      "  ▪ le PPSPS";
  // The header given as "Lot # - CCTP" removes the page's "Lot 05 - CCTP". The "Celle-ci" sentence
  // stays with the one before it, and the stops in "M." and "J." do not cut it. A semicolon does
  // end a unit and stays on it, and the line ending in a colon is a unit apart from its list
  // items.
  EXPECT_EQ(unites(page, {"Lot # - CCTP"}, false),
            (std::vector<std::string>{
                "Le titulaire intervient sous quatre heures en cas de panne. Celle-ci est signalée par M. Durand "
                "(J. Martin en son absence) au poste de garde.",
                "Les clés sont retirées à l'accueil du bâtiment chaque matin.",
                "Les badges sont rendus le soir;",
                "les pertes sont facturées.",
                "Les véhicules stationnent sur le parking du personnel.",
                "Les documents remis au coordonnateur sont :",
                "le plan de prévention",
                "le PPSPS",
            }));
}

// The same limit applies when a page is cut into units as when a quote is looked up: after a
// sentence of 13 + 680 + 1 = 694 characters, the one starting with "Il" stands alone instead of
// being joined.
TEST(UnitesDuReleve, un_pronom_apres_une_longue_phrase_fait_une_unite_a_lui) {
  const std::string longue = "Le titulaire " + std::string(680, 'x') + ".";
  const auto u = unites(longue + " Il prévient le maître d’œuvre.", {}, false);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[1], "Il prévient le maître d'œuvre.");
}

// Fixture for the survey tests. Several sentences share the word "fuite" or the pair "travaux" and
// "nuit", so that limits, exclusions and claims by an earlier clause all have something to act on.
// Changing a sentence here changes the expected notes of both tests.
PieceDuDce cctp_du_lot_05() {
  return PieceDuDce{
      .nom = "CCTP lot 05.pdf",
      .pages = {
          {1,
           "En cas de fuite, le titulaire intervient sous 4 heures, y compris le week-end.\n"
           "Toute fuite d’eau est signalée sans délai à l’exploitant du site par téléphone.\n"
           "Une fuite sur le réseau enterré est traitée par le concessionnaire du réseau public.\n"
           "L’exploitant tient le registre des interventions du site à disposition.\n"},
          {2,
           "Les travaux de nuit sont soumis à un délai de 1 jour (voir bordereau des lots 06, 10, 11 et 12) "
           "avant tout démarrage.\n"
           "Les travaux de nuit sont menés en coordination avec les lots 06 et 07 du présent marché.\n"
           "Tout travail par point chaud fait l’objet d’un permis de feu délivré la veille.\n"
           "Le permis est affiché sur le poste de travail.\n"
           "Fuite."},
      }};
}

// The survey needs no model: each clause looks for its index words in the units of the documents
// it accepts. Clauses are served in order, and a unit taken by one is no longer available to the
// next.
TEST(ReleverLesClauses, maximum_unites_prises_une_fois_autres_lots_et_suite) {
  const std::vector<PieceDuDce> pieces = {
      cctp_du_lot_05(),
      {.nom = "CCAP.pdf", .pages = {{1, "Le titulaire signale toute fuite au maître d’ouvrage dans la journée."}}},
  };
  // Indices in a list are alternatives, while a plus sign requires both words: "permis+feu" needs
  // the two in one unit. The plural "exploitants" must also find "exploitant". A clause with no
  // index yields nothing.
  const std::vector<ClauseDExploitation> clauses = {
      {.id = "urgence", .point = "Interventions", .question = "Délai d'urgence ?", .indices = {"fuite"},
       .pieces = {"cctp"}, .maximum = 2},
      {.id = "exploitant", .point = "Site", .question = "Interlocuteur ?", .indices = {"exploitants"}},
      {.id = "nuit", .point = "Site", .question = "Travaux de nuit ?", .indices = {"travaux+nuit"}},
      {.id = "feu", .point = "Sécurité", .question = "Permis de feu ?", .indices = {"point chaud", "permis+feu"},
       .suite = 1},
      {.id = "ccap", .point = "Site", .question = "Fuites au CCAP ?", .indices = {"fuite"}, .pieces = {"ccap"}},
      {.id = "sans_indice", .point = "Site", .question = "?", .indices = {}},
  };
  // Giving our lot, number 5, is what allows the night sentence that refers to lots 06, 10, 11 and
  // 12 to be left out; the following test runs without it.
  const auto notes = relever_les_clauses(pieces, clauses, "Lot 05 : A - Plomberie");
  std::vector<std::pair<std::string, std::string>> vues;
  for (const auto& n : notes) vues.emplace_back(n.clause, n.citation);
  // "urgence" stops at its maximum of 2 although a third sentence on page 1 has the word. The
  // second one taken also names the exploitant, so that clause gets the register sentence instead.
  // With suite at 1, "feu" adds the unit that follows its match.
  EXPECT_EQ(vues, (std::vector<std::pair<std::string, std::string>>{
                      {"urgence", "En cas de fuite, le titulaire intervient sous 4 heures, y compris le week-end."},
                      {"urgence", "Toute fuite d'eau est signalée sans délai à l'exploitant du site par téléphone."},
                      {"exploitant", "L'exploitant tient le registre des interventions du site à disposition."},
                      {"nuit", "Les travaux de nuit sont menés en coordination avec les lots 06 et 07 du présent "
                               "marché."},
                      {"feu", "Tout travail par point chaud fait l'objet d'un permis de feu délivré la veille. Le "
                              "permis est affiché sur le poste de travail."},
                      {"ccap", "Le titulaire signale toute fuite au maître d'ouvrage dans la journée."},
                  }));
  // Both the vues[0] used in the next expectation and the fixed positions up to notes[5] need all
  // six notes to be there.
  ASSERT_EQ(notes.size(), 6u);
  // A surveyed note has no answer, since no model was asked; its clause id is what tells it apart
  // from a note made by the reading.
  EXPECT_EQ(notes[0], (Note{.point = "Interventions", .question = "Délai d'urgence ?", .reponse = "",
                            .citation = vues[0].second, .piece = "CCTP lot 05.pdf", .page = 1, .acteur = "",
                            .clause = "urgence", .lot = ""}));
  EXPECT_EQ(notes[1].acteur, "exploitant");
  // This sentence names other lots too, but is kept, with their numbers recorded as zero-padded
  // text.
  EXPECT_EQ(notes[3].lot, "06, 07");
  EXPECT_EQ(notes[3].page, 2);
  EXPECT_EQ(notes[5].acteur, "maître d'ouvrage");
  EXPECT_EQ(notes[5].piece, "CCAP.pdf");
}

// Without our lot number there is nothing to compare against, so both night sentences are kept.
// The first is the one the previous test leaves out, and its lots are still listed.
TEST(ReleverLesClauses, sans_notre_lot_rien_n_est_d_un_autre_lot) {
  const std::vector<ClauseDExploitation> clauses = {
      {.id = "nuit", .point = "Site", .question = "?", .indices = {"travaux+nuit"}}};
  const auto notes = relever_les_clauses({cctp_du_lot_05()}, clauses);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].lot, "06, 10, 11, 12");
}

// The reading against a model that answers each range by rule: the rule reads
// the batch's first code, the document and the range's first page in the request.
struct Demande {
  std::string code;
  std::string piece;
  std::int64_t page = 0;
};

// Works back from the request text to what was asked. It searches for the labels written in
// CONSIGNE, so both must be changed together, and it expects each label to be present.
Demande demande_de(const RequeteLLM& requete) {
  const std::string& t = requete.messages.at(0).texte;
  Demande d;
  // The label's length is taken from a string and not written as a number, because the accented
  // letter occupies more than one byte in UTF-8.
  const auto piece = t.find("Pièce : ") + std::string("Pièce : ").size();
  d.piece = t.substr(piece, t.find('\n', piece) - piece);
  const auto codes = t.find("Questions :\n") + std::string("Questions :\n").size();
  // The first line of the batch looks like "P3-Q1 : Interventions — ...", so the code ends at the
  // first space. It identifies the whole batch, not just that question.
  d.code = t.substr(codes, t.find(' ', codes) - codes);
  const auto page = t.find("[page ") + std::string("[page ").size();
  // The first page marker in the text is the start of the range, which is enough to tell the
  // ranges of one document apart.
  d.page = std::stoll(t.substr(page, t.find(']', page) - page));
  return d;
}

// The pages come last so that a search for the first "Pièce : " or "Questions :" meets the label
// before any document text.
const char* const CONSIGNE = "Pièce : {piece}\nQuestions :\n{questions}\nPages :\n{plage}\nRéponds en JSON.";

// Six CCTP pages make two ranges of three, 1 to 3 and 4 to 6. The two useful pages, 5 and 6, are
// both in the second range and neither opens it, so a note placed by default on page 4 can be told
// from one that uses the model's page.
std::vector<PieceDuDce> dossier_de_lecture() {
  std::map<std::int64_t, std::string> cctp;
  for (std::int64_t p = 1; p <= 6; ++p) cctp[p] = "Page " + std::to_string(p) + " du CCTP sans clause.";
  cctp[5] = "Le titulaire assure une intervention sur site sous quatre heures, jour et nuit.";
  cctp[6] =
      "La note de calcul est fournie avant travaux. Celle-ci doit être remise au maître d’œuvre sous huit jours.";
  return {
      {.nom = "RC.pdf", .pages = {{1, "Le marché porte sur la plomberie du collège Jean Moulin."}, {2, "Fin du RC."}}},
      {.nom = "Lot_05-CCTP.pdf", .pages = cctp},
      {.nom = "DQE lot 5.xlsx", .pages = {{1, "1 | Robinet | U | 2"}}},
  };
}

// The point without questions sits in the middle, so the third point's questions are coded P3. The
// first point names no documents, which opens it to the RC and the CCTP; the third accepts only
// the CCTP.
std::vector<PointDeTrame> trame_de_lecture() {
  return {
      {.titre = "Installation", .questions = {"Où s'installer ?"}},
      {.titre = "Sans question"},
      {.titre = "Interventions",
       .questions = {"Délai d'intervention ?", "Jours couverts ?", "Documents à remettre ?"},
       .pieces = {"cctp"}},
  };
}

std::string reponse_par_regle(const Demande& d) {
  // A bracket in the prose comes before the list, so this reply counts as empty and adds nothing
  // to the proposals.
  if (d.code == "P1-Q1" && d.piece == "RC.pdf") return R"(Notes [voir plus bas] : [{"q": "P1-Q1"}])";
  // A reply cut in the middle of a string is handled the same way: no note, no rejection, and the
  // reading goes on.
  if (d.code == "P1-Q1" && d.page == 1) return R"([{"q": "P1-Q1", "citation": "le titulaire)";
  // The page is given as a string, "5". The note expected from it carries page 4, the first of the
  // range, and its answer loses the outer spaces.
  if (d.code == "P1-Q1" && d.page == 4)
    return "```json\n"
           R"([{"q": "P1-Q1", "reponse": "  Sur site  ", "citation": "sous quatre heures, jour et nuit", "page": "5"}])"
           "\n```";
  // Six of these eleven elements count as proposals. Three are kept: "Q2", the quote across two
  // sentences, and the one under "question_code" and "phrase". Three are rejected: two quotes that
  // are too short and one absent from the pages. The other five have no usable code for this batch
  // (Q5, the number 2, an array, P2-Q1) or are not objects, and are not counted at all.
  if (d.code == "P3-Q1" && d.page == 4)
    return R"([
      {"q": "Q2", "reponse": " 4 heures ", "citation": "intervention sur site sous quatre heures", "page": 12},
      {"q": "Q5", "citation": "intervention sur site sous quatre heures"},
      {"code": "P3-Q1", "ancre": "le titulaire assure"},
      {"q": "P3-Q3", "citation": "avant travaux. Celle-ci"},
      {"q": "P3-Q3", "citation": "le titulaire fournit les echafaudages du site"},
      {"q": "P3-Q2", "citation": "sous quatre heures,", "page": 5},
      {"q": 2, "citation": "intervention sur site sous quatre heures"},
      {"q": ["P3-Q2"], "code": "P3-Q9", "citation": "intervention sur site sous quatre heures"},
      {"question_code": " P3-Q3 ", "phrase": "Celle-ci doit etre remise au maitre d'oeuvre", "page": 6},
      {"q": "P2-Q1", "citation": "intervention sur site sous quatre heures"},
      "pas un objet"
    ])";
  // "Q2" means nothing in the title batch and is skipped without being counted; only the second
  // element becomes a proposal.
  if (d.code == "T")
    return R"([{"q": "Q2", "citation": "le marche porte sur la plomberie"},
               {"codeQuestion": "T", "reponse": "Plomberie", "citation": "le marche porte sur la plomberie", "page": 1}])";
  return "[]";
}

// Follows a whole reading: batches and documents become requests, replies become proposals, each
// quote is checked against the pages served, and the survey then adds what the model did not
// already note.
TEST(LireAvecLesQuestions, lit_chaque_plage_par_lot_de_questions_et_garde_les_citations_trouvees) {
  soutien::PortLLMScripte llm;
  llm.repondre_selon([](const RequeteLLM& r) {
    return ReponseLLM{.texte = reponse_par_regle(demande_de(r)), .jetons_entree = 100, .jetons_sortie = 20};
  });
  std::vector<Passe> passes;
  // Both clauses match sentences that the model also quotes. "urgence" belongs to the same point
  // as the existing note, while "note" belongs to another point, so only the second should add
  // something.
  OptionsDeLecture options{.systeme = "Tu lis un DCE.",
                           .consigne = CONSIGNE,
                           .arret = {},
                           .question_du_titre = "Quel est l'objet du marché ?",
                           .pieces_du_titre = {"rc"},
                           .pages_par_plage = 3,
                           .sur_passe = [&](const Passe& p) { passes.push_back(p); },
                           .clauses = {{.id = "urgence", .point = "Interventions", .question = "Urgence ?",
                                        .indices = {"intervention+heures"}},
                                       {.id = "note", .point = "Sécurité", .question = "Note ?",
                                        .indices = {"note de calcul"}}},
                           .lot = ""};
  const auto lue = lire_avec_les_questions(llm, dossier_de_lecture(), trame_de_lecture(), options);

  // P1: the RC (one range) and the CCTP (two), not the price schedule; P3: the CCTP; T: the RC.
  const auto requetes = llm.requetes();
  // The order is checked as well as the count: all ranges of a document for one batch, then the
  // next document, then the next batch.
  ASSERT_EQ(requetes.size(), 6u);
  std::vector<std::string> vues;
  for (const auto& r : requetes) {
    const auto d = demande_de(r);
    vues.push_back(d.code + " " + d.piece + " " + std::to_string(d.page));
    EXPECT_EQ(r.systeme, "Tu lis un DCE.");
    EXPECT_TRUE(r.outils.empty());
  }
  EXPECT_EQ(vues, (std::vector<std::string>{"P1-Q1 RC.pdf 1", "P1-Q1 Lot_05-CCTP.pdf 1", "P1-Q1 Lot_05-CCTP.pdf 4",
                                            "P3-Q1 Lot_05-CCTP.pdf 1", "P3-Q1 Lot_05-CCTP.pdf 4", "T RC.pdf 1"}));
  const std::string& requete_p3 = requetes[4].messages.at(0).texte;
  // Each question line repeats the title of its point, so a question remains clear when read alone
  // within a batch.
  EXPECT_NE(requete_p3.find("P3-Q1 : Interventions — Délai d'intervention ?\n"
                            "P3-Q2 : Interventions — Jours couverts ?\n"
                            "P3-Q3 : Interventions — Documents à remettre ?\n"),
            std::string::npos);
  // Page markers carry the document's real page numbers, and a blank line separates the pages; a
  // model can only return a correct page if it sees these.
  EXPECT_NE(requete_p3.find("[page 4]\nPage 4 du CCTP sans clause.\n\n[page 5]\nLe titulaire"), std::string::npos);
  EXPECT_NE(requetes[5].messages.at(0).texte.find("T : Titre — Quel est l'objet du marché ?"),
            std::string::npos);
  ASSERT_EQ(passes.size(), 6u);
  EXPECT_EQ(passes[0].nom, "lecture");
  EXPECT_EQ(passes[0].jetons_entree, 100);

  const std::string intervention = "Le titulaire assure une intervention sur site sous quatre heures, jour et nuit.";
  const std::string note_de_calcul =
      "La note de calcul est fournie avant travaux. Celle-ci doit être remise au maître d'œuvre sous huit jours.";
  ASSERT_EQ(lue.notes.size(), 6u);
  // The kept citation is the full sentence from the document, not the shorter extract sent by the
  // model.
  EXPECT_EQ(lue.notes[0], (Note{.point = "Installation", .question = "Où s'installer ?", .reponse = "Sur site",
                                .citation = intervention, .piece = "Lot_05-CCTP.pdf", .page = 4}));
  // The reply said page 12, which is outside pages 4 to 6, so the note falls back to page 4.
  EXPECT_EQ(lue.notes[1], (Note{.point = "Interventions", .question = "Jours couverts ?", .reponse = "4 heures",
                                .citation = intervention, .piece = "Lot_05-CCTP.pdf", .page = 4}));
  EXPECT_EQ(lue.notes[2], (Note{.point = "Interventions", .question = "Documents à remettre ?",
                                .citation = note_de_calcul, .piece = "Lot_05-CCTP.pdf", .page = 4,
                                .acteur = "maître d'œuvre"}));
  // The same sentence appears twice for this question: once at page 4, where the reply gave no
  // page, and once at page 6, which the reply stated and the range contains.
  EXPECT_EQ(lue.notes[3], (Note{.point = "Interventions", .question = "Documents à remettre ?",
                                .citation = note_de_calcul, .piece = "Lot_05-CCTP.pdf", .page = 6,
                                .acteur = "maître d'œuvre"}));
  EXPECT_EQ(lue.notes[4], (Note{.point = std::string(TITRE), .question = "Quel est l'objet du marché ?",
                                .reponse = "Plomberie",
                                .citation = "Le marché porte sur la plomberie du collège Jean Moulin.",
                                .piece = "RC.pdf", .page = 1}));
  // The survey's sentence already noted for its point is left out; the other follows.
  EXPECT_EQ(lue.notes[5].clause, "note");
  EXPECT_EQ(lue.notes[5].citation, note_de_calcul);

  // Proposals add up over the points as 1 + 6 + 1 = 8. The surveyed note has its own counter and
  // is not one of them.
  EXPECT_EQ(lue.bilan.requetes, 6);
  EXPECT_EQ(lue.bilan.clauses, 1);
  EXPECT_EQ(lue.bilan.proposees, 8);
  EXPECT_EQ(lue.bilan.rejetees, 3);
  EXPECT_EQ(lue.bilan.par_point.at("Installation"), (BilanDuPoint{.proposees = 1, .rejetees = 0, .gardees = 1}));
  EXPECT_EQ(lue.bilan.par_point.at("Interventions"), (BilanDuPoint{.proposees = 6, .rejetees = 3, .gardees = 3}));
  EXPECT_EQ(lue.bilan.par_point.at(std::string(TITRE)), (BilanDuPoint{.proposees = 1, .rejetees = 0, .gardees = 1}));
  // A point with no questions still has an entry, filled with zeros, so looking up any outline
  // point by title works here.
  EXPECT_EQ(lue.bilan.par_point.at("Sans question"), BilanDuPoint{});
}

// The document is far longer than what is read before the stop. The clause sentence on page 4999
// can therefore only come from the survey, which has to run over the whole document even after a
// stop.
TEST(LireAvecLesQuestions, un_arret_laisse_les_plages_restantes_et_rend_les_notes_et_le_releve) {
  std::map<std::int64_t, std::string> pages;
  for (std::int64_t p = 1; p <= 5000; ++p) pages[p] = "Page " + std::to_string(p) + " : le titulaire lit la page.";
  pages[4999] = "Le titulaire tient un registre des consignations du site pendant tout le chantier.";
  const std::vector<PieceDuDce> pieces = {{.nom = "CCTP.pdf", .pages = pages}};
  OptionsDeLecture options{.systeme = "s", .consigne = CONSIGNE};
  options.clauses = {{.id = "consignation", .point = "Site", .question = "Consignations ?", .indices = {"consignation"}}};
  soutien::PortLLMScripte llm;
  std::atomic<int> servies = 0;
  llm.repondre_selon([&](const RequeteLLM& r) {
    const auto d = demande_de(r);
    // The stop is raised while the third request is being answered. That reply is still used, and
    // the stop is obeyed before a fourth request is sent.
    if (++servies == 3) options.arret.lever();
    return ReponseLLM{.texte = R"([{"q": "P1-Q1", "citation": "le titulaire lit la page", "page": )" +
                               std::to_string(d.page) + "}]"};
  });
  const auto lue =
      lire_avec_les_questions(llm, pieces, {{.titre = "Lecture", .questions = {"Que lit-il ?"}}}, options);
  EXPECT_EQ(llm.nombre_d_appels(), 3u);
  EXPECT_EQ(lue.bilan.requetes, 3);
  ASSERT_EQ(lue.notes.size(), 4u);
  // No range size is set here, so the default applies; the notes at pages 1 and 7, first and
  // third, match ranges of three pages.
  EXPECT_EQ(lue.notes[0].page, 1);
  EXPECT_EQ(lue.notes[2].page, 7);
  EXPECT_EQ(lue.notes[2].citation, "Page 7 : le titulaire lit la page.");
  EXPECT_EQ(lue.notes[3].clause, "consignation");
  EXPECT_EQ(lue.notes[3].page, 4999);
  EXPECT_EQ(lue.bilan.clauses, 1);
}

// Checks that the fields read from JSON can be passed straight to the reading: points, title
// question, its documents and the clauses.
TEST(LireAvecLesQuestions, lit_avec_les_questions_et_les_clauses_d_une_trame_lue_de_son_fichier) {
  // Four questions are one more than a batch holds, so this point needs two batches.
  const auto table = commun::JsonOrdonne::parse(R"({
    "id": "plomberie", "section": "Méthodologie",
    "question_du_titre": "Quel est l'objet du marché ?", "pieces_du_titre": ["rc"],
    "points": [{"titre": "Interventions", "questions": ["Délai ?", "Jours ?", "Pièces ?", "Astreinte ?"],
                "pieces": ["cctp"]}],
    "clauses": [{"id": "urgence", "point": "Interventions", "question": "Urgence ?",
                 "indices": ["intervention+heures"]}]
  })");
  const Trame trame = trame_depuis(table);
  soutien::PortLLMScripte llm;
  // The model finds nothing on any range, which leaves the survey as the only possible source of a
  // note.
  llm.repondre_selon([](const RequeteLLM&) { return ReponseLLM{.texte = "[]"}; });
  OptionsDeLecture options{.systeme = "s", .consigne = CONSIGNE};
  options.question_du_titre = trame.question_du_titre;
  options.pieces_du_titre = trame.pieces_du_titre;
  options.clauses = trame.clauses;
  options.pages_par_plage = 2;
  const auto lue = lire_avec_les_questions(llm, dossier_de_lecture(), trame.points, options);
  // Two batches over the CCTP's three ranges of two pages, then the title over the RC's one.
  EXPECT_EQ(lue.bilan.requetes, 7);
  ASSERT_EQ(lue.notes.size(), 1u);
  // The page is the one where the sentence stands, 5, and not the start of a range, since the
  // survey reads page by page.
  EXPECT_EQ(lue.notes[0], (Note{.point = "Interventions", .question = "Urgence ?",
                                .citation = "Le titulaire assure une intervention sur site sous quatre heures, "
                                            "jour et nuit.",
                                .piece = "Lot_05-CCTP.pdf", .page = 5, .clause = "urgence"}));
  EXPECT_EQ(lue.bilan.clauses, 1);
  // The surveyed note does not touch its point's counts, which describe only what the model
  // proposed.
  EXPECT_EQ(lue.bilan.par_point.at("Interventions"), BilanDuPoint{});
}

// A failing model must not look like a document without findings, so the exception goes through to
// the caller and no partial result is returned.
TEST(LireAvecLesQuestions, l_echec_du_modele_n_est_pas_rattrape) {
  soutien::PortLLMScripte llm;
  llm.echouer("serveur injoignable");
  const std::vector<PieceDuDce> pieces = {{.nom = "CCTP.pdf", .pages = {{1, "Texte."}}}};
  EXPECT_THROW(lire_avec_les_questions(llm, pieces, {{.titre = "P", .questions = {"Q ?"}}},
                                       OptionsDeLecture{.systeme = "s", .consigne = CONSIGNE}),
               std::runtime_error);
}

}  // namespace
}  // namespace orvalin::kernel::redaction
