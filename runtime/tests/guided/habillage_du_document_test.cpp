/*
 * Checks the two passes that follow the writing of a document's blocks: verifier removes the
 * sentences a model reports as unsupported, then habiller adds tables, key figures, callouts,
 * timelines and sources. The bench answers each step according to its instruction, so a test
 * scripts only the replies it cares about and can list the steps that ran. Headings carry a
 * "_notes" key linking their section to the numbered notes; both passes rely on blocks and notes
 * agreeing, and the key must be gone from the dressed result. Many cases feed malformed or
 * out-of-range replies, which must leave the text as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "documents/documents.hpp"
#include "guided/banc_du_document.hpp"
#include "guided/guided.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::guided {
namespace {

using soutien_du_document::note_de_rapport;

using commun::JsonOrdonne;

// Each step answered by its instruction.
using BancDHabillage = soutien_du_document::BancDesPas;

// The "_notes" key tells which notes the section was written from. It is internal and must not
// reach the document builder.
JsonOrdonne titre_habille(std::string texte, std::vector<std::int64_t> notes = {}) {
  return {{"type", "heading"}, {"level", 1}, {"text", std::move(texte)}, {"_notes", notes}};
}
JsonOrdonne paragraphe_habille(std::string texte) { return {{"type", "paragraph"}, {"text", std::move(texte)}}; }

// Final blocks must satisfy two conditions: no internal key is left, and the documents module
// accepts each block as it stands.
void accepte_tous(const std::vector<JsonOrdonne>& blocs) {
  for (const auto& b : blocs) {
    EXPECT_FALSE(b.contains("_notes")) << b.dump();
    EXPECT_TRUE(documents::bloc_depuis(commun::Json(b)).ok()) << b.dump();
  }
}

std::vector<std::string> types_des_blocs(const std::vector<JsonOrdonne>& blocs) {
  std::vector<std::string> t;
  for (const auto& b : blocs) t.push_back(b["type"].get<std::string>());
  return t;
}

// Ten sentences of more than 25 characters, one per paragraph.
std::vector<JsonOrdonne> dix_paragraphes() {
  // The heading comes first, so the function returns eleven blocks for ten numbered sentences.
  std::vector<JsonOrdonne> blocs{titre_habille("Constats", {1})};
  for (int i = 1; i <= 10; ++i)
    blocs.push_back(paragraphe_habille("La phrase numéro " + std::to_string(i) + " décrit le chantier."));
  return blocs;
}

// --- Check ------------------------------------------------------------------

TEST(HabillageDuDocument, UneRelectureQuiNommePlusDeLaMoitieNeRetireRien) {
  struct Cas {
    std::string reponse;
    std::size_t restent;
  };
  // Six of ten sentences is more than half, so the reply is ignored as a whole; five is exactly
  // half and is applied. In the third case the duplicate 2 counts once, while 0, -1, 11 and the
  // string "3" are dropped, leaving one removal. Fenced JSON, a bare array, null and an
  // unterminated reply padded to half a megabyte all remove nothing.
  const Cas cas[] = {
      {R"({"unsupported": [1, 2, 3, 4, 5, 6]})", 10},
      {R"({"unsupported": [1, 2, 3, 4, 5]})", 5},
      {R"({"unsupported": [2, 2, 0, -1, 11, "3"]})", 9},
      {"```json\n{\"unsupported\": [1]}\n```", 10},
      {"[1]", 10},
      {"null", 10},
      {"{\"unsupported\": [1, " + std::string(500 * 1024, ' '), 10},
  };
  for (const auto& c : cas) {
    BancDHabillage banc;
    banc.selon(CONSIGNE_VERIFICATION, c.reponse);
    const std::vector<Note> notes{note_de_rapport(1, "Le chantier avance.")};
    const auto blocs = verifier(banc.guide, "Fais un rapport", dix_paragraphes(), notes);
    // The extra one is the heading, which stays because at least five paragraphs remain below it.
    EXPECT_EQ(blocs.size(), c.restent + 1) << c.reponse;
    // This measure counts the sentences removed, so an ignored reply must leave it at zero.
    EXPECT_EQ(banc.mesures.non_lues, static_cast<std::int64_t>(10 - c.restent)) << c.reponse;
  }
}

TEST(HabillageDuDocument, UneRelectureCoupeeParUnArretNeRetireRien) {
  BancDHabillage banc;
  // The reply is both marked as interrupted and cut inside its array. The numbers already received
  // must not be used, because the list may be incomplete.
  banc.llm.repondre(kernel::ReponseLLM{.texte = R"({"unsupported": [1, 2)", .interrompue = true});
  const auto blocs =
      verifier(banc.guide, "Fais un rapport", dix_paragraphes(), {note_de_rapport(1, "Le chantier avance.")});
  EXPECT_EQ(blocs.size(), 11u);
}

// The escape takes exactly four hexadecimal digits, so the text reads 12, a no-break space, then
// 500. The paragraphs below write the amount with an ordinary space, and the fact must still be
// recognised there.
const std::string FAIT_HABILLE = "Montant total : 12\u00A0500 € sur l'année 2025.";

TEST(HabillageDuDocument, UnFaitDuCodeNEstJamaisMontreALaRelectureNiCoupe) {
  BancDHabillage banc;
  std::string materiel;
  // Keeps the prompt so the test can see which sentences were offered. The reply names number 1,
  // which refers to the numbering in that prompt and not to positions in the document.
  banc.selon(CONSIGNE_VERIFICATION, [&](const std::string& m) {
    materiel = m;
    return std::string(R"({"unsupported": [1]})");
  });
  // Note 2 has CALCUL as its file, which marks it as a result computed by code rather than read
  // from a document.
  const std::vector<Note> notes{note_de_rapport(1, "Le chantier a pris du retard en mars."),
                                note_de_rapport(2, FAIT_HABILLE, std::string(CALCUL))};
  std::vector<JsonOrdonne> blocs{
      titre_habille("Coûts", {1, 2}),
      paragraphe_habille("Les coûts de l'année sont connus désormais. Montant total : 12 500 € sur l'année 2025. "
                         "Le chantier a pris du retard en mars."),
      titre_habille("Suite", {1}),
      paragraphe_habille("Une phrase inventée de toutes pièces ici."),
      {{"type", "table"}, {"columns", {"A", "B"}}, {"rows", JsonOrdonne::array({JsonOrdonne::array({"x", "y"})})}},
      titre_habille("Fin", {1}),
      paragraphe_habille("Une autre phrase inventée de toutes pièces.")};
  // Sentences come out in document order from the paragraphs alone: headings and table cells give
  // none. The computed fact is included at this stage; it is verifier that keeps it out of the
  // prompt.
  EXPECT_EQ(phrases_ecrites(blocs, {FAIT_HABILLE}),
            (std::vector<std::string>{
                "Les coûts de l'année sont connus désormais.", "Montant total : 12 500 € sur l'année 2025.",
                "Le chantier a pris du retard en mars.", "Une phrase inventée de toutes pièces ici.",
                "Une autre phrase inventée de toutes pièces."}));
  const auto verifies = verifier(banc.guide, "Fais un rapport", blocs, notes);
  // The search for the fact starts at this marker because the notes placed earlier in the prompt
  // may quote it legitimately.
  const auto phrases = materiel.find("Sentences of the document:");
  ASSERT_NE(phrases, std::string::npos);
  EXPECT_EQ(materiel.find("Montant total", phrases), std::string::npos) << materiel;
  // Numbers are given after the fact has been left out, so the third sentence of the paragraph is
  // shown as [2]. Were the fact counted, a reply would point to the wrong sentence.
  EXPECT_NE(materiel.find("[1] Les coûts de l'année sont connus désormais.\n[2] Le chantier"), std::string::npos);
  // One sentence was removed from a paragraph that has others, so all seven blocks are still
  // there.
  ASSERT_EQ(verifies.size(), 7u);
  // Only sentence 1 goes; the fact and the sentence after it are joined again in the same
  // paragraph.
  EXPECT_EQ(verifies[1]["text"], "Montant total : 12 500 € sur l'année 2025. Le chantier a pris du retard en mars.");
}

TEST(HabillageDuDocument, UneSectionVideeParLaRelecturePerdSonTitreSaufSiUnTableauReste) {
  BancDHabillage banc;
  // Sentences 1 to 3 belong to "Constats", 4 is the only one in "Vide" and 5 the only paragraph in
  // "Tableau". Two removals stay under half, so the reply is applied.
  banc.selon(CONSIGNE_VERIFICATION, R"({"unsupported": [4, 5]})");
  std::vector<JsonOrdonne> blocs{
      titre_habille("Constats", {1}),
      paragraphe_habille("Le chantier a pris du retard en mars."),
      paragraphe_habille("La pluie a ralenti la pose de la charpente."),
      paragraphe_habille("Les équipes ont repris le travail en avril."),
      titre_habille("Vide", {1}),
      paragraphe_habille("Une phrase inventée de toutes pièces ici."),
      titre_habille("Tableau", {1}),
      paragraphe_habille("Une autre phrase inventée de toutes pièces."),
      {{"type", "table"}, {"columns", {"A", "B"}}, {"rows", JsonOrdonne::array({JsonOrdonne::array({"x", "y"})})}},
      {{"type", "list"}, {"items", {"Le chantier a pris du retard en mars."}}}};
  const std::vector<Note> notes{note_de_rapport(1, "Le chantier a pris du retard en mars."), note_de_rapport(2, "Autre."),
                                note_de_rapport(3, "Encore."), note_de_rapport(4, "Plus."), note_de_rapport(5, "Dernière.")};
  const auto verifies = verifier(banc.guide, "Fais un rapport", blocs, notes);
  // "Vide" has nothing left and loses its heading. "Tableau" loses its paragraph but keeps its
  // heading, because the table and the list still need it.
  EXPECT_EQ(types_des_blocs(verifies),
            (std::vector<std::string>{"heading", "paragraph", "paragraph", "paragraph", "heading", "table", "list"}));
  EXPECT_EQ(verifies[4]["text"], "Tableau");
  EXPECT_EQ(banc.mesures.non_lues, 2);
}

// --- Dressing -----------------------------------------------------------------

TEST(HabillageDuDocument, UnRapportAvecUnTableauNAPasDeSynthese) {
  BancDHabillage banc;
  std::vector<JsonOrdonne> blocs{
      titre_habille("A", {1, 2, 3}),
      paragraphe_habille("Trois notes sur le chantier sont ici."),
      {{"type", "table"}, {"columns", {"A", "B"}}, {"rows", JsonOrdonne::array({JsonOrdonne::array({"x", "y"})})}}};
  const std::vector<Note> notes{note_de_rapport(1, "Note un du chantier."), note_de_rapport(2, "Note deux du chantier."),
                                note_de_rapport(3, "Note trois du chantier.")};
  const auto habilles = habiller(banc.guide, "Fais un rapport", *genre_de("report"), blocs, notes, {});
  // The step must not even be asked for: checking only the blocks would miss a model call whose
  // result was thrown away.
  for (const auto& nom : banc.noms_des_pas()) EXPECT_NE(nom, "synthese");
  accepte_tous(habilles);
}

TEST(HabillageDuDocument, LaSyntheseSePoseALaFinDeLaSectionDeSaPremiereNote) {
  BancDHabillage banc;
  // The first row cites note 2, which belongs to the "Devis" section. That is what decides where
  // the table goes, not the order of the sections.
  banc.selon(CONSIGNE_SYNTHESE, R"({"title": "Les devis", "columns": ["Devis", "Montant"], "rows": [
      {"note": 2, "cells": ["Toiture", "18 400 €"]}, {"note": 3, "cells": ["Façade", "9 200 €"]},
      {"note": 4, "cells": ["Total", "27 600 €"]}]})");
  const std::vector<Note> notes{note_de_rapport(1, "Le chantier a pris du retard en mars.", "planning.pdf"),
                                note_de_rapport(2, "Devis toiture : 18 400 €.", "devis_toiture-2025.pdf", 2),
                                note_de_rapport(3, "Devis façade : 9 200 €.", "devis_toiture-2025.pdf", 3),
                                note_de_rapport(4, "Total des devis : 27 600 €.", std::string(CALCUL))};
  std::vector<JsonOrdonne> blocs{
      titre_habille("Retard", {1}),      paragraphe_habille("Le chantier a pris du retard en mars."),
      titre_habille("Devis", {2, 3, 4}), paragraphe_habille("Les devis sont arrivés cette semaine."),
      titre_habille("Suite", {1}),       paragraphe_habille("La suite dépend du planning.")};
  // The last argument maps a computed note to the file it was calculated from; here note 4 comes
  // from devis.xlsx.
  const auto habilles =
      habiller(banc.guide, "Fais une note sur les devis", *genre_de("note"), blocs, notes, {{4, "devis.xlsx"}});
  // Looks the table up by type, so the assertions below describe its neighbours without fixing an
  // index.
  std::optional<std::size_t> place;
  for (std::size_t i = 0; i < habilles.size(); ++i)
    if (bloc_de_type(habilles[i], "table")) place = i;
  ASSERT_TRUE(place);
  EXPECT_EQ(habilles[*place - 1]["text"], "Les devis sont arrivés cette semaine.");
  EXPECT_EQ(habilles[*place + 1]["text"], "Suite");
  // Notes 2 and 3 share one PDF, which is cited once, and the computed total is credited to its
  // spreadsheet. Names are shown in readable form, without extension or separators, and
  // planning.pdf is absent because no row uses note 1.
  EXPECT_EQ(habilles[*place]["source"], "Devis toiture 2025 ; Devis");
  accepte_tous(habilles);
}

TEST(HabillageDuDocument, LEssentielDUneLettreSuitSonPremierParagrapheEtCeluiDUneNoteEstEnTete) {
  const std::vector<Note> notes{note_de_rapport(1, "Le montant dû s'élève à 1 250,50 € au 12 mars 2026."),
                                note_de_rapport(2, "Le taux de retard atteint 12,5 % du marché.")};
  // Builds fresh blocks for each genre, so neither pass starts from what the other one produced.
  const auto blocs = [] {
    return std::vector<JsonOrdonne>{titre_habille("Faits", {1, 2}),
                                    paragraphe_habille("Madame, nous vous écrivons au sujet de la facture."),
                                    paragraphe_habille("Le montant dû s'élève à 1 250,50 € au 12 mars 2026."),
                                    paragraphe_habille("Le taux de retard atteint 12,5 % du marché.")};
  };
  for (const std::string& cle : std::vector<std::string>{"letter", "note"}) {
    BancDHabillage banc;
    // The reply is out of order, repeats 2 and names a ninth sentence that does not exist. The
    // callout must hold sentences 2 and 3, once each and in document order.
    banc.selon(CONSIGNE_ESSENTIEL, R"({"sentences": [3, 2, 2, 9]})");
    banc.selon(CONSIGNE_CHIFFRES, R"({"figures": [
        {"note": 1, "value": "1 250,50 €", "label": "Montant dû", "comparison": ""},
        {"note": 2, "value": "12,5 %", "label": "Taux de retard", "comparison": ""}]})");
    const auto habilles = habiller(banc.guide, "Écris au client pour la facture", *genre_de(cle), blocs(), notes, {});
    // In a letter the box comes after the heading and the opening paragraph, hence index 2, so
    // that the greeting is still read first. In a note it opens the document.
    const std::size_t encadre = cle == "letter" ? 2 : 0;
    ASSERT_GT(habilles.size(), encadre);
    EXPECT_EQ(habilles[encadre]["type"], "callout") << cle;
    EXPECT_EQ(habilles[encadre]["title"], "L'essentiel") << cle;
    EXPECT_EQ(habilles[encadre]["text"],
              "• Le montant dû s'élève à 1 250,50 € au 12 mars 2026.\n• Le taux de retard atteint 12,5 % du marché.")
        << cle;
    if (cle == "note") {
      // In a note the key figures come right after the essential box, ahead of the first heading.
      EXPECT_EQ(habilles[1]["type"], "key_figures");
    }
    accepte_tous(habilles);
  }
}

TEST(HabillageDuDocument, UneFriseDUnDocumentAUnTitreVaALaFin) {
  BancDHabillage banc;
  banc.selon(CONSIGNE_FRISE, R"({"events": [{"note": 1, "label": "Début"}, {"note": 2, "label": "Milieu"},
                                            {"note": 3, "label": "Fin"}]})");
  const std::vector<Note> notes{note_de_rapport(1, "Le chantier commence le 3 mars 2026."),
                                note_de_rapport(2, "La charpente est posée le 14 avril 2026."),
                                note_de_rapport(3, "La réception a lieu le 30 juin 2026.")};
  std::vector<JsonOrdonne> blocs{titre_habille("Étapes", {1, 2, 3}),
                                 paragraphe_habille("Le chantier suit trois grandes étapes cette année.")};
  // With a single heading the timeline goes to the end of the document. The exact block list below
  // also shows that this genre gets no Sources section here.
  const auto habilles = habiller(banc.guide, "Fais la fiche de lecture", *genre_de("reading_sheet"), blocs, notes, {});
  EXPECT_EQ(banc.noms_des_pas(), (std::vector<std::string>{"frise"}));
  EXPECT_EQ(types_des_blocs(habilles), (std::vector<std::string>{"heading", "paragraph", "timeline"}));
  accepte_tous(habilles);
}

TEST(HabillageDuDocument, LesSourcesCitentUnTableauUneFoisEtLesPagesDUnPdf) {
  BancDHabillage banc;
  // The PDF is cited with pages 12, 3 and 12 again, so pages must be both sorted and deduplicated.
  // Notes 2 and 4 come from the same spreadsheet, which must appear once and without pages.
  const std::vector<Note> notes{note_de_rapport(1, "Le chantier a pris du retard.", "rapport.pdf", 12),
                                note_de_rapport(2, "Le total atteint 1 250 €.", std::string(CALCUL)),
                                note_de_rapport(3, "Le lot 2 est livré.", "rapport.pdf", 3),
                                note_de_rapport(4, "La moyenne atteint 12,5 €.", std::string(CALCUL)),
                                Note{.numero = 5, .texte = "Oui.", .fichier = std::string(REPONSE)},
                                note_de_rapport(6, "Le retard vient de la pluie.", std::string(LECTURE)),
                                note_de_rapport(7, "Le rapport est relu.", "rapport.pdf", 12),
                                note_de_rapport(8, "Un fait sans fichier connu.", std::string(CALCUL))};
  std::vector<JsonOrdonne> blocs{titre_habille("A", {1}), paragraphe_habille("Un texte court.")};
  // Note 8 is computed but has no entry in this map, so no file can be named for it. Like the
  // notes marked REPONSE and LECTURE, it adds no line to the sources.
  const auto habilles = habiller(banc.guide, "Fais un rapport", *genre_de("report"), blocs, notes,
                                 {{2, "suivi_2025.xlsx"}, {4, "suivi_2025.xlsx"}});
  ASSERT_GE(habilles.size(), 2u);
  // The sources close the document as a heading followed by a list, so the heading is the second
  // block from the end.
  const auto& titre_sources = habilles[habilles.size() - 2];
  EXPECT_EQ(titre_sources["text"], "Sources");
  EXPECT_EQ(habilles.back()["items"], JsonOrdonne::array({"rapport.pdf, p. 3, 12", "suivi_2025.xlsx"}));
  accepte_tous(habilles);
}

TEST(HabillageDuDocument, UneFicheDeLectureNAQueLaFrise) {
  BancDHabillage banc;
  // The notes hold dates, amounts and quantities on purpose: there is material for other forms,
  // and the genre alone must rule them out.
  const std::vector<Note> notes{note_de_rapport(1, "Le roman paraît le 3 mars 1954 à Paris, chez Gallimard."),
                                note_de_rapport(2, "La suite paraît le 14 avril 1956, pour 12 500 exemplaires."),
                                note_de_rapport(3, "L'auteur meurt le 30 juin 1960, à 46,5 ans.")};
  std::vector<JsonOrdonne> blocs{titre_habille("L'œuvre", {1, 2, 3}),
                                 paragraphe_habille("Le roman paraît le 3 mars 1954 à Paris, chez Gallimard."),
                                 paragraphe_habille("La suite paraît le 14 avril 1956, pour 12 500 exemplaires.")};
  habiller(banc.guide, "Fais la fiche de lecture", *genre_de("reading_sheet"), blocs, notes, {});
  EXPECT_EQ(banc.noms_des_pas(), (std::vector<std::string>{"frise"}));
  // Verification also depends on the genre: a letter is checked, while reading sheets and prose
  // are not.
  EXPECT_FALSE(a_verifier(*genre_de("reading_sheet")));
  EXPECT_TRUE(a_verifier(*genre_de("letter")));
  EXPECT_FALSE(a_verifier(*genre_de("prose")));
}

TEST(HabillageDuDocument, UnGenreSansFormesPerdSeulementSesClesInternes) {
  BancDHabillage banc;
  std::vector<JsonOrdonne> blocs{titre_habille("A", {1}),
                                 paragraphe_habille("Il était une fois un charpentier très habile.")};
  // The note has a date and an amount that could feed a form, yet a tale must not trigger a single
  // model call. The two blocks come back with only their internal keys removed.
  const auto habilles = habiller(banc.guide, "Écris un conte", *genre_de("prose"), blocs,
                                 {note_de_rapport(1, "Le 3 mars 2026, 12 500 €.")}, {});
  EXPECT_EQ(banc.llm.nombre_d_appels(), 0u);
  ASSERT_EQ(habilles.size(), 2u);
  accepte_tous(habilles);
}

TEST(HabillageDuDocument, LesPointsDAttentionQuittentLeurParagrapheSansLesFaitsNiLEssentiel) {
  BancDHabillage banc;
  std::string offertes;
  // The essential step takes the first two sentences, including the computed one, which is allowed
  // here.
  banc.selon(CONSIGNE_ESSENTIEL, R"({"sentences": [1, 2]})");
  banc.selon(CONSIGNE_ATTENTION, [&](const std::string& m) {
    offertes = m;
    return std::string(R"({"sentences": [1]})");
  });
  const std::vector<Note> notes{note_de_rapport(1, "Le chantier a pris trois semaines de retard en mars."),
                                note_de_rapport(2, FAIT_HABILLE, std::string(CALCUL))};
  std::vector<JsonOrdonne> blocs{
      titre_habille("Constats", {1, 2}),
      paragraphe_habille(
          "Le chantier a pris trois semaines de retard en mars. Montant total : 12 500 € sur l'année 2025. "
          "Les relevés du lot 4 manquent encore dans le dossier transmis.")};
  const auto habilles = habiller(banc.guide, "Fais une note", *genre_de("note"), blocs, notes, {{2, "suivi.xlsx"}});
  // Of the three sentences, the first is already in the essential box and the second is a computed
  // fact. Only the third can be offered as a point of attention, so it is numbered [1].
  EXPECT_EQ(offertes.find("Montant total"), std::string::npos);
  EXPECT_NE(offertes.find("[1] Les relevés du lot 4 manquent encore"), std::string::npos);
  // The paragraph is still present after both boxes are made, since it keeps its other sentences.
  // The attention box follows that paragraph, and the last heading and list are the sources.
  EXPECT_EQ(types_des_blocs(habilles),
            (std::vector<std::string>{"callout", "heading", "paragraph", "callout", "heading", "list"}));
  EXPECT_EQ(habilles[0]["text"],
            "• Le chantier a pris trois semaines de retard en mars.\n• Montant total : 12 500 € sur l'année 2025.");
  EXPECT_EQ(habilles[3]["role"], "attention");
  accepte_tous(habilles);
}

TEST(HabillageDuDocument, DesReponsesIllisiblesNeDonnentAucuneForme) {
  // Covers a fenced reply, the wrong root type, null, valid JSON with impossible numbers or wrong
  // field types, an unterminated reply padded to half a megabyte, and an interrupted one.
  const std::vector<kernel::ReponseLLM> reponses{
      {.texte = "```json\n{\"sentences\": [1, 2]}\n```"},
      {.texte = "[1, 2]"},
      {.texte = "null"},
      {.texte = R"({"sentences": [0, -1, 99], "figures": [{"note": 42}], "rows": "x", "events": null})"},
      {.texte = "{\"sentences\": [1, 2" + std::string(500 * 1024, ' ')},
      {.texte = R"({"sentences": [1, 2)", .interrompue = true},
  };
  // Each note has both an amount and a date, so every step finds enough material to run and the
  // replies alone explain the missing forms.
  const std::vector<Note> notes{
      note_de_rapport(1, "Le devis de la toiture s'élève à 18 400 € le 3 mars 2026.", "devis.pdf", 2),
      note_de_rapport(2, "Le devis de la façade s'élève à 9 200 € le 14 avril 2026.", "devis.pdf", 3),
      note_de_rapport(3, "Le total des devis atteint 27 600 € le 30 juin 2026.", "devis.pdf", 4)};
  for (const auto& r : reponses) {
    BancDHabillage banc;
    // Every step receives the same reply, whatever its instruction.
    banc.llm.repondre_selon([&](const kernel::RequeteLLM&) { return r; });
    std::vector<JsonOrdonne> blocs{titre_habille("Devis", {1, 2, 3}),
                                   paragraphe_habille("Le devis de la toiture s'élève à 18 400 € le 3 mars 2026."),
                                   paragraphe_habille("Le devis de la façade s'élève à 9 200 € le 14 avril 2026.")};
    const auto habilles = habiller(banc.guide, "Fais un rapport sur les devis", *genre_de("report"), blocs, notes, {});
    // All five steps run in this order: one unusable reply must not stop the following steps. The
    // message is cut to 60 characters because one reply is very large.
    EXPECT_EQ(banc.noms_des_pas(),
              (std::vector<std::string>{"synthese", "frise", "chiffres", "essentiel", "attention"}))
        << r.texte.substr(0, 60);
    // Only the original blocks and the sources remain. The sources are built from the notes and
    // therefore do not depend on any reply.
    EXPECT_EQ(types_des_blocs(habilles),
              (std::vector<std::string>{"heading", "paragraph", "paragraph", "heading", "list"}))
        << r.texte.substr(0, 60);
    EXPECT_EQ(habilles.back()["items"], JsonOrdonne::array({"devis.pdf, p. 2, 3, 4"}));
    accepte_tous(habilles);
  }
}

TEST(HabillageDuDocument, LeNomLisibleDUnePiece) {
  // Folders are removed with either kind of slash, the extension goes along with the space before
  // it, runs of separators become one space, and the first letter is capitalised even when
  // accented. ".cache" has nothing before its dot, so it is kept whole.
  const std::pair<std::string, std::string> cas[] = {
      {"rapport_annuel-2025.pdf", "Rapport annuel 2025"},
      {"/home/a/Documents/suivi--des__chantiers .xlsx", "Suivi des chantiers"},
      {"C:\\Dossier\\état-des-lieux.docx", "État des lieux"},
      {"sans_extension", "Sans extension"},
      {".cache", ".cache"},
  };
  for (const auto& [fichier, lisible] : cas) EXPECT_EQ(piece_lisible(fichier), lisible) << fichier;
}

}  // namespace
}  // namespace orvalin::guided
