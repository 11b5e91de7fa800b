// create_image against the fake hub's image routes: the request, the answers
// read from their last line, every refusal, and nothing left on disk by a failure.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "support/autorite_d_essai.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/serveur_hub_factice.hpp"
#include "support/site_web_factice.hpp"
#include "video/video.hpp"

namespace orvalin::video {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using soutien::ServeurHubFactice;

std::tm horloge_du_14_mars() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 14;
  t.tm_hour = 9;
  t.tm_min = 15;
  t.tm_sec = 2;
  return t;
}

const std::string PNG_DU_HUB = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\x01\xff octets", 9);

std::vector<fs::path> fichiers_sous(const fs::path& dossier) {
  std::vector<fs::path> chemins;
  std::error_code e;
  for (fs::recursive_directory_iterator it(dossier, e), fin; !e && it != fin; it.increment(e))
    chemins.push_back(it->path());
  return chemins;
}

class CreationDImage : public ::testing::Test {
 public:
  tests::DossierTemporaire documents;
  ServeurHubFactice hub;
  std::optional<std::string> jeton = "jeton-secret";
  CreerImage outil{documents.chemin(), [this] { return jeton; },
                   hub.adresse() + std::string(ROUTE_DES_IMAGES_DU_HUB), envoyer_au_hub_d_images, horloge_du_14_mars};

  kernel::ResultatOutil creer(Json arguments) {
    return outil.executer(arguments, soutien::contexte_d_outil("conv", "run"));
  }
  fs::path images() const { return documents / "Images"; }
};

TEST_F(CreationDImage, apres_les_battements_du_hub_l_image_est_ecrite_telle_quelle) {
  hub.rendre_l_image({{"images", {{{"b64", commun::base64(PNG_DU_HUB)}, {"format", "png"}}}}, {"model", "m"}, {"credits", 3}},
                     5);
  const auto r = creer({{"prompt", "Façade Sud – été ! d'une maison en pierre au soleil couchant"}});
  const fs::path attendu = images() / "facade-sud-ete-d-une-maison-20260314-091502.png";
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.contenu, "Image créée : " + attendu.string() + " (1024x1024, qualité medium, 3 crédit(s)).");
  EXPECT_EQ(r.mutation, true);
  EXPECT_EQ(r.fichiers_produits, std::vector<std::string>{attendu.string()});
  EXPECT_EQ(tests::lire_fichier(attendu), PNG_DU_HUB);

  const auto requetes = hub.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].chemin, ServeurHubFactice::ROUTE_IMAGES);
  EXPECT_EQ(requetes[0].autorisation, "Bearer jeton-secret");
  EXPECT_EQ(requetes[0].type, "application/json");
  // The members in their order, non-ASCII as it is.
  EXPECT_EQ(requetes[0].corps,
            R"({"prompt":"Façade Sud – été ! d'une maison en pierre au soleil couchant","size":"1024x1024",)"
            R"("quality":"medium","n":1})");
  EXPECT_EQ(r.contenu.find("jeton-secret"), std::string::npos);
}

TEST_F(CreationDImage, avec_des_sources_la_route_de_retouche_et_leurs_octets_dans_l_ordre) {
  tests::ecrire_fichier(documents / "photo.jpg", "photo");
  tests::ecrire_fichier(documents / "logo.png", "logo");
  hub.rendre_l_image({{"images", {{{"b64", commun::base64(PNG_DU_HUB)}}}}}, 2, ServeurHubFactice::ROUTE_RETOUCHES);
  const auto r = creer({{"prompt", "Pose le logo sur la photo"},
                        {"name", "Logo"},
                        {"size", "1536x1024"},
                        {"quality", "high"},
                        {"source", {(documents / "photo.jpg").string(), (documents / "logo.png").string()}}});
  const fs::path attendu = images() / "logo-20260314-091502.png";
  ASSERT_TRUE(r.ok) << r.contenu;
  // No credits in the answer: none in the text.
  EXPECT_EQ(r.contenu, "Image modifiée : " + attendu.string() + " (1536x1024, qualité high).");
  const auto requetes = hub.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].chemin, ServeurHubFactice::ROUTE_RETOUCHES);
  EXPECT_EQ(requetes[0].corps, R"({"prompt":"Pose le logo sur la photo","size":"1536x1024","quality":"high","n":1,)"
                               R"("images":["cGhvdG8=","bG9nbw=="],"input_fidelity":"high"})");
}

