#pragma once
// `search_tenders`: the notices the watch of the active workspace already
// collected, judged and scored by code, listed for an agent. It never reaches
// the network, starts no pass, writes nothing, and may only narrow the
// workspace's criteria.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "kernel/kernel.hpp"
#include "tenders/application/veille.hpp"

namespace orvalin::tenders::application {

inline constexpr std::int64_t LIMITE = 30;

// The late-bound reader of the tool: unbound until the runtime has built its
// watch service.
class LecteurDeVeille {
 public:
  using Lecteur = std::function<std::pair<std::shared_ptr<MagasinVeille>, Criteres>()>;
  using Aujourdhui = std::function<Jour()>;
  struct Lecture {
    std::shared_ptr<MagasinVeille> magasin;
    Criteres criteres;
    Jour aujourd_hui;
  };

  void brancher(Lecteur lecteur, Aujourdhui aujourd_hui);
  std::optional<Lecture> lire() const;

 private:
  mutable std::mutex verrou_;
  Lecteur lecteur_;
  Aujourdhui aujourd_hui_;
};

// `ArgsAvis`, the tool's strict arguments.
const kernel::Modele& args_avis();

class ChercherAvis final : public kernel::OutilGenerique {
 public:
  explicit ChercherAvis(std::shared_ptr<LecteurDeVeille> lecteur);
  const std::shared_ptr<LecteurDeVeille>& lecteur() const { return lecteur_; }

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments, const kernel::ContexteOutil& contexte) override;

 private:
  std::shared_ptr<LecteurDeVeille> lecteur_;
};

}  // namespace orvalin::tenders::application
