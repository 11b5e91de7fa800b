// The rendered PDF as a file: the atomic write at the resolved target, the
// openings of each render and the page fill.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/mise_en_page/fichier_pdf.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents::adapters {
namespace {

namespace fs = std::filesystem;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;

// A page's drawing, in points on an A4 page.
using Dessin = std::function<void(Canevas&)>;

// The bytes of a PDF of one A4 page per drawing.
std::string pdf_de(const std::vector<Dessin>& pages) {
  DossierTemporaire d;
  const fs::path chemin = d / "brouillon.pdf";
  auto canevas = Canevas::pdf(chemin, LARGEUR_A4, HAUTEUR_A4);
  EXPECT_TRUE(canevas.ok());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) canevas->nouvelle_page();
    pages[i](*canevas);
  }
  EXPECT_TRUE(canevas->terminer().ok());
  return lire_fichier(chemin);
}

const Peinture PLEIN{.fond = orvalin::documents::domain::Couleur{0.2, 0.3, 0.4}, .trait = std::nullopt};

// A block from `bas` up to the top of the default text area, narrower than a band.
Dessin bloc_jusqu_a(double bas) {
  return [bas](Canevas& c) { c.rectangle({100.0, bas, 200.0, HAUTEUR_A4 - MARGE_HAUT + 4.0 - bas}, PLEIN); };
}

bool temporaires_restants(const fs::path& dossier) {
  for (const auto& e : fs::directory_iterator(dossier))
    if (e.path().filename().string().rfind(".orvalin-", 0) == 0) return true;
  return false;
}

// --- Page fill ---------------------------------------------------------------------

TEST(Remplissage, PageVidePleineBandeIgnoreeEtMoitie) {
  DossierTemporaire d;
  const double bas = MARGE_BAS - 4.0;
  const double haut = HAUTEUR_A4 - MARGE_HAUT + 4.0;
  const fs::path pdf = d / "pages.pdf";
  ecrire_fichier(pdf, pdf_de({
                          [](Canevas&) {},
                          bloc_jusqu_a(bas),
                          // A full-width band and a rule across the page never lower the measure.
                          [&](Canevas& c) {
                            c.rectangle({0.0, bas, LARGEUR_A4, 40.0}, PLEIN);
                            c.ligne(10.0, 200.0, LARGEUR_A4 - 10.0, 200.0, {}, 0.6);
                          },
                          bloc_jusqu_a((bas + haut) / 2.0),
                          // Header, footer and mention lie outside the area.
                          [&](Canevas& c) {
                            c.rectangle({100.0, 10.0, 200.0, 20.0}, PLEIN);
                            c.rectangle({100.0, haut + 2.0, 200.0, 20.0}, PLEIN);
                          },
                          // Text counts by its box.
                          [&](Canevas& c) { c.texte(100.0, (bas + haut) / 2.0, "Texte", *face_enregistree("Helvetica"), 10.0); },
                      }));
  const auto parts = remplissage_des_pages(pdf);
  ASSERT_TRUE(parts.ok()) << parts.erreur().message;
  ASSERT_EQ(parts->size(), 6U);
  EXPECT_EQ((*parts)[0], 0.0);
  EXPECT_EQ((*parts)[1], 1.0);
  EXPECT_EQ((*parts)[2], 0.0);
  EXPECT_EQ((*parts)[3], 0.5);
  EXPECT_EQ((*parts)[4], 0.0);
  EXPECT_GT((*parts)[5], 0.5);
  EXPECT_LT((*parts)[5], 0.51);
}

