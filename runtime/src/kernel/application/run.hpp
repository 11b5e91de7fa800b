#pragma once
// The working state of one run: what the model has read, what is queued, the
// counters of the loop and the guards, and the trace every step is written to.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/application/guichet.hpp"
#include "kernel/application/permissions.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/domain/accords.hpp"
#include "kernel/domain/messages.hpp"
#include "kernel/domain/niveau.hpp"
#include "kernel/domain/outils.hpp"
#include "kernel/domain/run.hpp"
#include "kernel/domain/trace.hpp"

namespace orvalin::kernel::application {

// A file whose write was cut, neither finished nor delivered.
struct EcritureOuverte {
  std::string chemin;
  std::int64_t lignes = 0;
  std::optional<std::string> avant;  // the file's text before the write; absent when new
  // Digest of the file as the last salvaged write left it: the end-of-run
  // restore only puts back a file nobody changed since.
  std::optional<std::string> empreinte;
};

class Run;

// Told of every trace entry, in order, while the run's lock is held. It must
// return without calling back into the run.
using SurEntree = std::function<void(Run& run, const domain::EntreeTrace& entree)>;

// What a paused run waits for: nothing, an approval, or an answer to a question.
using Attente = std::variant<std::monostate, domain::DemandeAccord, domain::Question>;

// One thread at a time plays a run (a paused run has none), so the fields below
// belong to that thread, except the trace and the token totals: they are
// guarded by `verrou`, which sub-agent threads take to change the parent run.
class Run {
 public:
  Run(std::string id_, std::string conversation_id_, std::shared_ptr<Permissions> permissions_,
      domain::Trace::Horloge horloge);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The engine's only way to add a trace entry: appended and handed to
  // `sur_entree` under `verrou`, so that sequence numbers, digests and the
  // order of callbacks agree.
  domain::EntreeTrace noter(std::string_view type, const commun::Json& donnees);

  // A copy of the entries, taken under the lock.
  std::vector<domain::EntreeTrace> entrees() const;

  bool en_pause() const { return !std::holds_alternative<std::monostate>(en_attente); }

  const std::string id;
  const std::string conversation_id;
  const std::shared_ptr<Permissions> permissions;
  domain::Trace trace;  // guarded by verrou
  std::vector<domain::Message> messages;
  SurEntree sur_entree;
  SurTexte sur_morceau;
  SurEffacement sur_effacement;
  Attente en_attente;
  std::optional<domain::Fin> fin;
  std::int64_t tours = 0;
  std::int64_t jetons_entree = 0;    // guarded by verrou
  std::int64_t jetons_sortie = 0;    // guarded by verrou
  std::int64_t jetons_du_cache = 0;  // guarded by verrou
  domain::Surplace surplace;
  std::vector<domain::AppelOutil> appels_restants;
  std::set<std::string> appels_traces;
  std::map<std::string, std::string> accords_ponctuels;  // call fingerprint -> approval id
  std::vector<domain::DemandeAccord> accords_differes;
  std::map<std::string, std::pair<std::string, domain::Niveau>> dossiers_ponctuels;
  std::map<std::string, std::vector<std::int64_t>> lectures_faites;  // fingerprint -> turns
  std::map<std::string, std::int64_t> refus;                         // fingerprint -> count
  std::set<std::string> autorisations_refusees;
  bool action_tentee = false;
  bool effet_produit = false;
  std::vector<std::string> matiere;  // guarded by verrou while sub-agents play
  bool fichiers_rappeles = false;
  bool nombres_rappeles = false;
  bool question_relancee = false;
  std::int64_t questions_repondues = 0;
  std::map<std::string, std::string> originaux;  // call id -> result text before erasure
  std::int64_t relances = 0;
  std::int64_t reparations = 0;
  std::int64_t coupures = 0;
  std::map<std::string, EcritureOuverte> ecritures_ouvertes;
  std::set<std::string> appels_repris;
  bool inacheve_relance = false;
  std::map<std::string, std::int64_t> ecritures_entieres;
  std::int64_t apport_du_tour = 0;
  std::set<std::string> contenus_vus;
  double jetons_par_caractere = 0.0;
  std::optional<std::int64_t> contexte_du_serveur;
  bool mutation_du_tour = false;
  std::string reponse_ecartee;
  std::map<std::string, commun::Json> suites;  // call id -> continuation arguments
  std::string demande;
  std::string dossier_de_travail;
  std::vector<std::string> fichiers;
  std::optional<std::vector<std::string>> outils_du_pas;
  std::string consigne_du_pas;
  std::optional<std::int64_t> limite_du_pas;
  std::optional<domain::AppelOutil> deroule_en_attente;
  std::int64_t relances_de_surplace = 0;
  bool amorcee = false;
  mutable std::recursive_mutex verrou;
  // The counter through which this run's sub-agents ask the human, one at a time.
  Guichet guichet;
};

}  // namespace orvalin::kernel::application
