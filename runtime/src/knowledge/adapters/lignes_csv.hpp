#pragma once
// Rows of a delimited text table (CSV, TSV): the one splitter every reader of
// text tables shares.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::knowledge::adapters {

// Bytes of a text table read, at most, by every reader of tables: past it a
// table is refused or read in part, never held whole.
inline constexpr std::size_t OCTETS_DE_TABLEAU_MAX = 20'971'520;

// The rows of `texte` split on `delimiteur`, with the usual double-quote
// quoting ("" inside quotes is one "); a quoted field may span lines. A line
// ends at "\n", "\r\n" or "\r"; a blank line is a row of one empty cell.
std::vector<std::vector<std::string>> lignes_csv(std::string_view texte, char delimiteur);

// The same fields one at a time, without a string of their own: a field is a
// view of the text wherever it stands there as it reads (unquoted, or quoted
// with neither a doubled quote nor anything after its closing quote), else a
// view of the splitter's own copy, valid until the next call.
class ChampsCsv {
 public:
  struct Champ {
    std::string_view valeur;
    bool copie = false;         // a view of the splitter's copy, not of the text
    bool fin_de_ligne = false;  // the last field of its row
  };

  ChampsCsv(std::string_view texte, char delimiteur);

  // The next field, or false past the last one.
  bool suivant(Champ& champ);

  // Where, in the text, the quote stands that the last field opened and never
  // closed (that field then runs to the end of the text); nothing otherwise.
  std::optional<std::size_t> guillemet_ouvert() const { return guillemet_ouvert_; }

 private:
  // The field from i_ on, read byte by byte into copie_.
  void lire_en_copie(Champ& champ);
  // Ends the field at i_: a delimiter, a line end or the end of the text.
  void finir(Champ& champ);

  std::string_view texte_;
  char delimiteur_;
  std::size_t i_ = 0;
  // A field follows: the last one ended on a delimiter.
  bool encore_ = false;
  std::string copie_;
  std::optional<std::size_t> guillemet_ouvert_;
};

}  // namespace orvalin::knowledge::adapters
