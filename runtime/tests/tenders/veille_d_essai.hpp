#pragma once
// Notices, criteria and sources for the watch's tests: a notice that the
// criteria below keep (painting in Haute-Savoie), and sources that answer a
// fixed lot, fail, or hold their answer until told.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/attente.hpp"
#include "tenders/application/veille.hpp"

namespace orvalin::tests::veille {

using namespace tenders::domain;
using namespace std::chrono_literals;

inline constexpr Jour AUJOURD_HUI{std::chrono::year(2026), std::chrono::month(10), std::chrono::day(15)};

inline Jour dans(int jours) { return Jour(std::chrono::sys_days(AUJOURD_HUI) + std::chrono::days(jours)); }

inline Instant a_midi(Jour jour) { return Instant(std::chrono::sys_days(jour)) + 12h; }

inline Criteres criteres_peinture() {
  Criteres c;
  c.departements = {"74"};
  c.familles = {"peinture"};
  return c;
}

// Kept under `criteres_peinture`, due in 20 days: 10/10, `repondre`.
inline Avis avis_retenu(const std::string& id, const std::string& objet = "Travaux de peinture de l'école") {
  Avis a;
  a.id = id;
  a.source = id.substr(0, id.find(':'));
  a.objet = objet;
  a.acheteur = "Commune d'Annecy";
  a.lieu = "Annecy";
  a.departements = {"74"};
  a.cpv = {"45442100-8"};
  a.publie = dans(-2);
  a.echeance = dans(20);
  a.montant = 250000;
  a.url_avis = "https://www.boamp.fr/avis/" + id;
  a.url_dossier = "https://marches.example.fr/consultation?id=12";
  return a;
}

// Answers its lot, or throws what `lancer` throws.
class SourceFigee : public SourceAvis {
 public:
  SourceFigee(std::string nom, Lot lot) : nom_(std::move(nom)), lot_(std::move(lot)) {}
  SourceFigee(std::string nom, std::function<void()> lancer) : nom_(std::move(nom)), lancer_(std::move(lancer)) {}
  std::string nom() const override { return nom_; }
  Lot interroger(const Criteres& criteres, Jour depuis, Jour aujourd_hui) override {
    demandes.push_back({depuis, aujourd_hui});
    vus = criteres;
    if (lancer_) lancer_();
    Lot l = lot_;
    l.source = nom_;
    return l;
  }
  std::vector<std::pair<Jour, Jour>> demandes;
  Criteres vus;

 private:
  std::string nom_;
  Lot lot_;
  std::function<void()> lancer_;
};

inline Lot lot_de(std::vector<Avis> avis, StatutSource statut = StatutSource::ok) {
  Lot l;
  l.statut = statut;
  l.lus = static_cast<int>(avis.size());
  l.requetes = 1;
  l.avis = std::move(avis);
  return l;
}

// Holds its answer until released, or until the stop flag it was given is set
// (then fails as a cancelled transfer would).
class SourceRetenue : public SourceAvis {
 public:
  SourceRetenue(std::string nom, Lot lot, const std::atomic<bool>* arret = nullptr)
      : nom_(std::move(nom)), lot_(std::move(lot)), arret_(arret) {}
  std::string nom() const override { return nom_; }
  Lot interroger(const Criteres&, Jour, Jour) override {
    {
      std::lock_guard v(verrou_);
      ++entrees_;
    }
    entree.sonner();
    std::unique_lock v(verrou_);
    // The flag is read as a transfer loop reads it, at each turn.
    while (!signal_.wait_for(v, 20ms, [&] { return libre_ || (arret_ && arret_->load()); })) {
    }
    if (!libre_) throw std::runtime_error("transfert interrompu");
    Lot l = lot_;
    l.source = nom_;
    return l;
  }
  void liberer() {
    {
      std::lock_guard v(verrou_);
      libre_ = true;
    }
    signal_.notify_all();
  }
  int entrees() {
    std::lock_guard v(verrou_);
    return entrees_;
  }
  Sonnette entree;

 private:
  std::string nom_;
  Lot lot_;
  const std::atomic<bool>* arret_;
  std::mutex verrou_;
  std::condition_variable signal_;
  bool libre_ = false;
  int entrees_ = 0;
};

}  // namespace orvalin::tests::veille
