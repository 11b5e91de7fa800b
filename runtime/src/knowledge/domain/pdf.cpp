/*
 * Decides whether a PDF page holds a figure, builds the errors of the PDF layer, and repairs page
 * text whose Windows-1252 bytes were decoded as Mac Roman. A page's raw text enters through
 * texte_de_page_normalise, which unifies line ends and hands it to repare. There a regular
 * expression counts the signs of wrong decoding, and only a text with enough of them goes through
 * the character table. The expression and the tables are function-local statics, built on first
 * use and only read afterwards.
 */
#include "knowledge/domain/pdf.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// Must come before pcre2.h: it makes the generic pcre2_ names stand for the 8-bit functions, which
// take UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace orvalin::knowledge::domain {

bool est_page_a_voir(const BilanDePage& bilan) {
  // Either measure is enough: a page with no image but 15 paths qualifies.
  return bilan.part_des_images >= IMAGES_DE_FIGURE_MIN || bilan.traces >= TRACES_DE_FIGURE_MIN;
}

double part_d_image(const Boite& image, double largeur_page, double hauteur_page) {
  // A 300 by 200 image on a 600 by 800 page gives 60000 / 480000 = 0.125. The floor of 1.0 avoids
  // a division by zero on a page without area.
  const double part = (image.droite - image.gauche) * (image.haut - image.bas) /
                      std::max(largeur_page * hauteur_page, 1.0);
  // From 0.95 upwards the image counts as the page's background and adds nothing, so a full-page
  // scan does not make a figure page by itself.
  return part < FOND_DE_PAGE ? part : 0.0;
}

commun::Erreur PdfIllisible::de(std::string_view raison) {
  return commun::Erreur::de(std::string(CODE), std::string(PREFIXE) + std::string(raison));
}

commun::Erreur ErreurDuMoteurPdf::page_hors_du_document(int numero, int pages) {
  return de("page " + std::to_string(numero) + " hors du document (" + std::to_string(pages) + " pages)");
}

