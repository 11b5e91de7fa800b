#pragma once
// Workbooks (.xlsx, .xlsm) read as streams, read-only, with the values last
// computed by the spreadsheet: a formula gives its stored result, or nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvalin::knowledge::adapters {

class ArchiveZip;

// How a number is written: the page text writes every whole value without
// decimals; a table keeps the point of a value stored as a real (1200.0).
enum class FormeDesNombres { PAGE, TABLEAU };

class Classeur {
 public:
  // Opens and reads the workbook's sheets, shared strings and styles. Fails
  // with ArchiveIllisible (the kind of failure) or a file-system error.
  explicit Classeur(const std::filesystem::path& chemin, FormeDesNombres forme = FormeDesNombres::PAGE);
  ~Classeur();
  Classeur(const Classeur&) = delete;
  Classeur& operator=(const Classeur&) = delete;

  // The worksheets' titles, in the workbook's order.
  std::vector<std::string> titres() const;
  // The index among `titres` of the sheet the workbook opens on (its
  // "activeTab", the first sheet when none is set); nothing when that tab is
  // not a worksheet or the workbook has none.
  std::optional<std::size_t> feuille_active() const;

  // Each row of worksheet `index` that holds a cell: the texts of its values
  // from column A to its last cell (an empty cell is the empty text), in sheet
  // order. `sur_ligne` returns false to stop the sheet.
  void parcourir(std::size_t index, const std::function<bool(std::vector<std::string>&)>& sur_ligne) const;
  // The same, with each row's number (from 1) as the sheet gives it.
  void parcourir_rangees(std::size_t index,
                         const std::function<bool(std::int64_t rangee, std::vector<std::string>&)>& sur_ligne) const;

  // A merged range of cells, rows and columns from 1, bounds included.
  struct Plage {
    std::int64_t premiere_rangee = 0;
    std::int64_t premiere_colonne = 0;
    std::int64_t derniere_rangee = 0;
    std::int64_t derniere_colonne = 0;
    bool operator==(const Plage&) const = default;
  };
  // The merged ranges of worksheet `index`, in sheet order.
  std::vector<Plage> plages_fusionnees(std::size_t index) const;

  struct Donnees;

 private:
  std::unique_ptr<ArchiveZip> archive_;
  std::unique_ptr<Donnees> donnees_;
};

// The page texts of a workbook: one page per worksheet, "[feuille {titre}]"
// then one line per row with a value, values joined by " | "; stops after the
// row that brings the cell count over `cellules_max`, with its note.
std::vector<std::string> pages_du_classeur(const std::filesystem::path& chemin, std::int64_t cellules_max);

// A cell's number as the page text or a table writes it; a date serial of the
// 1900 (or 1904) system as "YYYY-MM-DD HH:MM:SS", a time alone as "HH:MM:SS".
std::string texte_de_nombre(double valeur, bool ecrit_en_reel, FormeDesNombres forme);
std::string texte_de_date(double serie, bool systeme_1904, bool heure_seule);
// Whether a number format shows a date or a time (and whether only a time).
struct GenreDeFormat {
  bool date = false;
  bool heure_seule = false;
};
GenreDeFormat genre_de_format(int identifiant, const std::string& code);

}  // namespace orvalin::knowledge::adapters
