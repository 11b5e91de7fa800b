// `create_quote` over a real bill, grid and renderer: the quote's PDF and
// Word twin and the filled copy in the documents folder, and every refusal
// leaving that folder as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "classeur_d_essai.hpp"
#include "documents/paquet_word_verifie.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "tenders/tenders.hpp"

namespace orvalin::tenders {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using essais::FeuilleDEssai;
using tests::DossierTemporaire;

// Runs `create_quote` from end to end on real files: a grid in the profile's folder, a bill in the
// tender's folder, and results in a documents folder that does not exist at first. `outil` builds
// the tool with lambdas standing for the profile, the list of its files and today's date.
// `appeler` validates the arguments, runs the tool and records its progress steps. One test walks
// through the refusals and checks that nothing was written; another reads the three produced files
// back.
constexpr const char* GRILLE = R"(
[grille]
nom = "Grille plâtrerie"
taux_horaire_ht = 40
coefficient_frais_marge = 1.25

[devis]
validite_jours = 90
conditions_de_paiement = "30 jours fin de mois"

[[articles]]
code = "CL72"
libelle = "Cloison 72/48"
unite = "m2"
temps_h = 0.5
fournitures_ht = 3.20

[[articles]]
code = "PV"
unite = "%"
taux_pct = 2.5

[correspondances]
"1.1" = "CL72"
"1.2" = "PV"
)";

// Opened in binary, since a .docx is a zip archive whose bytes must arrive unchanged.
std::string octets_de(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(flux), {}};
}

// A missing folder reads as an empty list, so a refusal may leave the folder uncreated or empty.
// Names are sorted because directory iteration has no set order.
std::vector<std::string> fichiers_de(const fs::path& dossier) {
  std::vector<std::string> noms;
  if (fs::exists(dossier))
    for (const auto& e : fs::directory_iterator(dossier)) noms.push_back(e.path().filename().string());
  std::sort(noms.begin(), noms.end());
  return noms;
}

// Row 1 is the title, row 2 is empty, row 3 the header, rows 4 to 6 the lines and row 7 the total.
// Passing another header changes the columns the bill offers without touching its lines.
FeuilleDEssai bpu(const std::vector<std::string>& entete = {"N°", "Désignation", "U", "Quantité", "Prix unitaire",
                                                            "Prix total"}) {
  FeuilleDEssai f{"BPU", {{std::string("Lot 02 — Plâtrerie")}, {}}};
  essais::Rangee e;
  for (const auto& t : entete) e.emplace_back(t);
  f.rangees.push_back(e);
  f.rangees.push_back({std::string("1.1"), std::string("Cloison 72/48"), std::string("M²"), 12.5});
  f.rangees.push_back({std::string("1.2"), std::string("Plus-value hauteur"), std::string("%")});
  // The grid has no entry for 1.3, so this line is the one left to supply.
  f.rangees.push_back({std::string("1.3"), std::string("Trappe de visite"), std::string("u"), 2.0});
  // The empty first cell leaves the total without a code, in the second column.
  f.rangees.push_back({std::monostate{}, std::string("TOTAL HT")});
  return f;
}

class CreerDevisTest : public ::testing::Test {
 protected:
  CreerDevisTest() {
    fs::create_directories(pieces());
    fs::create_directories(dce());
    std::ofstream(pieces() / "Grille-de-prix-2026.toml") << GRILLE;
    // Listed with the other files of the profile but not a grid by its name, since it ends in
    // `.bak`; reading it would fail.
    std::ofstream(pieces() / "grille-de-prix.toml.bak") << "pas une grille";
    essais::ecrire_classeur(dce() / "BPU lot 02.xlsx", {bpu()});
  }

  fs::path pieces() const { return dossier_ / "profil" / "pieces"; }
  fs::path dce() const { return dossier_ / "dce"; }
  fs::path documents() const { return dossier_ / "Documents"; }

  CreerDevis outil() {
    return CreerDevis(
        [] {
          return Json{{"identite", {{"raison_sociale", "Plâtrerie Martin"}, {"siret", "123 456 789 00012"}}},
                      {"assurances", Json::array({{{"nature", "Décennale"}, {"assureur", "SMABTP"}}})}};
        },
        [this] {
          // The folder is listed when the tool asks for it, so a test can remove or rewrite the
          // grid between two calls.
          Json liste = Json::array();
          for (const auto& nom : fichiers_de(pieces()))
            liste.push_back({{"name", nom}, {"path", (pieces() / nom).string()}});
          return liste;
        },
        documents(), [] { return std::chrono::year(2026) / std::chrono::March / 3; });
  }

