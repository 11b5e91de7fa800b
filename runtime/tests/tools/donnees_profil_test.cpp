// profile_data and the profiler's thresholds: zeros and empties on either side
// of 5 %, identifying columns, duplicates, packed pieces without a key's value,
// the 20 MiB bound of a text table and of a workbook sheet, a quote left open,
// and tables of thousands of columns.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using ::testing::HasSubstr;
using ::testing::Not;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// A table of `n` rows: an identifier column and the column `x` given row by row.
std::vector<std::vector<std::string>> avec_colonne(std::size_t n, const std::function<std::string(std::size_t)>& x) {
  std::vector<std::vector<std::string>> lignes{{"id", "x"}};
  for (std::size_t i = 0; i < n; ++i) lignes.push_back({"R" + std::to_string(i), x(i)});
  return lignes;
}

std::string alertes(const Profil& p) { return commun::joindre(p.alertes(), "\n"); }

TEST(ProfilSeuils, zeros_et_vides_de_part_et_d_autre_de_5_pour_cent) {
  struct Cas {
    std::size_t zeros;
    bool alerte;
  };
  for (const auto& c : std::vector<Cas>{{5, false}, {6, true}}) {
    const auto p = adapters::profil_des_lignes(
        "t", avec_colonne(100, [&](std::size_t i) { return i < c.zeros ? "0" : "3"; }));
    EXPECT_EQ(alertes(p).find("x : " + std::to_string(c.zeros) + " zéros sur 100 valeurs") != std::string::npos,
              c.alerte)
        << c.zeros;
  }
  struct Vides {
    std::size_t vides;
    std::string attendu;  // empty: no alert about x
  };
  for (const auto& c : std::vector<Vides>{{4, ""},
                                          {6, "x : vide sur 6 lignes sur 100."},
                                          {100, "colonnes entièrement vides : x."}}) {
    const auto p = adapters::profil_des_lignes(
        "t", avec_colonne(100, [&](std::size_t i) { return i < c.vides ? " " : "v" + std::to_string(i); }));
    EXPECT_EQ(alertes(p), c.attendu) << c.vides;
  }
}

TEST(ProfilSeuils, identifiants_complets_et_doublons) {
  // Unique on every row but one empty cell: not an identifier.
  const auto p = adapters::profil_des_lignes(
      "t", {{"id", "presque", "ville"}, {"1", "a", "X"}, {"2", "", "X"}, {"3", "c", "Y"}});
  EXPECT_EQ(p.identifiants(), std::vector<std::string>{"id"});

  struct Cas {
    std::size_t copies;
    std::size_t doublons;
  };
  for (const auto& c : std::vector<Cas>{{1, 0}, {2, 1}, {3, 2}}) {
    std::vector<std::vector<std::string>> lignes{{"a", "b"}, {"1", "2"}};
    for (std::size_t i = 0; i < c.copies; ++i) lignes.push_back({"3", "4"});
    const auto q = adapters::profil_des_lignes("t", lignes);
    EXPECT_EQ(q.doublons(), c.doublons) << c.copies;
    EXPECT_EQ(alertes(q).find("lignes en double exact") != std::string::npos, c.doublons > 0);
  }
}

