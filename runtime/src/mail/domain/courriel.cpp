/*
 * Converts HTML to plain lines and lays out an extracted e-mail as one text. The HTML path repairs
 * the UTF-8, applies three PCRE2 substitutions in a fixed order, decodes character references,
 * then normalises white space line by line. The repair comes first because the patterns are
 * compiled in UTF mode and expect valid input. The compiled patterns are static and shared by all
 * calls.
 */
#include "mail/domain/courriel.hpp"

// Must stay before pcre2.h: it selects the 8-bit functions behind the generic pcre2 names.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <libxml/HTMLparser.h>

#include <memory>
#include <stdexcept>

#include "mail/domain/unicode.hpp"

namespace orvalin::mail::domain {

namespace {

struct LibereMotif {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
using MotifCompile = std::unique_ptr<pcre2_code, LibereMotif>;

// The patterns are constants of this program, so a failure here is a programming error, not a bad
// e-mail.
MotifCompile compiler(const char* source) {
  int erreur = 0;
  PCRE2_SIZE position = 0;
  MotifCompile m(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                               PCRE2_UTF | PCRE2_UCP, &erreur, &position, nullptr));
  if (!m) throw std::logic_error(std::string("motif de conversion HTML invalide : ") + source);
  return m;
}

// Every match of `motif` in `texte` replaced by `par` (valid UTF-8 in).
std::string remplacer(const pcre2_code* motif, const std::string& texte, std::string_view par) {
  // First guess at the output size: 100 bytes of input give 100 + 50 + 64 = 214.
  PCRE2_SIZE taille = texte.size() + texte.size() / 2 + 64;
  std::string sortie(taille, '\0');
  for (;;) {
    taille = sortie.size();
    const int n = pcre2_substitute(motif, reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), 0,
                                   PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_LITERAL,
                                   nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>(par.data()), par.size(),
                                   reinterpret_cast<PCRE2_UCHAR*>(sortie.data()), &taille);
    // With the overflow-length option, PCRE2 has put the size it needs in taille, so the next pass
    // has room.
    if (n == PCRE2_ERROR_NOMEMORY) {
      sortie.assign(taille + 1, '\0');
      continue;
    }
    // On another error the text goes through unchanged, so one failed substitution does not lose
    // the body.
    if (n < 0) return texte;
    sortie.resize(taille);
    return sortie;
  }
}

void ajouter_point_de_code(std::string& s, unsigned long c) {
  // NUL, surrogates and values beyond Unicode become U+FFFD, which keeps the output valid UTF-8.
  // For example 0xE9 is then written as 0xC3 0xA9.
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Numeric references here; named ones from libxml2's HTML entity table.
std::string decoder_les_references(const std::string& texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  std::size_t i = 0;
  while (i < texte.size()) {
    if (texte[i] == '&') {
      const auto fin = texte.find(';', i + 1);
      // Allows at most 32 characters between '&' and ';'. With a farther semicolon the ampersand
      // is taken as ordinary text.
      if (fin != std::string::npos && fin - i <= 33) {
        const std::string nom = texte.substr(i + 1, fin - i - 1);
        if (nom.size() >= 2 && nom[0] == '#') {
          const bool hexa = nom[1] == 'x' || nom[1] == 'X';
          const std::string chiffres = nom.substr(hexa ? 2 : 1);
          // Eight digits at most keep the value within 32 bits (FFFFFFFF), so std::stoul cannot
          // throw.
          const bool valide = !chiffres.empty() && chiffres.size() <= 8 &&
                              chiffres.find_first_not_of(hexa ? "0123456789abcdefABCDEF" : "0123456789") ==
                                  std::string::npos;
          if (valide) {
            ajouter_point_de_code(sortie, std::stoul(chiffres, nullptr, hexa ? 16 : 10));
            i = fin + 1;
            continue;
          }
        } else if (!nom.empty()) {
          if (const htmlEntityDesc* e = htmlEntityLookup(reinterpret_cast<const xmlChar*>(nom.c_str()))) {
            ajouter_point_de_code(sortie, e->value);
            i = fin + 1;
            continue;
          }
        }
      }
    }
    // Unrecognised references end up here and are copied as written. Decoded output is not scanned
    // again, so "&amp;lt;" becomes "&lt;" and not "<".
    sortie += texte[i++];
  }
  return sortie;
}

}  // namespace

std::string html_vers_texte(std::string_view html) {
  static const MotifCompile ELEMENTS_MUETS = compiler("(?is)<(script|style|head)\\b[^>]*>.*?</\\1\\s*>");
  // Replaced by a line end before BALISES runs, which would otherwise turn these tags into spaces.
  static const MotifCompile FINS_DE_LIGNE = compiler("(?i)<br\\b[^>]*>|</(?:p|div|tr|li|h[0-9])\\s*>");
  static const MotifCompile BALISES = compiler("<[^>]+>");
  static const MotifCompile BLANCS = compiler("\\s+");

  std::string t = utf8_repare(html);
  // The contents of these elements must go while their tags still mark where they start and stop.
  t = remplacer(ELEMENTS_MUETS.get(), t, " ");
  t = remplacer(FINS_DE_LIGNE.get(), t, "\n");
  t = remplacer(BALISES.get(), t, " ");
  // Done after the tags are removed, so an escaped "&lt;b&gt;" survives as visible text.
  t = decoder_les_references(t);

  std::string sortie;
  std::size_t debut = 0;
  // Using <= also covers the last line and an empty text; debut then passes the size and ends the
  // loop.
  while (debut <= t.size()) {
    auto fin = t.find('\n', debut);
    if (fin == std::string::npos) fin = t.size();
    // \s follows Unicode here, so a decoded &nbsp; collapses with its neighbours: "a &nbsp; b"
    // gives "a b".
    const std::string ligne = sans_blancs_autour(remplacer(BLANCS.get(), t.substr(debut, fin - debut), " "));
    if (!ligne.empty()) {
      if (!sortie.empty()) sortie += '\n';
      sortie += ligne;
    }
    debut = fin + 1;
  }
  return sortie;
}

std::string texte_du_courriel(const Courriel& c) {
  std::string texte;
  // The order of this table is the order of the lines in the text.
  const std::pair<const char*, const std::string*> entetes[] = {
      {"De", &c.de}, {"À", &c.a}, {"Cc", &c.cc}, {"Date", &c.date}, {"Objet", &c.objet}};
  for (const auto& [etiquette, valeur] : entetes)
    if (!valeur->empty()) texte += std::string(etiquette) + " : " + *valeur + "\n";
  if (!c.pieces_jointes.empty()) {
    texte += "Pièces jointes : ";
    for (std::size_t i = 0; i < c.pieces_jointes.size(); ++i) {
      if (i) texte += ", ";
      texte += c.pieces_jointes[i].empty() ? std::string("sans nom") : c.pieces_jointes[i];
    }
    texte += "\n";
  }
  // The blank line is written even when no header precedes it, so an empty record gives two line
  // ends.
  texte += "\n" + sans_blancs_autour(c.corps) + "\n";
  return texte;
}

}  // namespace orvalin::mail::domain
