#pragma once
// The records of a folder's full-text index and the cutting of a page into the
// passages it stores.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::knowledge::domain {

// The largest passage, in characters (code points).
inline constexpr std::size_t TAILLE_DE_MORCEAU = 1800;
// The most files indexed under one root.
inline constexpr std::size_t FICHIERS_MAX = 2000;
// Folders the index never enters, besides every folder whose name starts with ".".
inline constexpr std::array<std::string_view, 6> DOSSIERS_IGNORES_DE_L_INDEX{
    ".git", ".venv", "$RECYCLE.BIN", "venv", "__pycache__", "node_modules"};

struct Passage {
  std::string fichier;
  std::optional<int> page;  // PDFs only
  std::string texte;
  double score = 0;  // higher is better

  bool operator==(const Passage&) const = default;
};

struct BilanIndex {
  std::size_t lus = 0;
  std::size_t gardes = 0;
  std::size_t retires = 0;
  std::vector<std::string> illisibles{};
  bool interrompu = false;  // the run's stop came between two files: what was read is kept
};

bool dossier_ignore_par_l_index(std::string_view nom);

// A page's passages: its non-blank lines, trimmed, packed with "\n" up to
// TAILLE_DE_MORCEAU characters; a longer line is cut at that size.
std::vector<std::string> morceaux(std::string_view page);

// The words a query searches for: runs of two or more word characters (letters,
// digits, "_", any script) of the lower-cased query, in order.
std::vector<std::string> mots_de_requete(std::string_view requete);

}  // namespace orvalin::knowledge::domain
