#pragma once
// The model port over the remote model hub. The hub takes one system text and
// one user text plus tools, never a list of messages: the conversation is
// flattened into a labelled transcript ended by a cache sentinel, and the answer
// is a stream of JSON lines whose last "decision" line is the answer.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "llm/application/source_de_jetons.hpp"

namespace orvalin::llm::adapters {

// Ends the user text of every request; the hub cuts its cache blocks on it and
// on the turn headers of the transcript.
inline constexpr std::string_view SENTINELLE_DU_CACHE = "\x1EORVALIN-CACHE\x1E";
// Waits after the 1st, 2nd, 3rd and 4th attempt: five attempts in all.
inline constexpr std::array<std::chrono::milliseconds, 4> ATTENTES_DE_REPRISE{
    std::chrono::seconds(2), std::chrono::seconds(6), std::chrono::seconds(15), std::chrono::seconds(30)};
inline constexpr std::int64_t JETONS_MAX = 32000;
inline constexpr std::array<std::string_view, 3> EFFORTS{"low", "medium", "high"};
inline constexpr std::string_view EFFORT_PAR_DEFAUT = "low";
// Characters per token of the estimate when the hub reports no usage.
inline constexpr std::int64_t CARACTERES_PAR_JETON = 4;
// Time-out of the connection and of the silence between two bytes, per attempt.
inline constexpr std::chrono::milliseconds DELAI_D_UN_ESSAI = std::chrono::seconds(120);
// Path of the generation route below the hub's address.
inline constexpr std::string_view CHEMIN_GENERER = "/api/generate_quick_response";
inline constexpr std::string_view MODELE_PAR_DEFAUT = "gpt-5-mini";

// Token usage reported by the hub.
struct UsageHub {
  std::int64_t input = 0;
  std::int64_t output = 0;
  std::int64_t cache_read = 0;
  std::int64_t cache_write = 0;
};

// One decision read from a stream.
struct DecisionLue {
  std::string texte{};
  std::vector<kernel::AppelOutil> appels{};
  bool coupee = false;
  std::optional<UsageHub> usage{};
};

// The flattened conversation: one labelled block per message, blank lines between.
std::string transcription(const std::vector<kernel::Message>& messages);
// The transcript followed by a blank line and the sentinel.
std::string transcription_avec_frontiere(const std::vector<kernel::Message>& messages);
// "orvalin-" and 40 hexadecimal digits, the same for every request of one
// conversation: the system text and the first message that is not start context.
std::string cle_de_cache(const kernel::RequeteLLM& requete);
// The JSON body of one request, fields in the hub's order.
commun::JsonOrdonne corps_du_hub(const kernel::RequeteLLM& requete, std::string_view modele,
                                 std::string_view effort, std::int64_t jetons_max = JETONS_MAX);
// Reads the last decision of the received text; an "error" line raises ErreurLLM.
DecisionLue lire_decision(std::string_view recu, bool outils);
// The text and calls of the decision, as read without tools.
std::pair<std::string, std::vector<kernel::AppelOutil>> decision(std::string_view recu);
// The credit-cap sentence for the user when the error body says so, else nothing.
std::optional<std::string> plafond_atteint(const commun::Json& corps);
// The message of an HTTP refusal of the hub.
std::string erreur_du_hub(long statut, std::string_view corps);

struct ReglagesHub {
  // The hub's address, before CHEMIN_GENERER.
  std::string adresse{};
  std::function<std::string()> modele = [] { return std::string(MODELE_PAR_DEFAUT); };
  std::function<std::string()> effort = [] { return std::string(EFFORT_PAR_DEFAUT); };
  std::int64_t jetons_max = JETONS_MAX;
  std::chrono::milliseconds delai = DELAI_D_UN_ESSAI;
  std::array<std::chrono::milliseconds, 4> attentes = ATTENTES_DE_REPRISE;
};

class ClientHub final : public kernel::PortLLM {
 public:
  ClientHub(std::shared_ptr<application::SourceDeJetons> jetons, ReglagesHub reglages);

  kernel::ReponseLLM completer(const kernel::RequeteLLM& requete, const kernel::EvenementArret& arret,
                               const kernel::SurTexte& sur_texte,
                               const kernel::SurEffacement& sur_effacement = kernel::sans_effacement) override;

  const std::string& url_generer() const { return url_generer_; }

 private:
  std::shared_ptr<application::SourceDeJetons> jetons_;
  ReglagesHub reglages_;
  std::string url_generer_;
};

}  // namespace orvalin::llm::adapters
