// The workspace facility where it runs often or moves much: the active
// workspace asked for every access decision (a cached token), and the
// synchronisation of a team library from the store stand-in over loopback,
// every document streamed to disk and checked against its digest.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "api/api.hpp"
#include "identity/identity.hpp"
#include "spaces/spaces.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/service_auth_factice.hpp"
#include "support/store_factice.hpp"
#include "support/trousseau_memoire.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;
namespace api = orvalin::api;
namespace identity = orvalin::identity;

class JetonFixe final : public identity::SessionDeJetons {
 public:
  explicit JetonFixe(std::string jeton) : jeton_(std::move(jeton)) {}
  bool disponible() override { return true; }
  void oublier() override {}
  orvalin::commun::Resultat<std::string> acces() override { return jeton_; }
  orvalin::commun::Resultat<std::string> changer_de_contexte(const std::optional<std::string>&) override {
    return jeton_;
  }

 private:
  std::string jeton_;
};

class SansReseau final : public identity::Transport {
 public:
  identity::ResultatService<Json> json(std::string_view, const std::string&, const std::optional<Json>&,
                                       const std::string&) override {
    return identity::ErreurService{"unavailable", "hors ligne"};
  }
  identity::ResultatService<identity::Transfert> octets(const std::string&, const fs::path&) override {
    return identity::ErreurService{"unavailable", "hors ligne"};
  }
  identity::ResultatService<void> deposer(const std::string&, const fs::path&, const std::string&) override {
    return identity::ErreurService{"unavailable", "hors ligne"};
  }
};

void BM_actif_avec_un_jeton_en_cache(benchmark::State& etat) {
  const Json revendications = {
      {"email", "claire@maconnerie.fr"},
      {"exp", 4102444800},
      {"space", {{"id", "e1"}, {"kind", "team"}, {"name", "Maçonnerie Dupont"}, {"color", "#16A34A"}}},
      {"space_role", "admin"},
      {"perms", {{"manage_members", true}, {"use_agents", {"memoire-technique", "assistant"}}, {"library", "partial"},
                 {"library_folders", {"f1", "f2"}}, {"publish", true}}}};
  const std::string jeton = orvalin::tests::jwt_factice(revendications);
  api::DependancesDesEspaces d;
  d.client = std::make_shared<identity::ClientEspaces>(std::make_shared<SansReseau>(), std::make_shared<JetonFixe>(jeton),
                                                       identity::Bases{"https://a.test/api/v1/auth", "https://s.test/api/v1"});
  d.connecte = [] { return true; };
  api::EspacesDuPoste espaces(std::move(d));
  for (auto _ : etat) benchmark::DoNotOptimize(espaces.actif());
}
BENCHMARK(BM_actif_avec_un_jeton_en_cache)->Unit(benchmark::kMicrosecond);

void BM_synchroniser_100_documents_de_1_Mio(benchmark::State& etat) {
  constexpr int DOCUMENTS = 100;
  constexpr std::uintmax_t TAILLE = 1 << 20;
  orvalin::tests::ServiceAuthFactice auth;
  orvalin::tests::StoreFactice store(auth);
  auth.ajouter_compte({.email = "claire@maconnerie.fr", .mot_de_passe = "x", .code_totp = "", .conditions = false});
  auth.ajouter_espace("claire@maconnerie.fr", {.id = "e1", .name = "Maçonnerie Dupont", .color = "#16A34A", .role = "admin", .perms = std::nullopt, .retire = false});
  store.ajouter_dossier("e1", {{"id", "f1"}, {"name", "Plans"}});
  for (int i = 0; i < DOCUMENTS; ++i)
    store.ajouter_document_genere("e1", {{"id", "d" + std::to_string(i)}, {"name", "plan-" + std::to_string(i) + ".pdf"},
                                         {"folder_id", "f1"}},
                                  TAILLE);
  auto trousseau = std::make_shared<orvalin::tests::TrousseauMemoire>();
  auto jetons = std::make_shared<identity::JetonsHub>(orvalin::tests::TrousseauMemoire::fabrique(trousseau), auth.base());
  if (!jetons->garder(auth.ouvrir_une_session("claire@maconnerie.fr"), "claire@maconnerie.fr").ok()) {
    etat.SkipWithError("session non gardée");
    return;
  }
  identity::ClientEspaces client(std::make_shared<identity::TransportHTTP>(), jetons,
                                 identity::Bases{auth.base(), store.base()});
  auto jeton = client.changer_de_contexte("e1");
  if (!jeton.ok()) {
    etat.SkipWithError(jeton.erreur().message.c_str());
    return;
  }
  const identity::EspaceActif espace = identity::espace_du_jeton(*jeton);
  orvalin::tests::DossierTemporaire dossier;
  int tour = 0;
  for (auto _ : etat) {
    // A fresh cache each time: every document is downloaded.
    orvalin::spaces::FichiersDeLEspace fichiers(dossier.chemin() / std::to_string(tour++));
    auto lu = fichiers.lire(client, espace, true);
    if (!lu.ok() || fichiers.chemins_servis().size() != DOCUMENTS) {
      etat.SkipWithError("synchronisation incomplète");
      return;
    }
  }
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * DOCUMENTS * static_cast<std::int64_t>(TAILLE));
}
BENCHMARK(BM_synchroniser_100_documents_de_1_Mio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
