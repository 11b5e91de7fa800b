// The captions' words and pages: weights and times of the spoken words, the
// welding of numbers and the paging rules, the speech bounds of samples and
// of WAV files (other chunks, 8-bit; cut short or unreadable, refused), and
// the pages of the voice lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "video/video.hpp"
#include "video/wav_d_essai.hpp"

namespace {

using orvalin::tests::DossierTemporaire;
using namespace orvalin::video;
namespace wav = orvalin::tests::wav;
using orvalin::video::domain::PlaceDeVoix;

struct MotAttendu {
  std::string texte;
  double debut, fin;
};

void attendre_les_mots(const std::vector<Mot>& mots, const std::vector<MotAttendu>& attendus, const std::string& cas) {
  ASSERT_EQ(mots.size(), attendus.size()) << cas;
  for (std::size_t k = 0; k < mots.size(); ++k) {
    EXPECT_EQ(mots[k].texte, attendus[k].texte) << cas;
    EXPECT_NEAR(mots[k].debut, attendus[k].debut, 1e-9) << cas << " / " << mots[k].texte;
    EXPECT_NEAR(mots[k].fin, attendus[k].fin, 1e-9) << cas << " / " << mots[k].texte;
  }
}

TEST(SousTitresMots, poids_des_syllabes_chiffres_et_pauses) {
  struct Cas {
    std::string texte;
    double debut, fin;
    std::vector<MotAttendu> mots;
  };
  const std::vector<Cas> cas{
      // Bonjour: 2 vowel runs, à: 1, tous.: 1 + 2 for the period; 6 in all.
      {"Bonjour à tous.", 0, 6, {{"Bonjour", 0, 2}, {"à", 2, 3}, {"tous.", 3, 6}}},
      // I-o-a-io: 4 + 1 comma; oi-u-e: 3 + 1; A: 1 + 2. Twelve over [1, 13].
      {"Isolation, toiture, PAC.", 1, 13, {{"Isolation,", 1, 6}, {"toiture,", 6, 10}, {"PAC.", 10, 13}}},
      // 1.5 a digit: 3 each; a word without a vowel weighs 1; "…" is a pause.
      {"06 12 psst Alors…", 0, 11, {{"06", 0, 3}, {"12", 3, 6}, {"psst", 6, 7}, {"Alors…", 7, 11}}},
      // Capitals and ligatures: ŒU-VRE is two runs, É-TÉ two; "!" and ";".
      {"ŒUVRE ÉTÉ; Oui!", 0, 8, {{"ŒUVRE", 0, 2}, {"ÉTÉ;", 2, 5}, {"Oui!", 5, 8}}},
      // Any white space splits, the no-break and narrow no-break spaces too.
      {"  deux\u00A0mots\u202F:\n", 0, 4, {{"deux", 0, 1}, {"mots", 1, 2}, {":", 2, 4}}},
      {"", 0, 3, {}},
      {" \t ", 0, 3, {}},
  };
  for (const Cas& c : cas) attendre_les_mots(mots_horodates(c.texte, c.debut, c.fin), c.mots, c.texte);
}

Mot mot(std::string texte, double debut, double fin) { return {std::move(texte), debut, fin}; }

// Contiguous words of 0.3 s from t = 0.
std::vector<Mot> mots_reguliers(const std::vector<std::string>& textes, double pas = 0.3) {
  std::vector<Mot> mots;
  for (std::size_t k = 0; k < textes.size(); ++k) mots.push_back(mot(textes[k], pas * k, pas * (k + 1)));
  return mots;
}

TEST(SousTitresPages, nombres_soudes_et_regles_des_pages) {
  struct PageAttendue {
    std::string texte;
    double debut, fin;
  };
  struct Cas {
    std::string nom;
    std::vector<Mot> mots;
    std::vector<PageAttendue> pages;
  };
  const std::vector<Cas> cas{
      {"a phone number in five groups is one word",
       mots_reguliers({"Appelez", "le", "06", "12", "34", "56", "78."}),
       {{"Appelez le 06 12 34 56 78.", 0.0, 2.5}}},
      {"an amount welds, the word after it does not",
       mots_reguliers({"Devis", "de", "1", "250", "euros", "net."}, 0.25),
       {{"Devis de 1 250 euros", 0.0, 1.25}, {"net.", 1.25, 1.9}}},
      {"a digit group then a word starting with a letter",
       mots_reguliers({"3", "chantiers"}),
       {{"3 chantiers", 0.0, 1.0}}},
      {"a period closes its page before 4 words",
       mots_reguliers({"Bonjour.", "Nous", "venons"}),
       {{"Bonjour.", 0.0, 0.3}, {"Nous venons", 0.3, 1.3}}},
      {"at most 4 words a page", mots_reguliers({"a", "b", "c", "d", "e"}), {{"a b c d", 0.0, 1.2}, {"e", 1.2, 1.9}}},
      // Before c joins, b ends 1.0 s after a starts: c joins; before d, c ends
      // at 1.5 s: d opens a page, which holds 1.5 s of words.
      {"a page spanning more than 1.2 s takes no further word",
       mots_reguliers({"a", "b", "c", "d"}, 0.5),
       {{"a b c", 0.0, 1.5}, {"d", 1.5, 2.4}}},
      {"a page held 0.4 s, or until the next one starts",
       {mot("Isolation.", 0.0, 1.0), mot("Toiture.", 1.2, 2.0), mot("PAC.", 3.0, 3.5)},
       {{"Isolation.", 0.0, 1.2}, {"Toiture.", 1.2, 2.4}, {"PAC.", 3.0, 3.9}}},
      {"no word, no page", {}, {}},
  };
  for (const Cas& c : cas) {
    const std::vector<Page> p = pages(c.mots);
    ASSERT_EQ(p.size(), c.pages.size()) << c.nom;
    for (std::size_t k = 0; k < p.size(); ++k) {
      EXPECT_EQ(p[k].texte(), c.pages[k].texte) << c.nom;
      EXPECT_NEAR(p[k].debut, c.pages[k].debut, 1e-9) << c.nom << " / " << p[k].texte();
      EXPECT_NEAR(p[k].fin, c.pages[k].fin, 1e-9) << c.nom << " / " << p[k].texte();
    }
  }
  // A welded word runs from its first number's start to its last one's end.
  const std::vector<Page> soudee = pages(mots_reguliers({"au", "06", "12."}));
  ASSERT_EQ(soudee.size(), 1u);
  ASSERT_EQ(soudee[0].mots.size(), 2u);
  EXPECT_EQ(soudee[0].mots[1].texte, "06 12.");
  EXPECT_NEAR(soudee[0].mots[1].debut, 0.3, 1e-9);
  EXPECT_NEAR(soudee[0].mots[1].fin, 0.9, 1e-9);
}

TEST(SousTitresParole, bornes_sur_des_echantillons) {
  // 22,050 Hz mono: windows of 220 samples, counted as 10 ms each. The tone
  // from 0.5 s to 1.5 s starts in window 50 and ends in window 150.
  struct Cas {
    std::string nom;
    std::string donnees;
    int frequence, canaux, largeur;
    double debut, fin;
  };
  const std::vector<Cas> cas{
      {"silence", wav::octets(wav::parole(22050, 2.0, 0, 0)), 22050, 1, 2, 0.0, 2.0},
      {"speech inside silence", wav::octets(wav::parole(22050, 2.0, 0.5, 1.5)), 22050, 1, 2, 0.5, 1.51},
      // 4 % of 8,000 is 320: a floor of 200 stays out of speech, one of 400
      // is speech everywhere, the end capped at the file's length.
      {"noise under the threshold", wav::octets(wav::parole(22050, 2.0, 0.5, 1.5, 8000, 200)), 22050, 1, 2, 0.5,
       1.51},
      {"noise over the threshold", wav::octets(wav::parole(22050, 2.0, 0.5, 1.5, 8000, 400)), 22050, 1, 2, 0.0,
       2.0},
      // Two channels: windows of 441 samples, the same 10 ms.
      {"stereo", wav::octets(wav::parole(44100, 1.0, 0.25, 0.5)), 22050, 2, 2, 0.25, 0.5},
      {"8-bit samples are not read", std::string(22050, '\x80'), 22050, 1, 1, 0.0, 1.0},
      {"no frames", "", 22050, 1, 2, 0.0, 0.0},
      {"half a sample", "\x01", 22050, 1, 2, 0.0, 1.0 / 44100},
  };
  for (const Cas& c : cas) {
    const auto [debut, fin] = bornes_des_echantillons({c.frequence, c.canaux, c.largeur, c.donnees});
    EXPECT_NEAR(debut, c.debut, 1e-9) << c.nom;
    EXPECT_NEAR(fin, c.fin, 1e-9) << c.nom;
  }
}

TEST(SousTitresParole, fichiers_wav_lus_bloc_par_bloc) {
  DossierTemporaire dossier;
  const std::string parole = wav::octets(wav::parole(22050, 2.0, 0.5, 1.5));
  struct Cas {
    std::string nom;
    std::string donnees;
    wav::Options options;
    double debut, fin;
  };
  const std::vector<Cas> cas{
      {"plain", parole, {}, 0.5, 1.51},
      // A LIST chunk of odd length is skipped with its pad byte.
      {"LIST chunk before the data", parole, {.avant_les_donnees = "LIST" + wav::le32(5) + "INFOx" + '\0'}, 0.5, 1.51},
      {"8-bit", std::string(11025, '\x80'), {.bits = 8}, 0.0, 0.5},
  };
  for (const Cas& c : cas) {
    const auto chemin = dossier / (c.nom + ".wav");
    wav::ecrire(chemin, 22050, c.donnees, c.options);
    const auto [debut, fin] = bornes_de_la_parole(chemin);
    EXPECT_NEAR(debut, c.debut, 1e-9) << c.nom;
    EXPECT_NEAR(fin, c.fin, 1e-9) << c.nom;
  }

  // Unreadable: the path and what is wrong, in French.
  orvalin::tests::ecrire_fichier(dossier / "texte.wav", "Bonjour, ceci n'est pas un son.");
  std::string sans_donnees = "WAVEfmt " + wav::le32(16) + wav::le16(1) + wav::le16(1) + wav::le32(22050) +
                             wav::le32(44100) + wav::le16(2) + wav::le16(16);
  orvalin::tests::ecrire_fichier(dossier / "sans_donnees.wav",
                                 "RIFF" + wav::le32(static_cast<std::uint32_t>(sans_donnees.size())) + sans_donnees);
  wav::ecrire(dossier / "flottant.wav", 22050, std::string(400, '\0'), {.format = 3, .bits = 32});
  // Its data chunk says 2 s, the file holds 1 s of them.
  wav::ecrire(dossier / "coupe.wav", 22050, parole, {.coupe = parole.size() / 2});
  struct Illisible {
    std::string fichier, raison;
  };
  for (const Illisible& i : std::vector<Illisible>{{"absent.wav", std::strerror(ENOENT)},
                                                   {"texte.wav", "ce n'est pas un fichier RIFF WAVE"},
                                                   {"sans_donnees.wav", "pas de bloc data"},
                                                   {"flottant.wav", "format 3 et non PCM"},
                                                   {"coupe.wav", "fichier tronqué"}}) {
    try {
      (void)bornes_de_la_parole(dossier / i.fichier);
      ADD_FAILURE() << i.fichier << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "WAV illisible : " + (dossier / i.fichier).string() + " (" + i.raison + ")");
    }
  }
}