TEST(ProfilSeuils, une_table_assez_grande_pour_plusieurs_fils_se_compte_comme_une_petite) {
  // 160,000 rows of three columns, the last three rows copies of earlier ones:
  // the columns are read and counted side by side, the rows hashed in slices.
  constexpr std::size_t N = 160'000;
  const char* const villes[] = {"Rennes", "Brest", "Nantes", "Laval", "Vannes"};
  std::vector<std::vector<std::string>> lignes{{"id", "ville", "n"}};
  for (std::size_t i = 0; i < N; ++i)
    lignes.push_back({"R" + std::to_string(i), i % 20 == 7 ? "" : villes[i % 5], std::to_string(i % 1000)});
  for (const std::size_t i : {std::size_t{5}, std::size_t{99'999}, std::size_t{5}}) lignes.push_back(lignes[i + 1]);
  const auto p = adapters::profil_des_lignes("t", lignes);
  ASSERT_EQ(p.lignes(), N + 3);
  EXPECT_EQ(p.doublons(), 3u);
  const auto& id = p.colonnes()[0];
  const auto& ville = p.colonnes()[1];
  const auto& n = p.colonnes()[2];
  EXPECT_EQ(id.distinctes(), N);
  EXPECT_EQ(id.genre(), "texte");
  EXPECT_EQ(ville.vides(), N / 20);
  EXPECT_EQ(ville.distinctes(), 5u);
  EXPECT_EQ(n.genre(), "nombre");
  EXPECT_EQ(n.distinctes(), 1000u);
  EXPECT_EQ(n.zeros(), N / 1000);
  ASSERT_EQ(n.nombres().size(), N + 3);
  EXPECT_EQ(n.nombres()[N - 1], 999.0);
  EXPECT_EQ(ville.renseignees()[7], "Laval");  // row 8, after the blank row 7
  EXPECT_TRUE(p.identifiants().empty());
  EXPECT_THAT(p.texte(), HasSubstr("- n (nombre) ; 1000 distinctes ; min 0, médiane 499, max 999 ; 160 zéros"));
  EXPECT_THAT(p.texte(), HasSubstr("- 3 lignes en double exact."));
}

TEST(ProfilSeuils, en_tete_blanc_et_morceau_tasse_sans_deux_points) {
  std::vector<std::vector<std::string>> lignes{{"a", " ", "f"}};
  for (int i = 0; i < 10; ++i) lignes.push_back({"1", "2", i == 3 ? "" : "couleur:rouge;vernis"});
  const auto p = adapters::profil_des_lignes("t", lignes);
  std::vector<std::string> noms;
  for (const auto& c : p.colonnes()) noms.push_back(c.nom());
  EXPECT_EQ(noms, (std::vector<std::string>{"a", "colonne 2", "f", "f.couleur", "f.vernis"}));
  // A piece without colon is a key with an empty value.
  EXPECT_EQ(p.colonnes()[4].vides(), 10u);
  EXPECT_EQ(p.colonnes()[3].renseignees().size(), 9u);
}

TEST(ProfilLecture, les_colonnes_d_un_texte_suivent_ses_guillemets_ses_fins_de_ligne_et_son_encodage) {
  using Colonnes = std::vector<std::vector<std::string>>;
  struct Cas {
    std::string texte;
    std::vector<std::string> noms;
    Colonnes colonnes;
  };
  for (const auto& c : std::vector<Cas>{
           // Quoted fields holding the separator, doubled quotes and a line
           // end; text after a closing quote; CRLF and CR ends; a blank line;
           // rows shorter and longer than the header; a byte order mark; no
           // final line end.
           {"\xEF\xBB\xBF" "a;b;c\r\n\"1;2\";\"dit \"\"oui\"\"\";\"deux\nlignes\"\r\n\r\n\"x\"y;z\rp;q;r;s\n\"\";\"fin\"",
            {"a", "b", "c"},
            {{"1;2", "xy", "p", ""}, {"dit \"oui\"", "z", "q", "fin"}, {"deux\nlignes", "", "r", ""}}},
           // Bytes that are not UTF-8 are replaced, quoted or not.
           {"n,m\ncaf\xE9,\"\xE9t\xE9\"\n\"a\"\"\xFF\",\"\"\n",
            {"n", "m"},
            {{"caf\uFFFD", "a\"\uFFFD"}, {"\uFFFDt\uFFFD", ""}}},
       }) {
    DossierTemporaire d;
    ecrire_fichier(d / "t.csv", c.texte);
    const Profil p = profiler((d / "t.csv").string());
    std::vector<std::string> noms;
    Colonnes colonnes;
    for (const auto& colonne : p.colonnes()) {
      noms.push_back(colonne.nom());
      colonnes.emplace_back(colonne.cellules().begin(), colonne.cellules().end());
    }
    EXPECT_EQ(noms, c.noms) << c.texte;
    EXPECT_EQ(colonnes, c.colonnes) << c.texte;
  }
}

TEST(ProfilDonnees, l_outil_montre_le_profil_ou_dit_ce_qui_manque) {
  DossierTemporaire d;
  ecrire_fichier(d / "t.CSV", "a;b\n1;x\n2;y\n");
  ecrire_fichier(d / "notes.md", "a;b\n");
  soutien::ecrire_xlsx(d / "c.xlsx", {soutien::FeuilleXlsx{"A", {{soutien::CelluleXlsx::texte("x")}}}});
  ProfilerDonnees outil;
  EXPECT_EQ(outil.spec().nom, "profile_data");
  EXPECT_EQ(outil.spec().effet, kernel::Effet::LECTURE);
  EXPECT_NE(outil.valider({{"path", "/t.csv"}, {"sheet", 2}}), std::nullopt);
  EXPECT_NE(outil.valider({{"path", "/t.csv"}, {"feuille", "A"}}), std::nullopt);
  const auto cibles = outil.cibles({{"path", "/t.csv"}});
  ASSERT_EQ(cibles.size(), 1u);
  EXPECT_EQ(cibles[0].niveau, kernel::Niveau::LECTURE);

  const std::string csv = (d / "t.CSV").string();
  const auto r = outil.executer({{"path", csv}}, kernel::ContexteOutil{});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.contenu, profiler(csv).texte());
  EXPECT_THAT(r.contenu, ::testing::StartsWith("[Profil de " + csv + " — 2 lignes, 2 colonnes"));
  EXPECT_EQ(r.provenance, csv);
  EXPECT_TRUE(r.tiers);
  EXPECT_EQ(r.mutation, false);

  struct Cas {
    Json arguments;
    std::string texte;
  };
  for (const auto& c : std::vector<Cas>{
           {{{"path", (d / "absent.csv").string()}}, (d / "absent.csv").string() + " n'est pas un tableau (.csv, .tsv, .xlsx)."},
           {{{"path", (d / "notes.md").string()}}, (d / "notes.md").string() + " n'est pas un tableau (.csv, .tsv, .xlsx)."},
           {{{"path", d.chemin().string()}}, d.chemin().string() + " n'est pas un tableau (.csv, .tsv, .xlsx)."},
           {{{"path", (d / "c.xlsx").string()}, {"sheet", "B"}}, "feuille « B » absente du classeur"}}) {
    const auto e = outil.executer(c.arguments, kernel::ContexteOutil{});
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(e.contenu, "profile_data : " + c.texte);
  }
}

TEST(ProfilDonnees, un_texte_de_plus_de_20_mio_est_profile_sur_ses_lignes_entieres) {
  DossierTemporaire d;
  // Rows of 1,000 bytes: the bound falls 518 bytes into a row, which is dropped.
  std::string csv = "t\n";
  const std::string rangee = std::string(999, 'x') + "\n";
  while (csv.size() <= OCTETS_DE_TABLEAU_MAX + 5000) csv += rangee;
  ecrire_fichier(d / "long.csv", csv);
  const Profil p = profiler((d / "long.csv").string());
  EXPECT_EQ(p.lignes(), (OCTETS_DE_TABLEAU_MAX - 2) / 1000);
  EXPECT_TRUE(p.lu_en_partie());
  EXPECT_THAT(p.texte(), HasSubstr("\n- fichier lu sur ses 20 premiers Mio seulement : les lignes suivantes ne sont "
                                   "pas profilées."));

  // Exactly at the bound, nothing is cut.
  ecrire_fichier(d / "juste.csv", csv.substr(0, OCTETS_DE_TABLEAU_MAX));
  EXPECT_FALSE(profiler((d / "juste.csv").string()).lu_en_partie());
  EXPECT_THAT(profiler((d / "juste.csv").string()).texte(), Not(HasSubstr("20 premiers Mio")));
}

TEST(ProfilDonnees, une_feuille_s_arrete_a_20_mio_de_cellules) {
  DossierTemporaire d;
  // Cells of 64 KiB that do not compress like a bomb.
  std::uint32_t graine = 7;
  const auto cellule = [&] {
    std::string s(1 << 16, ' ');
    for (char& c : s) {
      graine = graine * 1664525u + 1013904223u;
      c = static_cast<char>('a' + (graine >> 24) % 26);
    }
    return s;
  };
  std::vector<std::vector<soutien::CelluleXlsx>> rangees{{soutien::CelluleXlsx::texte("t")}};
  for (int i = 0; i < 330; ++i) rangees.push_back({soutien::CelluleXlsx::texte(cellule())});
  soutien::ecrire_xlsx(d / "gros.xlsx", {soutien::FeuilleXlsx{"A", rangees}});
  const Profil p = profiler((d / "gros.xlsx").string());
  // The header and 319 rows hold 20 MiB less 64 KiB and a byte; the 320th
  // row crosses the bound.
  EXPECT_EQ(p.lignes(), 319u);
  EXPECT_TRUE(p.lu_en_partie());

  CalculerDonnees calcul;
  const auto r = calcul.executer({{"path", (d / "gros.xlsx").string()}, {"operation", "count"}}, kernel::ContexteOutil{});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "compute_data : " + (d / "gros.xlsx").string() +
                           " dépasse 20 Mio : le calcul ne porterait pas sur tout le fichier.");
}

std::string guillemet_ouvert(const std::string& chemin, std::size_t ligne) {
  return chemin + " : guillemet ouvert à la ligne " + std::to_string(ligne) +
         " et jamais refermé (la suite du fichier tiendrait dans une seule cellule).";
}

TEST(ProfilLecture, un_guillemet_laisse_ouvert_est_refuse_en_nommant_sa_ligne) {
  // 400,000 rows and one stray quote: read as it stands, every row after it
  // would make one cell, and a count would find the rows before it.
  std::string longue = "id,montant\n";
  for (int i = 1; i <= 400'000; ++i) longue += (i == 123'457 ? "\"R" : "R") + std::to_string(i) + ",12\n";
  struct Cas {
    std::string nom;
    std::string texte;
    std::size_t ligne;
  };
  for (const auto& c : std::vector<Cas>{
           {"fins de ligne LF", "u,v\n1,2\n3,\"4\n5,6\n", 3},
           {"fins de ligne CRLF", "u;v\r\n1;2\r\n\"3;4\r\n5;6\r\n", 3},
           {"fins de ligne CR", "u,v\r1,2\r3,4\r5,\"6\r7,8", 4},
           // A quoted cell over two lines before it counts its two lines.
           {"après une cellule sur deux lignes", "u,v\n1,\"deux\nlignes\"\n3,\"4\n5,6\n", 4},
           // A doubled quote inside the cell left open.
           {"guillemet doublé", "u,v\n1,\"a\"\"b\n2,3\n", 2},
           {"400 000 lignes", longue, 123'458},
       }) {
    SCOPED_TRACE(c.nom);
    DossierTemporaire d;
    const std::string chemin = (d / "t.csv").string();
    ecrire_fichier(d / "t.csv", c.texte);
    const std::string attendu = guillemet_ouvert(chemin, c.ligne);
    try {
      profiler(chemin);
      ADD_FAILURE() << "profil sans refus";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), attendu);
    }
    // Every data tool reads its tables through the profiler.
    const auto profil = ProfilerDonnees().executer({{"path", chemin}}, kernel::ContexteOutil{});
    EXPECT_FALSE(profil.ok);
    EXPECT_EQ(profil.contenu, "profile_data : " + attendu);
    const auto compte =
        CalculerDonnees().executer({{"path", chemin}, {"operation", "count"}}, kernel::ContexteOutil{});
    EXPECT_FALSE(compte.ok);
    EXPECT_EQ(compte.contenu, "compute_data : " + attendu);
  }

  // Quotes closed, over several lines or at the very end: read.
  DossierTemporaire d;
  ecrire_fichier(d / "bon.csv", "u,v\n1,\"deux\nlignes\"\n\"3\",\"\"\"4\"\"\"");
  const Profil p = profiler((d / "bon.csv").string());
  ASSERT_EQ(p.colonnes().size(), 2u);
  EXPECT_EQ(std::vector<std::string>(p.colonnes()[1].cellules().begin(), p.colonnes()[1].cellules().end()),
            (std::vector<std::string>{"deux\nlignes", "\"4\""}));
}

