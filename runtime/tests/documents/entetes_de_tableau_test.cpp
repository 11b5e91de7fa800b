// A table header's unit stays with the word before it: "Montant HT €" may
// break before "HT €", never before "€", in the PDF and in the Word twin.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/colonnes_de_tableau.hpp"
#include "documents/adapters/docx/export_docx.hpp"
#include "documents/adapters/mise_en_page/rendu_pdf.hpp"
#include "documents/paquet_word_verifie.hpp"
#include "documents/pose_d_essai.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace orvalin::documents::adapters::entetes_de_tableau {
namespace {

namespace d = orvalin::documents::domain;
namespace fs = std::filesystem;
// This is a std::string rather than a literal so that the expected texts below can be built with
// +. In UTF-8 it takes two bytes, which matters wherever text is compared or erased byte by byte.
const std::string NBSP = "\u00A0";

TEST(EntetesDeTableau, l_espace_devant_une_unite_devient_insecable) {
  struct Cas {
    std::string entete;
    std::string attendu;
  };
  // Only the space right before the unit changes: "Montant HT €" keeps its first space breakable,
  // and "Prix €/m² HT" the one after the unit. A lone unit, a leading space and an empty header
  // come back unchanged, as no word stands before them to tie to.
  const std::vector<Cas> cas{
      {"Montant HT €", "Montant HT" + NBSP + "€"},
      {"PU HT €", "PU HT" + NBSP + "€"},
      {"TVA %", "TVA" + NBSP + "%"},
      {"Surface m²", "Surface" + NBSP + "m²"},
      {"Prix (€)", "Prix" + NBSP + "(€)"},
      {"Prix €/m² HT", "Prix" + NBSP + "€/m² HT"},
      {"Durée j", "Durée" + NBSP + "j"},
      {"Consommation kWh/m²/an", "Consommation" + NBSP + "kWh/m²/an"},
      {"Désignation des ouvrages", "Désignation des ouvrages"},
      {"Qté", "Qté"},
      {"€", "€"},
      {" €", " €"},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(entete_liee(c.entete), c.attendu) << c.entete;
}

// A quote's and an invoice's detail: a wide description column squeezes the
// amounts, whose headers wrap.
d::Tableau detail(std::vector<std::string> colonnes) {
  d::Tableau t;
  t.colonnes = std::move(colonnes);
  const std::string longue =
      "Fourniture et pose d'un doublage isolant en laine de verre de 120 mm avec pare-vapeur, "
      "plaques de plâtre BA13 vissées sur ossature métallique, bandes et enduits compris";
  for (int i = 0; i < 4; ++i) {
    std::vector<std::string> ligne;
    // Cells are picked by header name, so both column orders share this code. Any other header
    // gets an amount with its blanks already tied, so that an amount cannot wrap and leave its own
    // "€" alone on a line.
    for (const auto& c : t.colonnes) {
      if (c == "Désignation") ligne.push_back(longue);
      else if (c == "N°") ligne.push_back("1." + std::to_string(i + 1));
      else if (c == "U.") ligne.push_back("m²");
      else if (c == "Qté") ligne.push_back("12,5");
      else if (c == "TVA %") ligne.push_back("20 %");
      else ligne.push_back("1" + NBSP + "234,56" + NBSP + "€");
    }
    t.lignes.push_back(std::move(ligne));
  }
  return t;
}

const std::vector<std::vector<std::string>> COLONNES{
    {"N°", "Désignation", "U.", "Qté", "PU HT €", "Montant HT €"},
    {"Désignation", "Qté", "U.", "PU HT €", "TVA %", "Montant HT €"},
};

// The lines of a PDF as pdftotext lays them out, each row of the table on one
// line with its columns side by side.
std::vector<std::string> lignes_du_pdf(const fs::path& pdf) {
  const auto lu = orvalin::tests::executer("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"});
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_EQ(lu.statut, 0) << lu.erreur;
  std::vector<std::string> lignes;
  std::istringstream flux(lu.sortie);
  for (std::string l; std::getline(flux, l);) lignes.push_back(l);
  return lignes;
}

// A line that holds only units and blanks: a unit the header left alone.
bool unite_seule(const std::string& ligne) {
  std::string reste = ligne;
  // The non-breaking space is removed as a whole string, since it is more than one byte. The form
  // feed is there because pdftotext writes one at each page break.
  for (const std::string blanc : {"\u00A0", "\f", " ", "\t", "\r"})
    for (auto i = reste.find(blanc); i != std::string::npos; i = reste.find(blanc)) reste.erase(i, blanc.size());
  const std::string sans_unites = [&] {
    std::string r = reste;
    for (const std::string unite : {"€", "%"})
      for (auto i = r.find(unite); i != std::string::npos; i = r.find(unite)) r.erase(i, unite.size());
    return r;
  }();
  // A blank line is no fault, hence the first test. "  € " leaves "€", then nothing, and is
  // reported; "HT €" leaves "HT" and is not.
  return !reste.empty() && sans_unites.empty();
}

// Seeing "Montant" at least once proves that the table was read; without it, an empty extraction
// would pass.
void sans_unite_seule(const std::vector<std::string>& lignes) {
  bool entete = false;
  for (const auto& l : lignes) {
    entete = entete || l.find("Montant") != std::string::npos;
    EXPECT_FALSE(unite_seule(l)) << "une unité seule sur sa ligne : « " << l << " »";
  }
  EXPECT_TRUE(entete) << "pas d'en-tête lu";
}

// The first folder that holds the program wins; an empty string tells the caller to skip the part
// that needs it.
std::string soffice() {
  for (const char* dossier : {"/usr/bin", "/usr/local/bin", "/opt/libreoffice/program"})
    if (fs::exists(fs::path(dossier) / "soffice")) return (fs::path(dossier) / "soffice").string();
  return {};
}

TEST(EntetesDeTableau, aucune_unite_seule_sur_sa_ligne_dans_le_pdf_ni_dans_le_word) {
  orvalin::tests::DossierTemporaire dossier;
  // One number names both twins of a case, so detail-1 is the first column list in the "plein"
  // variant, the pair reused at the end.
  int n = 0;
  for (const auto& colonnes : COLONNES)
    for (const std::string variante : {"plein", "filets", "aere", "grille"}) {
      SCOPED_TRACE(colonnes.back() + " " + variante);
      auto style = orvalin::tests::style_d_essai();
      style.tableaux = variante;
      const d::Composition composition{"Devis", {detail(colonnes)}};
      const auto pdf = dossier / ("detail-" + std::to_string(++n) + ".pdf");
      const auto pages = rendre_pdf(composition, pdf, style);
      ASSERT_TRUE(pages) << pages.erreur().message;
      sans_unite_seule(lignes_du_pdf(pdf));
      orvalin::tests::capturer(pdf, "entete-" + std::to_string(n));

      // The Word twin: the header's unit tied to its word in the text Word lays out.
      const auto docx = dossier / ("detail-" + std::to_string(n) + ".docx");
      const auto ecrit = docx::exporter_docx(composition, docx, style);
      ASSERT_TRUE(ecrit) << ecrit.erreur().message;
      const auto entrees = orvalin::documents::essais::entrees_du_zip(orvalin::tests::lire_fichier(docx));
      ASSERT_TRUE(entrees && entrees->contains("word/document.xml"));
      std::string texte;
      // The bar keeps runs apart, so the header must be found tied inside a single w:t and not
      // across two neighbours.
      for (const auto& t : orvalin::documents::essais::xpath(entrees->at("word/document.xml"), "//w:t")) texte += t + "|";
      EXPECT_NE(texte.find("Montant HT" + NBSP + "€"), std::string::npos) << texte;
      EXPECT_EQ(texte.find("HT €"), std::string::npos) << texte;
    }
  // Laid out by a word processor, the Word twin keeps "HT €" together as well.
  const auto programme = soffice();
  // The eight PDF and Word pairs have been checked by now; a skip drops just the conversion below.
  if (programme.empty()) GTEST_SKIP() << "LibreOffice absent";
  // A profile inside the temporary folder keeps the conversion apart from the user's settings and
  // from an instance already running.
  const auto profil = "file://" + (dossier / "profil").string();
  const auto sortie = orvalin::tests::executer(programme, {"-env:UserInstallation=" + profil, "--headless",
                                                           "--convert-to", "pdf", "--outdir",
                                                           (dossier / "lo").string(), (dossier / "detail-1.docx").string()});
  ASSERT_EQ(sortie.statut, 0) << sortie.erreur;
  // The converter keeps the base name, so its output goes to "lo" and does not overwrite the
  // detail-1.pdf rendered directly.
  sans_unite_seule(lignes_du_pdf(dossier / "lo" / "detail-1.pdf"));
}

}  // namespace
}  // namespace orvalin::documents::adapters::entetes_de_tableau
