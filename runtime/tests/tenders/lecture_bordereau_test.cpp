// The bill read from a real workbook (its active or named sheet, cached
// formula values, numbers as texts) and the price grid read from its TOML.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/zip_d_essai.hpp"
#include "tenders/tenders.hpp"
#include "classeur_d_essai.hpp"

namespace orvalin::tenders {
namespace {

namespace fs = std::filesystem;
namespace ch = chiffrage;
using commun::Decimal;
using essais::FeuilleDEssai;
using essais::Formule;
using tests::DossierTemporaire;

// The parse result is dereferenced unchecked, so the literal must be a valid decimal.
Decimal dec(const char* texte) { return *Decimal::lire(texte); }

// Binary mode keeps the bytes as given, and the temporary stream is closed at the end of the
// statement, so the file is complete before a reader opens it. Writing to an existing path
// replaces its content.
void ecrire(const fs::path& chemin, const std::string& texte) { std::ofstream(chemin, std::ios::binary) << texte; }

// Gives "lu" when the read succeeds, so a workbook accepted against expectation shows up as a
// plain text mismatch. Exceptions other than BordereauIllisible go through to the test.
std::string message_de_bordereau(const fs::path& chemin) {
  try {
    lire_bordereau(chemin);
  } catch (const ch::BordereauIllisible& e) {
    return e.what();
  }
  return "lu";
}

TEST(LectureDuBordereau, lit_la_feuille_active_avec_les_valeurs_calculees) {
  DossierTemporaire d;
  const FeuilleDEssai notes{"Notes", {{std::string("N°"), std::string("Désignation"), std::string("U")},
                                      {std::string("9"), std::string("Autre"), std::string("u")}}};
  // Row numbers count the empty rows: the title is on row 1, the headings on 3, the first line on
  // 4 and the total on 8. Columns count from 1 as well, which puts P.U. at 5 and Montant at 6.
  FeuilleDEssai bpu{"BPU lot 2",
                    {{std::string("Lot 02")},
                     {},
                     {std::string("Nº"), std::string("Désignation"), std::string("U"), std::string("Qté"),
                      std::string("P.U."), std::string("Montant")},
                     {1.1, std::string("Cloison"), std::string("m2"), Formule{"=10*12.5", 125}},
                     {2.0, std::string("Doublage"), std::string("m2"), std::string("1\u202F234,5")},
                     {std::string("2.1"), std::string("Bande"), std::string("ml"), std::string("environ 12")},
                     {},
                     {std::monostate{}, std::string("TOTAL HT")}}};
  // The last argument is the index, from 0, of the active sheet. Notes comes first in the list yet
  // is not the one read, which shows that the choice follows the active sheet and not the order.
  essais::ecrire_classeur(d / "bpu.xlsx", {notes, bpu}, 1);
  const ch::Bordereau b = lire_bordereau(d / "bpu.xlsx");
  EXPECT_EQ(b.feuille, "BPU lot 2");
  EXPECT_EQ(b.titre, "Lot 02");
  EXPECT_EQ(b.colonne_prix, 5);
  EXPECT_EQ(b.colonne_montant, 6);
  EXPECT_EQ(b.rangee_total, 8);
  ASSERT_EQ(b.lignes.size(), 3u);
  // A code held as a number is its text: 1.1, and 2 for 2.0.
  EXPECT_EQ(b.lignes[0].code, "1.1");
  EXPECT_EQ(b.lignes[0].quantite, dec("125"));
  EXPECT_EQ(b.lignes[0].rangee, 4);
  EXPECT_EQ(b.lignes[1].code, "2");
  // The narrow no-break space groups the thousands and the comma is the decimal mark, so the text
  // reads as 1234.5.
  EXPECT_EQ(b.lignes[1].quantite, dec("1234.5"));
  // "environ 12" is not a number: the line is kept, with no quantity rather than a guessed 12.
  EXPECT_EQ(b.lignes[2].quantite, std::nullopt);

  // A sheet asked for by name wins over the active one.
  EXPECT_EQ(lire_bordereau(d / "bpu.xlsx", std::string("Notes")).lignes.at(0).code, "9");
  try {
    lire_bordereau(d / "bpu.xlsx", std::string("DQE"));
    FAIL();
  } catch (const ch::BordereauIllisible& e) {
    EXPECT_STREQ(e.what(), "feuille « DQE » absente du bordereau");
  }
}

TEST(LectureDuBordereau, le_classeur_numerote_ses_rangees_et_donne_ses_plages_fusionnees) {
  DossierTemporaire d;
  FeuilleDEssai f{"F", {{std::string("a")}, {}, {}, {std::string("b"), std::string("c")}}};
  // A range is first row, first column, last row, last column, then a text: the first one covers
  // rows 6 and 7, columns 2 to 4.
  f.fusions = {{6, 2, 7, 4, "fusion"}, {9, 1, 9, 2, "x"}};
  essais::ecrire_classeur(d / "f.xlsx", {f});
  const knowledge::Classeur classeur(d / "f.xlsx");
  std::vector<std::int64_t> numeros;
  classeur.parcourir_rangees(0, [&](std::int64_t rangee, std::vector<std::string>&) {
    numeros.push_back(rangee);
    return true;
  });
  // Rows keep the sheet's own numbers: 2 and 3, which are empty, are skipped without shifting 4.
  // Row 7 does not appear, although the first merged range reaches it.
  EXPECT_EQ(numeros, (std::vector<std::int64_t>{1, 4, 6, 9}));
  EXPECT_EQ(classeur.plages_fusionnees(0),
            (std::vector<knowledge::Classeur::Plage>{{6, 2, 7, 4}, {9, 1, 9, 2}}));
}

TEST(LectureDuBordereau, un_fichier_qui_n_est_pas_un_classeur_lisible_est_refuse) {
  DossierTemporaire d;
  ecrire(d / "texte.xlsx", "N°;Désignation;U\n1;Enduit;m2\n");
  EXPECT_EQ(message_de_bordereau(d / "texte.xlsx"),
            "le bordereau n'est pas un classeur .xlsx lisible (archive zip invalide)");
  // A declared document type in a part is refused by the readers' guards.
  soutien::zipper(d / "dtd.xlsx",
                  {{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
                   {"xl/workbook.xml", "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e \"x\">]><workbook/>"}});
  EXPECT_NE(message_de_bordereau(d / "dtd.xlsx").find("le bordereau n'est pas un classeur .xlsx lisible"),
            std::string::npos);
  // A bomb: one entry inflating far beyond its stored size.
  soutien::zipper(d / "bombe.xlsx", {{"xl/workbook.xml", std::string(4u << 20, ' ')}});
  // Four mebibytes of spaces deflate to a few kilobytes, and that ratio is what gets the archive
  // refused.
  EXPECT_NE(message_de_bordereau(d / "bombe.xlsx").find("suspecte"), std::string::npos);
  // A missing file is a file system error and not an unreadable bill, so message_de_bordereau
  // would let it through uncaught.
  EXPECT_THROW(lire_bordereau(d / "absent.xlsx"), fs::filesystem_error);
}

TEST(LectureDuBordereau, lit_la_grille_en_decimaux) {
  DossierTemporaire d;
  ecrire(d / "grille-de-prix-2026.toml", R"(
[grille]
nom = "Grille plâtrerie 2026"
fictive = true
taux_horaire_ht = 40
coefficient_frais_marge = 1.25

[devis]
validite_jours = 90
conditions_de_paiement = " 30 jours fin de mois "

[[articles]]
code = "CL72"
libelle = "Cloison 72/48"
unite = "m2"
temps_h = 0.1
fournitures_ht = "3,20"

[[articles]]
code = "PV5"
unite = "%"
taux_pct = 5

[correspondances]
"1.1" = "CL72"
"1.3" = "PV5"
)");
  const ch::Grille g = lire_grille(d / "grille-de-prix-2026.toml");
  EXPECT_EQ(g.nom, "Grille plâtrerie 2026");
  EXPECT_TRUE(g.fictive);
  EXPECT_EQ(g.taux_tva, Decimal(20));
  EXPECT_EQ(g.taux_horaire_ht, Decimal(40));
  EXPECT_EQ(g.coefficient, dec("1.25"));
  EXPECT_EQ(g.validite_jours, 90);
  // The spaces around the text in the file are trimmed.
  EXPECT_EQ(g.conditions_de_paiement, "30 jours fin de mois");
  ASSERT_EQ(g.articles.size(), 2u);
  // 0.1 is the decimal 0.1, not the nearest double.
  EXPECT_EQ(g.articles[0].temps_h, dec("0.1"));
  // The text is compared too, since a value taken from a binary double could carry a long tail of
  // digits that would show here.
  EXPECT_EQ(g.articles[0].temps_h->texte(), "0.1");
  // A price written as a text with a comma is accepted and equals 3.20.
  EXPECT_EQ(g.articles[0].fournitures_ht, dec("3.20"));
  EXPECT_EQ(g.articles[0].libelle, "Cloison 72/48");
  EXPECT_EQ(g.articles[1].taux_pct, Decimal(5));
  EXPECT_EQ(g.correspondances.at("1.1"), "CL72");

  // Defaults: the file's name, 20 % when absent, coefficient 1 when 0; an
  // explicit VAT rate of 0 stays 0.
  ecrire(d / "grille-de-prix.toml", "[grille]\ncoefficient_frais_marge = 0\n");
  const ch::Grille defauts = lire_grille(d / "grille-de-prix.toml");
  EXPECT_EQ(defauts.nom, "grille-de-prix");
  EXPECT_FALSE(defauts.fictive);
  EXPECT_EQ(defauts.taux_tva, Decimal(20));
  EXPECT_EQ(defauts.coefficient, Decimal(1));
  EXPECT_EQ(defauts.validite_jours, std::nullopt);
  ecrire(d / "grille-de-prix.toml", "[grille]\ntaux_tva = 0\n");
  EXPECT_EQ(lire_grille(d / "grille-de-prix.toml").taux_tva, Decimal(0));
}

TEST(LectureDuBordereau, une_grille_inutilisable_dit_pourquoi) {
  DossierTemporaire d;
  const fs::path g = d / "grille-de-prix.toml";
  // Pairs a grid with a fragment of the expected message, so what the parser adds after "ligne 1"
  // is left free. An article without a code is named by its rank, counted from 1; one that has a
  // code is named by it.
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"[grille\nnom = 1", "n'est pas un TOML valide (ligne 1"},
      {"[devis]\nvalidite_jours = 12.5\n", "grille de prix : « validite_jours » doit être un nombre entier de jours"},
      {"[devis]\nvalidite_jours = \"30\"\n", "« validite_jours » doit être un nombre entier de jours"},
      {"[[articles]]\nunite = \"m2\"\n", "grille de prix : l'article n° 1 n'a pas de « code »"},
      {"[[articles]]\ncode = \"A\"\n", "grille de prix : l'article A n'a pas d'« unite »"},
      {"[[articles]]\ncode = \"A\"\nunite = \"u\"\nprix_ht = \"douze\"\n",
       "grille de prix : « prix_ht » de l'article A n'est pas un nombre"},
      {"[grille]\ntaux_tva = \"vingt\"\n", "« taux_tva » n'est pas un nombre"},
      {"[grille]\nfictive = \"oui\"\n", "« fictive » doit valoir true ou false"},
      {"[correspondances]\n\"1\" = 2\n", "la correspondance « 1 » doit être un texte"},
      {"articles = 3\n", "« articles » doit être une liste"}};
  for (const auto& [toml, attendu] : cas) {
    ecrire(g, toml);
    try {
      lire_grille(g);
      // ADD_FAILURE and not FAIL, so the remaining cases still run after one grid is accepted
      // against expectation.
      ADD_FAILURE() << "grille acceptée : " << toml;
    } catch (const ch::GrilleIllisible& e) {
      EXPECT_NE(std::string(e.what()).find(attendu), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(lire_grille(d / "absente.toml"), fs::filesystem_error);
}

}  // namespace
}  // namespace orvalin::tenders
