#pragma once
// What bounds the web tools of one agent: the card's web policy (domains and
// caps per task), the per-task counters of the calls taken, and the bounded
// per-conversation sets that remember the addresses a run may read without
// asking and the pages it really read. All of it lives in memory only.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::tools::domain {

inline constexpr std::int64_t RECHERCHES_PAR_RUN = 8;
inline constexpr std::int64_t LECTURES_PAR_RUN = 10;
// Runs a counter remembers; an older run starts again from zero if it comes back.
inline constexpr std::size_t RUNS_SUIVIS = 16;
// Conversations a per-conversation set remembers.
inline constexpr std::size_t CONVERSATIONS_SUIVIES = 32;

// The `[web]` section of an agent card.
struct PolitiqueWeb {
  std::vector<std::string> permis{};  // empty: every domain
  std::vector<std::string> exclus{};
  std::int64_t recherches = RECHERCHES_PAR_RUN;
  std::int64_t lectures = LECTURES_PAR_RUN;

  // Every default for a missing or empty section. A count that is not a whole
  // number (nor the text of one) throws std::invalid_argument: the run's tools
  // are then not built, rather than built without the card's cap.
  static PolitiqueWeb depuis(const std::optional<commun::JsonOrdonne>& section);

  bool operator==(const PolitiqueWeb&) const = default;
};

// The calls one tool took per run. Thread-safe.
class Compteur {
 public:
  // Whether one more call is allowed under `plafond`, counting it when it is.
  bool prendre(const std::string& run_id, std::int64_t plafond);

 private:
  std::mutex verrou_;
  std::vector<std::pair<std::string, std::int64_t>> comptes_;  // guarded by verrou_, in order of first use
};

// Sets of texts per conversation, in order of last write, bounded to
// CONVERSATIONS_SUIVIES conversations. Not thread-safe: its owner locks.
class EnsemblesParConversation {
 public:
  // Moves the conversation to the end (creating its set, even for no text).
  void ajouter(const std::string& conversation_id, const std::vector<std::string>& textes);
  // A copy; empty for a conversation not held. A read does not move it.
  std::set<std::string> de(const std::string& conversation_id) const;
  bool contient(const std::string& conversation_id, const std::string& texte) const;

 private:
  void borner();

  std::vector<std::pair<std::string, std::set<std::string>>> ensembles_;
};

// The addresses a conversation's runs may read without the user's approval:
// those a search returned, the user gave, or a read was redirected to.
class AdressesConnues {
 public:
  void ajouter(const std::string& conversation_id, const std::vector<std::string>& adresses);
  // The address or its HTTPS form is held: an "http" address a search gave as
  // "https" is known, never the reverse (the plain form would leave unencrypted).
  bool connue(const std::string& conversation_id, const std::string& adresse) const;

 private:
  mutable std::mutex verrou_;
  EnsemblesParConversation adresses_;  // guarded by verrou_
};

// The pages really read and the addresses the user gave, per conversation, and
// the runs that touched the web: what an answer may cite.
class PagesLues {
 public:
  void noter_utilisateur(const std::string& conversation_id, const std::vector<std::string>& urls);
  std::set<std::string> de_l_utilisateur(const std::string& conversation_id) const;
  void noter(const std::string& conversation_id, const std::vector<std::string>& urls);
  std::set<std::string> lues(const std::string& conversation_id) const;
  void noter_activite(const std::string& run_id);
  bool actif(const std::string& run_id) const;
  void fin_de_run(const std::string& run_id);

 private:
  mutable std::mutex verrou_;
  EnsemblesParConversation lues_;            // guarded by verrou_
  EnsemblesParConversation utilisateur_;     // guarded by verrou_
  std::set<std::string> runs_actives_;       // guarded by verrou_
};

}  // namespace orvalin::tools::domain