TEST(Remplissage, UnRenduAMargesPropresEstMesureAvecElles) {
  DossierTemporaire d;
  // Rendered with 5 cm margins: the block ends at the bottom of that area.
  const MargesVerticales larges{5.0 * CM, 5.0 * CM};
  const std::string octets = pdf_de({[&](Canevas& c) {
    c.rectangle({100.0, larges.bas - 4.0, 200.0, HAUTEUR_A4 - larges.haut + 4.0 - (larges.bas - 4.0)}, PLEIN);
  }});
  const fs::path rendu = d / "rendu.pdf";
  ASSERT_TRUE(publier_le_pdf(rendu, {octets, {}, larges}).ok());
  const auto propre = remplissage_des_pages(rendu);
  ASSERT_TRUE(propre.ok());
  EXPECT_EQ(*propre, std::vector<double>{1.0});

  // The same bytes in a file this process did not render: the default margins.
  const fs::path autre = d / "autre.pdf";
  ecrire_fichier(autre, octets);
  const auto defaut = remplissage_des_pages(autre);
  ASSERT_TRUE(defaut.ok());
  EXPECT_EQ(*defaut, *remplissage_des_pages(autre, MargesVerticales{}));
  ASSERT_EQ(defaut->size(), 1U);
  EXPECT_LT(defaut->front(), 0.95);  // read hollower than it is

  // A file written over the render by someone else is another file.
  ecrire_fichier(rendu, octets + "\n");
  EXPECT_EQ(*remplissage_des_pages(rendu), *defaut);
}

TEST(Remplissage, UnFichierIllisibleEstUneErreur) {
  DossierTemporaire d;
  EXPECT_FALSE(remplissage_des_pages(d / "absent.pdf").ok());
  ecrire_fichier(d / "faux.pdf", "pas un PDF");
  EXPECT_FALSE(remplissage_des_pages(d / "faux.pdf").ok());
}

// --- Openings ----------------------------------------------------------------------

TEST(Ouvertures, CellesDuDernierRenduReussiDuMemeChemin) {
  DossierTemporaire d;
  const fs::path pdf = d / "dossier" / "devis.pdf";
  EXPECT_TRUE(ouvertures_des_pages(pdf).empty());
  const std::string octets = pdf_de({[](Canevas&) {}});
  const OuverturesDesPages premier{{1, {Nature::titre, Nature::texte}}, {2, {Nature::tableau}}};
  ASSERT_TRUE(publier_le_pdf(pdf, {octets, premier, {}}).ok());
  EXPECT_EQ(ouvertures_des_pages(pdf), premier);
  // The same file named otherwise; letter case is not folded.
  fs::create_symlink(d / "dossier", d / "lien");
  EXPECT_EQ(ouvertures_des_pages(d / "lien" / "devis.pdf"), premier);
  EXPECT_EQ(ouvertures_des_pages(d / "dossier" / "autre" / ".." / "devis.pdf"), premier);
  EXPECT_TRUE(ouvertures_des_pages(d / "dossier" / "Devis.pdf").empty());

  const OuverturesDesPages second{{1, {Nature::figure}}};
  ASSERT_TRUE(publier_le_pdf(d / "lien" / "devis.pdf", {octets, second, {}}).ok());
  EXPECT_EQ(ouvertures_des_pages(pdf), second);
}

TEST(Ouvertures, DesRendusSurPlusieursFilsGardentChacunLesLeurs) {
  DossierTemporaire d;
  const std::string octets = pdf_de({[](Canevas&) {}});
  std::vector<std::thread> fils;
  for (int i = 0; i < 4; ++i) {
    fils.emplace_back([&, i] {
      for (int tour = 1; tour <= 5; ++tour) {
        const OuverturesDesPages ouvertures{{tour, std::vector<Nature>(static_cast<std::size_t>(i % 3 + 1), Nature::texte)}};
        EXPECT_TRUE(publier_le_pdf(d / ("rendu" + std::to_string(i) + ".pdf"), {octets, ouvertures, {}}).ok());
        EXPECT_EQ(ouvertures_des_pages(d / ("rendu" + std::to_string(i) + ".pdf")), ouvertures);
      }
    });
  }
  for (auto& f : fils) f.join();
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(ouvertures_des_pages(d / ("rendu" + std::to_string(i) + ".pdf")).begin()->first, 5);
}

