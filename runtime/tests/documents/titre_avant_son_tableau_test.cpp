// A section heading and the table it introduces start on the same page: the
// heading never ends a page while its table starts the next. Read back from
// the rendered PDF, page by page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "documents/adapters/mise_en_page/rendu_pdf.hpp"
#include "documents/rapport_volumineux.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents::adapters {
namespace {

namespace d = domain;

// The text of each page of the PDF, its characters in drawing order.
std::vector<std::string> textes_des_pages(const std::filesystem::path& pdf) {
  const auto pages = knowledge::caracteres_des_pages(pdf);
  EXPECT_TRUE(pages) << (pages ? "" : pages.erreur().message);
  std::vector<std::string> textes;
  if (!pages) return textes;
  for (const auto& page : *pages) {
    std::string texte;
    for (const auto& c : page.caracteres) texte += c.texte;
    textes.push_back(std::move(texte));
  }
  return textes;
}

// The first page (from 1) whose text holds `quoi`, 0 when none does.
int page_de(const std::vector<std::string>& pages, const std::string& quoi) {
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (pages[i].find(quoi) != std::string::npos) return static_cast<int>(i) + 1;
  return 0;
}

// For every section of the composition with a table: its heading's page and
// its table's first row's page.
void chaque_titre_sur_la_page_de_son_tableau(const d::Composition& composition, const std::vector<std::string>& pages,
                                             int sections_attendues) {
  int sections = 0;
  for (int n = 1; n <= 200; ++n) {
    const int titre = page_de(pages, tests::titre_de_section(n));
    if (titre == 0) continue;
    ++sections;
    EXPECT_EQ(page_de(pages, tests::premiere_case(n)), titre) << "section " << n << " de « " << composition.titre << " »";
  }
  EXPECT_EQ(sections, sections_attendues);
}

TEST(TitreAvantSonTableau, aucun_titre_ne_finit_une_page_ou_son_tableau_ne_commence_pas) {
  tests::DossierTemporaire dossier;
  // Headings, introductions and 31-row tables all over the foot of the pages.
  const auto relance = tests::sections_de_31_lignes();
  const auto chemin = dossier / "relance.pdf";
  ASSERT_TRUE(rendre_pdf(relance, chemin));
  chaque_titre_sur_la_page_de_son_tableau(relance, textes_des_pages(chemin), 14);

  // The long report: 45 tables of 4 to 31 rows under their headings.
  const auto rapport = tests::rapport_volumineux();
  const auto chemin_du_rapport = dossier / "rapport.pdf";
  const auto pages = rendre_pdf(rapport, chemin_du_rapport);
  ASSERT_TRUE(pages);
  EXPECT_GE(*pages, 40);
  chaque_titre_sur_la_page_de_son_tableau(rapport, textes_des_pages(chemin_du_rapport), 45);
}

}  // namespace
}  // namespace orvalin::documents::adapters
