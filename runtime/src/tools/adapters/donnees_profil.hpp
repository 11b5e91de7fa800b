#pragma once
// The table profiler: what a model must know of a CSV, TSV or XLSX table
// before it computes on it, computed by code without reading any word.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/knowledge.hpp"

namespace orvalin::tools::adapters {

inline constexpr double PART_DE_ZEROS = 0.05;
inline constexpr double PART_DE_VIDES = 0.05;
inline constexpr double ACCORD_MIN = 0.8;
inline constexpr std::size_t LIGNES_MIN = 20;
inline constexpr std::size_t COLONNES_MAX = 40;
// Bytes of a text table read, at most.
inline constexpr std::size_t OCTETS_DE_TABLEAU_MAX = 20'971'520;
// Characters of a text table from which its dialect is guessed.
inline constexpr std::size_t ECHANTILLON_DU_DIALECTE = 8192;

class Colonne {
 public:
  Colonne(std::string nom, std::vector<std::string> cellules);

  const std::string& nom() const { return nom_; }
  const std::vector<std::string>& cellules() const { return cellules_; }
  // Cells whose trimmed text is not empty, as read, in row order.
  const std::vector<std::string>& renseignees() const { return renseignees_; }
  std::size_t vides() const { return cellules_.size() - renseignees_.size(); }
  // Every filled cell read as a number, or none at all when one does not read.
  const std::vector<double>& nombres() const { return nombres_; }
  // "nombre" or "texte".
  std::string_view genre() const { return !renseignees_.empty() && !nombres_.empty() ? "nombre" : "texte"; }
  std::size_t zeros() const;
  std::string resume() const;

 private:
  std::string nom_;
  std::vector<std::string> cellules_;
  std::vector<std::string> renseignees_;
  std::vector<double> nombres_;
};

class Profil {
 public:
  Profil(std::string source, std::size_t lignes, std::vector<Colonne> colonnes, std::size_t doublons)
      : source_(std::move(source)), lignes_(lignes), colonnes_(std::move(colonnes)), doublons_(doublons) {}

  const std::string& source() const { return source_; }
  std::size_t lignes() const { return lignes_; }
  const std::vector<Colonne>& colonnes() const { return colonnes_; }
  std::size_t doublons() const { return doublons_; }

  std::vector<std::string> identifiants() const;
  std::vector<std::string> alertes() const;
  std::string texte() const;

 private:
  std::string source_;
  std::size_t lignes_;
  std::vector<Colonne> colonnes_;
  std::size_t doublons_;
};

// A cell read as a number the profile's way: plain and no-break spaces
// removed, the comma as decimal point.
std::optional<double> nombre_du_profil(std::string_view cellule);

// The profile of rows already read (the first non-blank row is the header).
Profil profil_des_lignes(std::string source, std::vector<std::vector<std::string>> lignes);

// Rows of a text table: the dialect guessed among , ; tab | from the sample.
char delimiteur_devine(std::string_view echantillon);
using knowledge::lignes_csv;

// The profile of the table at `chemin`: a workbook's sheet (`feuille`, else
// the first), any other file as a text table read up to 20 MiB. A file that
// cannot be read raises std::filesystem::filesystem_error; a missing sheet
// std::invalid_argument.
Profil profiler(const std::string& chemin, const std::optional<std::string>& feuille = std::nullopt);

}  // namespace orvalin::tools::adapters