TEST_F(CreationDImage, une_liste_de_sources_vide_cree_de_zero) {
  hub.rendre_l_image({{"images", {{{"b64", commun::base64(PNG_DU_HUB)}}}}});
  const auto r = creer({{"prompt", "Un chantier"}, {"source", Json::array()}});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_TRUE(r.contenu.starts_with("Image créée : ")) << r.contenu;
  EXPECT_EQ(hub.requetes().at(0).chemin, ServeurHubFactice::ROUTE_IMAGES);
  EXPECT_EQ(hub.requetes().at(0).corps.find("input_fidelity"), std::string::npos);
}

TEST_F(CreationDImage, un_nom_pris_recoit_un_suffixe_et_l_image_d_avant_reste) {
  for (int i = 0; i < 3; ++i) hub.rendre_l_image({{"images", {{{"b64", commun::base64(PNG_DU_HUB + std::to_string(i))}}}}});
  std::vector<std::string> chemins;
  for (int i = 0; i < 3; ++i) {
    const auto r = creer({{"prompt", "Même image"}});
    ASSERT_TRUE(r.ok) << r.contenu;
    chemins.push_back(r.fichiers_produits.at(0));
  }
  EXPECT_EQ(chemins, (std::vector<std::string>{(images() / "meme-image-20260314-091502.png").string(),
                                                (images() / "meme-image-20260314-091502-2.png").string(),
                                                (images() / "meme-image-20260314-091502-3.png").string()}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tests::lire_fichier(chemins[i]), PNG_DU_HUB + std::to_string(i));
  EXPECT_EQ(fichiers_sous(images()).size(), 3u);
}

// Each refusal the tool tells, and nothing on disk after it.
TEST_F(CreationDImage, chaque_echec_a_son_texte_et_ne_laisse_rien) {
  struct Cas {
    const char* nom;
    std::function<void(CreationDImage&)> preparer;
    Json arguments;
    std::string texte;
  };
  const auto png = commun::base64(PNG_DU_HUB);
  const std::vector<Cas> cas = {
      {"déconnecté", [](CreationDImage& t) { t.jeton = std::nullopt; }, {{"prompt", "Un mur"}},
       "create_image : il faut être connecté à son compte Orvalin pour créer une image."},
      {"jeton vide", [](CreationDImage& t) { t.jeton = ""; }, {{"prompt", "Un mur"}},
       "create_image : il faut être connecté à son compte Orvalin pour créer une image."},
      {"401", [](CreationDImage& t) { t.hub.refuser_l_image(401); }, {{"prompt", "Un mur"}},
       "create_image : le hub refuse (session expirée)."},
      {"402", [](CreationDImage& t) { t.hub.refuser_l_image(402); }, {{"prompt", "Un mur"}},
       "create_image : le hub refuse (crédits insuffisants)."},
      {"500", [](CreationDImage& t) { t.hub.refuser_l_image(500); }, {{"prompt", "Un mur"}},
       "create_image : le hub refuse (HTTP 500)."},
      {"lignes blanches seules", [](CreationDImage& t) { t.hub.rendre_l_image(nullptr, 4); }, {{"prompt", "Un mur"}},
       "create_image : réponse vide du hub"},
      {"dernière ligne illisible",
       [](CreationDImage& t) { t.hub.rendre_l_image_brute({"\n", "\n", "{\"images\": [\n"}); }, {{"prompt", "Un mur"}},
       "create_image : hub injoignable (JSONDecodeError)."},
      {"erreur du hub", [](CreationDImage& t) { t.hub.rendre_l_image({{"error", "contenu refusé par le fournisseur"}}, 1); },
       {{"prompt", "Un mur"}}, "create_image : contenu refusé par le fournisseur"},
      {"aucune image", [](CreationDImage& t) { t.hub.rendre_l_image({{"images", Json::array()}, {"credits", 0}}); },
       {{"prompt", "Un mur"}}, "create_image : le hub n'a rendu aucune image."},
      {"image sans b64", [](CreationDImage& t) { t.hub.rendre_l_image({{"images", {{{"format", "png"}}}}}); },
       {{"prompt", "Un mur"}}, "create_image : le hub n'a rendu aucune image."},
      {"source absente ou dossier",
       [](CreationDImage& t) { fs::create_directories(t.documents / "dossier"); },
       {{"prompt", "Un mur"}, {"source", {"/nulle/part.png", "DOSSIER"}}},
       "create_image : image source introuvable : /nulle/part.png, DOSSIER."},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    jeton = "jeton-secret";
    c.preparer(*this);
    Json arguments = c.arguments;
    if (arguments.contains("source"))
      for (auto& s : arguments["source"])
        if (s == "DOSSIER") s = (documents / "dossier").string();
    std::string texte = c.texte;
    if (const auto p = texte.find("DOSSIER"); p != std::string::npos)
      texte.replace(p, 7, (documents / "dossier").string());
    const auto r = creer(arguments);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.contenu, texte);
    EXPECT_EQ(r.contenu.find("jeton-secret"), std::string::npos);
    EXPECT_TRUE(fichiers_sous(images()).empty());
  }
}