TEST(SousTitresParole, pages_de_chaque_ligne_sur_sa_parole) {
  DossierTemporaire dossier;
  // Line 1 speaks from 0.5 s to 1.51 s of its file; line 2 is silent all its
  // 2 s, so its words spread over the whole file; line 3 says nothing.
  wav::ecrire_parole(dossier / "voix-01.wav", 2.0, 0.5, 1.5);
  wav::ecrire_parole(dossier / "voix-02.wav", 2.0, 0.0, 0.0);
  const std::vector<PlaceDeVoix> voix{{0.3, dossier / "voix-01.wav", "Isolation, toiture"},
                                      {4.3, dossier / "voix-02.wav", "PAC."},
                                      {8.3, dossier / "absent.wav", ""}};
  const std::vector<Page> p = pages_de_la_voix(voix);
  ASSERT_EQ(p.size(), 2u) << "the pages of two lines are never merged";
  EXPECT_EQ(p[0].texte(), "Isolation, toiture");
  EXPECT_NEAR(p[0].mots.front().debut, 0.8, 1e-9);
  EXPECT_NEAR(p[0].mots.back().fin, 1.81, 1e-9);
  EXPECT_NEAR(p[0].fin, 2.21, 1e-9);
  EXPECT_EQ(p[1].texte(), "PAC.");
  EXPECT_NEAR(p[1].debut, 4.3, 1e-9);
  EXPECT_NEAR(p[1].mots.back().fin, 6.3, 1e-9);
  EXPECT_TRUE(pages_de_la_voix({}).empty());
}

}  // namespace