TEST(Ouvertures, DesRendusConcurrentsDeLaMemeCibleGardentLeFichierEtSesOuvertures) {
  DossierTemporaire d;
  const fs::path pdf = d / "meme.pdf";
  const std::string octets = pdf_de({[](Canevas&) {}});
  std::vector<std::thread> fils;
  for (int i = 1; i <= 4; ++i) {
    fils.emplace_back([&, i] {
      for (int tour = 0; tour < 5; ++tour) {
        // The file and the openings both carry the thread's number.
        EXPECT_TRUE(publier_le_pdf(pdf, {octets + "%" + std::to_string(i) + "\n", {{i, {Nature::texte}}}, {}}).ok());
      }
    });
  }
  for (auto& f : fils) f.join();
  const std::string lu = lire_fichier(pdf);
  const auto ouvertures = ouvertures_des_pages(pdf);
  ASSERT_EQ(ouvertures.size(), 1U);
  EXPECT_EQ(lu, octets + "%" + std::to_string(ouvertures.begin()->first) + "\n");
  EXPECT_FALSE(temporaires_restants(d.chemin()));
}

// --- Writing -------------------------------------------------------------------------

TEST(EcritureDuPdf, DossierCreeEtAucunTemporaireRestant) {
  DossierTemporaire d;
  const fs::path pdf = d / "a" / "b" / "rapport.pdf";
  const std::string octets = pdf_de({[](Canevas&) {}});
  ASSERT_TRUE(ecrire_le_pdf(pdf, octets).ok());
  EXPECT_EQ(lire_fichier(pdf), octets);
  EXPECT_FALSE(temporaires_restants(pdf.parent_path()));
  // Through a link to a file, the file itself is replaced and the link stays.
  fs::create_symlink(pdf, d / "lien.pdf");
  ASSERT_TRUE(ecrire_le_pdf(d / "lien.pdf", octets + "%fin\n").ok());
  EXPECT_TRUE(fs::is_symlink(d / "lien.pdf"));
  EXPECT_EQ(lire_fichier(pdf), octets + "%fin\n");
}

TEST(EcritureDuPdf, UneCibleSansDroitDEcritureEstRefuseeEtGardeSonRendu) {
  DossierTemporaire d;
  const fs::path pdf = d / "offre.pdf";
  const std::string ancien = pdf_de({[](Canevas&) {}});
  const OuverturesDesPages ouvertures{{1, {Nature::titre}}};
  ASSERT_TRUE(publier_le_pdf(pdf, {ancien, ouvertures, {}}).ok());
  fs::permissions(pdf, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const auto refus = publier_le_pdf(pdf, {pdf_de({[](Canevas&) {}, [](Canevas&) {}}), {{2, {Nature::figure}}}, {}});
  ASSERT_FALSE(refus.ok());
  EXPECT_EQ(refus.erreur().code, CODE_ECRITURE_REFUSEE);
  EXPECT_NE(refus.erreur().message.find(std::strerror(EACCES)), std::string::npos) << refus.erreur().message;
  EXPECT_EQ(lire_fichier(pdf), ancien);
  EXPECT_EQ(ouvertures_des_pages(pdf), ouvertures);
  EXPECT_FALSE(temporaires_restants(d.chemin()));
}

TEST(EcritureDuPdf, UneEcritureQuiEchoueLaisseLAncienPdfEtSesOuvertures) {
  DossierTemporaire d;
  const fs::path pdf = d / "offre.pdf";
  const std::string ancien = pdf_de({[](Canevas&) {}});
  const OuverturesDesPages ouvertures{{1, {Nature::titre, Nature::tableau}}};
  ASSERT_TRUE(publier_le_pdf(pdf, {ancien, ouvertures, {}}).ok());
  // The disk fills up halfway through the bytes, or the rename fails.
  for (const int etape : {0, 1}) {
    orvalin::commun::AppelsFichier appels = orvalin::commun::AppelsFichier::du_systeme();
    if (etape == 0) {
      appels.ecrire = [](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
      };
    } else {
      appels.renommer = [](const char*, const char*) {
        errno = EIO;
        return -1;
      };
    }
    const auto echec = publier_le_pdf(pdf, {pdf_de({[](Canevas&) {}, [](Canevas&) {}}), {{2, {Nature::figure}}}, {}}, appels);
    ASSERT_FALSE(echec.ok()) << etape;
    EXPECT_EQ(lire_fichier(pdf), ancien);
    EXPECT_EQ(ouvertures_des_pages(pdf), ouvertures);
    EXPECT_FALSE(temporaires_restants(d.chemin()));
  }
}

}  // namespace
}  // namespace orvalin::documents::adapters