  // Validation comes before execution, and its error is turned into a result carrying the message,
  // so tests read one kind of answer in both cases.
  kernel::ResultatOutil appeler(const Json& arguments) {
    auto o = outil();
    if (const auto erreur = o.valider(arguments)) {
      kernel::ResultatOutil refus;
      refus.contenu = *erreur;
      return refus;
    }
    auto contexte = soutien::contexte_d_outil("c", "r");
    // Steps are appended and not cleared, so a test comparing `etapes_` must make a single call.
    contexte.avancer = [this](std::int64_t etape, std::int64_t total, const std::string& libelle) {
      etapes_.push_back(std::to_string(etape) + "/" + std::to_string(total) + " " + libelle);
    };
    return o.executer(arguments, contexte);
  }

  Json arguments(const fs::path& bordereau) const {
    return {{"bordereau", bordereau.string()}, {"client", "Mairie de Rennes"}, {"objet", "Lot 02 plâtrerie"}};
  }

  DossierTemporaire dossier_;
  std::vector<std::string> etapes_;
};

TEST_F(CreerDevisTest, s_offre_avec_ses_arguments_stricts_et_ses_cibles) {
  auto o = outil();
  const auto spec = o.spec();
  EXPECT_EQ(spec.nom, "create_quote");
  EXPECT_EQ(spec.effet, kernel::Effet::ECRITURE);
  EXPECT_TRUE(spec.description.starts_with("Chiffre un bordereau du DCE (BPU, DQE, DPGF en .xlsx)"));
  EXPECT_EQ(spec.parametres["required"], Json::array({"bordereau", "client"}));
  EXPECT_EQ(spec.parametres["additionalProperties"], false);
  // An unknown key is refused, so a price cannot be slipped in through the arguments.
  EXPECT_TRUE(o.valider({{"bordereau", "/a.xlsx"}, {"client", "X"}, {"prix", 12}}).has_value());
  EXPECT_TRUE(o.valider({{"bordereau", 3}, {"client", "X"}}).has_value());
  // Targets are known before anything runs: the bill to read, then the three files to write, all
  // named after the bill without its extension.
  const auto cibles = o.cibles(arguments(dce() / "BPU lot 02.xlsx"));
  ASSERT_EQ(cibles.size(), 4u);
  EXPECT_EQ(cibles[0].chemin, (dce() / "BPU lot 02.xlsx").string());
  EXPECT_EQ(cibles[0].niveau, kernel::Niveau::LECTURE);
  const std::string base = (documents() / "Devis - BPU lot 02").string();
  EXPECT_EQ(cibles[1].chemin, base + ".pdf");
  EXPECT_EQ(cibles[2].chemin, base + ".docx");
  EXPECT_EQ(cibles[3].chemin, base + ".xlsx");
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(cibles[i].niveau, kernel::Niveau::ECRITURE);
}

TEST_F(CreerDevisTest, sans_grille_ou_sur_une_entree_inutilisable_rien_n_est_ecrit) {
  struct Cas {
    std::string nom;
    // Run just before its case, because several of these change files that the other cases also
    // use.
    std::function<fs::path()> preparer;  // the bill to give
    std::string attendu;                 // the beginning of the text
  };
  const std::vector<Cas> cas = {
      {"sans grille",
       [&] {
         fs::remove(pieces() / "Grille-de-prix-2026.toml");
         return dce() / "BPU lot 02.xlsx";
       },
       "create_quote : aucune grille de prix dans le profil de l'entreprise (pièce « grille-de-prix….toml »). "
       "Demande-la à l'utilisateur ; n'invente aucun prix."},
      {"pas un classeur",
       [&] {
         // The extension is right but the content is plain text, so the refusal has to come from
         // opening the file.
         std::ofstream(dce() / "bpu.xlsx") << "N°;Désignation;U";
         return dce() / "bpu.xlsx";
       },
       "create_quote : le bordereau n'est pas un classeur .xlsx lisible"},
      {"absent", [&] { return dce() / "absent.xlsx"; }, "create_quote : fichier introuvable"},
      {"sans en-tête",
       [&] {
         FeuilleDEssai f{"F", {}};
         // Forty rows of notes push the header down to row 41, one past the last row searched.
         for (int i = 0; i < 40; ++i) f.rangees.push_back({std::string("note")});
         f.rangees.push_back({std::string("N°"), std::string("Désignation"), std::string("U")});
         f.rangees.push_back({std::string("1"), std::string("Enduit"), std::string("m2")});
         essais::ecrire_classeur(dce() / "bas.xlsx", {f});
         return dce() / "bas.xlsx";
       },
       "create_quote : en-tête du bordereau introuvable"},
      {"grille invalide",
       [&] {
         // The name still marks it as the grid, so the file is found and then refused for its
         // content: 12.5 is not a whole number of days.
         std::ofstream(pieces() / "Grille-de-prix-2026.toml") << "[devis]\nvalidite_jours = 12.5\n";
         return dce() / "BPU lot 02.xlsx";
       },
       "create_quote : grille de prix : « validite_jours » doit être un nombre entier de jours"},
      {"sans colonne de prix",
       [&] {
         // The lines are intact and could be costed, but the copy would have no column to receive
         // a unit price.
         essais::ecrire_classeur(dce() / "dqe.xlsx", {bpu({"N°", "Désignation", "U", "Quantité"})});
         return dce() / "dqe.xlsx";
       },
       "create_quote : le bordereau n'a pas de colonne de prix unitaire à remplir"},
      {"cellule fusionnée",
       [&] {
         FeuilleDEssai f = bpu();
         // The unit price of line 1.3 (row 6, column E) lies in D6:E6.
         f.rangees[5].resize(3);
         f.fusions = {{6, 4, 6, 5, "2"}};
         essais::ecrire_classeur(dce() / "fusion.xlsx", {f});
         return dce() / "fusion.xlsx";
       },
       "create_quote : cellule fusionnée en rangée 6, colonne 5 : impossible à remplir"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const fs::path bordereau = c.preparer();
    const auto r = appeler(arguments(bordereau));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.contenu.starts_with(c.attendu)) << r.contenu;
    EXPECT_TRUE(r.fichiers_produits.empty());
    // The steps announce the PDF and Word files before the filled bill, so a bill that cannot be
    // filled must not leave those two behind.
    EXPECT_EQ(fichiers_de(documents()), std::vector<std::string>{});
    // Puts the valid grid back, since one case deletes it and another overwrites it; the next case
    // would otherwise fail for the wrong reason.
    std::ofstream(pieces() / "Grille-de-prix-2026.toml") << GRILLE;
  }
}

