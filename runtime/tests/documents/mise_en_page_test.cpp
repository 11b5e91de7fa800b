#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/elements_de_base.hpp"
#include "documents/adapters/mise_en_page/moteur.hpp"
#include "documents/adapters/mise_en_page/tenu.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/textes_relus.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvalin::documents::adapters;
using orvalin::knowledge::domain::Boite;
using orvalin::knowledge::domain::PageLue;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::executer;

// A small page: its frame runs from x 50 over 200 pt, its text area from 344
// down to 56 (288 pt) once the 6 pt insets are taken.
constexpr double LARGEUR = 300.0;
constexpr double HAUTEUR = 400.0;
constexpr double UTILE = 288.0;
constexpr double HAUT_UTILE = 344.0;
constexpr double GAUCHE = 50.0;
constexpr double LABEL = 8.0;  // a stand-in's label size, its baseline that far under its top

// A stand-in element: a fixed-height block showing its name at its top.
struct Bloc : Element {
  std::string nom;
  double hauteur;
  double avant = 0.0;
  double apres = 0.0;
  bool suivant = false;
  std::vector<Nature> ses_natures;
  std::optional<EntreeDeTitre> son_titre;
  std::string refus;

  Bloc(std::string n, double h) : nom(std::move(n)), hauteur(h) {}
  Taille envelopper(double largeur, double) override { return {largeur, hauteur}; }
  void dessiner(Canevas& canevas, double x, double y) override {
    canevas.texte(x, y + hauteur - LABEL, nom, *face_enregistree("Helvetica"), LABEL);
  }
  std::string refus_de_coupe(double, double) const override { return refus; }
  double espace_avant() const override { return avant; }
  double espace_apres() const override { return apres; }
  bool avec_le_suivant() const override { return suivant; }
  std::vector<Nature> natures() const override { return ses_natures; }
  std::optional<EntreeDeTitre> titre() const override { return son_titre; }
  std::string designation() const override { return "le bloc « " + nom + " »"; }
};

std::shared_ptr<Bloc> bloc(const std::string& nom, double hauteur, std::vector<Nature> natures = {}) {
  auto b = std::make_shared<Bloc>(nom, hauteur);
  b->ses_natures = std::move(natures);
  return b;
}

// A section heading stand-in, held to what follows it.
std::shared_ptr<Bloc> titre(const std::string& texte, int niveau = 1, double hauteur = 20.0) {
  auto b = bloc(texte, hauteur, {Nature::titre});
  b->suivant = true;
  b->son_titre = EntreeDeTitre{niveau, texte};
  return b;
}

StyleDeParagraphe style_helvetica(double taille = 10.0, double interligne = 12.0) {
  StyleDeParagraphe s;
  s.nom = "essai";
  s.face = "Helvetica";
  s.taille = taille;
  s.interligne = interligne;
  return s;
}

// "Ligne 1\nLigne 2\n…": one line of the paragraph per numbered line.
std::shared_ptr<ElementParagraphe> lignes(int nombre, const std::string& mot = "Ligne") {
  std::string texte;
  for (int i = 1; i <= nombre; ++i) texte += (i > 1 ? "\n" : "") + mot + " " + std::to_string(i);
  return std::make_shared<ElementParagraphe>(texte, style_helvetica());
}

ModeleDePage modele(const std::string& nom, RappelDePage au_debut = {}) {
  return {nom, Cadre{"corps", GAUCHE, 50.0, 200.0, 300.0}, std::move(au_debut)};
}

OptionsDeMiseEnPage options() {
  OptionsDeMiseEnPage o;
  o.largeur_de_page = LARGEUR;
  o.hauteur_de_page = HAUTEUR;
  o.modeles = {modele("contenu")};
  return o;
}

// The document laid out and read back.
struct Lu {
  MiseEnPages mise;
  std::vector<std::string> textes;  // one per page
  std::vector<PageLue> pages;
};

std::optional<Lu> lire(MiseEnPages mise) {
  // For review by eye, the file is kept where ORVALIN_CAPTURES says.
  if (const char* captures = std::getenv("ORVALIN_CAPTURES")) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    orvalin::tests::ecrire_fichier(fs::path(captures) / (std::string(test->name()) + ".pdf"), mise.pdf);
  }
  DossierTemporaire d;
  const fs::path chemin = d / "document.pdf";
  orvalin::tests::ecrire_fichier(chemin, mise.pdf);
  auto textes = orvalin::knowledge::textes_des_pages(chemin);
  auto pages = orvalin::knowledge::caracteres_des_pages(chemin);
  EXPECT_TRUE(textes && pages);
  if (!textes || !pages) return std::nullopt;
  EXPECT_EQ(static_cast<int>(textes->size()), mise.pages);
  return Lu{std::move(mise), std::move(*textes), std::move(*pages)};
}

