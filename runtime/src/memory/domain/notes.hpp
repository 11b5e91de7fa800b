#pragma once
// Notes of a notebook, their line form, and the choice of what to serve at
// the head of a run when a notebook no longer fits whole.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::memory::domain {

struct EntreeMemoire {
  std::string id;
  std::string date;  // local time with its UTC offset, to the second
  std::string texte;
  std::optional<std::string> cle{};  // none: a log entry
  std::string provenance{};          // the run that wrote it
  bool apres_contenu_tiers = false;
  std::vector<std::string> sources{};

  bool operator==(const EntreeMemoire&) const = default;
};

// Characters of note text served whole.
inline constexpr std::size_t SEUIL_ENTIER = 4000;
// Latest log entries always served.
inline constexpr std::size_t RECENTES = 5;
// Best-ranked log entries served.
inline constexpr std::size_t PERTINENTES = 5;

// A notebook line that does not read as a note. The file is left as it is.
class CarnetIllisible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The notes of a notebook file's text, in order; blank lines skipped.
// `nom` names the notebook in the error.
std::vector<EntreeMemoire> lire_les_notes(std::string_view texte, std::string_view nom);
// One note as its line, without the line end.
std::string ligne_de(const EntreeMemoire& entree);

// The BM25 score of each log entry against the request, in the entries' order.
std::vector<double> scores_bm25(const std::vector<const EntreeMemoire*>& journal, std::string_view demande);
// What to serve for the request, in file order.
std::vector<EntreeMemoire> choisir_a_servir(std::vector<EntreeMemoire> entrees, std::string_view demande);

// The start context's text, or nothing without a note.
std::optional<std::string> texte_du_contexte(const std::vector<EntreeMemoire>& notes);

// A note's date: the local time with its UTC offset, ISO 8601 to the second.
std::string date_locale_maintenant();

}  // namespace orvalin::memory::domain
