#pragma once
// Approval requests and the human's answers, questions to the user.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/domain/niveau.hpp"
#include "kernel/domain/outils.hpp"

namespace orvalin::kernel::domain {

enum class DecisionAccord { AUTORISER_UNE_FOIS, AUTORISER_DOSSIER, REFUSER, REFUSER_ET_ARRETER };

constexpr std::string_view code_de_decision(DecisionAccord d) {
  switch (d) {
    case DecisionAccord::AUTORISER_UNE_FOIS: return "allow_once";
    case DecisionAccord::AUTORISER_DOSSIER: return "allow_folder";
    case DecisionAccord::REFUSER: return "deny";
    case DecisionAccord::REFUSER_ET_ARRETER: return "deny_and_stop";
  }
  return "deny";
}

constexpr std::optional<DecisionAccord> decision_depuis_code(std::string_view code) {
  if (code == "allow_once") return DecisionAccord::AUTORISER_UNE_FOIS;
  if (code == "allow_folder") return DecisionAccord::AUTORISER_DOSSIER;
  if (code == "deny") return DecisionAccord::REFUSER;
  if (code == "deny_and_stop") return DecisionAccord::REFUSER_ET_ARRETER;
  return std::nullopt;
}

// Why an approval is asked; the interface words it from its own catalogue.
enum class CodeDeMotif { HORS_DOSSIERS, NIVEAU_INSUFFISANT, SORTANT, COMMANDE };

constexpr std::string_view code_de_motif(CodeDeMotif c) {
  switch (c) {
    case CodeDeMotif::HORS_DOSSIERS: return "outside_folders";
    case CodeDeMotif::NIVEAU_INSUFFISANT: return "insufficient_level";
    case CodeDeMotif::SORTANT: return "outgoing";
    case CodeDeMotif::COMMANDE: return "command";
  }
  return "command";
}

constexpr std::optional<CodeDeMotif> motif_depuis_code(std::string_view code) {
  if (code == "outside_folders") return CodeDeMotif::HORS_DOSSIERS;
  if (code == "insufficient_level") return CodeDeMotif::NIVEAU_INSUFFISANT;
  if (code == "outgoing") return CodeDeMotif::SORTANT;
  if (code == "command") return CodeDeMotif::COMMANDE;
  return std::nullopt;
}

struct MotifDAccord {
  CodeDeMotif code = CodeDeMotif::HORS_DOSSIERS;
  std::optional<std::string> cible{};  // the path, command or address concerned
};

struct DemandeAccord {
  std::string id{};  // "acc-" and 12 hexadecimal digits
  AppelOutil appel{};
  Effet effet = Effet::LECTURE;
  std::string raison{};                 // reasons joined by "; "
  std::optional<std::string> dossier{};  // what allow_folder would grant
  std::optional<Niveau> niveau{};        // the level of that grant
  commun::Json arguments = commun::Json::object();
  std::vector<MotifDAccord> motifs{};
};

// An `ask_user` question a paused run waits on.
struct Question {
  AppelOutil appel{};
  std::string texte{};  // readable form
  // Normalised multiple-choice questions, keys in their written order
  // (question, header, options, multiSelect).
  std::vector<commun::JsonOrdonne> questions{};
};

struct ReponseAQuestion {
  std::string question{};
  std::vector<std::string> choix{};    // chosen labels
  std::optional<std::string> autre{};  // free text written under "other"
};

struct Reponses {
  std::string texte{};  // readable form shown in the conversation
  std::vector<ReponseAQuestion> reponses{};
};

}  // namespace orvalin::kernel::domain