TEST(ProfilLecture, au_dela_de_20_mio_une_cellule_coupee_n_est_pas_un_guillemet_ouvert) {
  DossierTemporaire d;
  // Rows of 1,000 bytes, then a quoted cell of several lines that the bound cuts.
  std::string csv = "t\n";
  const std::string rangee = std::string(999, 'x') + "\n";
  while (csv.size() < OCTETS_DE_TABLEAU_MAX - 3000) csv += rangee;
  const std::size_t entieres = (csv.size() - 2) / 1000;
  csv += "\"";
  for (int i = 0; i < 10; ++i) csv += std::string(999, 'y') + "\n";
  ecrire_fichier(d / "coupee.csv", csv);
  const Profil p = profiler((d / "coupee.csv").string());
  EXPECT_TRUE(p.lu_en_partie());
  EXPECT_EQ(p.lignes(), entieres);

  // A quote that opened far before the bound is left open.
  std::string ouvert = "t\n";
  while (ouvert.size() <= OCTETS_DE_TABLEAU_MAX) ouvert += (ouvert.size() == 2 + 9 * 1000 ? "\"" : "") + rangee;
  ecrire_fichier(d / "ouvert.csv", ouvert);
  try {
    profiler((d / "ouvert.csv").string());
    ADD_FAILURE() << "profil sans refus";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(e.what(), guillemet_ouvert((d / "ouvert.csv").string(), 11));
  }
}

