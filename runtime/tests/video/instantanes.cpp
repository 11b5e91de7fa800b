/*
 * Compares what a test produces with files kept in the test data folder, as text or as PNG
 * pictures. When the rewrite variable is set, the file is written first and then read back by the
 * same path, so a rewriting run compares the output with itself.
 */
#include "video/instantanes.hpp"

#include "support/processus.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace orvalin::tests::video {

namespace fs = std::filesystem;
using orvalin::video::adapters::Image;

namespace {

fs::path donnees() { return ::orvalin::tests::dossier_des_tests() / "video" / "donnees"; }

// Only the variable's presence counts: a value of 0 also rewrites.
bool reecrire() { return std::getenv("ORVALIN_REECRIRE_INSTANTANES") != nullptr; }

void ecrire(const fs::path& chemin, const std::string& octets) {
  fs::create_directories(chemin.parent_path());
  // The temporary stream closes at the end of the statement, so a read that follows sees the whole
  // file.
  std::ofstream(chemin, std::ios::binary) << octets;
}

std::optional<std::string> lire(const fs::path& chemin) {
  std::ifstream fichier(chemin, std::ios::binary);
  if (!fichier) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(fichier), std::istreambuf_iterator<char>());
}

// Each sample, its colour premultiplied by its alpha where there is one.
std::vector<int> echantillons(const Image& im) {
  std::vector<int> v(im.pixels.begin(), im.pixels.end());
  if (im.canaux != 4) return v;
  // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255, so 100. Under alpha 0
  // colours become 0, so hidden differences do not count.
  for (std::size_t i = 0; i < v.size(); i += 4)
    for (std::size_t k = 0; k < 3; ++k) v[i + k] = (v[i + k] * v[i + 3] + 127) / 255;
  return v;
}

}  // namespace

std::string instantane(const std::string& relatif, const std::string& produit) {
  const fs::path chemin = donnees() / relatif;
  if (reecrire()) ecrire(chemin, produit);
  const auto lu = lire(chemin);
  EXPECT_TRUE(lu) << chemin << " manque (ORVALIN_REECRIRE_INSTANTANES=1 l'écrit)";
  // A missing file fails the test without stopping it, and the caller gets an empty text.
  return lu.value_or("");
}

void comparer_a_la_reference(const Image& dessin, const std::string& relatif, const Tolerance& tolerance) {
  SCOPED_TRACE(relatif);
  const auto octets = orvalin::video::adapters::png(dessin);
  ASSERT_TRUE(octets.ok());
  // Written before the reference is read, so the capture exists even when the comparison fails.
  if (const char* captures = std::getenv("ORVALIN_CAPTURES")) ecrire(fs::path(captures) / relatif, *octets);
  const fs::path chemin = donnees() / "references" / relatif;
  if (reecrire()) ecrire(chemin, *octets);
  const auto lu = lire(chemin);
  ASSERT_TRUE(lu) << chemin << " manque (ORVALIN_REECRIRE_INSTANTANES=1 l'écrit)";
  const auto reference = orvalin::video::adapters::lire_png(*lu);
  ASSERT_TRUE(reference.ok()) << chemin;
  ASSERT_EQ(reference->largeur, dessin.largeur);
  ASSERT_EQ(reference->hauteur, dessin.hauteur);
  // Equal sizes and channels give both sample lists the same length, which the loop below relies
  // on.
  ASSERT_EQ(reference->canaux, dessin.canaux);
  const auto a = echantillons(dessin);
  const auto b = echantillons(*reference);
  double somme = 0;
  std::size_t loin = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(a[i] - b[i]);
    somme += d;
    loin += d > tolerance.seuil;
  }
  EXPECT_LE(somme / static_cast<double>(a.size()), tolerance.moyenne);
  // The share is of samples, not pixels: 0.01 of 10,000 samples lets 100 exceed the threshold.
  EXPECT_LE(static_cast<double>(loin), tolerance.part * static_cast<double>(a.size()));
}

}  // namespace orvalin::tests::video