TEST_F(CreerDevisTest, chiffre_le_bordereau_en_devis_pdf_word_et_copie_remplie) {
  const auto r = appeler(arguments(dce() / "BPU lot 02.xlsx"));
  // Stops here on failure, because the rest of the test opens the produced files.
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.mutation, true);
  EXPECT_EQ(etapes_, (std::vector<std::string>{"1/4 Lecture du bordereau", "2/4 Devis en PDF et Word",
                                                "3/4 Bordereau rempli", "4/4 Devis prêt"}));
  const std::string base = (documents() / "Devis - BPU lot 02").string();
  EXPECT_EQ(r.fichiers_produits, (std::vector<std::string>{base + ".pdf", base + ".docx", base + ".xlsx"}));
  // 12.5 m² at 29.00 is 362.50, with 72.50 of VAT at 20 %. The rate on 1.2 is counted apart and
  // adds nothing to the total.
  EXPECT_EQ(r.contenu,
            "Devis : " + base + ".pdf ; Word : " + base + ".docx ; bordereau rempli : " + base + ".xlsx.\n"
            "3 lignes : 1 chiffrées depuis la grille, 1 taux reportés hors total, 0 sans quantité, 1 à fournir.\n"
            "Total HT 362,50 € ; TVA 20 % 72,50 € ; total TTC 435,00 € (calculés par le code : à recopier tels "
            "quels).\n"
            "Prix à demander à l'utilisateur : 1.3 Trappe de visite (absent de la grille de prix de l'entreprise)");

  // Every mention of the quote reads back from the PDF.
  const auto texte = tests::executer("/usr/bin/pdftotext", {"-layout", base + ".pdf", "-"});
  ASSERT_EQ(texte.statut, 0) << texte.erreur;
  for (const std::string attendu :
       {"D-20260303", "Plâtrerie Martin", "123 456 789 00012", "SMABTP", "Mairie de Rennes", "Lot 02 plâtrerie",
        "Cloison 72/48", "362,50", "72,50", "435,00", "+2,5 % (hors total)", "Prix à fournir", "90 jours",
        "30 jours fin de mois", "BPU lot 02.xlsx"})
    EXPECT_NE(texte.sortie.find(attendu), std::string::npos) << attendu << " absent de :\n" << texte.sortie;

  // The Word twin passes the structural checks.
  EXPECT_EQ(documents::essais::defauts_du_paquet(octets_de(base + ".docx")), std::vector<std::string>{});

  // The filled copy reads back with its prices.
  const auto copie = lire_bordereau(base + ".xlsx");
  // The copy must still read as a bill with the same three lines once its prices are filled in.
  EXPECT_EQ(copie.lignes.size(), 3u);
  std::vector<std::string> prix;
  knowledge::Classeur(base + ".xlsx").parcourir(0, [&](std::vector<std::string>& cellules) {
    // Joins the price and amount columns, E and F, of each row long enough to have a price; a row
    // that stops at E gives an empty amount.
    if (cellules.size() >= 5) prix.push_back(cellules[4] + "|" + (cellules.size() >= 6 ? cellules[5] : ""));
    return true;
  });
  // The cells hold numbers and not formatted text, so they read back as 29 and 362.5 instead of
  // `29,00` and `362,50`.
  EXPECT_NE(std::find(prix.begin(), prix.end(), "29|362.5"), prix.end()) << ::testing::PrintToString(prix);
}

}  // namespace
}  // namespace orvalin::tenders
