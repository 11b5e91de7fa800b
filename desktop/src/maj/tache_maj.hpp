#pragma once
// The periodic update task: a first pass shortly after start, then one pass
// every six hours counted from the end of the previous one. A pass checks the
// manifest, downloads and checks a newer installer and keeps it ready; the
// interface follows through three events.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "commun/resultat.hpp"
#include "lib/emetteur.hpp"
#include "lib/etat.hpp"
#include "maj/programme_maj.hpp"
#include "maj/reserve_maj.hpp"

namespace orvalin::coquille::maj {

// Sends one event to the window `principale`; a failure is the emitter's to swallow.
using EmettreMaj = std::function<void(std::string_view evenement, const lib::InfoMaj& info)>;
// Makes the updater for one pass (from the generated configuration in the program).
using FabriqueProgramme = std::function<commun::Resultat<ProgrammeMaj>()>;

struct CadenceMaj {
  std::chrono::milliseconds premier_delai{3000};
  std::chrono::milliseconds intervalle{std::chrono::hours(6)};
  std::chrono::nanoseconds pas_de_progression{std::chrono::milliseconds(250)};
};

// What a pass works with. `etat` keeps the published information and the
// prepared update's description; `reserve` keeps its checked installer.
struct ContexteMaj {
  lib::EtatMaj& etat;
  ReserveMaj& reserve;
  FabriqueProgramme fabrique;
  EmettreMaj emettre;
};

// The events through the core's emitter, to the window `principale`.
EmettreMaj emettre_par(lib::Emetteur& emetteur);

// One pass, on the caller's thread.
void executer_une_passe(const ContexteMaj& contexte,
                        std::chrono::nanoseconds pas_de_progression = std::chrono::milliseconds(250));

// The core's install operation over the reserve: the description the core
// hands back names the version whose checked installer is started.
class InstallateurMaj : public lib::Installateur {
 public:
  InstallateurMaj(ReserveMaj& reserve, FabriqueProgramme fabrique)
      : reserve_(reserve), fabrique_(std::move(fabrique)) {}
  commun::Resultat<void, std::string> installer(lib::MajPrete maj) override;

 private:
  ReserveMaj& reserve_;
  FabriqueProgramme fabrique_;
};

class TacheMaj {
 public:
  TacheMaj(ContexteMaj contexte, CadenceMaj cadence = {});
  // Stops the waiting and joins; a pass under way is finished first.
  ~TacheMaj();
  TacheMaj(const TacheMaj&) = delete;
  TacheMaj& operator=(const TacheMaj&) = delete;

  void demarrer();

 private:
  void boucle();
  bool attendre(std::chrono::milliseconds duree);  // false once stopped

  ContexteMaj contexte_;
  CadenceMaj cadence_;
  std::mutex verrou_;
  std::condition_variable signal_;
  bool arret_ = false;  // guarded by verrou_
  std::thread fil_;
};

}  // namespace orvalin::coquille::maj
