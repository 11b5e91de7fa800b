#pragma once
// The composition root: the one place of the runtime that knows every domain.
// It builds the settings, the workstation's account and model, the local AI
// facility, the run tools and the agent service, wires them together, and
// returns the service with the function that stops what it started.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agents/agents.hpp"
#include "api/api.hpp"
#include "commun/commun.hpp"
#include "identity/identity.hpp"
#include "kernel/kernel.hpp"
#include "platform/platform.hpp"
#include "tenders/tenders.hpp"

namespace orvalin::bootstrap {

// The outside services the workstation talks to. Each address may be moved by
// an environment variable (a test bench, a staging service); the production
// address otherwise.
struct AdressesDesServices {
  std::string authentification;  // base whose path part is /api/v1/auth
  std::string hub;               // the model hub, before its generation route
  std::string conditions;        // the terms-of-use page
  std::string hote_google;       // the only host the browser is sent to for Google sign-in
  std::string duckduckgo{};      // scheme and host of DuckDuckGo's results page
  std::string store{};           // the store service's base, whose path part is /api/v1
  std::string modeles{};         // the hub the local model's files are downloaded from
};

// ORVALIN_BASE_AUTH, ORVALIN_BASE_HUB, ORVALIN_URL_CGU, ORVALIN_HOTE_GOOGLE,
// ORVALIN_BASE_DUCKDUCKGO, ORVALIN_BASE_STORE, ORVALIN_BASE_MODELES, or the production addresses. A value that is not an
// http(s) address is ignored.
AdressesDesServices adresses_des_services(const platform::Environnement& env = platform::environnement_du_processus());

// The file of a local model entry that a test bench puts in the catalogue
// (ORVALIN_MODELE_LOCAL_D_ESSAI): the real catalogue holds no model whose
// files a test could carry. None in normal use.
std::optional<std::filesystem::path> modele_local_d_essai(
    const platform::Environnement& env = platform::environnement_du_processus());

struct OptionsDeComposition {
  // Used as they are when given; else a folder gives locations under it (with
  // the documents folder given, else the Orvalin folder of the user's
  // Documents); else the workstation's locations after the legacy move.
  std::optional<commun::Emplacements> emplacements{};
  std::optional<std::filesystem::path> dossier{};
  std::optional<std::filesystem::path> documents{};
  // Replaces the workstation's model for every run; no run is then frozen and
  // the local model is never warmed.
  std::shared_ptr<kernel::PortLLM> llm{};
  std::shared_ptr<identity::CompteHub> compte_hub{};
  // Replaces the finder built on the local AI facility.
  std::optional<api::TrouveurLocal> trouveur{};
  // The card of the team's first member; empty: no team.
  std::string fiche_de_depart = "memoire-technique";
  bool tracabilite = false;
  std::function<kernel::Capacites()> capacites{};
  api::FabriqueDeClientsHub fabrique_hub = api::client_hub;
  std::shared_ptr<api::IALocaleDuPoste> ia_locale{};
  std::optional<AdressesDesServices> services{};
  std::optional<api::LangueDuSysteme> langue_du_systeme{};
  // The credential store; the system's (or its file fallback) by default.
  platform::FabriqueTrousseau trousseau{};
  // The web facility's transport and name resolution (its reader and its
  // DuckDuckGo engine); the network's by default.
  tools::web::Transport transport_web{};
  tools::web::Resolveur resoudre_web{};
  // The workspace services' transport and tokens (libcurl and the hub
  // account's tokens by default). Injected tokens also mean "signed in".
  std::shared_ptr<identity::Transport> transport_espaces{};
  std::shared_ptr<identity::SessionDeJetons> jetons_espaces{};
  // The sources of a tender watch pass, in their order; the watch's own
  // sources over its HTTP transport by default.
  tenders::VeilleDuPoste::Sources sources_de_la_veille{};
  // The tender watch's "today"; the local date by default.
  std::function<tenders::Jour()> aujourd_hui{};
};

struct Composition {
  std::shared_ptr<api::ServiceAgentDuPoste> service;
  // Stops the local AI facility (a download is asked to stop), then the local
  // model server, both within the process's one shutdown deadline (the shell
  // kills the runtime a few seconds after closing its input). Runs are
  // already stopped by the session's end.
  std::function<void(std::chrono::steady_clock::time_point echeance)> arreter;
};

// The go/no-go tool of a run whose card has a `go_no_go` section, over the
// run's model, the company profile and the documents folder; none otherwise.
std::shared_ptr<kernel::Outil> du_go_no_go(const agents::FichePartagee& fiche, std::shared_ptr<kernel::PortLLM> llm,
                                           std::function<commun::Json()> profil,
                                           const std::filesystem::path& documents);

// The drafting plans of the cards, each read once per card record and kept
// as long as that record lives: a member's engine is built at every message,
// and a plan of twenty trades takes longer to read than the engine may.
// Shared by the run threads.
class PlansDeRedaction {
 public:
  // The plan of the card's `[redaction]` table; none for a card without one.
  // A card whose plan does not read fails with the reader's error, naming
  // the missing key, and is read again at its next run.
  std::shared_ptr<const kernel::PlanDeRedaction> de(const agents::FichePartagee& fiche);
  // The plans held, for the cards still alive.
  std::size_t gardes();

 private:
  std::mutex verrou_;
  std::map<std::weak_ptr<const agents::FicheAgent>, std::shared_ptr<const kernel::PlanDeRedaction>, std::owner_less<>>
      plans_{};  // guarded by verrou_
};

// Composes the runtime; a failure (an unreadable card catalogue, say) is not
// caught here: the runtime then does not open its session.
Composition composer(OptionsDeComposition options = {});

}  // namespace orvalin::bootstrap