namespace {

// The character a single-byte code page gives to a byte, or nothing when the
// code page leaves the byte undefined.
std::optional<std::string> caractere_de(const char* code_page, unsigned char octet) {
  UErrorCode statut = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> convertisseur(ucnv_open(code_page, &statut), &ucnv_close);
  if (U_FAILURE(statut)) return std::nullopt;
  // Without this callback ICU would put a substitution character in place of an undefined byte;
  // with it the conversion fails and the caller gets nothing.
  ucnv_setToUCallBack(convertisseur.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &statut);
  UChar sortie[4];
  const char source = static_cast<char>(octet);
  const int32_t n = ucnv_toUChars(convertisseur.get(), sortie, 4, &source, 1, &statut);
  if (U_FAILURE(statut) || n != 1) return std::nullopt;
  std::string utf8;
  icu::UnicodeString(sortie, n).toUTF8String(utf8);
  return utf8;
}

struct Motif {
  pcre2_code* code = nullptr;
  ~Motif() { pcre2_code_free(code); }
};

const Motif& motif_des_signes() {
  static const Motif motif = [] {
    // A lower-case letter, a Mac Roman accent, a letter; capitals around "‘";
    // "†" (a Mac Roman no-break space) before a letter.
    static constexpr std::string_view source =
        "[a-zà-ÿ][ÈÍËÎÏÙ‡][a-z]"
        "|\\b[A-Z]+‘[A-Z]+\\b"
        "|†[A-ZÀ-Ýa-z]";
    int erreur = 0;
    PCRE2_SIZE position = 0;
    Motif m;
    // PCRE2_UTF makes the classes match whole characters instead of bytes, and PCRE2_UCP makes \b
    // treat accented letters as word characters. If compilation fails, code stays null,
    // signes_mac_roman returns 0 and texts are left as they are.
    m.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_UTF | PCRE2_UCP,
                           &erreur, &position, nullptr);
    return m;
  }();
  return motif;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& table_mac_roman() {
  static const std::vector<std::pair<std::string, std::string>> table = [] {
    std::vector<std::pair<std::string, std::string>> paires;
    // Each byte is read under both code pages to pair what was shown with what was meant. Byte
    // 0xE9 is "È" in Mac Roman and "é" in Windows-1252, giving the pair (È, é).
    for (int octet = 128; octet <= 255; ++octet) {
      auto windows = caractere_de("windows-1252", static_cast<unsigned char>(octet));
      auto mac = caractere_de("macintosh", static_cast<unsigned char>(octet));
      // ICU fills the five bytes Windows-1252 leaves undefined with C1 controls.
      if (!windows || (windows->size() == 2 && static_cast<unsigned char>((*windows)[0]) == 0xC2 &&
                       static_cast<unsigned char>((*windows)[1]) < 0xA0))
        continue;
      if (!mac || *windows == *mac) continue;
      paires.emplace_back(std::move(*mac), std::move(*windows));
    }
    return paires;
  }();
  return table;
}

int signes_mac_roman(std::string_view texte) {
  const Motif& motif = motif_des_signes();
  if (motif.code == nullptr) return 0;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> donnees(
      pcre2_match_data_create_from_pattern(motif.code, nullptr), &pcre2_match_data_free);
  int compte = 0;
  PCRE2_SIZE debut = 0;
  const auto* sujet = reinterpret_cast<PCRE2_SPTR>(texte.data());
  while (debut <= texte.size()) {
    // The whole text is passed with an offset, not a substring, so that \b can still see the
    // character before the start.
    const int rc = pcre2_match(motif.code, sujet, texte.size(), debut, 0, donnees.get(), nullptr);
    // Negative covers both no match and an error. Ill-formed UTF-8 is such an error, so that text
    // counts 0 signs and is not repaired.
    if (rc < 0) break;
    const PCRE2_SIZE* bornes = pcre2_get_ovector_pointer(donnees.get());
    ++compte;
    // Every alternative consumes at least one character.
    debut = bornes[1];
  }
  return compte;
}

namespace {

std::string appliquer_la_table(std::string_view texte) {
  // Every key is one UTF-8 character; walk the text one character at a time.
  static const std::unordered_map<std::string, std::string> table(table_mac_roman().begin(),
                                                                  table_mac_roman().end());
  std::string sortie;
  sortie.reserve(texte.size());
  std::size_t i = 0;
  // Single pass, with replacements not read again. This matters because a result can itself be a
  // key: "È" becomes "é", and a second pass would turn that "é" into "Ž".
  while (i < texte.size()) {
    const auto octet = static_cast<unsigned char>(texte[i]);
    std::size_t longueur = 1;
    if (octet >= 0xF0) longueur = 4;
    else if (octet >= 0xE0) longueur = 3;
    else if (octet >= 0xC0) longueur = 2;
    // Keeps a character truncated at the end of the text within bounds.
    longueur = std::min(longueur, texte.size() - i);
    const std::string_view caractere = texte.substr(i, longueur);
    // Keys come from bytes 128 and up and take several UTF-8 bytes, so single bytes skip the
    // lookup.
    const auto trouve = longueur > 1 ? table.find(std::string(caractere)) : table.end();
    if (trouve != table.end()) sortie += trouve->second;
    else sortie += caractere;
    i += longueur;
  }
  return sortie;
}

}  // namespace

std::string repare(std::string_view texte) {
  // The threshold protects sound text, since the table would also alter correct accents, "é" into
  // "Ž" for one.
  if (signes_mac_roman(texte) < SIGNES_MAC_ROMAN_MIN) return std::string(texte);
  return appliquer_la_table(texte);
}

// A heading is often too short to show 3 signs itself, so the page is counted instead. The page
// has to be passed as it was before repair, because repaired accents no longer count as signs.
std::string repare_comme_sa_page(std::string_view morceau, std::string_view page) {
  if (signes_mac_roman(page) < SIGNES_MAC_ROMAN_MIN) return std::string(morceau);
  return appliquer_la_table(morceau);
}

std::string texte_de_page_normalise(std::string_view brut) {
  std::string texte;
  texte.reserve(brut.size());
  for (std::size_t i = 0; i < brut.size(); ++i) {
    if (brut[i] == '\r') {
      texte += '\n';
      // Skips the "\n" of a "\r\n" pair so that it yields one line end; a lone "\r" yields one
      // too.
      if (i + 1 < brut.size() && brut[i + 1] == '\n') ++i;
    } else {
      texte += brut[i];
    }
  }
  return repare(texte);
}

}  // namespace orvalin::knowledge::domain
