#pragma once
// What the shell's tests share: an emitter that records, a diagnostic sink
// that records, and a bench that places a runtime beside a pretend program.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "coeur.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace orvalin::coquille::tests {

using namespace std::chrono_literals;

struct Emis {
  std::string fenetre;
  std::string evenement;
  std::string charge;
};

class EmetteurEnregistreur : public lib::Emetteur {
 public:
  void emettre(std::string_view fenetre, std::string_view evenement, std::string charge) override {
    {
      std::lock_guard verrou(verrou_);
      emis_.push_back({std::string(fenetre), std::string(evenement), std::move(charge)});
    }
    signal_.notify_all();
  }
  std::vector<Emis> emis() const {
    std::lock_guard verrou(verrou_);
    return emis_;
  }
  // Waits until `condition` holds over what was emitted (false on a hang).
  bool attendre(const std::function<bool(const std::vector<Emis>&)>& condition,
                std::chrono::milliseconds delai = orvalin::tests::DELAI_DE_BLOCAGE) {
    std::unique_lock verrou(verrou_);
    return signal_.wait_for(verrou, delai, [&] { return condition(emis_); });
  }
  bool attendre_nombre(std::string_view evenement, std::size_t n,
                       std::chrono::milliseconds delai = orvalin::tests::DELAI_DE_BLOCAGE) {
    return attendre([&](const auto& e) { return compter(e, evenement) >= n; }, delai);
  }
  static std::size_t compter(const std::vector<Emis>& emis, std::string_view evenement) {
    std::size_t n = 0;
    for (const auto& e : emis) n += e.evenement == evenement;
    return n;
  }

 private:
  mutable std::mutex verrou_;
  std::condition_variable signal_;
  std::vector<Emis> emis_;  // guarded by verrou_
};

// Reader and echo threads may outlive a test: the sink shares its lines.
class JournalEnregistreur {
 public:
  sidecar::Diagnostic puits() {
    return [d = donnees_](std::string_view ligne) {
      {
        std::lock_guard verrou(d->verrou);
        d->lignes.emplace_back(ligne);
      }
      d->nouvelle_ligne.sonner();
    };
  }
  // Waits until a line holds `morceau` (false on a hang).
  bool attendre_la_ligne(std::string_view morceau) {
    return donnees_->nouvelle_ligne.attendre_que([&] { return contient(morceau); });
  }
  std::vector<std::string> lignes() const {
    std::lock_guard verrou(donnees_->verrou);
    return donnees_->lignes;
  }
  bool contient(std::string_view morceau) const {
    for (const auto& l : lignes())
      if (l.find(morceau) != std::string::npos) return true;
    return false;
  }
  std::size_t compter(std::string_view morceau) const {
    std::size_t n = 0;
    for (const auto& l : lignes()) n += l.find(morceau) != std::string::npos;
    return n;
  }

 private:
  struct Donnees {
    std::mutex verrou;
    std::vector<std::string> lignes;  // guarded by verrou
    orvalin::tests::Sonnette nouvelle_ligne;
  };
  std::shared_ptr<Donnees> donnees_ = std::make_shared<Donnees>();
};

inline std::string hex(std::string_view octets) {
  static const char* chiffres = "0123456789abcdef";
  std::string h;
  for (unsigned char c : octets) {
    h.push_back(chiffres[c >> 4]);
    h.push_back(chiffres[c & 15]);
  }
  return h;
}

// A pretend program folder with `orvalin-runtime` beside it, and fast timings.
// The fake runtime reads its script from FAUX_* variables, cleared per test.
class BancCoquille : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* nom : {"FAUX_AVANT_HEX", "FAUX_POIGNEE", "FAUX_APRES_HEX", "FAUX_INFOS", "FAUX_GEANTE",
                            "FAUX_MOURIR_MS", "FAUX_MOURIR_JUSQU_A", "FAUX_MOURIR_ENSUITE_MS", "FAUX_MOURIR_A_LA_LIGNE",
                            "FAUX_COMPTEUR",
                            "FAUX_IGNORER_EOF", "FAUX_APRES_UNE_LIGNE", "FAUX_CODE", "FAUX_STDERR", "FAUX_SILENCE"})
      ::unsetenv(nom);
    placer_runtime(::orvalin::tests::chemin_d_essai("ORVALIN_FAUX_RUNTIME"));
    parametres.delais.poignee_de_main = 3s;
    parametres.delais.premiere_pause = 5ms;
    parametres.delais.grace_arret = 2s;
    parametres.delais.sondage_arret = 5ms;
    parametres.delais.attente_ping = 3s;
    parametres.programme = [p = dossier / "Orvalin"]() -> commun::Resultat<std::filesystem::path, std::string> {
      return p;
    };
    parametres.diagnostic = journal.puits();
  }

  void TearDown() override {
    if (coquille) coquille->arreter_runtime();
  }

  void placer_runtime(const std::filesystem::path& cible) {
    std::filesystem::remove(dossier / "orvalin-runtime");
    std::filesystem::create_symlink(cible, dossier / "orvalin-runtime");
  }

  std::shared_ptr<lib::Coquille> creer() {
    coquille = lib::Coquille::creer(emetteur, parametres);
    return coquille;
  }

  // Builds the shell and runs the start sequence as the launcher thread does.
  bool demarrer() {
    creer();
    std::lock_guard verrou(coquille->etat().verrou_lancement);
    return coquille->lancer_runtime();
  }

  std::optional<std::string> derniere_erreur() {
    std::lock_guard verrou(coquille->etat().verrou_derniere_erreur);
    return coquille->etat().derniere_erreur;
  }

  orvalin::tests::DossierTemporaire dossier;
  lib::Parametres parametres;
  std::shared_ptr<EmetteurEnregistreur> emetteur = std::make_shared<EmetteurEnregistreur>();
  JournalEnregistreur journal;
  std::shared_ptr<lib::Coquille> coquille;
};

}  // namespace orvalin::coquille::tests
