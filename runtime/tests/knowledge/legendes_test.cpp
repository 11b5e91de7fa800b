/*
 * Checks LegendeurDistant, which sends images to a captioning service and returns a map from file
 * name to description. The first tests take its two pure steps alone, building the request body
 * and pairing the answer with the files. The others run decrire against a local fake service that
 * records the requests and plays scripted answers in order. They fix what a failure costs: an
 * image refused by the service or skipped on disk is left out of the map, while a file that exists
 * but cannot be read makes the whole call throw.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "knowledge/knowledge.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/service_legendes_factice.hpp"

namespace orvalin::knowledge {
namespace {

namespace fs = std::filesystem;
using ::orvalin::soutien::CaptureDuJournal;
using ::orvalin::soutien::ReponseDeLegendes;
using ::orvalin::soutien::ServiceLegendesFactice;
using ::orvalin::tests::DossierTemporaire;
using ::orvalin::tests::ecrire_fichier;
using Carte = std::map<std::string, std::string>;

TEST(LegendesRequete, envoie_une_image_en_base64_avec_reconnaissance_et_traduction) {
  DossierTemporaire dossier;
  ecrire_fichier(dossier / "photos" / "mur.png", "abc");
  // The length 3 is given because the first byte is zero: without it the string would end up
  // empty. The bytes 00 ff 10 encode to AP8Q.
  ecrire_fichier(dossier / "plan.jpg", std::string("\x00\xff\x10", 3));
  // Only the last part of each path goes into the request: photos/mur.png is sent as mur.png.
  const auto corps = LegendeurDistant::corps_de_requete({dossier / "photos" / "mur.png", dossier / "plan.jpg"});
  EXPECT_EQ(corps, nlohmann::json::parse(R"({
      "images": [{"data": "YWJj", "filename": "mur.png", "ocr": true},
                 {"data": "AP8Q", "filename": "plan.jpg", "ocr": true}],
      "translate_to": "fr", "quality": true})"));
}

TEST(LegendesRequete, apparie_les_descriptions_aux_images_dans_l_ordre) {
  const std::vector<fs::path> envoyes{"/a/un.png", "/b/deux.png", "/c/trois.png"};
  struct Cas {
    const char* nom;
    nlohmann::json reponse;
    Carte attendu;
  };
  // Pairing goes by position, and a rejected entry still uses up its place: with the mark first
  // and "Une porte" second, un.png gets nothing and deux.png gets "Une porte". Kept texts are
  // trimmed, entries beyond the three files are dropped, and an answer of the wrong shape gives an
  // empty map, not an exception.
  const std::vector<Cas> cas = {
      {"trois descriptions", {{"descriptions", {"  Un mur.\n", "Une porte", "Un toit"}}},
       {{"un.png", "Un mur."}, {"deux.png", "Une porte"}, {"trois.png", "Un toit"}}},
      {"marque de l'image non décrite", {{"descriptions", {"[Image illisible]", "Une porte"}}},
       {{"deux.png", "Une porte"}}},
      {"blanche ou pas un texte", {{"descriptions", {" \t", 12, "Un toit"}}}, {{"trois.png", "Un toit"}}},
      {"liste vide", {{"descriptions", nlohmann::json::array()}}, {}},
      {"de trop", {{"descriptions", {"1", "2", "3", "4"}}}, {{"un.png", "1"}, {"deux.png", "2"}, {"trois.png", "3"}}},
      {"pas une liste", {{"descriptions", "Un mur"}}, {}},
      {"pas un objet", nlohmann::json::array({"Un mur"}), {}},
      {"sans descriptions", {{"autre", 1}}, {}},
  };
  for (const auto& c : cas) EXPECT_EQ(LegendeurDistant::descriptions_rendues(envoyes, c.reponse), c.attendu) << c.nom;
}

TEST(LegendesService, envoie_une_requete_par_image_et_jamais_une_image_trop_grande) {
  ServiceLegendesFactice service;
  DossierTemporaire dossier;
  ecrire_fichier(dossier / "a.png", "image a");
  ecrire_fichier(dossier / "gros.png", "");
  // resize_file gives the file its size without writing the content. This one is over the limit,
  // while limite.png sits exactly on OCTETS_MAX and must still be sent, so the bound is inclusive.
  fs::resize_file(dossier / "gros.png", 9 * 1024 * 1024);
  ecrire_fichier(dossier / "limite.png", "");
  fs::resize_file(dossier / "limite.png", LegendeurDistant::OCTETS_MAX);
  // A directory named like an image is skipped, as is the missing absent.png, and neither stops
  // the images after it.
  fs::create_directories(dossier / "dossier.png");
  const LegendeurDistant legendeur(service.adresse());
  const auto descriptions = legendeur.decrire({dossier / "a.png", dossier / "gros.png", dossier / "absent.png",
                                               dossier / "dossier.png", dossier / "limite.png"});
  EXPECT_EQ(descriptions, (Carte{{"a.png", "Légende de a.png"}, {"limite.png", "Légende de limite.png"}}));
  const auto requetes = service.requetes();
  // Stops the test here if the count is wrong, since requetes[0] and requetes[1] are read below.
  ASSERT_EQ(requetes.size(), 2u);
  for (const auto& r : requetes) {
    EXPECT_EQ(r.type, "application/json");
    ASSERT_EQ(r.json["images"].size(), 1u);
    EXPECT_EQ(r.json["translate_to"], "fr");
  }
  EXPECT_EQ(requetes[0].json["images"][0]["filename"], "a.png");
  EXPECT_EQ(requetes[1].json["images"][0]["filename"], "limite.png");
}

TEST(LegendesService, une_image_en_echec_n_empeche_pas_les_suivantes) {
  ServiceLegendesFactice service;
  DossierTemporaire dossier;
  for (const char* nom : {"un.png", "deux.png", "trois.png", "quatre.png"}) ecrire_fichier(dossier / nom, nom);
  // Three kinds of failure in a row: an HTTP error, a body that is not JSON, and JSON holding a
  // byte that is not valid UTF-8. No answer is scripted for the fourth image, so it gets the
  // fake's usual caption.
  service.repondre_dans_l_ordre({{503, "indisponible", {}},
                                 {200, "pas du json", {}},
                                 {200, "{\"descriptions\": [\"\xff\"]}", {}}});
  CaptureDuJournal journal;
  const auto descriptions = LegendeurDistant(service.adresse())
                                .decrire({dossier / "un.png", dossier / "deux.png", dossier / "trois.png",
                                          dossier / "quatre.png"});
  EXPECT_EQ(descriptions, (Carte{{"quatre.png", "Légende de quatre.png"}}));
  EXPECT_EQ(journal.combien_contiennent("service de légendes indisponible pour un.png (HTTP 503)"), 1u);
  EXPECT_EQ(journal.combien_contiennent("service de légendes indisponible pour deux.png ("), 1u);
  EXPECT_EQ(journal.combien_contiennent("service de légendes indisponible pour trois.png ("), 1u);
  // The total of 3 shows that each failure is logged once and that quatre.png logs nothing.
  EXPECT_EQ(journal.combien_contiennent("service de légendes indisponible"), 3u);
}

TEST(LegendesService, un_service_eteint_donne_une_carte_vide_apres_avoir_tente_chaque_image) {
  // Only the address outlives the block; the fake service is destroyed before decrire is called.
  std::string adresse;
  {
    ServiceLegendesFactice eteint;
    adresse = eteint.adresse();
  }
  DossierTemporaire dossier;
  ecrire_fichier(dossier / "un.png", "1");
  ecrire_fichier(dossier / "deux.png", "2");
  CaptureDuJournal journal;
  EXPECT_TRUE(LegendeurDistant(adresse).decrire({dossier / "un.png", dossier / "deux.png"}).empty());
  EXPECT_EQ(journal.combien_contiennent("service de légendes indisponible pour un.png ("), 1u);
  EXPECT_EQ(journal.combien_contiennent("service de légendes indisponible pour deux.png ("), 1u);
}

TEST(LegendesService, abandonne_une_requete_au_dela_du_delai) {
  // The first answer never comes while the client waits: it returns only by giving up at its own
  // one-second deadline, then goes on with the next image.
  ServiceLegendesFactice service;
  service.repondre_dans_l_ordre({{200, "{\"descriptions\": [\"trop tard\"]}", true}});
  DossierTemporaire dossier;
  ecrire_fichier(dossier / "lent.png", "x");
  ecrire_fichier(dossier / "vite.png", "y");
  CaptureDuJournal journal;
  // The second argument is the deadline in seconds, 1 here against a default of 180.
  const auto descriptions = LegendeurDistant(service.adresse(), 1).decrire({dossier / "lent.png", dossier / "vite.png"});
  EXPECT_EQ(descriptions, (Carte{{"vite.png", "Légende de vite.png"}}));
  EXPECT_EQ(journal.combien_contiennent("service de légendes indisponible pour lent.png ("), 1u);
}

TEST(LegendesService, une_image_plus_tardive_du_meme_nom_remplace_la_premiere) {
  ServiceLegendesFactice service;
  service.repondre_dans_l_ordre({{200, "{\"descriptions\": [\"premier\"]}", {}},
                                 {200, "{\"descriptions\": [\"second\"]}", {}}});
  DossierTemporaire dossier;
  ecrire_fichier(dossier / "a" / "photo.png", "1");
  ecrire_fichier(dossier / "b" / "photo.png", "2");
  // The map is keyed by file name without its directory, so both files share the key photo.png and
  // the later description wins.
  EXPECT_EQ(LegendeurDistant(service.adresse()).decrire({dossier / "a" / "photo.png", dossier / "b" / "photo.png"}),
            (Carte{{"photo.png", "second"}}));
}

// Runs `corps` in a thread of its own that has given up the right to pass over
// file permissions (root holds it; capabilities belong to each thread on
// Linux): a file without permission bits is then unreadable, whoever runs the tests.
template <class Corps>
void sans_passe_droit(Corps&& corps) {
  // The thread ends with its reduced rights, so the test's own thread keeps its capabilities and
  // nothing has to be restored.
  std::thread fil([&corps] {
    // The 0 is the pid field and means the calling thread. Version 3 of the interface spreads the
    // capability bits over two 32-bit blocks, hence the array.
    __user_cap_header_struct entete{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct droits[_LINUX_CAPABILITY_U32S_3]{};
    ASSERT_EQ(syscall(SYS_capget, &entete, droits), 0);
    // Both capabilities have numbers below 32, so their bits are in the first block. Clearing the
    // effective set is enough, as that is the one the kernel checks on access.
    droits[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
    // A failed assertion returns from the lambda, so corps never runs with the rights still in
    // place.
    ASSERT_EQ(syscall(SYS_capset, &entete, droits), 0);
    corps();
  });
  // The thread holds corps by reference, so it must finish before this function returns.
  fil.join();
}

TEST(LegendesService, une_image_illisible_fait_echouer_l_appel) {
  ServiceLegendesFactice service;
  DossierTemporaire dossier;
  ecrire_fichier(dossier / "ferme.png", "x");
  fs::permissions(dossier / "ferme.png", fs::perms::none);
  sans_passe_droit([&] {
    EXPECT_THROW((void)LegendeurDistant(service.adresse()).decrire({dossier / "ferme.png"}), fs::filesystem_error);
  });
  // The file is read before anything is sent, so the service has seen no request when the
  // exception comes out.
  EXPECT_TRUE(service.requetes().empty());
}

TEST(LegendesService, l_adresse_par_defaut_est_un_reglage) {
  EXPECT_EQ(LegendeurDistant().delai_s(), 180);
  // The variable is set before the object is built, and removed before the last check so that the
  // built-in address shows again.
  setenv("ORVALIN_SERVICE_LEGENDES", "http://127.0.0.1:9/caption", 1);
  EXPECT_EQ(LegendeurDistant().adresse(), "http://127.0.0.1:9/caption");
  unsetenv("ORVALIN_SERVICE_LEGENDES");
  EXPECT_EQ(LegendeurDistant().adresse().substr(0, 8), "https://");
}

}  // namespace
}  // namespace orvalin::knowledge
