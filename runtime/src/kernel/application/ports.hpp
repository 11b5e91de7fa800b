#pragma once
// The ports other subsystems implement (model, tool, closing control, hook) and
// the requests that cross them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/application/evenement_arret.hpp"
#include "kernel/domain/messages.hpp"
#include "kernel/domain/outils.hpp"
#include "kernel/domain/permissions.hpp"

namespace orvalin::kernel::application {

using domain::AppelOutil;
using domain::Cible;
using domain::Message;
using domain::ResultatOutil;
using domain::SpecOutil;

struct RequeteLLM {
  std::string systeme{};
  std::vector<Message> messages{};
  std::vector<SpecOutil> outils{};  // empty for a tool-less call
  std::optional<commun::JsonOrdonne> format_json{};  // schema the answer must follow (guided steps)
  std::optional<std::string> nature{};        // kind of guided step, for the model-call log
};

struct ReponseLLM {
  std::string texte{};
  std::vector<AppelOutil> appels{};
  std::int64_t jetons_entree = 0;
  std::int64_t jetons_sortie = 0;
  bool interrompue = false;  // the stop event cut the call
  bool coupee = false;       // cut before its end (output cap, server delay)
  std::int64_t jetons_du_cache = 0;
};

// Receives each streamed piece of the answer's text.
using SurTexte = std::function<void(const std::string& morceau)>;
// The text passed so far is to be forgotten: the provider restarts the generation.
using SurEffacement = std::function<void()>;

inline const SurEffacement sans_effacement = [] {};

// Progress of a long tool: step, total, label.
using Avancer = std::function<void(std::int64_t etape, std::int64_t total, const std::string& libelle)>;
// The run's thread: true for what the model wrote, and the text.
using Fil = std::vector<std::pair<bool, std::string>>;

// What the tools that write under the firm's name read of it: the company
// profile of the active workspace as a mapping, and the profile's attached
// files in the store's order, each an object with `name` and `path`.
using LireProfil = std::function<commun::Json()>;
using PiecesDuProfil = std::function<commun::Json()>;

// What a tool call receives from its run. Its callbacks reach the run's mutable
// state, which the run's lock guards.
struct ContexteOutil {
  std::string conversation_id{};
  std::string run_id{};
  EvenementArret arret{};
  std::int64_t tour = 0;
  std::int64_t caracteres_max = 60000;  // the run's result size limit
  Avancer avancer = [](std::int64_t, std::int64_t, const std::string&) {};
  bool voit_les_images = false;
  std::function<bool(const std::string& chemin)> lisible = [](const std::string&) { return true; };
  // The conversation's grants (root and level): what a sandbox may show or let write.
  std::function<std::vector<domain::DossierAutorise>()> dossiers_accordes = [] {
    return std::vector<domain::DossierAutorise>();
  };
  // What the sandbox of a process the agent starts hides or keeps read-only
  // inside the grants (Permissions::lieux_proteges).
  std::function<domain::LieuxProteges()> lieux_proteges = [] { return domain::LieuxProteges(); };
  bool local = false;
  // Text of the user's messages and tool results of the run.
  std::function<std::string()> sources = [] { return std::string(); };
  std::function<Fil()> fil = [] { return Fil(); };
  std::string demande{};  // the user's request
};

// A closing control's verdict on the final answer.
struct Examen {
  std::string texte{};                      // the answer as corrected by code
  std::optional<std::string> reparation{};  // instruction for one repair turn
};

class PortLLM {
 public:
  virtual ~PortLLM() = default;

  // Returns as soon as possible with `interrompue` once `arret` is set. A request
  // larger than the server's context raises domain::ContexteDepasse; any other
  // failure raises too. The returned `texte` is authoritative over the stream.
  virtual ReponseLLM completer(const RequeteLLM& requete, const EvenementArret& arret,
                               const SurTexte& sur_texte,
                               const SurEffacement& sur_effacement = sans_effacement) = 0;
};

// One instance serves every run, sub-agent and conversation of the process; a
// tool that keeps state keys it by conversation or run under a lock of its own.
class Outil {
 public:
  virtual ~Outil() = default;

  virtual SpecOutil spec() const = 0;
  // Nothing when the arguments conform to the schema, else the error the model reads.
  virtual std::optional<std::string> valider(const commun::Json& arguments) const = 0;
  // The paths the call will touch; the engine resolves and checks each before executing.
  virtual std::vector<Cible> cibles(const commun::Json& arguments) const = 0;
  // A reason of this very call to ask the human's approval, else nothing.
  virtual std::optional<std::string> raison_d_accord(const commun::Json& arguments,
                                                     const ContexteOutil& contexte) const = 0;
  // An exception raised here never leaves the run: the engine makes it a failed result.
  virtual ResultatOutil executer(const commun::Json& arguments, const ContexteOutil& contexte) = 0;

  // A non-empty text: the call needs the user's approval even in autopilot.
  // The context tells whose call it is: what makes a call imperative may
  // depend on what the conversation already gave (a known web address).
  virtual std::optional<std::string> accord_imperatif(const commun::Json& /*arguments*/,
                                                      const ContexteOutil& /*contexte*/) const {
    return std::nullopt;
  }
  // The run ended for good (not paused): stop what the tool started for it.
  virtual void fin_de_run(const std::string& /*run_id*/) {}
};

// A domain's check of a run's final answer.
class ControleDeCloture {
 public:
  virtual ~ControleDeCloture() = default;
  virtual Examen examiner(const std::string& conversation_id, const std::string& run_id,
                          const std::string& texte) = 0;
};

// A domain's hook around every tool call.
class Crochet {
 public:
  virtual ~Crochet() = default;
  // A refusal text, or nothing to let the call go.
  virtual std::optional<std::string> avant(const AppelOutil& appel, const ContexteOutil& contexte) = 0;
  // The result, possibly replaced.
  virtual ResultatOutil apres(const AppelOutil& appel, ResultatOutil resultat,
                              const ContexteOutil& contexte) = 0;
};

}  // namespace orvalin::kernel::application
