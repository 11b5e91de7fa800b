// The Word twins read by another word processor: LibreOffice converts every
// sample document's package to PDF, with as many pages as our own PDF give or
// take one, and shows the contents' pre-filled page numbers.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/docx/export_docx.hpp"
#include "documents/adapters/mise_en_page/rendu_pdf.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/domain/numerotation.hpp"
#include "documents/documents_d_essai.hpp"
#include "documents/images_d_essai.hpp"
#include "documents/paquet_word_verifie.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace {

namespace fs = std::filesystem;
namespace d = orvalin::documents::domain;
namespace a = orvalin::documents::adapters;
using orvalin::tests::DossierTemporaire;

constexpr const char* SOFFICE = "/usr/bin/soffice";

// The text with every white space, no-break space and dot leader removed.
std::string serre(const std::string& texte) {
  std::string r;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // The cast keeps bytes above 127, such as those of accented letters, non-negative, as
    // std::isspace requires.
    const auto c = static_cast<unsigned char>(texte[i]);
    if (std::isspace(c) != 0 || c == '.') continue;
    // In UTF-8 the no-break space is the pair C2 A0. The bound check comes before the second byte
    // is read, and a C2 followed by anything else is kept.
    if (c == 0xC2 && i + 1 < texte.size() && static_cast<unsigned char>(texte[i + 1]) == 0xA0) {
      ++i;
      continue;
    }
    r += texte[i];
  }
  return r;
}

TEST(ConversionWord, LibreOfficeOuvreChaqueDocumentDEssaiAuMemeNombreDePages) {
  if (!fs::exists(SOFFICE)) GTEST_SKIP() << "LibreOffice absent (libreoffice-writer-nogui)";
  DossierTemporaire dossier;
  orvalin::tests::ecrire_jpeg(dossier / "photo.jpg", orvalin::tests::unie(600, 400, {40, 90, 140}));
  orvalin::tests::ecrire_jpeg(dossier / "logo.jpg", orvalin::tests::unie(240, 120, {200, 40, 40}));
  const auto documents = orvalin::tests::documents_d_essai((dossier / "photo.jpg").string(),
                                                           (dossier / "logo.jpg").string());
  // Both maps are keyed by document name and carry the PDF's figures over to the second loop,
  // which runs after the conversion.
  std::map<std::string, int> pages_du_pdf;
  std::map<std::string, std::vector<std::pair<std::string, int>>> sommaires;
  std::vector<std::string> arguments{"--headless", "-env:UserInstallation=file://" + (dossier / "profil").string(),
                                     "--convert-to", "pdf", "--outdir", (dossier / "word").string()};
  for (const auto& doc : documents) {
    const fs::path pdf = dossier / (doc.nom + ".pdf");
    // The PDF comes first because the Word export below takes its heading pages to pre-fill the
    // contents.
    const auto rendu = a::rendre_pdf_et_titres(doc.composition, pdf, doc.style);
    ASSERT_TRUE(rendu) << doc.nom << " : " << rendu.erreur().message;
    pages_du_pdf[doc.nom] = rendu->pages;
    const fs::path docx = dossier / (doc.nom + ".docx");
    const auto ecrit = orvalin::documents::adapters::docx::exporter_docx(doc.composition, docx, doc.style,
                                                                        rendu->pages_par_titre);
    ASSERT_TRUE(ecrit) << doc.nom << " : " << ecrit.erreur().message;
    const auto defauts = orvalin::documents::essais::defauts_du_paquet(orvalin::tests::lire_fichier(docx));
    EXPECT_TRUE(defauts.empty()) << doc.nom << testing::PrintToString(defauts);
    arguments.push_back(docx.string());
    // The package is already queued here, so a document without contents is still converted and
    // has its page count compared.
    if (!doc.style.sommaire) continue;
    // The contents' entries: heading levels 1 and 2 with their PDF pages, in order.
    const auto affiches = d::numeroter(doc.composition, doc.style.numerotation,
                                        d::numeros_avec_point(a::theme_de(doc.style)));
    // Counts how many times each heading text has been used. If two headings both read "Annexe" on
    // pages 4 and 9, the first takes index 0 and gets 4, the second takes index 1 and gets 9.
    std::map<std::string, std::size_t> pris;
    std::size_t rang = 0;
    for (const auto& bloc : doc.composition.blocs) {
      const auto* titre = std::get_if<d::Titre>(&bloc);
      if (!titre) continue;
      // The rank advances on every heading, whatever its level, to stay in step with the numbered
      // texts.
      const auto& texte = affiches.at(rang++);
      const auto& pages = rendu->pages_par_titre.at(texte);
      const int page = pages.at(pris[texte]++);
      // The level filter comes last: skipping deeper headings earlier would shift the rank and the
      // repeat counts of those that follow.
      if (titre->niveau <= 2) sommaires[doc.nom].emplace_back(texte, page);
    }
  }

  // One LibreOffice, one fresh profile, every package at once.
  const auto conversion = orvalin::tests::executer(SOFFICE, arguments, std::map<std::string, std::string>{
                                                                            {"HOME", dossier.chemin().string()},
                                                                            {"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(conversion.statut, 0) << conversion.sortie << conversion.erreur;

  for (const auto& doc : documents) {
    SCOPED_TRACE(doc.nom);
    const fs::path converti = dossier / "word" / (doc.nom + ".pdf");
    // A zero exit status covers the whole batch, so each expected PDF is checked separately.
    ASSERT_TRUE(fs::exists(converti)) << conversion.sortie << conversion.erreur;
    const auto pages = orvalin::knowledge::textes_des_pages(converti);
    ASSERT_TRUE(pages) << pages.erreur().message;
    const int attendu = pages_du_pdf.at(doc.nom);
    // The size is cast before subtracting, since an unsigned difference would wrap when
    // LibreOffice gives fewer pages. Against 5 expected, 4 to 6 pass.
    EXPECT_LE(std::abs(static_cast<int>(pages->size()) - attendu), 1)
        << pages->size() << " pages pour " << attendu << " au PDF";
    // The contents show each entry followed by its PDF page.
    const auto it = sommaires.find(doc.nom);
    if (it == sommaires.end()) continue;
    std::string tout;
    // Pages are joined so that contents running over several pages are searched as one text.
    for (const auto& p : *pages) tout += serre(p);
    // Each search starts after the previous match, so the entries must appear in heading order.
    std::size_t depuis = 0;
    for (const auto& [texte, page] : it->second) {
      // The text is squeezed like the pages: "1. Introduction" on page 3 is looked for as
      // "1Introduction3".
      const std::string entree = serre(texte) + std::to_string(page);
      const auto ou = tout.find(entree, depuis);
      EXPECT_NE(ou, std::string::npos) << entree;
      // After a miss the position stays put, so later entries are still looked for.
      if (ou != std::string::npos) depuis = ou + entree.size();
    }
  }
}

}  // namespace
