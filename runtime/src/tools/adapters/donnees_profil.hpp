#pragma once
// The table profiler: what a model must know of a CSV, TSV or XLSX table
// before it computes on it, computed by code without reading any word.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::tools::adapters {

inline constexpr double PART_DE_ZEROS = 0.05;
inline constexpr double PART_DE_VIDES = 0.05;
inline constexpr double ACCORD_MIN = 0.8;
inline constexpr std::size_t LIGNES_MIN = 20;
inline constexpr std::size_t COLONNES_MAX = 40;
// Bytes of a text table read, at most: the bound every table reader shares.
using knowledge::OCTETS_DE_TABLEAU_MAX;
// Characters of a text table from which its dialect is guessed.
inline constexpr std::size_t ECHANTILLON_DU_DIALECTE = 8192;
// The table extensions, compared without regard to case.
inline constexpr std::array<std::string_view, 4> TABLEAUX{".csv", ".tsv", ".xlsx", ".xlsm"};
// The alert of a table read on its first 20 MiB only.
inline constexpr std::string_view LU_EN_PARTIE =
    "fichier lu sur ses 20 premiers Mio seulement : les lignes suivantes ne sont pas profilées.";
// Columns that the pairwise checks (same information, twins) compare, at most:
// the pairs grow as the square of the columns, the rest of the profile as the
// cells. Only columns that could be part of an alert count.
inline constexpr std::size_t COLONNES_COMPAREES_MAX = 200;
// A quoted cell that the 20 MiB bound cuts is dropped with its row; one that
// opened further back than this is a quote left open, not a cut cell.
inline constexpr std::size_t CELLULE_COUPEE_MAX = 65'536;

// The cells of a column: views into one text that every column of a table
// shares, rather than a string per cell.
class Cellules {
 public:
  // A cell's bytes in the text.
  struct Etendue {
    std::uint32_t debut = 0;
    std::uint32_t taille = 0;
  };

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const Cellules* cellules, std::size_t i) : cellules_(cellules), i_(i) {}
    std::string_view operator*() const { return (*cellules_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator avant = *this;
      ++i_;
      return avant;
    }
    bool operator==(const const_iterator& autre) const { return i_ == autre.i_; }

   private:
    const Cellules* cellules_ = nullptr;
    std::size_t i_ = 0;
  };

  Cellules() = default;
  Cellules(std::shared_ptr<const std::string> texte, std::vector<Etendue> etendues)
      : texte_(std::move(texte)), base_(texte_ ? texte_->data() : nullptr), etendues_(std::move(etendues)) {}

  std::size_t size() const { return etendues_.size(); }
  bool empty() const { return etendues_.empty(); }
  std::string_view operator[](std::size_t i) const { return {base_ + etendues_[i].debut, etendues_[i].taille}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, etendues_.size()}; }

  const std::shared_ptr<const std::string>& texte() const { return texte_; }
  const std::vector<Etendue>& etendues() const { return etendues_; }

 private:
  std::shared_ptr<const std::string> texte_;
  const char* base_ = nullptr;
  std::vector<Etendue> etendues_;
};

class Colonne {
 public:
  Colonne(std::string nom, Cellules cellules);

  const std::string& nom() const { return nom_; }
  const Cellules& cellules() const { return cellules_; }
  // Cells whose trimmed text is not empty, as read, in row order.
  const Cellules& renseignees() const {
    const Lecture& l = lecture();
    return l.toutes_renseignees ? cellules_ : l.renseignees;
  }
  std::size_t vides() const { return cellules_.size() - renseignees().size(); }
  // Every filled cell read as a number, or none at all when one does not read.
  const std::vector<double>& nombres() const { return lecture().nombres; }
  // "nombre" or "texte".
  std::string_view genre() const { return !renseignees().empty() && !nombres().empty() ? "nombre" : "texte"; }
  std::size_t zeros() const;
  // How many different filled cells, as read.
  std::size_t distinctes() const;
  std::string resume() const;
  // The same, with the count of distinct cells already made.
  std::string resume(std::size_t distinctes) const;

 private:
  // What the filled cells say, read at the first question: a computation
  // reads the few columns it names, not every column of the table.
  struct Lecture {
    std::once_flag faite;
    // Every cell is filled: the filled cells are the cells, not a copy.
    bool toutes_renseignees = false;
    Cellules renseignees;
    std::vector<double> nombres;
    std::size_t zeros = 0;
  };
  const Lecture& lecture() const;

  std::string nom_;
  Cellules cellules_;
  std::unique_ptr<Lecture> lecture_;
};

class Profil {
 public:
  Profil(std::string source, std::size_t lignes, std::vector<Colonne> colonnes, std::size_t doublons,
         bool lu_en_partie = false)
      : source_(std::move(source)),
        lignes_(lignes),
        colonnes_(std::move(colonnes)),
        doublons_(doublons),
        lu_en_partie_(lu_en_partie) {}

  const std::string& source() const { return source_; }
  std::size_t lignes() const { return lignes_; }
  const std::vector<Colonne>& colonnes() const { return colonnes_; }
  std::size_t doublons() const { return doublons_; }
  // The file went past the 20 MiB read: its first rows only were profiled.
  bool lu_en_partie() const { return lu_en_partie_; }

  std::vector<std::string> identifiants() const;
  // The same, with each column's count of distinct cells already made.
  std::vector<std::string> identifiants(const std::vector<std::size_t>& distinctes) const;
  std::vector<std::string> alertes() const;
  std::string texte() const;

 private:
  std::string source_;
  std::size_t lignes_;
  std::vector<Colonne> colonnes_;
  std::size_t doublons_;
  bool lu_en_partie_;
};

// A cell read as a number the profile's way: plain and no-break spaces
// removed, the comma as decimal point.
std::optional<double> nombre_du_profil(std::string_view cellule);

// The profile of rows already read (the first non-blank row is the header);
// `lu_en_partie` when they are the first rows of a longer table.
Profil profil_des_lignes(std::string source, std::vector<std::vector<std::string>> lignes,
                         bool lu_en_partie = false);

// Rows of a text table: the dialect guessed among `candidats` (, ; tab | by
// default) from the sample; the comma when none splits it regularly.
char delimiteur_devine(std::string_view echantillon, std::string_view candidats = ",;\t|");
using knowledge::lignes_csv;

// The profile of the table at `chemin`: a workbook's sheet (`feuille`, else
// the first) up to 20 MiB of cell text, any other file as a text table read up
// to 20 MiB; the row the bound cuts is dropped and the profile says it was read
// in part. A file that cannot be read raises std::filesystem::filesystem_error;
// a missing sheet std::invalid_argument.
Profil profiler(const std::string& chemin, const std::optional<std::string>& feuille = std::nullopt);

// A reader's failure as the data tools tell it: the path and the system's reason.
std::string message_du_lecteur(const std::filesystem::filesystem_error& e);

// An existing file whose extension is a table's.
bool est_un_tableau(const std::string& chemin);

// `profile_data`: the profile's text of a table.
class ProfilerDonnees final : public kernel::OutilGenerique {
 public:
  ProfilerDonnees();

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;
};

}  // namespace orvalin::tools::adapters
