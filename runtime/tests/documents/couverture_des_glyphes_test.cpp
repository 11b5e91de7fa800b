/*
 * Compares the glyph coverage computed for a face with HarfBuzz's own answers, then checks the
 * search for characters that a group of faces cannot draw. couverture_de gives the coverage of a
 * loaded face, dessine answers for one code point, and glyphes_absents walks a UTF-8 text against
 * several coverages. The last test runs them together on a real family, with the cmap as reference
 * again.
 */
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <hb.h>

#include "documents/adapters/couverture_des_glyphes.hpp"
#include "documents/adapters/polices.hpp"
#include "documents/faces_livrees.hpp"

namespace {
using namespace orvalin::documents::adapters;
using orvalin::tests::face_livree;

// What HarfBuzz finds in the face's cmap for one code point, asked directly.
bool dans_la_cmap(const FaceChargee& face, char32_t c) {
  // HarfBuzz needs somewhere to write the glyph index, but only its found or not found answer is
  // used.
  hb_codepoint_t glyphe = 0;
  return hb_font_get_nominal_glyph(face.police_harfbuzz(), c, &glyphe);
}

TEST(CouvertureDesGlyphes, la_cmap_de_chaque_face_livree) {
  for (const auto& [k, faces] : familles_livrees()) {
    auto lue = registre_des_faces().face(faces.normale);
    ASSERT_TRUE(lue) << k;
    const FaceChargee& face = **lue;
    const CouvertureDeFace& couverture = couverture_de(face);
    std::size_t dessines = 0;
    for (char32_t c = 0x20; c < 0x3000; ++c) {
      // ASSERT stops at the first mismatch; otherwise one wrong face could report up to 12,256
      // failures.
      ASSERT_EQ(couverture.dessine(c), dans_la_cmap(face, c)) << k << " U+" << std::hex << static_cast<unsigned>(c);
      dessines += couverture.dessine(c);
    }
    // The loop above also passes when both sides agree that nothing is drawn, so a minimum count
    // rules out an empty coverage.
    EXPECT_GT(dessines, 200u) << k;
    for (const char32_t c : {U'A', U'é', U'\u00A0', U'€'}) EXPECT_TRUE(couverture.dessine(c)) << k;
    EXPECT_FALSE(couverture.dessine(U'\U0001F600')) << k;
    // Line feed and tab are expected to count as drawn; the sweep starts at 0x20 and does not
    // compare them with the cmap.
    EXPECT_TRUE(couverture.dessine(U'\n'));
    EXPECT_TRUE(couverture.dessine(U'\t'));
  }
}

TEST(CouvertureDesGlyphes, calculee_une_fois_par_face_meme_entre_fils) {
  // A face read outside the registry: its coverage is not cached yet.
  auto lue = FaceChargee::lire(dossier_des_polices_livrees() / "lora" / "Lora-Italic.ttf");
  ASSERT_TRUE(lue);
  const FaceChargee& face = **lue;
  constexpr int FILS = 8;
  std::vector<const CouvertureDeFace*> vues(FILS);
  std::atomic<int> prets{0};
  std::vector<std::thread> fils;
  for (int i = 0; i < FILS; ++i)
    fils.emplace_back([&, i] {
      // Each thread announces itself and spins until all eight have started, so the first requests
      // for this face overlap instead of finding a finished result.
      ++prets;
      while (prets.load() < FILS) std::this_thread::yield();
      // Each thread writes only its own slot, and the slots are read after the joins, so the
      // vector needs no lock.
      vues[i] = &couverture_de(face);
    });
  for (auto& f : fils) f.join();
  // Addresses are compared, not contents: two equal coverages computed separately would fail here.
  for (const auto* v : vues) EXPECT_EQ(v, vues[0]);
  EXPECT_EQ(&couverture_de(face), vues[0]);
  EXPECT_TRUE(vues[0]->dessine(U'é'));
}

TEST(CouvertureDesGlyphes, faces_standard_en_windows_1252) {
  const CouvertureDeFace& standard = CouvertureDeFace::windows_1252();
  for (const char32_t c : {U'A', U'~', U'\u00A0', U'é', U'ÿ', U'€', U'œ', U'Œ', U'…', U'’', U'—', U'™', U'Ÿ', U'\n', U'\t'})
    EXPECT_TRUE(standard.dessine(c)) << static_cast<unsigned>(c);
  // Check marks and ballot boxes, and their replacements, are not in Windows-1252.
  for (const char32_t c : {U'→', U'\u2713', U'\u2714', U'\u221A', U'\u2610', U'\u25A1', U'\u202F', U'\u2011',
                           U'\u0081', U'\u009D', U'\U0001F600'})
    EXPECT_FALSE(standard.dessine(c)) << static_cast<unsigned>(c);
}

TEST(CouvertureDesGlyphes, glyphes_absents_des_quatre_faces) {
  const std::vector<char32_t> base{U'a', U'b', U'c', U' ', U'é', U'\U0001F600'};
  std::vector<char32_t> sans_c(base.begin(), base.end());
  std::erase(sans_c, U'c');
  const CouvertureDeFace normale = CouvertureDeFace::des_points(base);
  // One face without "c" is enough to make it absent for the group, even though the other three
  // entries draw it.
  const CouvertureDeFace italique = CouvertureDeFace::des_points(sans_c);  // only the italic face lacks "c"
  const std::vector<const CouvertureDeFace*> quatre{&normale, &normale, &italique, &normale};
  struct Cas {
    std::string texte;
    std::set<char32_t> attendus;
  };
  const std::vector<Cas> cas{
      {"abc", {U'c'}},
      {"", {}},
      {"a\nb\tc c c", {U'c'}},  // line feeds and tabs never, each character once
      {"é😀 d ✓", {U'd', U'\u2713'}},
      {"a\xC3", {U'\uFFFD'}},  // a cut UTF-8 sequence
      {"ba\xFF" "b", {U'\uFFFD'}},
  };
  for (const auto& c : cas) EXPECT_EQ(glyphes_absents(c.texte, quatre), c.attendus) << c.texte;
  // With no face to lack a character, nothing is absent.
  EXPECT_TRUE(glyphes_absents("abc", std::span<const CouvertureDeFace* const>{}).empty());
}

TEST(CouvertureDesGlyphes, glyphes_absents_d_une_famille_livree) {
  std::vector<std::shared_ptr<const FaceChargee>> faces;
  for (const char* fichier : {"OpenSans-Regular.ttf", "OpenSans-Bold.ttf", "OpenSans-Italic.ttf", "OpenSans-SemiBold.ttf"})
    faces.push_back(face_livree("opensans", fichier));
  std::vector<const CouvertureDeFace*> couvertures;
  for (const auto& f : faces) {
    ASSERT_TRUE(f);
    couvertures.push_back(&couverture_de(*f));
  }
  const std::string texte = "Coût\u00A0: 12\u202F€ — œuvre ✓ ☐ → 😀 e\u0301 &<>\n\tfin";
  const std::set<char32_t> absents = glyphes_absents(texte, couvertures);
  EXPECT_TRUE(absents.contains(U'\U0001F600'));
  // Each character is reported exactly when one of the four cmaps lacks it.
  for (const char32_t c : {U'C', U'û', U'\u00A0', U'\u202F', U'€', U'—', U'œ', U'\u2713', U'\u2610', U'→',
                           U'\U0001F600', U'\u0301', U'&', U'<'}) {
    // Rebuilds the expected answer from the cmaps alone: a character counts as drawn only if all
    // four faces have it.
    bool toutes = true;
    for (const auto& f : faces) toutes = toutes && dans_la_cmap(*f, c);
    EXPECT_EQ(absents.contains(c), !toutes) << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(absents.contains(U'\n'));
  EXPECT_FALSE(absents.contains(U'\t'));
}

}  // namespace
