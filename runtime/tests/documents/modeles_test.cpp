/*
 * Checks the shipped document templates, then the rules by which a folder of TOML files becomes a
 * catalogue of themes. Shipped files are read twice, raw and through `Theme`, and compared key by
 * key; the shared `modeles()` and `theme_de()` are then queried on the same set. The later tests
 * build their own `CatalogueDesModeles` on a temporary folder, to try shared ids, invalid values,
 * broken TOML and two threads asking at once.
 */
#include <algorithm>
#include <filesystem>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/documents.hpp"
#include "support/dossier_temporaire.hpp"

namespace {
namespace fs = std::filesystem;
using Json = orvalin::commun::JsonOrdonne;
using namespace orvalin::documents;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;

// Adding or removing a shipped template means editing this list: one test compares it with the
// folder, others compare its size with the catalogue's.
const std::vector<std::string> MODELES_LIVRES{"artisan",        "chantier", "editorial", "essentiel", "institutionnel",
                                              "moderne",        "prestige", "standard",  "technique"};

// The type is checked first because `get<std::string>()` throws on a number or a table.
bool livree(const Json& police) {
  return police.is_string() &&
         std::find(POLICES_LIVREES.begin(), POLICES_LIVREES.end(), police.get<std::string>()) != POLICES_LIVREES.end();
}

TEST(Modeles, ChaqueModeleLivreEstLuSansPerte) {
  std::set<std::string> trouves;
  for (const auto& entree : fs::directory_iterator(dossier_des_modeles()))
    if (entree.path().extension() == ".toml") trouves.insert(entree.path().stem().string());
  // Comparing sets fails both ways, on a file missing from the list and on a listed name without
  // its file.
  EXPECT_EQ(trouves, std::set<std::string>(MODELES_LIVRES.begin(), MODELES_LIVRES.end()));

  // The keys of a default theme serve as the list of known keys. `Theme::depuis` ignores an
  // unknown key, so a misspelt one would otherwise go unnoticed.
  const Json champs = Theme{}.vers_dict();
  for (const auto& id : MODELES_LIVRES) {
    SCOPED_TRACE(id);
    const Json donnees = toml_en_json(dossier_des_modeles() / (id + ".toml"));
    const Json lu = Theme::depuis(donnees).vers_dict();
    EXPECT_EQ(donnees.at("id"), id);
    EXPECT_TRUE(livree(donnees.at("police_corps")));
    EXPECT_TRUE(livree(donnees.at("police_titres")));
    for (const char* requis : {"nom", "description", "usage"})
      EXPECT_FALSE(donnees.value(requis, std::string()).empty()) << requis;
    for (auto it = donnees.begin(); it != donnees.end(); ++it) {
      ASSERT_TRUE(champs.contains(it.key())) << "clé inconnue " << it.key();
      if (it.key() == "styles_d_encadre") {
        // Every callout style enters the palette as written (key order aside).
        EXPECT_EQ(orvalin::commun::Json::parse(lu.at(it.key()).dump()), orvalin::commun::Json::parse(it.value().dump()));
      } else if (it.value().is_number()) {
        EXPECT_EQ(lu.at(it.key()).get<double>(), it.value().get<double>()) << it.key();
      } else {
        // Text must match exactly, so templates write colours in capitals: `#abcdef` would be read
        // back as `#ABCDEF` and fail.
        EXPECT_EQ(lu.at(it.key()), it.value()) << it.key();
      }
    }
    // The headings read on white and the bands carry a legible ink.
    const Theme t = Theme::depuis(donnees);
    EXPECT_EQ(t.encre_des_titres(), t.primaire);
    EXPECT_GE(contraste(t.texte, "#FFFFFF"), CONTRASTE_AA);
  }
}

TEST(Modeles, CatalogueLivre) {
  const Modeles& catalogue = modeles();
  ASSERT_EQ(catalogue.size(), MODELES_LIVRES.size());
  EXPECT_EQ(catalogue.front().first, "standard");
  std::vector<std::string> suite;
  for (const auto& [id, theme] : catalogue) {
    EXPECT_EQ(theme.id, id);
    // "standard" is held first, out of order; sorted, it would fall between "prestige" and
    // "technique".
    if (id != "standard") suite.push_back(id);
  }
  EXPECT_TRUE(std::is_sorted(suite.begin(), suite.end()));
  // Served from memory: the same catalogue each time.
  EXPECT_EQ(&modeles(), &catalogue);
}

TEST(Modeles, ThemeDUnStyle) {
  const Modeles& catalogue = modeles();
  // Takes only ids the catalogue holds, since the search result is dereferenced unchecked.
  const auto theme_du = [&](const std::string& id) {
    return std::find_if(catalogue.begin(), catalogue.end(), [&](const auto& m) { return m.first == id; })->second;
  };
  EXPECT_EQ(theme_de(StyleDocument{}), theme_du("standard"));
  EXPECT_EQ(theme_de(StyleDocument::depuis(Json{{"modele", "inconnu"}})), theme_du("standard"));
  const Theme chantier = theme_de(StyleDocument::depuis(Json{{"modele", "chantier"}, {"couleur", "#0b5563"}}));
  EXPECT_EQ(chantier.primaire, "#0B5563");
  EXPECT_EQ(chantier.police_corps, theme_du("chantier").police_corps);

  for (const auto& id : MODELES_LIVRES) {
    // Slides override the column, headings and body size asked for, whatever the template: 9 gives
    // way to `TAILLE_DES_DIAPOSITIVES`, "filet" to "bandeau".
    const Theme diapositives = theme_de(StyleDocument::depuis(
        Json{{"modele", id}, {"genre", "slides"}, {"colonne", "large"}, {"titres", "filet"}, {"taille_corps", 9}}));
    EXPECT_EQ(diapositives.taille_corps, TAILLE_DES_DIAPOSITIVES) << id;
    EXPECT_EQ(diapositives.titres, "bandeau") << id;
    EXPECT_EQ(diapositives.colonne, "centree") << id;
  }
}

TEST(Modeles, DossierDeModelesFabrique) {
  DossierTemporaire dossier;
  ecrire_fichier(dossier / "b.toml", "id = \"sobre\"\nnom = \"Premier\"\nprimaire = \"#112233\"\n");
  // Same id in a later file: it replaces the earlier one.
  ecrire_fichier(dossier / "c.toml", "id = \"sobre\"\nnom = \"Second\"\n");
  // An invalid value takes the default theme's value, not another template's.
  ecrire_fichier(dossier / "a.toml",
                 "id = \"vif\"\nprimaire = \"bleu\"\naccent = \"#abcdef\"\ntaille_corps = 7.5\ngarde = 3\n"
                 "police_corps = \"polices/charte.ttf\"\nmarge_gauche = 0.5\ncle_inconnue = 1\n");
  // Neither file would parse; the reading succeeds because only the last extension counts, here
  // `.json` and `.bak`.
  ecrire_fichier(dossier / "exemple.json", "{");
  ecrire_fichier(dossier / "notes.toml.bak", "pas du toml [");

  CatalogueDesModeles catalogue(dossier.chemin());
  const Modeles& lus = catalogue.modeles();
  // The three entries are the added `standard`, `vif` from a.toml, and the one `sobre` shared by
  // b.toml and c.toml. Order follows file names: by id, `sobre` would precede `vif`.
  ASSERT_EQ(lus.size(), 3u);
  EXPECT_EQ(lus[0].first, "standard");
  EXPECT_EQ(lus[0].second, Theme{});  // no template gives `standard`
  EXPECT_EQ(lus[1].first, "vif");
  EXPECT_EQ(lus[2].first, "sobre");
  EXPECT_EQ(lus[2].second.nom, "Second");
  // The later file replaces the whole theme, without merging: c.toml gives no `primaire`, so the
  // default returns instead of the `#112233` of b.toml.
  EXPECT_EQ(lus[2].second.primaire, "#17375E");
  // Of the eight keys in a.toml only `id` and `accent` leave a mark, the accent put in capitals.
  Theme attendu;
  attendu.id = "vif";
  attendu.accent = "#ABCDEF";
  EXPECT_EQ(lus[1].second, attendu);
  EXPECT_EQ(catalogue.theme_de(StyleDocument::depuis(Json{{"modele", "vif"}})), attendu);
}

TEST(Modeles, UnModeleQuiNEstPasDuTomlFaitEchouerLaLectureJusquACeQuIlSoitRepare) {
  DossierTemporaire dossier;
  ecrire_fichier(dossier / "standard.toml", "id = \"standard\"\nnom = \"Standard\"\n");
  // The closing quote is missing on the second line, hence the `zinc.toml:2` expected in the
  // message.
  ecrire_fichier(dossier / "zinc.toml", "id = \"zinc\"\nprimaire = \"#1F3A5C\n");
  CatalogueDesModeles catalogue(dossier.chemin());
  // The second attempt shows that a failure is not remembered as an empty or partial catalogue.
  for (int essai = 0; essai < 2; ++essai) {
    try {
      catalogue.modeles();
      ADD_FAILURE() << "un modèle illisible est servi";
    } catch (const ModelesIllisibles& e) {
      EXPECT_NE(std::string(e.what()).find("zinc.toml:2"), std::string::npos) << e.what();
    }
  }
  // One broken file blocks every theme, even `standard`, whose own file is valid.
  EXPECT_THROW(catalogue.theme_de(StyleDocument{}), ModelesIllisibles);
  // Repaired, the next use reads the folder again.
  ecrire_fichier(dossier / "zinc.toml", "id = \"zinc\"\nprimaire = \"#1F3A5C\"\n");
  const Modeles& lus = catalogue.modeles();
  ASSERT_EQ(lus.size(), 2u);
  EXPECT_EQ(lus[1].second.primaire, "#1F3A5C");
}

TEST(Modeles, DeuxFilsDemandentLeCatalogueEnMemeTemps) {
  DossierTemporaire dossier;
  for (const auto& id : MODELES_LIVRES) fs::copy_file(dossier_des_modeles() / (id + ".toml"), dossier / (id + ".toml"));
  // Each round needs a new catalogue, because only the first reading can be raced; later calls are
  // served from memory.
  for (int tour = 0; tour < 20; ++tour) {
    CatalogueDesModeles catalogue(dossier.chemin());
    // The latch holds both threads until each has started, so that their first calls overlap.
    std::latch depart(2);
    const Modeles* vus[2] = {nullptr, nullptr};
    std::vector<std::thread> fils;
    for (int i = 0; i < 2; ++i)
      fils.emplace_back([&, i] {
        depart.arrive_and_wait();
        vus[i] = &catalogue.modeles();
      });
    for (auto& f : fils) f.join();
    // Equal addresses mean both threads received the same loaded catalogue, not one copy each.
    ASSERT_EQ(vus[0], vus[1]);
    ASSERT_EQ(vus[0]->size(), MODELES_LIVRES.size());
  }
}

}  // namespace
