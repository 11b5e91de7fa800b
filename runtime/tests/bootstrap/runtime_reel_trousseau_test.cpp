// The real orvalin-runtime on a session bus that accepts connections and never
// answers them, or answers only by closing them late: signing in and ten
// messages, each with a tool call, go on without waiting for the bus, and the
// bus is asked once for the whole process.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

#include "commun/commun.hpp"
#include "support/bus_lent.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "support/runtime_enfant.hpp"
#include "support/serveur_hub_factice.hpp"
#include "support/service_auth_factice.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using namespace std::chrono_literals;
namespace lignes = soutien::lignes_hub;
using tests::commande;
using tests::fin_de_run;

// Only tells a message that started answering from one held up by the bus.
constexpr auto DELAI_D_UNE_REPONSE = 15s;

// One behaviour of the bus, which the whole test runs against once.
struct CasDeBus {
  // Ends up as the suffix of the test's name, so it must be unique in the suite and hold only
  // characters GoogleTest accepts there.
  const char* nom;
  // Empty for the bus that never answers, a duration for the one that closes late.
  std::optional<std::chrono::milliseconds> tenue;
};

class RuntimeSurUnBusLent : public ::testing::TestWithParam<CasDeBus> {};

TEST_P(RuntimeSurUnBusLent, les_messages_n_attendent_pas_le_bus_et_ne_le_demandent_qu_une_fois) {
  // Declared first and so destroyed last: the runtime, declared after the fakes, goes before them
  // and before this directory, which also holds the bus's path.
  tests::DossierTemporaire maison;
  tests::ServiceAuthFactice authentification;
  authentification.ajouter_compte(
      {.email = "claire@maconnerie.fr", .mot_de_passe = "truelle-2026", .code_totp = "", .conditions = false});
  soutien::ServeurHubFactice hub;
  tests::BusLent bus(maison.chemin() / "bus", GetParam().tenue);
  // Without a bus that is up, the runtime would have nothing to wait for and the test would prove
  // nothing.
  ASSERT_TRUE(bus.pret());
  const fs::path chantier = maison.chemin() / "chantier";
  fs::create_directories(chantier);
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // runtime starts.
  std::ofstream(chantier / "devis.txt") << "Devis n° 12";

  auto env = tests::environnement_de_maison(maison.chemin());
  env["ORVALIN_BASE_AUTH"] = authentification.base();
  env["ORVALIN_BASE_HUB"] = hub.adresse();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.adresse();
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();

  runtime.envoyer(commande("login", "l1", {{"email", "claire@maconnerie.fr"}, {"password", "truelle-2026"}}));
  const auto compte =
      runtime.attendre([](const Json& l) { return l.value("command_id", "") == "l1"; }, DELAI_D_UNE_REPONSE);
  ASSERT_TRUE(compte && (*compte)["connected"] == true) << runtime.recu();

  for (int i = 1; i <= 10; ++i) {
    const std::string id = "m" + std::to_string(i);
    // The arguments are a JSON object dumped into a string, not a nested object.
    const Json appel = Json::array({{{"id", "c" + std::to_string(i)},
                                     {"name", "read_file"},
                                     {"arguments", Json{{"path", (chantier / "devis.txt").string()}}.dump()}}});
    // Both replies are scripted before the message goes out: the first asks for the tool, the
    // second ends the run.
    hub.diffuser({lignes::texte("Je lis le devis."), lignes::decision("Je lis le devis.", appel, "tool_calls")});
    hub.diffuser({lignes::texte("Le devis est lu."), lignes::decision("Le devis est lu.")});
    runtime.envoyer(commande("send_message", id,
                             {{"conversation_id", "devis-martin"},
                              {"text", "Lis le devis"},
                              {"folders", Json::array({{{"path", chantier.string()}, {"level", "lecture"}}})}}));
    const auto premier =
        runtime.attendre([&](const Json& l) { return l.value("command_id", "") == id; }, DELAI_D_UNE_REPONSE);
    ASSERT_TRUE(premier) << id << "\n" << runtime.recu();
    ASSERT_TRUE(premier->contains("run_id")) << premier->dump();
    const Json run = (*premier)["run_id"];
    // All ten messages share one conversation, so the end is matched on this message's run_id, not
    // on the first end seen.
    const auto fin = runtime.attendre([&](const Json& l) { return fin_de_run(l) && l["run_id"] == run; },
                                      DELAI_D_UNE_REPONSE);
    ASSERT_TRUE(fin) << id << "\n" << runtime.recu();
    EXPECT_EQ((*fin)["reason"], "done") << runtime.recu();
  }
  EXPECT_EQ(authentification.reutilisations(), 0);
  // One connection, plus one for each refresh served: at most 1 with no refresh, at most 3 with
  // two. The count is read before the runtime is told to stop, so shutdown adds nothing to it.
  EXPECT_LE(bus.connexions(), authentification.rafraichissements_servis() + 1)
      << bus.connexions() << " connexions au bus pour " << authentification.rafraichissements_servis()
      << " rafraîchissements";
  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

// Gives two tests, ending in /lent and /muet.
INSTANTIATE_TEST_SUITE_P(Bus, RuntimeSurUnBusLent,
                         ::testing::Values(CasDeBus{"lent", 500ms}, CasDeBus{"muet", std::nullopt}),
                         [](const auto& cas) { return std::string(cas.param.nom); });

}  // namespace
}  // namespace orvalin
