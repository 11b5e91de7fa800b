#pragma once
// A bench for playing whole runs of the engine in a test: a temporary folder,
// the conversation's permissions, the scripted model, and the entries the run
// handed to its entry callback.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::soutien {

inline kernel::AppelOutil appel(std::string id, std::string nom, commun::Json arguments = commun::Json::object()) {
  return kernel::AppelOutil{.id = std::move(id), .nom = std::move(nom), .arguments = std::move(arguments)};
}

inline kernel::ReponseLLM avec_appels(std::vector<kernel::AppelOutil> appels, std::string texte = {},
                                      std::int64_t entree = 0, std::int64_t sortie = 0) {
  return kernel::ReponseLLM{
      .texte = std::move(texte), .appels = std::move(appels), .jetons_entree = entree, .jetons_sortie = sortie};
}

struct BancDuNoyau {
  tests::DossierTemporaire dossier;
  std::shared_ptr<PortLLMScripte> llm = std::make_shared<PortLLMScripte>();
  std::shared_ptr<kernel::Permissions> permissions = std::make_shared<kernel::Permissions>(
      [](const std::filesystem::path& p) { return kernel::resoudre(p); });
  // (seq, type) of every entry handed to the entry callback, in call order.
  std::vector<std::pair<std::int64_t, std::string>> recus;
  kernel::EvenementArret arret;

  // The folder's path in its resolved form, as the permissions write it.
  std::string chemin(const std::string& relatif = {}) const {
    const auto racine = kernel::resoudre(dossier.chemin());
    return relatif.empty() ? racine.string() : (racine / relatif).string();
  }

  std::shared_ptr<kernel::Run> nouvelle_run(kernel::Noyau& noyau, const std::string& demande,
                                            kernel::OptionsDeRun options = {}) {
    options.permissions = permissions;
    options.sur_entree = [this](kernel::Run&, const kernel::EntreeTrace& e) { recus.emplace_back(e.seq, e.type); };
    return noyau.nouvelle_run("conv-1", demande, std::move(options));
  }

  static std::vector<std::string> types(const kernel::Run& run) {
    std::vector<std::string> sortie;
    for (const auto& e : run.entrees()) sortie.push_back(e.type);
    return sortie;
  }

  // The data of every entry of a type, in order.
  static std::vector<commun::Json> donnees(const kernel::Run& run, const std::string& type) {
    std::vector<commun::Json> sortie;
    for (const auto& e : run.entrees())
      if (e.type == type) sortie.push_back(e.donnees());
    return sortie;
  }

  // The tool messages of the run, in order.
  static std::vector<kernel::Message> resultats(const kernel::Run& run) {
    std::vector<kernel::Message> sortie;
    for (const auto& m : run.messages)
      if (m.role == kernel::Role::OUTIL) sortie.push_back(m);
    return sortie;
  }
};

}  // namespace orvalin::soutien

// The names every run test of the engine uses, brought in at once with
// `using namespace soutien::essai_du_noyau;`.
namespace orvalin::soutien::essai_du_noyau {
using commun::Json;
using soutien::appel;
using soutien::avec_appels;
using soutien::BancDuNoyau;
}  // namespace orvalin::soutien::essai_du_noyau
