/*
 * Checks the helpers around writing a guided document: choosing its file name, reading the
 * starting folder and attachments, building the two-line header, and handling a follow-up request
 * that changes the layout. The naming tests work on a temporary directory because the result
 * depends on which files already exist. The layout tests call regler_la_mise_en_page through
 * DocumentAuBanc, whose callbacks stand in for editing, page counting and reading the settings.
 * Each applied style changes the settings from which the next page count is computed, so a test
 * can follow the attempts one by one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "guided/guided.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::guided {
namespace {

namespace fs = std::filesystem;
using commun::JsonOrdonne;

// Only the existence of the file matters. The temporary stream closes at the end of the statement,
// so the file is on disk before the next lookup.
void toucher(const fs::path& chemin) { std::ofstream(chemin) << "x"; }

TEST(CibleDuDocument, LeTitreDonneUnNomDeFichierSur) {
  struct Cas {
    std::string titre;
    std::string nom;
  };
  // Accented letters lose their accent, other runs of characters become one hyphen, and hyphens at
  // the ends go. "Œ" has no plain form here, so "Œuvre" gives "uvre". The limit is 60 characters:
  // 59 letters plus " bcd" would be cut just after the hyphen, which is then trimmed, leaving 59.
  const Cas cas[] = {
      {"Étude 2026 : coûts", "etude-2026-couts"},
      {"", "document"},
      {"🏗️🏠", "document"},
      {"  --Rapport__annuel--  ", "rapport-annuel"},
      {"Œuvre « complète » / n° 3", "uvre-complete-n-3"},
      {std::string(70, 'a') + " b", std::string(60, 'a')},
      {std::string(59, 'a') + " bcd", std::string(59, 'a')},
  };
  for (const auto& c : cas) EXPECT_EQ(nom_de_la_cible(c.titre), c.nom) << c.titre;
}

// A name counts as taken when either the PDF or its .docx twin exists, and the numbering starts at
// 2.
TEST(CibleDuDocument, UnFichierExistantNEstJamaisEcrase) {
  const tests::DossierTemporaire dossier;
  const fs::path donne = dossier.chemin() / "document.pdf";
  EXPECT_EQ(chemin_de_la_cible("Étude 2026 : coûts", donne), dossier.chemin() / "etude-2026-couts.pdf");
  toucher(dossier.chemin() / "etude-2026-couts.pdf");
  EXPECT_EQ(chemin_de_la_cible("Étude 2026 : coûts", donne), dossier.chemin() / "etude-2026-couts-2.pdf");
  // The user's own Word file would be overwritten by the PDF's twin.
  toucher(dossier.chemin() / "etude-2026-couts-2.docx");
  EXPECT_EQ(chemin_de_la_cible("Étude 2026 : coûts", donne), dossier.chemin() / "etude-2026-couts-3.pdf");
  // With no usable title the name falls back to "document", and that fallback follows the same
  // numbering once the file exists.
  EXPECT_EQ(chemin_de_la_cible("", donne), dossier.chemin() / "document.pdf");
  toucher(donne);
  EXPECT_EQ(chemin_de_la_cible("", donne), dossier.chemin() / "document-2.pdf");
}

TEST(DepartDuDocument, LeDossierEtLesPiecesJointes) {
  const auto a = depart_du_document("/home/u/Chantier", {"/home/u/plan.pdf"}, "Une note");
  EXPECT_EQ(a["path"], "/home/u/Chantier/document.pdf");
  EXPECT_EQ(a["folder"], "/home/u/Chantier");
  EXPECT_EQ(a["files"], commun::Json::array({"/home/u/plan.pdf"}));
}

TEST(EnTeteDuDocument, DeuxLignesAvecLesMesures) {
  Mesures m;
  // The values are the step name, tokens read, tokens written and seconds. The header shows 1.4
  // seconds as "1 s".
  m.pas = {{"décision", 900, 10, 1.4}};
  EXPECT_EQ(entete_du_document({.genre = "note", .notes = 12, .fichiers = {"a.pdf", "b.xlsx"}, .calculs = 2,
                                .sections = 3},
                               m),
            "Document écrit en passes guidées (note) : 12 notes tirées de 2 fichier(s) (a.pdf, b.xlsx), 2 "
            "calcul(s), 3 section(s).\nPasses guidées — décision ×1 : 900 jetons lus, 10 écrits, 1 s ; 0 "
            "phrase(s) retirée(s) : nombre sans note");
  EXPECT_NE(entete_du_document({.genre = "report"}, m).find("0 fichier(s) (aucun)"), std::string::npos);
}

TEST(SuiteDuDocument, LaReponseSeLitAvecSesDefauts) {
  // A value of the wrong type or out of range falls back to its default instead of failing the
  // whole reply: "yes" is not a boolean, -3 pages becomes 0, and a numeric density becomes empty.
  const auto s = suite_lue(JsonOrdonne::parse(
      R"({"about_document": true, "content": "yes", "pages": -3, "density": 4, "text": "larger"})"));
  EXPECT_TRUE(s.sur_le_document);
  EXPECT_FALSE(s.contenu);
  EXPECT_EQ(s.pages, 0);
  EXPECT_EQ(s.densite, "");
  EXPECT_EQ(s.texte, "larger");
  // Only a real boolean true counts, and a reply that is not an object reads as a request that is
  // not about the document.
  EXPECT_FALSE(suite_lue(JsonOrdonne::parse(R"({"about_document": "true"})")).sur_le_document);
  EXPECT_FALSE(suite_lue(JsonOrdonne::array()).sur_le_document);
}

TEST(SuiteDuDocument, LesReglagesVoulusRestentDansLeursBornes) {
  // These values sit at or near the bounds, so one step in either direction shows the clamping.
  const JsonOrdonne en_vigueur = {{"densite", "standard"}, {"taille_corps", 14.0}, {"interligne", 1.4},
                                  {"marge_haut", 1.2},     {"marge_bas", 2.5},     {"marge_gauche", 4.8},
                                  {"marge_droite", 2.0}};
  SuiteDemandee plus{.texte = "larger", .marges = "narrower"};
  auto v = reglages_voulus(plus, en_vigueur);
  // The body is already at its 14.0 maximum and stays there. Narrower margins lose 0.5 with a
  // floor of 1.0: 1.2 stops at 1.0, while 2.5 reaches 2.0.
  EXPECT_EQ(v["taille_corps"], 14.0);
  EXPECT_EQ(v["marge_haut"], 1.0);
  EXPECT_EQ(v["marge_bas"], 2.0);
  SuiteDemandee large{.densite = "aeree", .texte = "smaller", .marges = "wider"};
  v = reglages_voulus(large, en_vigueur);
  EXPECT_EQ(v["densite"], "aeree");
  EXPECT_EQ(v["taille_corps"], 13.0);
  // 4.8 plus 0.5 would be 5.3, so the margin stops at 5.0.
  EXPECT_EQ(v["marge_gauche"], 5.0);
  // An unknown density is dropped, and with nothing else requested no setting is produced.
  EXPECT_TRUE(reglages_voulus(SuiteDemandee{.densite = "serree"}, en_vigueur).empty());
}

// A document whose page count follows its body size, as a renderer's would.
struct DocumentAuBanc {
  JsonOrdonne reglages = {{"densite", "standard"}, {"taille_corps", 10.5}, {"interligne", 1.4},
                          {"marge_haut", 2.0},     {"marge_bas", 2.0},     {"marge_gauche", 2.0},
                          {"marge_droite", 2.0}};
  // Each test must set this before the layout call: calling an empty std::function throws.
  std::function<std::int64_t(const JsonOrdonne&)> pages_selon;
  std::vector<JsonOrdonne> appliques;
  bool refuser = false;
  // The callbacks capture this, so a copy of the bench would still act on the original object.
  Reglage reglage{
      .appliquer =
          [this](const JsonOrdonne& style) {
            // Recorded before the refusal check, so refused attempts are counted too.
            appliques.push_back(style);
            if (refuser) return kernel::ResultatOutil{.ok = false, .contenu = "edit_document : refusé"};
            // Merges key by key: settings absent from the style keep their current value, as in a
            // partial edit.
            for (auto it = style.begin(); it != style.end(); ++it) reglages[it.key()] = it.value();
            return kernel::ResultatOutil{.ok = true, .contenu = "ok"};
          },
      .pages = [this]() -> std::optional<std::int64_t> { return pages_selon(reglages); },
      .en_vigueur = [this] { return reglages; },
  };
};

TEST(SuiteDuDocument, TenirEnDeuxPagesEssaieLesPaliersJusquAuPremierQuiTient) {
  const tests::DossierTemporaire dossier;
  const fs::path pdf = dossier.chemin() / "note.pdf";
  toucher(pdf);
  toucher(dossier.chemin() / "note.docx");
  DocumentAuBanc banc;
  // At 10.5 pt and 9.5 pt the document has 5 pages; only 9.0 pt brings it down to 2, so the search
  // must stop at the third tier.
  banc.pages_selon = [](const JsonOrdonne& r) { return r["taille_corps"].get<double>() <= 9.0 ? 2 : 5; };
  const auto r = regler_la_mise_en_page(SuiteDemandee{.sur_le_document = true, .pages = 2}, pdf, 5, banc.reglage);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.mutation, true);
  ASSERT_EQ(banc.appliques.size(), 3u);  // compacte, then 9.5 pt, then 9.0 pt which fits
  EXPECT_EQ(banc.appliques[0], JsonOrdonne({{"densite", "compacte"}}));
  EXPECT_EQ(banc.appliques[2]["taille_corps"], 9.0);
  EXPECT_EQ(r.fichiers_produits, (std::vector<std::string>{pdf.string(), (dossier.chemin() / "note.docx").string()}));
  EXPECT_EQ(r.contenu, "Document modifié : " + pdf.string() + " et " + (dossier.chemin() / "note.docx").string() +
                           " (2 page(s)) ; réglages : densite compacte, taille_corps 9.0, interligne 1.2, marge_haut "
                           "1.2, marge_bas 1.2, marge_gauche 1.2, marge_droite 1.2.");
}

TEST(SuiteDuDocument, SansTenirLeMoinsDePagesEstGardeEtLeTexteEstARetirer) {
  const tests::DossierTemporaire dossier;
  const fs::path pdf = dossier.chemin() / "note.pdf";
  toucher(pdf);
  DocumentAuBanc banc;
  // The smallest body gains nothing over 9.0 pt: the earliest attempt at 3 pages wins.
  banc.pages_selon = [](const JsonOrdonne& r) { return r["taille_corps"].get<double>() <= 9.0 ? 3 : 4; };
  // Nothing reaches 2 pages here, yet the call still succeeds with the best layout it found.
  const auto r = regler_la_mise_en_page(SuiteDemandee{.sur_le_document = true, .pages = 2, .texte = "larger"}, pdf,
                                        5, banc.reglage);
  ASSERT_TRUE(r.ok);
  // The wanted settings, the four tiers, then the 9.0 pt attempt again.
  ASSERT_EQ(banc.appliques.size(), 6u);
  EXPECT_EQ(banc.appliques[0], JsonOrdonne({{"taille_corps", 11.5}}));
  EXPECT_EQ(banc.appliques[5]["taille_corps"], 9.0);
  // The smallest tier was tried last, so the kept attempt has to be applied again for the document
  // to match the reported result.
  EXPECT_EQ(banc.reglages["taille_corps"], 9.0);
  EXPECT_EQ(r.fichiers_produits, std::vector<std::string>{pdf.string()});
  EXPECT_TRUE(r.contenu.ends_with(
      "\nAu plus serré, il tient en 3 pages : pour 2, il faut retirer du texte. Dis-le à l'utilisateur."))
      << r.contenu;
}

TEST(SuiteDuDocument, UneModificationRefuseeEstRenvoyeeTelleQuelle) {
  const tests::DossierTemporaire dossier;
  DocumentAuBanc banc;
  banc.refuser = true;
  banc.pages_selon = [](const JsonOrdonne&) { return 1; };
  // A refusal ends the work at once: the tool's message comes back unchanged and no other tier is
  // tried.
  const auto r = regler_la_mise_en_page(SuiteDemandee{.sur_le_document = true, .densite = "compacte"},
                                        dossier.chemin() / "a.pdf", 1, banc.reglage);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "edit_document : refusé");
  EXPECT_EQ(banc.appliques.size(), 1u);
}

}  // namespace
}  // namespace orvalin::guided
