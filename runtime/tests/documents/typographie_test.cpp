#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/polices.hpp"
#include "documents/faces_livrees.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/domain/typographie.hpp"

namespace {
using namespace orvalin::documents::domain;
using orvalin::documents::adapters::Mesureur;
using orvalin::tests::face_livree;

// Expectations written with "~" for each no-break space.
std::string nb(std::string_view texte) {
  std::string sortie;
  for (const char c : texte) {
    if (c == '~')
      sortie += INSECABLE;
    else
      sortie += c;
  }
  return sortie;
}

// A width of 10 pt a character (code point), whatever the font.
double dix_par_caractere(std::string_view texte) {
  double n = 0;
  for (const unsigned char c : texte) n += (c & 0xC0) != 0x80;
  return 10 * n;
}

struct Cas {
  std::string entree;
  std::string attendu;
};

// ------------------------------------------------------------------ binding

TEST(Typographie, lier_les_mots_numerotes_les_tirets_et_les_mots_courts) {
  const std::vector<Cas> cas{
      {"Lot 03 — Peinture, tenture", "Lot~03~— Peinture, tenture"},
      {"Article 12", "Article~12"},
      {"n° 4", "n°~4"},
      {"N°  4 et No 5", "N°~4 et~No~5"},
      {"LOT 2", "LOT~2"},
      {"TRANCHE 2", "TRANCHE 2"},  // only the listed forms
      {"Bâtiment\t\tC, pôle 3", "Bâtiment~C, pôle~3"},
      {"Lots 3 et Pilot 4", "Lots 3 et~Pilot 4"},  // neither a listed word nor at a word boundary
      {"le lot ", "le~lot~"},                      // a numbered word's white space, whatever follows
      {"Gros œuvre – phase deux", "Gros œuvre~– phase deux"},
      {"Gros œuvre—phase", "Gros œuvre—phase"},  // a dash without spaces is left
      {"l'a été", "l'a été"},
      {"l’a été", "l’a été"},
      {"pré-a faire", "pré-a faire"},
      {"3a faire", "3a faire"},
      {"la maison", "la~maison"},
      {"à  Lyon", "à~Lyon"},
      {"un été", "un~été"},
      {"Fin à   ", "Fin à   "},  // trailing white space is not bound
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(lier(c.entree), nb(c.attendu)) << c.entree;
}

TEST(Typographie, un_groupe_qui_tient_sur_une_ligne_devient_insecable) {
  const auto mesure_fixe = [](double largeur) { return [largeur](std::string_view) { return largeur; }; };
  EXPECT_EQ(lier_les_groupes("Pôle Ingénierie et Travaux", mesure_fixe(150), 300), nb("Pôle~Ingénierie~et~Travaux"));
  EXPECT_EQ(lier_les_groupes("Pôle Ingénierie et Travaux", mesure_fixe(294), 300), nb("Pôle~Ingénierie~et~Travaux"));
  EXPECT_EQ(lier_les_groupes("Pôle Ingénierie et Travaux", mesure_fixe(296), 300), nb("Pôle~Ingénierie et~Travaux"));
  // Blank text stays as it is.
  EXPECT_EQ(lier_les_groupes("   ", mesure_fixe(0), 300), "   ");
}

TEST(Typographie, les_groupes_se_coupent_apres_un_tiret_ou_une_virgule) {
  // 10 pt a character on a 200 pt line: a group of at most 19 characters is kept whole.
  const std::vector<Cas> cas{
      {"Lot 03 — Peinture, tenture", "Lot~03~— Peinture, tenture"},
      {"Façades ouest — Lot 03 Peinture", "Façades~ouest~— Lot~03~Peinture"},
      // A group longer than the line stays breakable.
      {"Rapport de diagnostic structurel complet, annexes", "Rapport de~diagnostic structurel complet, annexes"},
      // A quoted passage that fits is never broken, even across its comma.
      {"Nous avons relevé, dans le rapport «lot, tranche», des écarts",
       "Nous~avons~relevé, dans le~rapport «lot,~tranche», des~écarts"},
      // A quoted passage too long for the line stays breakable.
      {"Voir «une très longue citation, coupée»", "Voir «une très longue citation, coupée»"},
  };
  for (const auto& c : cas) EXPECT_EQ(lier_les_groupes(c.entree, dix_par_caractere, 200), nb(c.attendu)) << c.entree;
}

// ---------------------------------------------------- with the real measurer

// The lines of a text broken greedily at its ordinary spaces, as a cover is set.
std::vector<std::string> lignes_de(std::string_view texte, double largeur, const MesureDeTexte& mesure) {
  std::vector<std::string> lignes;
  std::string ligne;
  std::size_t debut = 0;
  while (debut <= texte.size()) {
    std::size_t fin = texte.find(' ', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    const std::string mot(texte.substr(debut, fin - debut));
    const std::string essai = ligne.empty() ? mot : ligne + " " + mot;
    if (!ligne.empty() && mesure(essai) > largeur) {
      lignes.push_back(ligne);
      ligne = mot;
    } else {
      ligne = essai;
    }
    debut = fin + 1;
  }
  if (!ligne.empty()) lignes.push_back(ligne);
  return lignes;
}

TEST(Typographie, titre_de_couverture_mesure_et_equilibre) {
  const auto face = face_livree("opensans", "OpenSans-Bold.ttf");
  ASSERT_TRUE(face);
  const Mesureur m;
  const MesureDeTexte mesure = [&](std::string_view t) { return m.largeur(*face, t, 24); };
  const double ligne = 453.54;

  // Each group fits on the line: the title can break only after the dash or the comma.
  const std::string titre = lier_les_groupes("Lot 03 — Peinture, tenture et revêtements de sol", mesure, ligne);
  EXPECT_EQ(titre, nb("Lot~03~— Peinture, tenture~et~revêtements~de~sol"));
  EXPECT_EQ(lignes_de(titre, ligne, mesure),
            (std::vector<std::string>{nb("Lot~03~— Peinture,"), nb("tenture~et~revêtements~de~sol")}));

  // A group longer than the line stays breakable. At the full width its last
  // line holds one word; balanced, its two lines come out of even length.
  const std::string long_titre = lier_les_groupes("Extension du groupe scolaire Jules Ferry", mesure, ligne);
  const auto lignes_a = [&](double largeur) { return lignes_de(long_titre, largeur, mesure).size(); };
  ASSERT_EQ(lignes_a(ligne), 2u);
  const auto pleines = lignes_de(long_titre, ligne, mesure);
  EXPECT_EQ(pleines[1], "Ferry");
  const double equilibree = largeur_equilibree(lignes_a, ligne);
  EXPECT_GE(equilibree, 0.4 * ligne);
  EXPECT_LT(equilibree, ligne);
  EXPECT_EQ(lignes_a(equilibree), 2u);
  EXPECT_GT(lignes_a(equilibree - 1), 2u);  // narrower, a third line
  const auto equilibrees = lignes_de(long_titre, equilibree, mesure);
  ASSERT_EQ(equilibrees.size(), 2u);
  const double premiere = mesure(equilibrees[0]);
  const double seconde = mesure(equilibrees[1]);
  EXPECT_LE(premiere, equilibree);
  EXPECT_LE(seconde, equilibree);
  // The lines are closer in length than at the full width.
  EXPECT_LT(std::abs(premiere - seconde), std::abs(mesure(pleines[0]) - mesure(pleines[1])));
  EXPECT_GT(seconde, 0.6 * premiere);
}

TEST(Typographie, largeur_equilibree_par_dichotomie) {
  const double l = 400;
  // A text of a given total width, broken anywhere: ceil(total / width) lines.
  const auto texte_de = [](double total) {
    return [total](double largeur) { return static_cast<std::size_t>(std::ceil(total / largeur - 1e-9)); };
  };
  EXPECT_EQ(largeur_equilibree(texte_de(300), l), l);  // one line
  EXPECT_EQ(largeur_equilibree([](double) { return std::size_t{0}; }, l), l);
  // Two lines, the second holding a fifth of the text: both lines come out at 0.6 of the width.
  EXPECT_NEAR(largeur_equilibree(texte_de(480), l), 240, 0.6 * l / (1 << 14) + 1e-9);
  EXPECT_GE(largeur_equilibree(texte_de(480), l), 240);
  // Two full lines: no narrower width keeps two lines.
  EXPECT_EQ(largeur_equilibree(texte_de(800), l), l);
  // A count that never grows: the search stops at its floor, 0.4 of the width.
  const double plancher = largeur_equilibree([](double) { return std::size_t{3}; }, l);
  EXPECT_GE(plancher, 0.4 * l);
  EXPECT_LT(plancher, 0.4 * l + 0.6 * l / (1 << 13));
}

// ----------------------------------------------------------- subtitle

TEST(Typographie, sous_titre_sans_redite) {
  struct CasDeSousTitre {
    std::string titre, sous_titre, attendu;
  };
  const std::vector<CasDeSousTitre> cas{
      {"Lot 03 Peinture, tenture", "Lot 03 — Peinture — Marché public", "Marché public"},
      {"Lot 03 Peinture, tenture", "Lot 03 — Peinture", ""},
      {"Rapport", "Étude de sol", "Étude de sol"},  // without dashes, one group
      {"Rapport", "Lot 03—Rapport", "Lot 03—Rapport"},
      {"ÉTUDE DE SOL", "étude de sol – Sol", ""},  // words compared in lower case
      {"Plan", "  Plan-masse –  Plan — —  ", "Plan-masse"},
      {"Offre", "Phase 1 – Phase 2", "Phase 1 — Phase 2"},
      {"Offre", "", ""},
      {"Offre", "— — ?", ""},  // groups without any word
  };
  for (const auto& c : cas) EXPECT_EQ(sous_titre_sans_redite(c.titre, c.sous_titre), c.attendu) << c.sous_titre;
}

// ----------------------------------------------------------- bold passages

TEST(Typographie, en_morceaux) {
  struct CasDeMorceaux {
    std::string texte;
    std::vector<Morceau> attendus;
  };
  const std::vector<CasDeMorceaux> cas{
      {"a **b** c", {{"a ", false}, {"b", true}, {" c", false}}},
      {"**b**", {{"b", true}}},
      {"a ** b", {{"a ** b", false}}},
      {"** b**", {{"** b**", false}}},
      {"**b **", {{"**b **", false}}},
      {"", {{"", false}}},
      {"**a** **b**", {{"a", true}, {" ", false}, {"b", true}}},
      {"**deux\nlignes** puis", {{"deux\nlignes", true}, {" puis", false}}},
      {"**a*b** et **c", {{"a*b", true}, {" et **c", false}}},
      {"**x** & <y>", {{"x", true}, {" & <y>", false}}},
  };
  for (const auto& c : cas) EXPECT_EQ(en_morceaux(c.texte), c.attendus) << c.texte;
}

TEST(Typographie, attaque_en_gras) {
  const std::vector<Cas> cas{
      {"Délai~: trois semaines", "**Délai~:** trois semaines"},
      {"Coût : 12 €", "**Coût :** 12 €"},
      {"Point de vigilance sur délais : x", "**Point de vigilance sur délais :** x"},
      {"Point de vigilance sur les délais : x", "Point de vigilance sur les délais : x"},  // six words
      {"Note:x", "Note:x"},
      {"Note: x", "**Note:** x"},
      {"Note :~x", "**Note :** x"},
      {"Note\u202F: x", "**Note\u202F:** x"},
      {"Note  : x", "Note  : x"},  // two spaces before the colon
      {"N : x", "N : x"},          // a label of one character
      {" Note : x", " Note : x"},
      {"**Note** : x", "**Note** : x"},
      {"Coût * total : x", "Coût * total : x"},
      {"Note\nbis : x", "Note\nbis : x"},
      {std::string(40, 'a') + " : x", "**" + std::string(40, 'a') + " :** x"},
      {std::string(41, 'a') + " : x", std::string(41, 'a') + " : x"},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(attaque_en_gras(nb(c.entree)), nb(c.attendu)) << c.entree;
  EXPECT_EQ(en_morceaux(attaque_en_gras(nb("Délai~: trois semaines"))),
            (std::vector<Morceau>{{nb("Délai~:"), true}, {" trois semaines", false}}));
}

}  // namespace