TEST_F(CreationDImage, un_compte_en_echec_le_dit_sans_appeler_le_hub) {
  CreerImage sans_compte{documents.chemin(), []() -> std::optional<std::string> {
                           throw std::runtime_error("rafraîchissement refusé");
                         },
                         hub.adresse() + std::string(ROUTE_DES_IMAGES_DU_HUB)};
  const auto r = sans_compte.executer(Json{{"prompt", "Un mur"}}, soutien::contexte_d_outil("c", "r"));
  EXPECT_EQ(r.contenu, "create_image : compte Orvalin indisponible (rafraîchissement refusé).");
  EXPECT_EQ(hub.nombre_de_requetes(), 0u);
}

// What the tool does not catch goes to the engine's generic failure, and
// nothing is written either.
TEST_F(CreationDImage, un_objet_manquant_ou_un_base64_faux_leve_sans_rien_ecrire) {
  hub.rendre_l_image_brute({"\n", "[1, 2]\n"});
  EXPECT_THROW(creer({{"prompt", "Un mur"}}), std::runtime_error);
  hub.rendre_l_image({{"images", {{{"b64", "pas du base64 !"}}}}});
  EXPECT_THROW(creer({{"prompt", "Un mur"}}), std::runtime_error);
  EXPECT_TRUE(fichiers_sous(images()).empty());
}

TEST_F(CreationDImage, une_reponse_de_plus_de_64_mio_est_un_hub_injoignable) {
  std::vector<std::string> morceaux(65, std::string(1024 * 1024, ' '));
  morceaux.push_back("x\n");
  hub.rendre_l_image_brute(std::move(morceaux));
  const auto r = creer({{"prompt", "Un mur"}});
  EXPECT_EQ(r.contenu, "create_image : hub injoignable (ReponseTropLongue).");
  EXPECT_TRUE(fichiers_sous(images()).empty());
}

TEST(CreationDImageTls, un_hub_au_certificat_inconnu_est_injoignable) {
  tests::DossierTemporaire documents;
  soutien::AutoriteDEssai inconnue;
  soutien::SiteWebFactice hub{inconnue, {"localhost"}};
  hub.page("/api/images/generate", "application/x-ndjson", "\n{\"images\":[{\"b64\":\"AAAA\"}]}\n");
  CreerImage outil{documents.chemin(), [] { return std::optional<std::string>("jeton"); },
                   "https://127.0.0.1:" + std::to_string(hub.port()) + std::string(ROUTE_DES_IMAGES_DU_HUB)};
  const auto r = outil.executer(Json{{"prompt", "Un mur"}}, soutien::contexte_d_outil("c", "r"));
  EXPECT_EQ(r.contenu, "create_image : hub injoignable (ErreurTls).");
  EXPECT_TRUE(fichiers_sous(documents / "Images").empty());
}