// Cells of six letters drawn from a seed: two columns share their first three
// letters on a row only when a test makes them.
std::string six_lettres(std::uint32_t& graine) {
  std::string s(6, ' ');
  for (char& c : s) {
    graine = graine * 1664525u + 1013904223u;
    c = static_cast<char>('a' + (graine >> 24) % 26);
  }
  return s;
}

TEST(ProfilDonnees, une_table_de_milliers_de_colonnes_est_profilee_en_entier) {
  DossierTemporaire d;
  // 10,000 columns of 10 rows: too few rows for any pair to be compared.
  std::string csv;
  for (int c = 1; c <= 10'000; ++c) csv += (c > 1 ? "," : "") + std::string("m") + std::to_string(c);
  csv += "\n";
  for (int r = 1; r <= 10; ++r) {
    for (int c = 1; c <= 10'000; ++c) csv += (c > 1 ? "," : "") + std::to_string(r * (c % 7));
    csv += "\n";
  }
  const std::string large = (d / "large.csv").string();
  ecrire_fichier(large, csv);
  const auto r = ProfilerDonnees().executer({{"path", large}}, kernel::ContexteOutil{});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_THAT(r.contenu, ::testing::StartsWith("[Profil de " + large + " — 10 lignes, 10000 colonnes ; colonne qui "
                                               "identifie une ligne : m1, m2, m3, m4, m5, m6, m8, "));
  EXPECT_THAT(r.contenu, HasSubstr("\n- m7 (nombre) ; 1 distinctes ; min 0, médiane 0, max 0 ; 10 zéros\n"));
  EXPECT_THAT(r.contenu, HasSubstr("\n- 9960 colonnes de plus, profilées sur demande (compute_data) : m41 (nombre), "));
  EXPECT_THAT(r.contenu, HasSubstr(", m10000 (nombre)\n"));
  // m7, m14, … m9996: zeros on every row.
  EXPECT_THAT(r.contenu, HasSubstr("\n- m9996 : 10 zéros sur 10 valeurs"));
  EXPECT_THAT(r.contenu, Not(HasSubstr("comparaison deux à deux")));

  // 250 columns of 20 rows: the first 200 are compared; the pair a/b that
  // disagrees on 2 rows is told, the same pair past the 200th is not.
  std::vector<std::vector<std::string>> lignes(21);
  std::uint32_t graine = 11;
  for (int c = 0; c < 250; ++c) lignes[0].push_back("c" + std::to_string(c));
  for (std::size_t rang = 1; rang <= 20; ++rang)
    for (int c = 0; c < 250; ++c) lignes[rang].push_back(six_lettres(graine));
  for (const std::size_t c : {1u, 221u})
    for (std::size_t rang = 1; rang <= 18; ++rang) lignes[rang][c].replace(0, 3, lignes[rang][c - 1], 0, 3);
  const Profil p = adapters::profil_des_lignes("larges", lignes);
  const auto a = p.alertes();
  std::vector<std::string> desaccords;
  for (const auto& alerte : a)
    if (alerte.find("portent la même information") != std::string::npos) desaccords.push_back(alerte);
  EXPECT_THAT(desaccords, ::testing::ElementsAre(::testing::StartsWith(
                              "c0 et c1 portent la même information (3 premiers caractères) sans concorder : mêmes "
                              "sur 18 lignes sur 20 renseignées des deux, 2 divergent")));
  EXPECT_THAT(a, ::testing::Contains("comparaison deux à deux limitée aux 200 premières colonnes : 50 colonnes de "
                                     "plus n'y sont pas comparées (même information, jumelles)."));
}

}  // namespace
}  // namespace orvalin::tools