std::optional<Lu> mettre_et_lire(const Elements& flux, const OptionsDeMiseEnPage& o = options()) {
  auto mise = mettre_en_pages(flux, o);
  EXPECT_TRUE(mise) << (mise ? "" : mise.erreur().message);
  if (!mise) return std::nullopt;
  return lire(std::move(*mise));
}

// The page (from 1) holding a line that reads exactly that (trailing blanks
// aside): a stand-in's label, a paragraph's line; 0 when none.
int page_de(const Lu& lu, const std::string& ligne_attendue) {
  for (std::size_t i = 0; i < lu.textes.size(); ++i) {
    std::istringstream flux(lu.textes[i]);
    std::string ligne;
    while (std::getline(flux, ligne)) {
      while (!ligne.empty() && std::isspace(static_cast<unsigned char>(ligne.back()))) ligne.pop_back();
      if (ligne == ligne_attendue) return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

// The box of the first character of a text drawn on a page (from 1).
std::optional<Boite> boite_de(const Lu& lu, int page, const std::string& texte) {
  const auto& caracteres = lu.pages.at(static_cast<std::size_t>(page - 1)).caracteres;
  std::string tout;
  std::vector<std::size_t> indice;  // byte of `tout` → character
  for (std::size_t i = 0; i < caracteres.size(); ++i) {
    for (std::size_t k = 0; k < caracteres[i].texte.size(); ++k) indice.push_back(i);
    tout += caracteres[i].texte;
  }
  const auto trouve = tout.find(texte);
  if (trouve == std::string::npos) return std::nullopt;
  return caracteres[indice[trouve]].boite;
}

std::string nom(int i, const std::string& prefixe = "Bloc ") {
  return prefixe + (i < 10 ? "0" : "") + std::to_string(i);
}

// --- The flow across pages --------------------------------------------------------------

TEST(MiseEnPage, flux_dans_l_ordre_sur_les_pages_sans_espace_en_haut_de_cadre) {
  // 60 pt blocks 16 pt apart: 60 + 3 × 76 = 288 fills a frame exactly, the
  // space above each page's first block dropped (kept, only 3 would fit).
  Elements flux;
  for (int i = 1; i <= 10; ++i) {
    auto b = bloc(nom(i), 60.0);
    b->avant = 16.0;
    flux.push_back(b);
  }
  const auto lu = mettre_et_lire(flux);
  ASSERT_TRUE(lu);
  ASSERT_EQ(lu->mise.pages, 3);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(page_de(*lu, nom(i)), (i - 1) / 4 + 1) << nom(i);
  EXPECT_EQ(lu->mise.passes, 1);

  // Geometry from the character boxes: each page's first block at the top of
  // the text area, at the frame's left edge, the next ones 76 pt lower.
  for (int page = 1; page <= 3; ++page) {
    const auto premier = boite_de(*lu, page, nom(4 * page - 3));
    ASSERT_TRUE(premier);
    const auto haut_du_premier = boite_de(*lu, 1, nom(1));
    EXPECT_NEAR(premier->bas, haut_du_premier->bas, 0.01);
    EXPECT_NEAR(premier->gauche, GAUCHE, 1.5);
  }
  const auto b1 = boite_de(*lu, 1, nom(1));
  const auto b2 = boite_de(*lu, 1, nom(2));
  const auto b4 = boite_de(*lu, 1, nom(4));
  ASSERT_TRUE(b1 && b2 && b4);
  EXPECT_NEAR(b1->bas - b2->bas, 76.0, 0.01);
  EXPECT_NEAR(b1->bas - b4->bas, 3 * 76.0, 0.01);
  EXPECT_GT(b1->haut, HAUT_UTILE - LABEL - 0.5);
  EXPECT_LT(b1->haut, HAUT_UTILE + 0.5);
}

TEST(MiseEnPage, paragraphe_coupe_sans_ligne_seule_en_bas_ni_en_haut) {
  struct Cas {
    int place;     // lines that fit under the block above
    int en_page_1; // lines of the paragraph on page 1
  };
  for (const Cas cas : {Cas{9, 9}, Cas{8, 7}, Cas{7, 7}, Cas{6, 6}, Cas{2, 2}, Cas{1, 0}, Cas{0, 0}}) {
    SCOPED_TRACE("place pour " + std::to_string(cas.place) + " lignes");
    const Elements flux{bloc("Haut", UTILE - cas.place * 12.0 - 5.0), lignes(9)};
    const auto lu = mettre_et_lire(flux);
    ASSERT_TRUE(lu);
    ASSERT_EQ(lu->mise.pages, cas.en_page_1 == 9 ? 1 : 2);
    for (int l = 1; l <= 9; ++l)
      EXPECT_EQ(page_de(*lu, "Ligne " + std::to_string(l)), l <= cas.en_page_1 ? 1 : 2) << "ligne " << l;
    // A piece that starts a page starts at the top of the text area.
    if (cas.en_page_1 < 9) {
      const auto b = boite_de(*lu, 2, "Ligne " + std::to_string(cas.en_page_1 + 1));
      ASSERT_TRUE(b);
      EXPECT_GT(b->haut, HAUT_UTILE - 12.0);
    }
  }
}

TEST(MiseEnPage, titre_garde_avec_ses_trois_lignes) {
  struct Cas {
    double place;
    int page_du_titre;
  };
  // Heading 20 pt, then three 12 pt lines.
  for (const Cas cas : {Cas{20 + 36 + 2, 1}, Cas{20 + 24 + 2, 2}, Cas{20 + 2, 2}}) {
    SCOPED_TRACE("place " + std::to_string(cas.place));
    std::vector<std::size_t> groupes;
    OptionsDeMiseEnPage o = options();
    o.tenir_ensemble = [&](Elements e) {
      groupes.push_back(e.size());
      return std::make_shared<GroupeTenu>(std::move(e));
    };
    const Elements flux{bloc("Haut", UTILE - cas.place), titre("Titre"), lignes(3)};
    const auto lu = mettre_et_lire(flux, o);
    ASSERT_TRUE(lu);
    EXPECT_EQ(groupes, std::vector<std::size_t>{2});
    EXPECT_EQ(page_de(*lu, "Titre"), cas.page_du_titre);
    for (int l = 1; l <= 3; ++l) EXPECT_EQ(page_de(*lu, "Ligne " + std::to_string(l)), cas.page_du_titre);
    EXPECT_EQ(lu->mise.pages_des_titres.at("Titre"), cas.page_du_titre);
    EXPECT_EQ(lu->mise.ouvertures.at(cas.page_du_titre), (std::vector<Nature>{Nature::titre, Nature::texte}));
  }
}

TEST(MiseEnPage, suites_de_titres_groupees_avec_le_suivant) {
  const Elements flux{titre("A"), titre("B", 2), bloc("C", 10), titre("D"), std::make_shared<SautDePage>(),
                      bloc("E", 10), titre("F")};
  std::vector<std::string> groupes;
  const auto places = avec_les_suivants(flux, [&](Elements e) {
    std::string noms;
    for (const auto& x : e) noms += static_cast<Bloc&>(*x).nom;
    groupes.push_back(noms);
    return std::make_shared<GroupeTenu>(std::move(e));
  });
  // A run held to a break, or ending the flow, is left as it is.
  EXPECT_EQ(groupes, std::vector<std::string>{"ABC"});
  ASSERT_EQ(places.size(), 5u);
  EXPECT_TRUE(dynamic_cast<GroupeTenu*>(places[0].get()));
  EXPECT_EQ(places[1], flux[3]);
  EXPECT_EQ(places[4], flux[6]);
}

TEST(MiseEnPage, groupe_tenu_deplace_entier_ou_coupe_quand_plus_haut_qu_une_page) {
  const Nature T = Nature::titre, Ta = Nature::tableau, F = Nature::figure, X = Nature::texte;
  struct Cas {
    std::string libelle;
    int blocs;  // 80 pt each, after a 100 pt block
    std::vector<int> pages;  // of each block of the group
    std::map<int, std::vector<Nature>> ouvertures;
  };
  const std::vector<Cas> cas{
      {"tient", 2, {1, 1}, {{1, {X, T, Ta}}}},
      {"deplace", 3, {2, 2, 2}, {{1, {X}}, {2, {T, Ta, F}}}},
      {"coupe", 5, {2, 2, 2, 3, 3}, {{1, {X}}, {2, {T, Ta, F}}, {3, {F, F}}}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.libelle);
    Elements contenu;
    for (int i = 1; i <= c.blocs; ++i)
      contenu.push_back(bloc(nom(i, "Membre "), 80.0, {i == 1 ? T : i == 2 ? Ta : F}));
    const Elements flux{bloc("Haut", 100.0, {X}), std::make_shared<GroupeTenu>(contenu)};
    const auto lu = mettre_et_lire(flux);
    ASSERT_TRUE(lu);
    EXPECT_EQ(page_de(*lu, "Haut"), 1);
    for (int i = 1; i <= c.blocs; ++i)
      EXPECT_EQ(page_de(*lu, nom(i, "Membre ")), c.pages[static_cast<std::size_t>(i - 1)]) << i;
    EXPECT_EQ(lu->mise.ouvertures, c.ouvertures);
  }
}

TEST(MiseEnPage, sauts_de_page_et_sauts_conditionnels) {
  auto saut = [] { return std::make_shared<SautDePage>(); };
  auto si_moins_de = [](double h) { return std::make_shared<SautConditionnel>(h); };
  struct Cas {
    std::string libelle;
    Elements flux;
    int page_de_fin;
    int pages;
    bool fin_en_haut = false;  // "Fin" starts its page at the top of the text area
  };
  const std::vector<Cas> cas{
      {"place insuffisante", {bloc("Haut", UTILE - 90), si_moins_de(100), bloc("Fin", 10)}, 2, 2},
      {"place suffisante", {bloc("Haut", UTILE - 110), si_moins_de(100), bloc("Fin", 10)}, 1, 1},
      {"en haut de page", {si_moins_de(1000), bloc("Fin", 10)}, 1, 1},
      {"saut", {bloc("Haut", 10), saut(), bloc("Fin", 10)}, 2, 2},
      {"deux sauts, pas de page blanche", {bloc("Haut", 10), saut(), saut(), bloc("Fin", 10)}, 2, 2},
      {"saut final, pas de page blanche", {bloc("Haut", 10), bloc("Fin", 10), saut()}, 1, 1},
      {"espace en bas de page, non reporté", {bloc("Haut", UTILE - 20), std::make_shared<Espace>(50.0), bloc("Fin", 10)},
       2, 2, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.libelle);
    const auto lu = mettre_et_lire(c.flux);
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->mise.pages, c.pages);
    EXPECT_EQ(page_de(*lu, "Fin"), c.page_de_fin);
    const auto fin = boite_de(*lu, c.page_de_fin, "Fin");
    ASSERT_TRUE(fin);
    if (c.fin_en_haut) {
      EXPECT_GT(fin->haut, HAUT_UTILE - LABEL);
    }
  }
  // A space at the top of a page keeps its height.
  const auto lu = mettre_et_lire({std::make_shared<Espace>(50.0), bloc("Fin", 10)});
  ASSERT_TRUE(lu);
  EXPECT_LT(boite_de(*lu, 1, "Fin")->haut, HAUT_UTILE - 50.0);
}

// --- Page templates and the end of the document ------------------------------------------

TEST(MiseEnPage, modele_de_la_premiere_page_puis_contenu_et_rappels_de_fin_avec_le_total) {
  auto face = face_enregistree("Helvetica");
  std::vector<std::string> modeles_vus;
  auto rappel = [&](const std::string& marque) -> RappelDePage {
    return [&, marque](Canevas& c, PageEnCours& page) {
      modeles_vus.push_back(page.modele);
      c.texte(10, HAUTEUR - 20, marque, *face, 8);
      page.a_la_fin.push_back([face](Canevas& fin, int numero, int total) {
        fin.texte(10, 10, "Page " + std::to_string(numero) + " / " + std::to_string(total), *face, 8);
      });
    };
  };
  OptionsDeMiseEnPage o = options();
  ModeleDePage garde = modele("garde", rappel("GARDE"));
  garde.cadre.x = 120;  // a frame of its own
  ModeleDePage contenu = modele("contenu", rappel("CONTENU"));
  o.modeles = {garde, contenu};

  Elements flux{bloc("Couverture", 10), std::make_shared<ModeleSuivant>("contenu"), std::make_shared<SautDePage>()};
  for (int i = 1; i <= 6; ++i) flux.push_back(bloc(nom(i), 100));
  const auto lu = mettre_et_lire(flux, o);
  ASSERT_TRUE(lu);
  ASSERT_EQ(lu->mise.pages, 4);
  EXPECT_EQ(modeles_vus, (std::vector<std::string>{"garde", "contenu", "contenu", "contenu"}));
  for (int page = 1; page <= 4; ++page) {
    EXPECT_NE(lu->textes[page - 1].find(page == 1 ? "GARDE" : "CONTENU"), std::string::npos) << page;
    EXPECT_NE(lu->textes[page - 1].find("Page " + std::to_string(page) + " / 4"), std::string::npos) << page;
  }
  EXPECT_NEAR(boite_de(*lu, 1, "Couverture")->gauche, 120.0, 1.5);
  EXPECT_NEAR(boite_de(*lu, 2, nom(1))->gauche, GAUCHE, 1.5);
  EXPECT_EQ(page_de(*lu, nom(3)), 3);

  // A template the flow names but the document lacks fails the layout.
  const Elements inconnu{std::make_shared<ModeleSuivant>("une"), bloc("Fin", 10)};
  const auto refus = mettre_en_pages(inconnu, o);
  ASSERT_FALSE(refus);
  EXPECT_NE(refus.erreur().message.find("« une »"), std::string::npos) << refus.erreur().message;
}

// --- Lists -------------------------------------------------------------------------------

TEST(MiseEnPage, listes_a_puces_et_numerotees_en_retrait) {
  StyleDeListe style;
  style.article = style_helvetica();
  style.article.apres = 2.8;
  style.retrait = 15.0;
  std::vector<std::string> articles;
  for (int i = 1; i <= 30; ++i) articles.push_back("Article " + std::to_string(i));
  // A long third item wraps, its later lines under its text, not under the marker.
  articles[2] = "Article 3";
  for (int i = 0; i < 40; ++i) articles[2] += " mot";
  const Elements flux{std::make_shared<Liste>(std::vector<std::string>{"Point un", "Point deux"}, style, false),
                      std::make_shared<Liste>(articles, style, true)};
  const auto lu = mettre_et_lire(flux);
  ASSERT_TRUE(lu);
  ASSERT_EQ(lu->mise.pages, 2);

  std::string tout;
  for (const auto& t : lu->textes) tout += t;
  for (const std::string puce_et_texte : {"• Point un", "• Point deux"})
    EXPECT_NE(tout.find(puce_et_texte), std::string::npos) << puce_et_texte;
  // Each number once, in order, before its item.
  std::size_t depuis = 0;
  for (int i = 1; i <= 30; ++i) {
    const std::string attendu = std::to_string(i) + ". Article " + std::to_string(i);
    const auto trouve = tout.find(attendu, depuis);
    ASSERT_NE(trouve, std::string::npos) << attendu;
    depuis = trouve + attendu.size();
  }
  EXPECT_EQ(tout.find("31."), std::string::npos);

  const auto puce = boite_de(*lu, 1, "•");
  const auto texte = boite_de(*lu, 1, "Point un");
  ASSERT_TRUE(puce && texte);
  EXPECT_NEAR(puce->gauche, GAUCHE, 1.5);
  EXPECT_NEAR(texte->gauche, GAUCHE + 15.0, 1.5);
  // The wrapped lines of the third item start under its text.
  int suites = 0;
  const auto& caracteres = lu->pages.at(0).caracteres;
  for (std::size_t i = 1; i < caracteres.size(); ++i)
    if (caracteres[i - 1].texte == "\n" && caracteres[i].texte == "m") {
      ++suites;
      EXPECT_NEAR(caracteres[i].boite.gauche, GAUCHE + 15.0, 1.5);
    }
  EXPECT_GE(suites, 2);
}

// --- Table of contents and passes ---------------------------------------------------------

StylesDuSommaire styles_du_sommaire() {
  StylesDuSommaire s{style_helvetica(14, 18), style_helvetica(), style_helvetica()};
  s.titre.apres = 6;
  s.niveau_1.avant = 2;
  s.niveau_2.retrait_gauche = 16;
  return s;
}

// "Chapitre 07 . . . . 12" lines: the entry's text → its page number.
std::map<std::string, int> entrees_lues(const std::string& texte) {
  std::map<std::string, int> entrees;
  const std::regex ligne(R"(((?:Chapitre|Section) \d+)[ .]*?(\d+)\s*$)");
  std::istringstream flux(texte);
  std::string l;
  std::smatch m;
  while (std::getline(flux, l))
    if (std::regex_search(l, m, ligne) && l.find(" .") != std::string::npos) entrees[m[1]] = std::stoi(m[2]);
  return entrees;
}

TEST(MiseEnPage, sommaire_qui_grandit_d_une_passe_a_l_autre_puis_se_stabilise) {
  auto sommaire = std::make_shared<Sommaire>("Sommaire", styles_du_sommaire());
  Elements flux{sommaire, std::make_shared<SautDePage>()};
  for (int i = 1; i <= 40; ++i) {
    flux.push_back(titre(nom(i, "Chapitre ")));
    flux.push_back(bloc(nom(i, "Texte "), 100, {Nature::texte}));
    if (i % 10 == 0) {
      flux.push_back(titre(nom(i, "Section "), 2));
      flux.push_back(titre(nom(i, "Detail "), 3));  // too deep for the table
      flux.push_back(bloc(nom(i, "Suite "), 30, {Nature::texte}));
    }
  }
  std::vector<int> passes_vues;
  OptionsDeMiseEnPage o = options();
  o.progression = [&](int passe, int page) {
    if (page == 1) passes_vues.push_back(passe);
  };
  const auto lu = mettre_et_lire(flux, o);
  ASSERT_TRUE(lu);
  // Pass 1 has an empty table (one page); pass 2 fills it (three pages) and
  // every heading moves two pages on; pass 3 finds the same entries; pass 4
  // lays the same out again, drawn.
  EXPECT_EQ(lu->mise.passes, 4);
  EXPECT_EQ(passes_vues, (std::vector<int>{1, 2, 3, 4}));
  ASSERT_EQ(lu->mise.sommaire.size(), 44u);
  EXPECT_EQ(page_de(*lu, "Chapitre 01"), 4);

  std::map<std::string, int> lues;
  for (int page = 1; page <= 3; ++page) {
    const auto e = entrees_lues(lu->textes[page - 1]);
    lues.insert(e.begin(), e.end());
  }
  ASSERT_EQ(lues.size(), 44u);
  for (const auto& [texte, page] : lues) {
    EXPECT_EQ(page_de(*lu, texte), page) << texte;
    EXPECT_EQ(lu->mise.pages_des_titres.at(texte), page) << texte;
  }
  EXPECT_EQ(lu->mise.pages_des_titres.at("Detail 10"), page_de(*lu, "Detail 10"));
  EXPECT_EQ(lues.count("Detail 10"), 0u);
  for (const auto& e : lu->mise.sommaire) EXPECT_EQ(e.niveau, e.texte.rfind("Section", 0) == 0 ? 1 : 0) << e.texte;
  // The second-level entry is indented.
  const auto section = boite_de(*lu, 1, "Section 10");
  const auto chapitre = boite_de(*lu, 1, "Chapitre 10");
  ASSERT_TRUE(section && chapitre);
  EXPECT_NEAR(section->gauche - chapitre->gauche, 16.0, 1.0);
  // The openings are the final pass's: the table's pages open with none,
  // though page 2 held headings in the first pass.
  EXPECT_EQ(lu->mise.ouvertures.count(1), 0u);
  EXPECT_EQ(lu->mise.ouvertures.count(2), 0u);
  EXPECT_EQ(lu->mise.ouvertures.at(4), (std::vector<Nature>{Nature::titre, Nature::texte, Nature::titre}));
}

// A block whose height follows the pass: tall on even passes, short on odd ones.
struct BlocInstable : Bloc {
  const std::atomic<int>& passe;
  explicit BlocInstable(const std::atomic<int>& p) : Bloc("Instable", 10), passe(p) {}
  Taille envelopper(double largeur, double) override { return {largeur, passe % 2 == 0 ? 250.0 : 10.0}; }
};

TEST(MiseEnPage, sommaire_qui_ne_se_stabilise_pas) {
  std::atomic<int> passe{0};
  const Elements flux{std::make_shared<Sommaire>("Sommaire", styles_du_sommaire()), std::make_shared<BlocInstable>(passe),
                      titre("Chapitre 01"), bloc("Texte", 100)};
  OptionsDeMiseEnPage o = options();
  o.progression = [&](int p, int) { passe = p; };
  const auto r = mettre_en_pages(flux, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erreur().code, "mise_en_page_impossible");
  EXPECT_EQ(r.erreur().message,
            "La table des matières ne se stabilise pas : ses numéros de page changent encore après 6 passes de mise "
            "en page.");
  EXPECT_EQ(passe.load(), PASSES_MAX);
}

// A block that grows once the table of contents has settled: short in the
// passes that only lay out, 250 pt tall from the third on.
struct BlocTardif : Bloc {
  const std::atomic<int>& passe;
  explicit BlocTardif(const std::atomic<int>& p) : Bloc("Tardif", 10), passe(p) {}
  Taille envelopper(double largeur, double) override { return {largeur, passe >= 3 ? 250.0 : 10.0}; }
};

TEST(MiseEnPage, le_total_des_pieds_de_page_est_celui_du_document_peint) {
  auto face = face_enregistree("Helvetica");
  OptionsDeMiseEnPage o = options();
  o.modeles = {modele("contenu", [face](Canevas&, PageEnCours& page) {
    page.a_la_fin.push_back([face](Canevas& fin, int numero, int total) {
      fin.texte(10, 10, "Page " + std::to_string(numero) + " / " + std::to_string(total), *face, 8);
    });
  })};
  std::atomic<int> passe{0};
  o.progression = [&](int p, int) { passe = p; };
  for (const bool grandit : {false, true}) {
    SCOPED_TRACE(grandit ? "un bloc qui grandit à la passe peinte" : "la même mise en page peinte");
    passe = 0;
    Elements flux{std::make_shared<Sommaire>("Sommaire", styles_du_sommaire()), std::make_shared<SautDePage>()};
    for (int i = 1; i <= 12; ++i) {
      flux.push_back(titre(nom(i, "Chapitre ")));
      flux.push_back(bloc(nom(i, "Texte "), 100, {Nature::texte}));
      if (i == 2 && grandit) flux.push_back(std::make_shared<BlocTardif>(passe));
    }
    const auto lu = mettre_et_lire(flux, o);
    ASSERT_TRUE(lu);
    // Pass 1 has an empty table, pass 2 the same entries as the layout it
    // gives, pass 3 is painted.
    EXPECT_EQ(lu->mise.passes, 3);
    // The painted pages are the ones reported, each footer with their number.
    EXPECT_EQ(lu->mise.pages, grandit ? 8 : 7);
    for (int page = 1; page <= lu->mise.pages; ++page)
      EXPECT_NE(lu->textes[page - 1].find("Page " + std::to_string(page) + " / " + std::to_string(lu->mise.pages)),
                std::string::npos)
          << page << " : " << lu->textes[page - 1];
    EXPECT_EQ(page_de(*lu, "Texte 12"), lu->mise.pages);
  }
}

TEST(MiseEnPage, cent_titres_de_suite_et_titre_repete) {
  // A run of headings taller than a page flows over the pages with the text it holds to.
  Elements flux;
  for (int i = 1; i <= 100; ++i) flux.push_back(titre("Titre " + std::to_string(i), 2));
  flux.push_back(lignes(3));
  // The same displayed text twice: its page is the second one's.
  flux.push_back(std::make_shared<SautDePage>());
  flux.push_back(titre("Annexe"));
  flux.push_back(bloc("A", 10));
  flux.push_back(std::make_shared<SautDePage>());
  flux.push_back(titre("Annexe"));
  flux.push_back(bloc("B", 10));
  const auto lu = mettre_et_lire(flux);
  ASSERT_TRUE(lu);
  // 14 headings of 20 pt to a 288 pt page.
  ASSERT_EQ(lu->mise.pages, 10);
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(page_de(*lu, "Titre " + std::to_string(i)), (i - 1) / 14 + 1) << i;
  EXPECT_EQ(page_de(*lu, "Ligne 3"), 8);
  EXPECT_EQ(lu->mise.pages_des_titres.at("Titre 100"), 8);
  EXPECT_EQ(lu->mise.pages_des_titres.at("Annexe"), 10);
}

TEST(MiseEnPage, les_titres_d_un_groupe_tenu_au_tableau_rejoignent_le_sommaire) {
  // The keep-together group that holds a title to its table, placed whole:
  // its heading still reaches the table of contents and the heading pages.
  Elements flux{std::make_shared<Sommaire>("Sommaire", styles_du_sommaire()), std::make_shared<SautDePage>(),
                bloc("Avant", 40.0)};
  flux.push_back(std::make_shared<Tenu>(Elements{titre("Chapitre tenu"), bloc("Tableau tenu", 60.0, {Nature::tableau})},
                                        288.0));
  const auto lu = mettre_et_lire(flux);
  ASSERT_TRUE(lu);
  ASSERT_EQ(lu->mise.pages, 2);
  EXPECT_EQ(page_de(*lu, "Chapitre tenu"), 2);
  EXPECT_EQ(lu->mise.pages_des_titres.at("Chapitre tenu"), 2);
  ASSERT_EQ(lu->mise.sommaire.size(), 1U);
  EXPECT_EQ(lu->mise.sommaire[0].texte, "Chapitre tenu");
  EXPECT_EQ(lu->mise.sommaire[0].page, 2);
}

// --- What cannot be laid out --------------------------------------------------------------

TEST(MiseEnPage, element_trop_haut_refuse_avec_une_phrase) {
  struct Cas {
    std::string refus;
    std::string attendu;
  };
  const std::vector<Cas> cas{
      {"", "La mise en page est impossible : le bloc « Géant » ne tient pas dans une page vide et aucune coupe ne l'y "
           "fait tenir."},
      {"Une ligne du tableau « Planning » est plus haute qu'une page : raccourcissez ses cellules.",
       "Une ligne du tableau « Planning » est plus haute qu'une page : raccourcissez ses cellules."},
  };
  for (const auto& c : cas) {
    auto geant = bloc("Géant", UTILE + 1);
    geant->refus = c.refus;
    int pages = 0;
    OptionsDeMiseEnPage o = options();
    o.progression = [&](int, int) { ++pages; };
    const auto r = mettre_en_pages({bloc("Avant", 10), geant, bloc("Apres", 10)}, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.erreur().message, c.attendu);
    EXPECT_EQ(pages, 2);  // moved once to an empty page, then refused
  }
}

// --- The file ----------------------------------------------------------------------------

TEST(MiseEnPage, fichier_valide_et_metadonnees_lisibles) {
  OptionsDeMiseEnPage o = options();
  o.metadonnees = {"Rapport d'essai", "Orvalin", "Orvalin (IA)", "Mention de transparence : contenu rédigé avec l'IA",
                   "IA, intelligence artificielle, Orvalin"};
  Elements flux{std::make_shared<Sommaire>("Sommaire", styles_du_sommaire()), std::make_shared<SautDePage>()};
  for (int i = 1; i <= 8; ++i) {
    flux.push_back(titre(nom(i, "Chapitre ")));
    flux.push_back(lignes(14, "Texte"));
  }
  auto mise = mettre_en_pages(flux, o);
  ASSERT_TRUE(mise) << mise.erreur().message;
  DossierTemporaire d;
  const fs::path chemin = d / "rapport.pdf";
  orvalin::tests::ecrire_fichier(chemin, mise->pdf);

  const auto qpdf = executer("/usr/bin/qpdf", {"--check", chemin.string()});
  EXPECT_EQ(qpdf.statut, 0) << qpdf.sortie << qpdf.erreur;

  auto champs = orvalin::tests::champs_de_pdfinfo(chemin);
  ASSERT_FALSE(champs.empty());
  EXPECT_EQ(champs["Title"], "Rapport d'essai");
  EXPECT_EQ(champs["Author"], "Orvalin");
  EXPECT_EQ(champs["Creator"], "Orvalin (IA)");
  EXPECT_EQ(champs["Subject"], "Mention de transparence : contenu rédigé avec l'IA");
  EXPECT_EQ(champs["Keywords"], "IA, intelligence artificielle, Orvalin");
  EXPECT_EQ(champs["Pages"], std::to_string(mise->pages));
  EXPECT_EQ(champs["Page size"].rfind("300 x 400 pts", 0), 0u) << champs["Page size"];
}

TEST(MiseEnPage, rendus_simultanes_sur_plusieurs_fils) {
  auto flux_de = [] {
    Elements flux{std::make_shared<Sommaire>("Sommaire", styles_du_sommaire()), std::make_shared<SautDePage>()};
    for (int i = 1; i <= 12; ++i) {
      flux.push_back(titre(nom(i, "Chapitre ")));
      flux.push_back(lignes(15, "Texte"));
    }
    return flux;
  };
  const auto seul = mettre_et_lire(flux_de());
  ASSERT_TRUE(seul);
  std::vector<std::optional<MiseEnPages>> resultats(4);
  {
    std::vector<std::jthread> fils;
    for (auto& r : resultats)
      fils.emplace_back([&r, &flux_de] {
        auto mise = mettre_en_pages(flux_de(), options());
        if (mise) r = std::move(*mise);
      });
  }
  for (auto& r : resultats) {
    ASSERT_TRUE(r);
    const auto lu = lire(std::move(*r));
    ASSERT_TRUE(lu);
    EXPECT_EQ(lu->textes, seul->textes);
    EXPECT_EQ(lu->mise.pages_des_titres, seul->mise.pages_des_titres);
  }
}

}  // namespace
