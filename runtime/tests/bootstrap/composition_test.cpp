// The engine the composed runtime builds for a run: its tools in the order the
// model sees them, its prompt and its language lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bootstrap/bootstrap.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::bootstrap {
namespace {

namespace fs = std::filesystem;

struct Banc {
  explicit Banc(std::optional<std::string> sortie) {
    if (sortie) std::ofstream(racine.chemin() / "reglages.json") << R"({"langue": {"output": ")" << *sortie << R"("}})";
    OptionsDeComposition options;
    options.emplacements = commun::Emplacements::sous(racine.chemin(), racine.chemin() / "Documents");
    options.llm = std::make_shared<soutien::PortLLMScripte>();
    options.trousseau = [d = racine.chemin() / "trousseau"] { return platform::trousseau_fichier(d); };
    options.langue_du_systeme = [] { return std::optional(langues::Langue::FR); };
    options.services = AdressesDesServices{.authentification = "http://127.0.0.1:9/api/v1/auth",
                                           .hub = "http://127.0.0.1:9",
                                           .conditions = "http://127.0.0.1:9/cgu",
                                           .hote_google = "accounts.google.test"};
    composition = composer(std::move(options));
  }
  ~Banc() { composition.arreter(std::chrono::steady_clock::now() + std::chrono::seconds(4)); }

  std::shared_ptr<kernel::Noyau> noyau() { return composition.service->dependances().fabrique(); }

  tests::DossierTemporaire racine;
  Composition composition;
};

std::vector<std::string> noms(const kernel::Noyau& noyau) {
  std::vector<std::string> sortie;
  for (const auto& spec : noyau.specs()) sortie.push_back(spec.nom);
  return sortie;
}

TEST(Composition, le_noyau_sans_equipe_offre_les_outils_du_poste_dans_leur_ordre) {
  Banc banc(std::nullopt);
  // The engine answers `ask_user` itself and offers it last.
  EXPECT_EQ(noms(*banc.noyau()), (std::vector<std::string>{"read_file", "view_image", "list_directory", "write_file",
                                                           "append_file", "edit_file", "save_note", "ask_user"}));
}

struct CasDeLangue {
  std::optional<std::string> sortie;
  bool prompt_d_avant;
};

class LangueDuNoyau : public ::testing::TestWithParam<CasDeLangue> {};

TEST_P(LangueDuNoyau, le_prompt_suit_la_langue_des_reponses) {
  Banc banc(GetParam().sortie);
  const std::string systeme = banc.noyau()->systeme();
  const std::string documents = (banc.racine.chemin() / "Documents").string();
  EXPECT_NE(systeme.find(documents), std::string::npos) << "le dossier Documents est dans le bloc d'environnement";
  if (GetParam().prompt_d_avant) {
    // French answers: the older prompt, byte for byte, with no language line.
    EXPECT_TRUE(systeme.starts_with(kernel::SYSTEME_D_AVANT)) << systeme;
    EXPECT_TRUE(systeme.ends_with(api::environnement_du_poste(std::nullopt, documents))) << systeme;
  } else {
    EXPECT_TRUE(systeme.starts_with(kernel::SYSTEME)) << systeme;
    const std::string ligne = langues::ligne_de_langue_de_sortie(langues::Langue::EN, langues::Langue::FR);
    EXPECT_NE(systeme.find(ligne), std::string::npos) << systeme;
  }
}

INSTANTIATE_TEST_SUITE_P(Composition, LangueDuNoyau,
                         ::testing::Values(CasDeLangue{std::nullopt, true}, CasDeLangue{"fr", true},
                                           CasDeLangue{"en", false}));

TEST(Composition, adresses_des_services_deplacables_mais_jamais_hors_du_web) {
  const auto defaut = adresses_des_services({});
  EXPECT_TRUE(defaut.authentification.starts_with("https://"));
  EXPECT_TRUE(defaut.hub.starts_with("https://"));
  const auto banc = adresses_des_services({{"ORVALIN_BASE_AUTH", "http://127.0.0.1:4000/api/v1/auth"},
                                           {"ORVALIN_BASE_HUB", "file:///etc/passwd"}});
  EXPECT_EQ(banc.authentification, "http://127.0.0.1:4000/api/v1/auth");
  EXPECT_EQ(banc.hub, defaut.hub);
}

}  // namespace
}  // namespace orvalin::bootstrap