TEST(CreationDImageArguments, le_modele_strict_et_les_cibles) {
  tests::DossierTemporaire documents;
  CreerImage outil{documents.chemin(), [] { return std::optional<std::string>(); }, "http://127.0.0.1:1"};
  EXPECT_EQ(outil.spec().nom, "create_image");
  EXPECT_EQ(outil.effet(), kernel::Effet::ECRITURE);
  EXPECT_FALSE(outil.avertissement());
  const std::vector<std::pair<Json, bool>> arguments = {
      {{{"prompt", "Un mur"}}, true},
      {{{"prompt", "ab"}}, false},
      {{{"prompt", std::string(4001, 'a')}}, false},
      {{{"prompt", "Un mur"}, {"size", "512x512"}}, false},
      {{{"prompt", "Un mur"}, {"quality", "ultra"}}, false},
      {{{"prompt", "Un mur"}, {"name", std::string(81, 'a')}}, false},
      {{{"prompt", "Un mur"}, {"source", {"/a", "/b", "/c", "/d", "/e"}}}, false},
      {{{"prompt", "Un mur"}, {"style", "x"}}, false},
  };
  for (const auto& [a, valide] : arguments) EXPECT_EQ(!outil.valider(a).has_value(), valide) << a.dump();
  const auto lus = outil.lire(Json{{"prompt", "Un mur"}});
  ASSERT_TRUE(lus);
  EXPECT_EQ(lus->texte("size"), "1024x1024");
  EXPECT_EQ(lus->texte("quality"), "medium");

  const auto cibles = outil.cibles(Json{{"prompt", "Un mur"}, {"source", {"/absente.png", "/b.png"}}});
  ASSERT_EQ(cibles.size(), 3u);
  EXPECT_EQ(cibles[0].chemin, (documents / "Images").string());
  EXPECT_EQ(cibles[0].niveau, kernel::Niveau::ECRITURE);
  EXPECT_EQ(cibles[1].chemin, "/absente.png");
  EXPECT_EQ(cibles[2].chemin, "/b.png");
  EXPECT_EQ(cibles[2].niveau, kernel::Niveau::LECTURE);
}

TEST(NomDeFichierDImage, les_six_premiers_mots_decomposes_et_l_horodatage) {
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"Façade Sud – été !", "facade-sud-ete-20260314-091502.png"},
      {"Logo", "logo-20260314-091502.png"},
      {"日本の家", "image-20260314-091502.png"},
      {"un deux trois quatre cinq six sept huit", "un-deux-trois-quatre-cinq-six-20260314-091502.png"},
      {"ﬁche Ⅻ ２０２６", "fiche-xii-2026-20260314-091502.png"},
      {"", "image-20260314-091502.png"},
  };
  for (const auto& [texte, nom] : cas) EXPECT_EQ(nom_de_fichier(texte, horloge_du_14_mars()), nom) << texte;
}

TEST(DerniereLigneDuHub, les_lignes_blanches_autour_sont_ignorees) {
  EXPECT_EQ(derniere_ligne_du_hub("\n \n{\"a\":1}\n\r\n\t\n"), (Json{{"a", 1}}));
  EXPECT_EQ(derniere_ligne_du_hub("{\"a\":1}\n{\"a\":2}"), (Json{{"a", 2}}));
  EXPECT_EQ(derniere_ligne_du_hub("\n\n  \n"), std::nullopt);
  EXPECT_EQ(derniere_ligne_du_hub(""), std::nullopt);
}

}  // namespace
}  // namespace orvalin::video
