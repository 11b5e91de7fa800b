// A team workspace's library of 5,000 documents in 250 folders, listed and
// filtered by a member's rights (100 folders open by the role, 20 more shared,
// 200 documents shared by themselves), without synchronisation: what the
// workspace-files screen waits for, the service's answer aside.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "commun/commun.hpp"
#include "identity/identity.hpp"
#include "spaces/spaces.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;
namespace identity = orvalin::identity;

// Answers the library route with a fixed answer, as its text or already read.
class TransportDeLaBibliotheque : public identity::Transport {
 public:
  TransportDeLaBibliotheque(std::string texte, bool relire) : texte_(std::move(texte)), relire_(relire) {
    lue_ = orvalin::commun::lire_json(texte_).valeur();
  }
  identity::ResultatService<Json> json(std::string_view, const std::string&, const std::optional<Json>&,
                                       const std::string&) override {
    if (relire_) return orvalin::commun::lire_json(texte_).valeur();
    return lue_;
  }
  identity::ResultatService<identity::Transfert> octets(const std::string&, const fs::path&) override {
    return identity::ErreurService{"unavailable", "pas de téléchargement dans ce banc"};
  }
  identity::ResultatService<void> deposer(const std::string&, const fs::path&, const std::string&) override {
    return identity::ErreurService{"unavailable", "pas de dépôt dans ce banc"};
  }

 private:
  std::string texte_;
  bool relire_;
  Json lue_;
};

class Session : public identity::SessionDeJetons {
 public:
  bool disponible() override { return true; }
  void oublier() override {}
  orvalin::commun::Resultat<std::string> acces() override { return std::string("jeton"); }
  orvalin::commun::Resultat<std::string> changer_de_contexte(const std::optional<std::string>&) override {
    return std::string("jeton");
  }
};

std::string bibliotheque_de_5000_documents() {
  Json dossiers = Json::array();
  for (int f = 0; f < 250; ++f) {
    Json d = {{"id", "dossier-" + std::to_string(f)}, {"name", "Chantier " + std::to_string(f)},
              {"created_at", "2026-03-01T08:00:00Z"}};
    if (f >= 200 && f < 220) d["level"] = "read";
    dossiers.push_back(std::move(d));
  }
  Json documents = Json::array();
  for (int i = 0; i < 5000; ++i) {
    Json d = {{"id", "doc-" + std::to_string(i)},
              {"name", "Devis n°" + std::to_string(i) + " : lot gros œuvre/R+1.pdf"},
              {"folder_id", i % 25 == 0 ? Json(nullptr) : Json("dossier-" + std::to_string(i % 250))},
              {"sha256", orvalin::commun::sha256_hex(std::to_string(i))},
              {"size", 100000 + i},
              {"mime", "application/pdf"},
              {"updated_at", "2026-03-02T09:30:00Z"}};
    if (i % 25 == 0) d["level"] = "read";
    documents.push_back(std::move(d));
  }
  return orvalin::commun::ecrire_json(
      Json{{"folders", dossiers}, {"documents", documents}, {"usage", {{"bytes", 1 << 30}}}});
}

identity::EspaceActif espace_partiel() {
  identity::EspaceActif espace;
  espace.id = "espace-banc";
  espace.kind = "team";
  espace.droits.library = "partial";
  for (int f = 0; f < 100; ++f) espace.droits.library_folders.push_back("dossier-" + std::to_string(f));
  return espace;
}

void lister(benchmark::State& etat, bool relire) {
  orvalin::tests::DossierTemporaire dossier;
  identity::ClientEspaces client(std::make_shared<TransportDeLaBibliotheque>(bibliotheque_de_5000_documents(), relire),
                                 std::make_shared<Session>(),
                                 identity::Bases{"https://auth.test/api/v1/auth", "https://store.test/api/v1"});
  orvalin::spaces::FichiersDeLEspace fichiers(dossier / "espaces");
  const auto espace = espace_partiel();
  std::size_t servis = 0;
  for (auto _ : etat) {
    auto lu = fichiers.lire(client, espace, false);
    servis = lu->at("documents").size();
    benchmark::DoNotOptimize(servis);
  }
  etat.counters["documents_servis"] = static_cast<double>(servis);
}

// The listing as the client hands it over, already read.
void BM_liste_de_5000_documents_filtree(benchmark::State& etat) { lister(etat, false); }
BENCHMARK(BM_liste_de_5000_documents_filtree)->Unit(benchmark::kMillisecond);

// The same with the service's JSON text read at each call, as the HTTP transport does.
void BM_liste_de_5000_documents_lue_et_filtree(benchmark::State& etat) { lister(etat, true); }
BENCHMARK(BM_liste_de_5000_documents_lue_et_filtree)->Unit(benchmark::kMillisecond);

}  // namespace
