/*
 * Adapts the llama server of the language-model domain to the workstation's `ServeurLocal` seam.
 * The finder flattens the found configuration into JSON inside `ModeleLocalTrouve`; the factory
 * later rebuilds it from there and looks the model up in the catalogue again by its id. The server
 * class forwards calls and turns three known start failures into `DemarrageLocalEchoue`. The
 * throughput test takes the address, key and process id as plain values, so it needs no server
 * object.
 */
#include "api/poste/serveur_llama_du_poste.hpp"

#include <stdexcept>

#include "llm/llm.hpp"

namespace orvalin::api {

namespace {

using commun::Json;

// Writes the two optional fields as null instead of leaving them out, because `config_de` reads
// each key with `at`, which throws on a missing one. A field added here must be added there too.
Json configuration_de(const llm::ConfigLlama& config) {
  return Json{{"binaire", config.binaire.string()},
              {"modele", config.modele.string()},
              {"contexte", config.contexte},
              {"couches_gpu", config.couches_gpu ? Json(*config.couches_gpu) : Json(nullptr)},
              {"kv", config.kv},
              {"fils", config.fils},
              {"projecteur", config.projecteur ? Json(config.projecteur->string()) : Json(nullptr)}};
}

// Inverse of `configuration_de`. A null leaves the optional unset; a missing key or a value of the
// wrong type throws a JSON exception.
llm::ConfigLlama config_de(const Json& configuration) {
  llm::ConfigLlama config;
  config.binaire = configuration.at("binaire").get<std::string>();
  config.modele = configuration.at("modele").get<std::string>();
  config.contexte = configuration.at("contexte").get<int>();
  if (const auto& couches = configuration.at("couches_gpu"); !couches.is_null()) config.couches_gpu = couches.get<int>();
  config.kv = configuration.at("kv").get<std::string>();
  config.fils = configuration.at("fils").get<int>();
  if (const auto& projecteur = configuration.at("projecteur"); !projecteur.is_null())
    config.projecteur = projecteur.get<std::string>();
  return config;
}

class ServeurLlamaDuPoste final : public ServeurLocal {
 public:
  ServeurLlamaDuPoste(llm::ConfigLlama config, llm::ModeleLocal modele)
      : serveur_(std::move(config), std::move(modele)) {}

  void demarrer(const std::filesystem::path& journal,
                const std::function<void(const std::string&)>& sur_phase) override {
    // Failures other than these three pass through unchanged, as the seam allows. An early stop
    // also carries its exit code and log; the other two keep the defaults, 0 and an empty log.
    try {
      serveur_.demarrer(journal, [&sur_phase](std::string_view phase) { sur_phase(std::string(phase)); });
    } catch (const llm::ModeleCorrompu& e) {
      throw DemarrageLocalEchoue(DemarrageLocalEchoue::Cause::ModeleCorrompu, e.what());
    } catch (const llm::ArretAuDemarrage& e) {
      throw DemarrageLocalEchoue(DemarrageLocalEchoue::Cause::ArretAuDemarrage, e.what(), e.code(), e.journal());
    } catch (const llm::DemarrageTropLong& e) {
      throw DemarrageLocalEchoue(DemarrageLocalEchoue::Cause::DemarrageTropLong, e.what());
    }
  }
  bool vivant() override { return serveur_.vivant(); }
  std::string url() override { return serveur_.url(); }
  std::optional<std::string> cle() override {
    std::string cle = serveur_.cle();
    if (cle.empty()) return std::nullopt;
    return cle;
  }
  // 0 stands for no known process; `mesure_llama` turns it back into an absent id.
  std::int64_t pid() override { return serveur_.pid().value_or(0); }
  void arreter() override { serveur_.arreter(); }
  void arreter_avant(std::chrono::steady_clock::time_point echeance) override { serveur_.arreter(echeance); }

 private:
  llm::ServeurLlama serveur_;
};

}  // namespace

TrouveurLocal trouveur_llama(std::string id, bool sur_gpu) {
  return [id = std::move(id), sur_gpu]() -> std::optional<ModeleLocalTrouve> {
    // The search runs at each call of the finder, not when it is built, so a model installed in
    // between can be found.
    auto trouve = llm::trouver(id, sur_gpu);
    if (!trouve) return std::nullopt;
    ModeleLocalTrouve modele;
    modele.id = trouve->modele.id;
    modele.nom = trouve->modele.nom;
    modele.octets = static_cast<std::int64_t>(trouve->modele.octets);
    modele.projecteur = trouve->config.projecteur.has_value();
    modele.contexte = trouve->config.contexte;
    modele.configuration = configuration_de(trouve->config);
    return modele;
  };
}

FabriqueDeServeurs fabrique_llama() {
  return [](const ModeleLocalTrouve& trouve) -> std::unique_ptr<ServeurLocal> {
    // The found model carries the catalogue id but not the catalogue entry the server needs, hence
    // this second lookup. An id the catalogue does not know throws before a server is built.
    auto modele = llm::modele_du_catalogue(trouve.id);
    if (!modele) throw std::runtime_error("modèle local hors du catalogue : " + trouve.id);
    return std::make_unique<ServeurLlamaDuPoste>(config_de(trouve.configuration), std::move(*modele));
  };
}

MesureDeDebit mesure_llama() {
  return [](const std::string& url, const std::optional<std::string>& cle, std::int64_t pid) -> Champs {
    const auto mesure = llm::mesurer(url, cle.value_or(""),
                                     pid > 0 ? std::optional<pid_t>(static_cast<pid_t>(pid)) : std::nullopt);
    return Json{{"jetons_par_s", mesure.jetons_par_s},
                {"duree_s", mesure.duree_s},
                {"ensemble_pic", mesure.ensemble_pic},
                {"privee_pic", mesure.privee_pic}};
  };
}

OptionsDuModeleLocal options_llama() {
  OptionsDuModeleLocal options;
  options.trouver = trouveur_llama(std::string(llm::MODELE_PAR_DEFAUT));
  options.fabrique_de_serveurs = fabrique_llama();
  options.mesurer = mesure_llama();
  return options;
}

}  // namespace orvalin::api
