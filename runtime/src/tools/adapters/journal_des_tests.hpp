#pragma once
// The test journal: per conversation, the first text of every test file and
// test configuration touched, so that the report after a pytest run can say
// which tests changed since the conversation began. In memory only.

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/adapters/interprete_python.hpp"
#include "tools/domain/garde_des_tests.hpp"

namespace orvalin::tools::adapters {

// Bytes of a file read for the journal.
inline constexpr std::size_t OCTETS_DU_JOURNAL_MAX = 5'000'000;

class JournalDesTests {
 public:
  // Conversations held: the most recently written ones.
  static constexpr std::size_t CONVERSATIONS_MAX = 50;

  explicit JournalDesTests(const domain::AnalyseurPython& analyseur = analyseur_python()) : analyseur_(analyseur) {}
  JournalDesTests(const JournalDesTests&) = delete;
  JournalDesTests& operator=(const JournalDesTests&) = delete;

  // Records the text a test file or configuration had before the conversation
  // first changed it (empty for none); later notes of the same path are ignored.
  void noter(const std::string& conversation_id, std::string_view chemin, const std::optional<std::string>& texte);
  // Notes every test file and configuration of a folder, once per conversation.
  void photographier(const std::string& conversation_id, std::string_view dossier);
  // The report of the conversation: one line per configuration changed and per test affected.
  std::vector<std::string> bilan(const std::string& conversation_id) const;
  std::size_t conversations() const;

 private:
  using PremiersTextes = std::map<std::string, std::string>;  // normalised path -> first text

  const domain::AnalyseurPython& analyseur_;
  mutable std::mutex verrou_;
  // Least recently written first.
  std::list<std::pair<std::string, PremiersTextes>> premiers_textes_;  // guarded by verrou_
  std::set<std::pair<std::string, std::string>> parcourus_;            // guarded by verrou_
};

// The path as the journal keys it: absolute, in the system's case-normalised form.
std::string chemin_normalise(std::string_view chemin);
// At most the file's first bytes, as UTF-8 (mark dropped, undecodable bytes
// replaced); nothing on an input-output error.
std::optional<std::string> lire_pour_le_journal(const std::string& chemin);

// The verified block that follows a pytest run: pytest's own summary line and
// every test changed since the conversation began, ending with an empty line.
std::string bloc_verifie(std::string_view sortie, const JournalDesTests& journal, const std::string& conversation_id);

}  // namespace orvalin::tools::adapters
