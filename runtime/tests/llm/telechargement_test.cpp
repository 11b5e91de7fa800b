/*
 * Runs telecharger_modele against a fake hub, from the first request to the finished file.
 * Received bytes collect in a .partiel file beside the target; its size sets where the next
 * request resumes, and the target appears only once the digest matches. The fixture builds the
 * content, the hub serving it, a matching model entry and fast options; the tests then change a
 * setting or plant a file, make the call and read hub.plages(), which holds one entry per request,
 * empty when no range was asked. Refusals come in a fixed order: digest format, then disk space,
 * then network. A last test checks catalogue addresses and the speed reader without downloading.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "commun/commun.hpp"
#include "llm/llm.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/hub_de_modeles_factice.hpp"

namespace orvalin::llm {
namespace {

namespace fs = std::filesystem;
using tests::HubDeModelesFactice;
constexpr std::size_t MEBIOCTET = 1048576;

// The size, 3158073 bytes, is not a whole number of MiB, so the last chunk is a partial one. Byte
// values depend on their position, so a resume glued at the wrong offset changes the comparison
// with the original.
std::string contenu_d_essai() {
  std::string s(3 * MEBIOCTET + 12345, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 2654435761U) >> 13);
  return s;
}

class Telechargement : public ::testing::Test {
 protected:
  // hub is built from contenu, so contenu must stay declared before it: members are initialised in
  // declaration order, not in the order of this list. The free space is faked at 100 GIO so that
  // results do not depend on the real disk, and the short retry wait keeps the failure tests fast.
  Telechargement() : contenu(contenu_d_essai()), hub(contenu) {
    modele = ModeleLocal{.id = "essai", .depot_hf = "essai/essai", .fichier = "essai.gguf",
                         .sha256 = commun::sha256_hex(contenu), .octets = contenu.size()};
    options.url = hub.adresse();
    options.attente_s = 0.01;
    options.disque_libre = [](const fs::path&) { return 100 * GIO; };
  }
  fs::path cible() const { return d / "modeles" / "essai.gguf"; }
  fs::path partiel() const { return d / "modeles" / "essai.gguf.partiel"; }

  tests::DossierTemporaire d;
  std::string contenu;
  HubDeModelesFactice hub;
  ModeleLocal modele;
  OptionsTelechargement options;
};

TEST_F(Telechargement, un_fichier_deja_complet_est_rendu_sans_requete) {
  // The planted file has the right length but the wrong bytes. It is still returned, which shows
  // that an existing target is accepted on its size alone, without computing its digest again.
  tests::ecrire_fichier(cible(), std::string(contenu.size(), 'x'));
  EXPECT_EQ(telecharger_modele(modele, d / "modeles", options), cible());
  EXPECT_TRUE(hub.plages().empty());
}

TEST_F(Telechargement, un_flux_coupe_reprend_a_l_octet_recu) {
  // The hub drops the connection after 1 MiB. The first request carries no range and the second
  // starts at byte 1048576, the count already on disk.
  hub.couper_apres = MEBIOCTET;
  std::uint64_t dernier = 0;
  // The total stays that of the whole file after a resume, and the received count includes the
  // bytes from before the cut, so a progress bar does not jump back.
  options.progression = [&](std::uint64_t recus, std::uint64_t total) {
    EXPECT_EQ(total, contenu.size());
    dernier = recus;
  };
  EXPECT_EQ(telecharger_modele(modele, d / "modeles", options), cible());
  EXPECT_EQ(hub.plages(), (std::vector<std::string>{"", "bytes=1048576-"}));
  EXPECT_EQ(tests::lire_fichier(cible()), contenu);
  EXPECT_FALSE(fs::exists(partiel()));
  EXPECT_EQ(dernier, contenu.size());
}

TEST_F(Telechargement, un_partiel_existant_reprend_et_la_place_manquante_est_dite) {
  tests::ecrire_fichier(partiel(), contenu.substr(0, 2 * MEBIOCTET));
  std::uint64_t libre = GIO / 2;
  // Captured by reference, so raising libre further down changes what the second call sees without
  // setting the option again.
  options.disque_libre = [&](const fs::path&) { return libre; };
  try {
    (void)telecharger_modele(modele, d / "modeles", options);
    FAIL();
  } catch (const PlaceInsuffisante& e) {
    EXPECT_STREQ(e.what(), "Il faut 1 Go libres sur le disque pour le modèle, il en reste 0,5 Go.");
    EXPECT_EQ(e.phrase(langues::Langue::FR), e.what());
    EXPECT_EQ(e.phrase(langues::Langue::EN), "The model needs 1 GB free on the disk; 0.5 GB are left.");
  }
  EXPECT_TRUE(hub.plages().empty());

  // The need is what remains to receive plus a margin of one GIO: 3158073 - 2097152 = 1060921
  // bytes on top of the margin. Equality is enough; the refused call before it left the partial
  // file intact, so this one resumes at 2097152.
  libre = GIO + contenu.size() - 2 * MEBIOCTET;  // exactly the need
  EXPECT_EQ(telecharger_modele(modele, d / "modeles", options), cible());
  EXPECT_EQ(hub.plages(), (std::vector<std::string>{"bytes=2097152-"}));
  EXPECT_EQ(tests::lire_fichier(cible()), contenu);
}

TEST_F(Telechargement, la_place_se_compte_sur_ce_qui_reste_a_recevoir) {
  auto qwen = *modele_du_catalogue("qwen3.5-9b");
  qwen.sha256 = std::string(64, '0');  // the rule under test comes after the digest's
  fs::create_directories(d / "modeles");
  fs::path partiel_qwen = d / "modeles" / "Qwen3.5-9B-Q4_K_M.gguf.partiel";
  tests::ecrire_fichier(partiel_qwen, "");
  fs::resize_file(partiel_qwen, 2000000000ULL);  // sparse
  // One byte short of the need. With 2000000000 bytes already there, 3680522464 remain, plus one
  // GIO, which gives 4,4 Go. Both figures of the message therefore print the same; counting the
  // whole file would have announced 6,3 Go.
  options.disque_libre = [&](const fs::path&) { return 3680522464ULL + GIO - 1; };
  try {
    (void)telecharger_modele(qwen, d / "modeles", options);
    FAIL();
  } catch (const PlaceInsuffisante& e) {
    EXPECT_STREQ(e.what(), "Il faut 4,4 Go libres sur le disque pour le modèle, il en reste 4,4 Go.");
  }
  EXPECT_TRUE(hub.plages().empty());
}

TEST_F(Telechargement, un_serveur_qui_ignore_la_plage_fait_repartir_de_zero) {
  tests::ecrire_fichier(partiel(), contenu.substr(0, MEBIOCTET));
  // The hub answers the range request with the whole file. The download must overwrite the partial
  // file instead of appending, or the result would be 1 MiB too long. The answer in hand is used:
  // no second request is made.
  hub.ignorer_les_plages = true;
  EXPECT_EQ(telecharger_modele(modele, d / "modeles", options), cible());
  EXPECT_EQ(hub.plages(), (std::vector<std::string>{"bytes=1048576-"}));
  EXPECT_EQ(tests::lire_fichier(cible()), contenu);
}

TEST_F(Telechargement, un_refus_404_est_immediat_et_garde_le_partiel) {
  tests::ecrire_fichier(partiel(), contenu.substr(0, MEBIOCTET));
  // A 404 will not change on a retry, so there is a single request and the exception carries the
  // status. The partial file keeps its 1 MiB for a later attempt.
  hub.statut = 404;
  try {
    (void)telecharger_modele(modele, d / "modeles", options);
    FAIL();
  } catch (const RefusHttp& e) {
    EXPECT_EQ(e.statut(), 404);
  }
  EXPECT_EQ(hub.plages().size(), 1U);
  EXPECT_EQ(fs::file_size(partiel()), MEBIOCTET);
}

TEST_F(Telechargement, les_erreurs_serveur_sont_retentees_six_fois) {
  hub.statut = 503;
  EXPECT_THROW((void)telecharger_modele(modele, d / "modeles", options), std::runtime_error);
  // One first request plus six retries. Unlike the 404, a 503 is treated as passing, and the error
  // is thrown only when the retries run out.
  EXPECT_EQ(hub.plages().size(), 7U);
}

TEST_F(Telechargement, une_empreinte_fausse_supprime_le_partiel) {
  // The length is right and only the digest differs, so the refusal comes after a full download.
  // The partial file has to go: kept, its wrong bytes would be the starting point of the next
  // call.
  modele.sha256 = commun::sha256_hex(contenu + "!");
  try {
    (void)telecharger_modele(modele, d / "modeles", options);
    FAIL();
  } catch (const ModeleCorrompu& e) {
    EXPECT_STREQ(e.what(), "le modèle téléchargé n'a pas l'empreinte attendue : essai.gguf");
  }
  EXPECT_FALSE(fs::exists(partiel()));
  EXPECT_FALSE(fs::exists(cible()));
}

TEST_F(Telechargement, un_arret_garde_le_partiel_et_la_suite_reprend) {
  options.progression = [&](std::uint64_t recus, std::uint64_t) {
    // The stop is raised from inside the progress callback, so the transfer is cut midway: the
    // partial file holds at least 1 MiB but not the whole content, and the single request shows
    // that a stop is not retried.
    if (recus >= MEBIOCTET) options.arret.lever();
  };
  EXPECT_THROW((void)telecharger_modele(modele, d / "modeles", options), TelechargementArrete);
  ASSERT_TRUE(fs::exists(partiel()));
  const auto recus = fs::file_size(partiel());
  EXPECT_GE(recus, MEBIOCTET);
  EXPECT_LT(recus, contenu.size());
  EXPECT_EQ(hub.plages().size(), 1U);

  OptionsTelechargement suite = options;
  // Copies of a stop event share their state, so the copied options would still be stopped. A new
  // event is needed before the download can resume.
  suite.arret = kernel::EvenementArret{};
  suite.progression = {};
  EXPECT_EQ(telecharger_modele(modele, d / "modeles", suite), cible());
  EXPECT_EQ(hub.plages().back(), "bytes=" + std::to_string(recus) + "-");
  EXPECT_EQ(tests::lire_fichier(cible()), contenu);
}

TEST_F(Telechargement, une_entree_sans_empreinte_est_refusee_avant_tout_octet) {
  bool place_lue = false;
  options.disque_libre = [&](const fs::path&) {
    place_lue = true;
    return 100 * GIO;
  };
  // An empty digest, 64 characters that are not hexadecimal, and 63 characters that are. The three
  // are refused before the free space is read and before a request leaves, which place_lue and the
  // empty plages confirm.
  for (const std::string& empreinte : {std::string(), std::string(64, 'G'), commun::sha256_hex(contenu).substr(1)}) {
    modele.sha256 = empreinte;
    modele.nom = "Essai 9B";
    try {
      (void)telecharger_modele(modele, d / "modeles", options);
      ADD_FAILURE() << "empreinte « " << empreinte << " » acceptée";
    } catch (const EmpreinteInconnue& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Le modèle « Essai 9B » ne peut pas être téléchargé : ", 0), 0U) << e.what();
      EXPECT_EQ(e.phrase(langues::Langue::FR), e.what());
      EXPECT_EQ(e.phrase(langues::Langue::EN).rfind("The model “Essai 9B” cannot be downloaded: ", 0), 0U)
          << e.phrase(langues::Langue::EN);
    }
  }
  EXPECT_TRUE(hub.plages().empty());
  EXPECT_FALSE(place_lue);
  EXPECT_FALSE(fs::exists(partiel()));
}

TEST_F(Telechargement, un_arret_pendant_l_attente_d_une_reprise_finit_aussitot) {
  hub.statut = 503;
  options.attente_s = 30.0;  // without watching the stop, the test would wait 30 s
  // Stopped once the hub has refused the first request: the download then
  // waits before its retry (or is about to).
  std::thread arret([a = options.arret, this] {
    EXPECT_TRUE(hub.attendre_que([this] { return !hub.plages().empty(); }));
    a.lever();
  });
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_THROW((void)telecharger_modele(modele, d / "modeles", options), TelechargementArrete);
  arret.join();
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(30));
  EXPECT_EQ(hub.plages().size(), 1U);
}

TEST_F(Telechargement, sans_adresse_donnee_le_fichier_vient_du_hub_indique_au_chemin_du_catalogue) {
  // The second hub accepts paths of the form owner/name/resolve/revision/file. With options.url
  // empty, the address is built from options.hub, depot_hf, revision and fichier; the trailing
  // slash given here must not be doubled in the path received.
  HubDeModelesFactice ailleurs(contenu, R"(/[^/]+/[^/]+/resolve/[^/]+/.+)");
  modele.revision = "a1b2c3";
  options.url.reset();
  options.hub = ailleurs.base() + "/";
  EXPECT_EQ(telecharger_modele(modele, d / "modeles", options), cible());
  EXPECT_EQ(ailleurs.chemins(), (std::vector<std::string>{"/essai/essai/resolve/a1b2c3/essai.gguf"}));
  EXPECT_EQ(tests::lire_fichier(cible()), contenu);
  EXPECT_TRUE(hub.plages().empty());
}

TEST(TelechargementCatalogue, donne_les_adresses_du_hub_a_la_revision_epinglee) {
  const auto qwen = *modele_du_catalogue("qwen3.5-9b");
  EXPECT_EQ(qwen.url(), "https://huggingface.co/unsloth/Qwen3.5-9B-GGUF/resolve/"
                        "3885219b6810b007914f3a7950a8d1b469d598a5/Qwen3.5-9B-Q4_K_M.gguf");
  // Stops the test if the entry has no projector, since the lines below dereference it. Its local
  // file name carries the model's name, while the address ends in the plain mmproj-F16.gguf.
  ASSERT_TRUE(qwen.projecteur);
  EXPECT_EQ(qwen.projecteur->url(), "https://huggingface.co/unsloth/Qwen3.5-9B-GGUF/resolve/"
                                    "3885219b6810b007914f3a7950a8d1b469d598a5/mmproj-F16.gguf");
  EXPECT_EQ(qwen.projecteur->fichier, "mmproj-Qwen3.5-9B-F16.gguf");
  // Another hub keeps the catalogue's path; a final slash is not doubled.
  for (const std::string hub : {"http://127.0.0.1:4000", "http://127.0.0.1:4000/", "http://127.0.0.1:4000/miroir/"})
    EXPECT_EQ(qwen.projecteur->url(hub), (hub.ends_with("miroir/") ? "http://127.0.0.1:4000/miroir" : "http://127.0.0.1:4000") +
                                             std::string("/unsloth/Qwen3.5-9B-GGUF/resolve/"
                                                         "3885219b6810b007914f3a7950a8d1b469d598a5/mmproj-F16.gguf"))
        << hub;
  EXPECT_EQ(qwen.vram_requise, 6 * GIO);
  EXPECT_EQ(MODELES_HUB.front().first, "gpt-5.6-luna");
  EXPECT_EQ(vitesse(commun::Json::parse(R"({"timings":{"predicted_per_second":12.5}})")), 12.5);
  EXPECT_THROW(vitesse(commun::Json::parse(R"({"content":"x"})")), std::runtime_error);
}

}  // namespace
}  // namespace orvalin::llm
