#pragma once
// The core of the desktop shell, without any window system: the state, the
// five commands the interface invokes, and the supervision of the runtime
// process (start, relay, relaunch, stop). Events leave through an Emetteur.
//
// Held through a shared_ptr: the launcher, relaunch and ping threads keep
// their own reference.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "commun/json.hpp"
#include "lib/emetteur.hpp"
#include "lib/etat.hpp"
#include "sidecar/lancement.hpp"
#include "sidecar/processus_runtime.hpp"

namespace orvalin::coquille::lib {

// An answer to the interface: a JSON value, or an error text.
using Reponse = commun::Resultat<commun::JsonOrdonne, std::string>;

struct Delais {
  std::chrono::milliseconds poignee_de_main{20000};
  std::chrono::milliseconds premiere_pause{250};  // doubled after each failed attempt
  std::chrono::milliseconds grace_arret{5000};
  std::chrono::milliseconds sondage_arret{20};
  std::chrono::milliseconds vie_avant_remise_a_zero{60000};
  std::chrono::milliseconds attente_ping{10000};
};

inline constexpr unsigned ESSAIS_DE_LANCEMENT = 4;
inline constexpr std::uint32_t RELANCES_MAX = 5;

struct Parametres {
  Delais delais;
  // Where the shell's program is (the runtime sits beside it).
  std::function<commun::Resultat<std::filesystem::path, std::string>()> programme =
      sidecar::programme_de_la_coquille;
  sidecar::Diagnostic diagnostic = sidecar::diagnostic_sur_stderr;
  std::size_t longueur_max_ligne = sidecar::LONGUEUR_MAX_LIGNE;
  // The updater's install operation; none: installer_maj fails after the stop.
  std::shared_ptr<Installateur> installateur;
};

class Coquille : public std::enable_shared_from_this<Coquille> {
 public:
  static std::shared_ptr<Coquille> creer(std::shared_ptr<Emetteur> emetteur, Parametres parametres = {});
  ~Coquille();

  Etat& etat() { return etat_; }
  EtatMaj& etat_maj() { return etat_maj_; }
  Emetteur& emetteur() { return *emetteur_; }
  const Parametres& parametres() const { return parametres_; }

  // --- Commands of the interface ------------------------------------------

  // Relays one contract command; answers its command_id.
  Reponse envoyer_commande(const commun::Json& commande);
  // The attached runtime's handshake record.
  Reponse etat_runtime();
  // The last published update information, or null.
  Reponse maj_etat();
  // Stops the runtime and installs the prepared update. When the install
  // fails, the runtime is started again and the updater's error answered.
  Reponse installer_maj();
  // Sends a ping and waits (up to attente_ping) for the reply carrying its id.
  Reponse ping(const std::string& texte);

  // --- Runtime supervision -----------------------------------------------

  // Starts the launcher thread (normal mode start-up).
  void demarrer_lanceur();
  // The start sequence; the caller holds verrou_lancement.
  bool lancer_runtime();
  // After the loss of the process whose phase cell is `perdu`.
  void relancer_runtime(const std::shared_ptr<sidecar::PhaseLancement>& perdu);
  // Program exit: no runtime ever again. Returns once the process is stopped.
  void arreter_runtime();

  // The attached runtime, or the stored start error, or "coquille:runtime_demarrage".
  commun::Resultat<std::shared_ptr<sidecar::ProcessusRuntime>, std::string> runtime_courant();

 private:
  Coquille(std::shared_ptr<Emetteur> emetteur, Parametres parametres);

  void emettre(std::string_view evenement, std::string charge);
  sidecar::IssueArret arreter(sidecar::ProcessusRuntime& processus);
  // Takes the record out and stops it; writes the stop line.
  void arreter_attache();
  void relancer_apres_installation();

  std::shared_ptr<Emetteur> emetteur_;
  Parametres parametres_;
  Etat etat_;
  EtatMaj etat_maj_;
};

}  // namespace orvalin::coquille::lib
