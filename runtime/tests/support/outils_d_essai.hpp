#pragma once
// Small tools built on the generic tool base, shared by the engine's tests:
// they touch real files in a temporary folder and remember what they were
// asked, so a test sees what the engine let through.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/kernel.hpp"

namespace orvalin::soutien {

// `read_file` (lecture): reads the file at `path`; outside content, quoted.
class LireFichierEssai final : public kernel::application::OutilGenerique {
 public:
  LireFichierEssai()
      : OutilGenerique("read_file", "Reads a file.", kernel::Effet::LECTURE,
                       kernel::application::modele("LireFichier")
                           .champ("path", kernel::application::texte().min(1).description("Absolute path."))) {}

  std::atomic<int> executions{0};

 protected:
  kernel::ResultatOutil executer_avec(const kernel::application::Arguments& a,
                                      const kernel::ContexteOutil&) override {
    ++executions;
    std::ifstream flux(a.texte("path"), std::ios::binary);
    if (!flux) return echec("fichier illisible");
    std::ostringstream tout;
    tout << flux.rdbuf();
    return kernel::ResultatOutil{.ok = true, .contenu = tout.str(), .mutation = false, .provenance = a.texte("path"),
                                 .tiers = true};
  }
  std::vector<kernel::Cible> cibles_avec(const kernel::application::Arguments& a) const override {
    return {kernel::Cible{.chemin = a.texte("path"), .niveau = kernel::Niveau::LECTURE}};
  }
};

// `write_file` (ecriture): writes `content` at `path`, with a first-use warning when given one.
class EcrireFichierEssai final : public kernel::application::OutilGenerique {
 public:
  explicit EcrireFichierEssai(std::optional<std::string> avertissement = std::nullopt)
      : OutilGenerique("write_file", "Writes a file.", kernel::Effet::ECRITURE,
                       kernel::application::modele("EcrireFichier")
                           .champ("path", kernel::application::texte().min(1))
                           .champ("content", kernel::application::texte()),
                       std::move(avertissement)) {}

  std::atomic<int> executions{0};

 protected:
  kernel::ResultatOutil executer_avec(const kernel::application::Arguments& a,
                                      const kernel::ContexteOutil&) override {
    ++executions;
    const std::filesystem::path chemin(a.texte("path"));
    std::optional<std::string> avant;
    if (std::ifstream flux(chemin, std::ios::binary); flux) {
      std::ostringstream tout;
      tout << flux.rdbuf();
      avant = tout.str();
    }
    std::filesystem::create_directories(chemin.parent_path());
    const std::string contenu = a.texte("content");
    std::ofstream(chemin, std::ios::binary) << contenu;
    return kernel::ResultatOutil{.ok = true, .contenu = "écrit : " + a.texte("path"), .mutation = true,
                                 .fichiers_produits = {a.texte("path")},
                                 .ecrit = kernel::Ecrit{.lignes = lignes(contenu), .avant = std::move(avant)}};
  }
  std::vector<kernel::Cible> cibles_avec(const kernel::application::Arguments& a) const override {
    return {kernel::Cible{.chemin = a.texte("path"), .niveau = kernel::Niveau::ECRITURE}};
  }

 public:
  static std::int64_t lignes(const std::string& texte) {
    return static_cast<std::int64_t>(std::count(texte.begin(), texte.end(), '\n'));
  }
};

// `append_file` (ecriture): adds `content` at the end of the file at `path`.
class AjouterFichierEssai final : public kernel::application::OutilGenerique {
 public:
  AjouterFichierEssai()
      : OutilGenerique("append_file", "Appends to a file.", kernel::Effet::ECRITURE,
                       kernel::application::modele("AjouterFichier")
                           .champ("path", kernel::application::texte().min(1))
                           .champ("content", kernel::application::texte())) {}

  std::atomic<int> executions{0};

 protected:
  kernel::ResultatOutil executer_avec(const kernel::application::Arguments& a,
                                      const kernel::ContexteOutil&) override {
    ++executions;
    std::ofstream(a.texte("path"), std::ios::binary | std::ios::app) << a.texte("content");
    std::ifstream flux(a.texte("path"), std::ios::binary);
    std::ostringstream tout;
    tout << flux.rdbuf();
    return kernel::ResultatOutil{.ok = true, .contenu = "ajouté : " + a.texte("path"), .mutation = true,
                                 .fichiers_produits = {a.texte("path")},
                                 .ecrit = kernel::Ecrit{.lignes = EcrireFichierEssai::lignes(tout.str()), .avant = {}}};
  }
  std::vector<kernel::Cible> cibles_avec(const kernel::application::Arguments& a) const override {
    return {kernel::Cible{.chemin = a.texte("path"), .niveau = kernel::Niveau::ECRITURE}};
  }
};

// `run_powershell` (execution): gives back the scripted text; a command holding
// "install" needs the user's approval even in autopilot.
class CommandeEssai final : public kernel::application::OutilGenerique {
 public:
  explicit CommandeEssai(std::string sortie = "ok")
      : OutilGenerique("run_powershell", "Runs a command.", kernel::Effet::EXECUTION,
                       kernel::application::modele("Commande").champ("command", kernel::application::texte())),
        sortie_(std::move(sortie)) {}

  std::optional<std::string> accord_imperatif(const commun::Json& arguments,
                                              const kernel::ContexteOutil&) const override {
    const auto commande = arguments.value("command", std::string());
    if (commande.find("install") != std::string::npos) return "installation de logiciel";
    return std::nullopt;
  }
  void fin_de_run(const std::string& run_id) override {
    std::lock_guard garde(verrou_);
    runs_finies_.push_back(run_id);
  }
  std::vector<std::string> runs_finies() const {
    std::lock_guard garde(verrou_);
    return runs_finies_;
  }

  std::atomic<int> executions{0};

 protected:
  kernel::ResultatOutil executer_avec(const kernel::application::Arguments&, const kernel::ContexteOutil&) override {
    ++executions;
    return kernel::ResultatOutil{.ok = true, .contenu = sortie_, .mutation = true};
  }

 private:
  std::string sortie_;
  mutable std::mutex verrou_;
  std::vector<std::string> runs_finies_;  // guarded by verrou_
};

// A tool whose behaviour the test writes as a function, with no target.
class OutilLibre final : public kernel::application::OutilGenerique {
 public:
  using Corps = std::function<kernel::ResultatOutil(const kernel::application::Arguments&, const kernel::ContexteOutil&)>;

  OutilLibre(std::string nom, kernel::Effet effet, Corps corps)
      : OutilGenerique(std::move(nom), "A test tool.", effet,
                       kernel::application::modele("Libre").champ("x", kernel::application::texte().optionnel(""))),
        corps_(std::move(corps)) {}

  void fin_de_run(const std::string& run_id) override {
    ++fins;
    if (echoue_a_la_fin) throw std::runtime_error("processus introuvable pour " + run_id);
  }

  std::atomic<int> executions{0};
  std::atomic<int> fins{0};
  bool echoue_a_la_fin = false;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::application::Arguments& a,
                                      const kernel::ContexteOutil& c) override {
    ++executions;
    return corps_(a, c);
  }

 private:
  Corps corps_;
};

}  // namespace orvalin::soutien
