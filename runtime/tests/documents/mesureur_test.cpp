#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/polices.hpp"
#include "documents/faces_livrees.hpp"
#include "support/dossier_temporaire.hpp"

namespace {
namespace fs = std::filesystem;
using namespace orvalin::documents::adapters;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::face_livree;

std::size_t caracteres(std::string_view texte) {
  std::size_t n = 0;
  for (unsigned char c : texte) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(Mesureur, UnGlypheParCaractereDansChaqueFamilleLivree) {
  // Words that the families draw with ligatures when they are on.
  const std::vector<std::string> mots{"office", "affluent", "fjord", "ff", "Th", "œuvre", "déjà-vu", "12\u00a0000\u00a0€"};
  for (const auto& [k, faces] : familles_livrees()) {
    auto lue = registre_des_faces().face(faces.normale);
    ASSERT_TRUE(lue) << k;
    for (const auto& mot : mots) EXPECT_EQ(Mesureur::mettre_en_forme(**lue, mot).glyphes, caracteres(mot)) << k << ' ' << mot;
  }
}

TEST(Mesureur, LeCrenageEstApplique) {
  for (const auto& [dossier, fichier] : std::vector<std::pair<std::string, std::string>>{
           {"inter", "Inter-Regular.ttf"}, {"roboto", "Roboto-Regular.ttf"}, {"lora", "Lora-Regular.ttf"}}) {
    const auto face = face_livree(dossier, fichier);
    ASSERT_TRUE(face);
    const Mesureur m;
    EXPECT_LT(m.unites(*face, "AV"), m.unites(*face, "A") + m.unites(*face, "V")) << dossier;
    EXPECT_LT(m.unites(*face, "To"), m.unites(*face, "T") + m.unites(*face, "o")) << dossier;
  }
}

TEST(Mesureur, LargeurDUnTexte) {
  const auto face = face_livree("opensans", "OpenSans-Regular.ttf");
  ASSERT_TRUE(face);
  const Mesureur m;
  const double em = face->unites_par_em();
  EXPECT_EQ(m.unites(*face, ""), 0);
  const std::int64_t espace = m.unites(*face, " ");
  EXPECT_GT(espace, 0);
  // A text is its words and its spaces, each space counted.
  EXPECT_EQ(m.unites(*face, "Devis de  chantier "),
            m.unites(*face, "Devis") + m.unites(*face, "de") + m.unites(*face, "chantier") + 4 * espace);
  // A no-break space belongs to its word: shaped with it, kerning included.
  EXPECT_EQ(m.unites(*face, "12\u00a0000\u00a0€"), Mesureur::mettre_en_forme(*face, "12\u00a0000\u00a0€").avance);
  // The width is the same whether it came from the cache or from shaping.
  for (int fois = 0; fois < 2; ++fois)
    EXPECT_EQ(m.unites(*face, "Terrassement"), Mesureur::mettre_en_forme(*face, "Terrassement").avance);
  EXPECT_DOUBLE_EQ(m.largeur(*face, "Terrassement", 10.5), m.unites(*face, "Terrassement") * 10.5 / em);
  EXPECT_DOUBLE_EQ(m.largeur(*face, "Terrassement", 21.0), 2 * m.largeur(*face, "Terrassement", 10.5));
  // Combining marks and emoji are measured, never refused.
  EXPECT_GT(m.unites(*face, "e\u0301te\u0301 🙂"), 0);
  // Each face has its own widths, though the words are the same.
  const auto grasse = face_livree("opensans", "OpenSans-Bold.ttf");
  ASSERT_TRUE(grasse);
  EXPECT_GT(m.unites(*grasse, "Terrassement"), m.unites(*face, "Terrassement"));
}

// The glyph runs a thread keeps are those shaping gives, per face, and stay so
// once the cache has filled and started afresh.
TEST(Mesureur, LesGlyphesGardesSontCeuxDuFaconnage) {
  const auto regular = face_livree("opensans", "OpenSans-Regular.ttf");
  const auto grasse = face_livree("opensans", "OpenSans-Bold.ttf");
  ASSERT_TRUE(regular && grasse);
  const auto somme = [](const std::vector<Mesureur::Glyphe>& g) {
    std::int64_t total = 0;
    for (const auto& x : g) total += x.avance;
    return total;
  };
  const std::string mot = "Étanchéité";
  const std::vector<Mesureur::Glyphe> premiers = Mesureur::glyphes(*regular, mot);
  EXPECT_EQ(premiers.size(), Mesureur::mettre_en_forme(*regular, mot).glyphes);
  EXPECT_EQ(somme(premiers), Mesureur::mettre_en_forme(*regular, mot).avance);
  EXPECT_EQ(somme(Mesureur::glyphes(*grasse, mot)), Mesureur::mettre_en_forme(*grasse, mot).avance);
  EXPECT_NE(somme(Mesureur::glyphes(*grasse, mot)), somme(premiers));
  for (std::size_t i = 0; i <= Mesureur::GLYPHES_PAR_FIL; ++i) (void)Mesureur::glyphes(*regular, std::to_string(i));
  const auto& apres = Mesureur::glyphes(*regular, mot);
  ASSERT_EQ(apres.size(), premiers.size());
  for (std::size_t i = 0; i < apres.size(); ++i) {
    EXPECT_EQ(apres[i].indice, premiers[i].indice);
    EXPECT_EQ(apres[i].groupe, premiers[i].groupe);
    EXPECT_EQ(apres[i].avance, premiers[i].avance);
  }
}

TEST(Mesureur, UneFaceTronqueeSurLeDisqueSeMesureEncore) {
  DossierTemporaire d;
  const fs::path marque = d / "Marque-Regular.ttf";
  fs::copy_file(dossier_des_polices_livrees() / "roboto" / "Roboto-Regular.ttf", marque);
  RegistreDesFaces registre;
  const auto face = registre.face(marque);
  ASSERT_TRUE(face);
  const auto reference = face_livree("roboto", "Roboto-Regular.ttf");
  ASSERT_TRUE(reference);
  fs::resize_file(marque, 0);
  // Shaping reads glyphs not touched before the file was cut.
  const Mesureur m;
  for (const char* mot : {"Maçonnerie", "Zinguerie", "WXYZ", "¿¡«»"})
    EXPECT_EQ(m.unites(**face, mot), m.unites(*reference, mot)) << mot;
}

TEST(Mesureur, PlusieursFilsMesurentEnsemble) {
  const auto regular = face_livree("inter", "Inter-Regular.ttf");
  const auto italique = face_livree("inter", "Inter-Italic.ttf");
  ASSERT_TRUE(regular && italique);
  std::vector<std::string> textes;
  for (int i = 0; i < 400; ++i)
    textes.push_back("Lot " + std::to_string(i) + " : pose de " + std::to_string(i * 7 % 113) + " m² de carrelage");
  const Mesureur m;
  std::vector<std::int64_t> attendues;
  for (const auto& t : textes) {
    attendues.push_back(m.unites(*regular, t));
    attendues.push_back(m.unites(*italique, t));
  }
  // Every thread, its cache cold then warm, finds the same widths as this one.
  std::vector<std::vector<std::int64_t>> mesurees(8);
  std::vector<std::thread> fils;
  for (std::size_t f = 0; f < mesurees.size(); ++f)
    fils.emplace_back([&, f] {
      for (int tour = 0; tour < 3; ++tour) {
        mesurees[f].clear();
        for (const auto& t : textes) {
          mesurees[f].push_back(m.unites(*regular, t));
          mesurees[f].push_back(m.unites(*italique, t));
        }
      }
    });
  for (auto& fil : fils) fil.join();
  for (std::size_t f = 0; f < mesurees.size(); ++f) EXPECT_EQ(mesurees[f], attendues) << "fil " << f;
}

}  // namespace
