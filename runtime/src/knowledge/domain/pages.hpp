#pragma once
// A file as the agent reads it: a sequence of page texts, the page-range
// syntax of the file tools, and the marked extract of chosen pages.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::knowledge::domain {

// The largest file read (a file of exactly this size is read).
inline constexpr std::uintmax_t OCTETS_MAX = 52'428'800;
// The most cell values read from one workbook.
inline constexpr std::int64_t CELLULES_MAX = 200'000;

// Extensions with a reader of their own.
inline constexpr std::array<std::string_view, 6> FORMATS_LISIBLES{".pdf", ".docx", ".xlsx", ".xlsm", ".eml", ".msg"};
// Extensions worth offering as plain text (any other is read as text too).
inline constexpr std::array<std::string_view, 13> FORMATS_TEXTE{
    ".txt", ".md", ".csv", ".log", ".ini", ".cfg", ".xml", ".json", ".toml", ".yml", ".yaml", ".htm", ".html"};

bool est_format_lisible(std::string_view extension);
bool est_format_texte(std::string_view extension);

// A file the agent cannot read; the French message is shown to the model or the
// user unchanged. An invalid-value error, so callers catch it with the PDF
// layer's refusals and the page-range errors.
class PieceIllisible : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// An immutable ordered sequence of page texts: entry N-1 is page N. Copies
// share the texts.
class Pages {
 public:
  Pages() : textes_(std::make_shared<const std::vector<std::string>>()) {}
  explicit Pages(std::vector<std::string> textes)
      : textes_(std::make_shared<const std::vector<std::string>>(std::move(textes))) {}

  std::size_t size() const { return textes_->size(); }
  bool empty() const { return textes_->empty(); }
  const std::string& operator[](std::size_t i) const { return (*textes_)[i]; }
  const std::string& page(int numero) const { return textes_->at(static_cast<std::size_t>(numero - 1)); }
  auto begin() const { return textes_->begin(); }
  auto end() const { return textes_->end(); }
  const std::vector<std::string>& textes() const { return *textes_; }
  // The pages joined with `separateur`.
  std::string joindre(std::string_view separateur) const;

  bool operator==(const Pages& autre) const { return *textes_ == *autre.textes_; }

 private:
  std::shared_ptr<const std::vector<std::string>> textes_;
};

// The port through which a caller reopens a file page by page, so that a rule
// over a file's pages can be played against pages held in memory. The
// workstation's cached reader is its implementation; the provenance of values
// takes it as its own port for reopening a cited file.
class LecteurDePieces {
 public:
  virtual ~LecteurDePieces() = default;
  // The text of each page, read again from the disk (or the cache while the
  // file is unchanged). Fails with an invalid-value error (PieceIllisible,
  // PdfIllisible) or with the file system's error.
  virtual Pages pages(const std::string& chemin) = 0;
};

// « 3 », « 1-5 », « 4- » or a comma-separated list of them, against a document
// of `total` pages: the ascending distinct page numbers (from 1). Throws
// std::invalid_argument with a message beginning "pages : ".
std::vector<int> plage_de_pages(std::string_view texte, int total);

// The text shown for a page without any text.
inline constexpr std::string_view PAGE_SANS_TEXTE =
    "(aucun texte sur cette page : page scannée ou image, OCR coupé)";

struct ExtraitMarque {
  std::string texte;
  std::optional<int> premiere_omise;  // the first page left out, when one was
};

// The chosen pages, each as "[page N]" and its text, within `limite`
// characters (code points); the first page alone may be cut to fit.
ExtraitMarque extrait_marque(const Pages& pages, const std::vector<int>& numeros, std::size_t limite);

// Small text helpers shared by the readers and the file tools.
// Number of code points of a UTF-8 text.
std::size_t longueur(std::string_view texte);
// The first `n` code points of a UTF-8 text.
std::string_view premiers(std::string_view texte, std::size_t n);
// The text without the Unicode blanks around it.
std::string_view sans_blancs_autour(std::string_view texte);
// ASCII lower case (extensions).
std::string en_minuscules(std::string_view texte);

}  // namespace orvalin::knowledge::domain
