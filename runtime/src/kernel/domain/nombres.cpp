#include "kernel/domain/nombres.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gmpxx.h>
#include <pcre2.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "commun/commun.hpp"

namespace orvalin::kernel::domain {

namespace {

// The three spaces that may separate digit groups or come before "%".
#define ORVALIN_ESPACES "\\x{0020}\\x{00A0}\\x{202F}"

// The patterns the sources go through, matched straight through PCRE2: the
// sources may be megabytes, and a walk keeps one match block and gives each
// match to its reader without building it a record.
class MotifBrut {
 public:
  explicit MotifBrut(const std::string& source, std::uint32_t options = 0) {
    int erreur = 0;
    PCRE2_SIZE position = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                          PCRE2_UTF | PCRE2_UCP | options, &erreur, &position, nullptr);
    if (code_ == nullptr) throw std::logic_error("motif des nombres invalide : " + source);
    jit_ = pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
  }
  ~MotifBrut() { pcre2_code_free(code_); }
  MotifBrut(const MotifBrut&) = delete;
  MotifBrut& operator=(const MotifBrut&) = delete;

  pcre2_code* code() const { return code_; }
  bool jit() const { return jit_; }

 private:
  pcre2_code* code_ = nullptr;
  bool jit_ = false;
};

struct LibereDonnees {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

// One walk's match block for one pattern.
class Recherche {
 public:
  explicit Recherche(const MotifBrut& motif)
      : motif_(motif), donnees_(pcre2_match_data_create_from_pattern(motif.code(), nullptr)) {
    if (!donnees_) throw std::bad_alloc();
  }

  // PCRE2's result: the count of groups set, PCRE2_ERROR_NOMATCH, or an error.
  // `longueur`: the subject's end. The text is known to be valid UTF-8, so a
  // compiled pattern goes straight to its machine code, which checks nothing:
  // the numbers of large sources are many, and each match paid the checks.
  int chercher(std::string_view texte, std::size_t longueur, std::size_t depuis) {
    const auto sujet = reinterpret_cast<PCRE2_SPTR>(texte.data());
    if (motif_.jit()) return pcre2_jit_match(motif_.code(), sujet, longueur, depuis, 0, donnees_.get(), nullptr);
    return pcre2_match(motif_.code(), sujet, longueur, depuis, PCRE2_NO_UTF_CHECK, donnees_.get(), nullptr);
  }
  const PCRE2_SIZE* positions() const { return pcre2_get_ovector_pointer(donnees_.get()); }

 private:
  const MotifBrut& motif_;
  std::unique_ptr<pcre2_match_data, LibereDonnees> donnees_;
};

// Well-formed UTF-8, as PCRE2 checks it; ASCII is passed over a word at a
// time, which is most of the sources.
bool utf8_bien_forme(std::string_view texte) {
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  const std::size_t longueur = texte.size();
  for (std::size_t i = 0; i < longueur;) {
    for (std::uint64_t mot = 0; i + sizeof mot <= longueur; i += sizeof mot) {
      std::memcpy(&mot, octets + i, sizeof mot);
      if ((mot & 0x8080808080808080ULL) != 0) break;
    }
    if (i == longueur) break;
    if (octets[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 point = 0;
    U8_NEXT(octets, i, longueur, point);
    if (point < 0) return false;
  }
  return true;
}

const MotifBrut& code() {
  static const MotifBrut motif("```[\\s\\S]*?```|`[^`\\n]*`");
  return motif;
}

// Web addresses, drive paths, slash paths (which take dates and fractions
// written with slashes), then versions and dotted dates or addresses. Every
// match holds a slash or a backslash, and nothing before its first one is a
// blank.
const MotifBrut& adresses() {
  static const MotifBrut motif(
      "[a-z][a-z0-9+.\\-]*://\\S*"
      "|[A-Za-z]:[\\\\/]\\S*"
      "|(?<![\\p{L}\\p{N}])(?:\\.\\.?/|/)?(?:[\\p{L}\\p{N}_.\\-]+/)+[\\p{L}\\p{N}_.\\-]+");
  return motif;
}

// Tried at given places only: a match starts with digits (after a "v") that
// end at its first point.
const MotifBrut& versions() {
  static const MotifBrut motif("\\bv?[0-9]+(?:\\.[0-9]+){2,}\\b", PCRE2_ANCHORED);
  return motif;
}

// Group 1: the sign; group 2: the written number; group 3: the percentage suffix.
const MotifBrut& nombre() {
  static const MotifBrut motif(
      "(?<![\\p{L}\\p{N}_.,/:])"
      "([\\-\\x{2212}+]?)"
      "((?:[0-9]{1,3}(?:[" ORVALIN_ESPACES ",][0-9]{3})+|[0-9]+)(?:[.,][0-9]+)?)"
      "(?![\\p{L}\\p{N}_/:]|[.,][0-9])"
      "([" ORVALIN_ESPACES "]?%)?");
  return motif;
}

// A key and its value, read in the raw sources: taux=12.5, n:3.
const commun::Motif& cle_et_valeur() {
  static const commun::Motif motif("(?<=[\\p{L}_])[:=]([\\-\\x{2212}+]?[0-9]+(?:[.,][0-9]+)?)(?![0-9/:])");
  return motif;
}

// 1,234,567 or 1,234.5: one to three digits, groups of three after commas, then
// perhaps a point and digits. Read on a number's form, which holds only digits,
// commas and points; checked by hand, as it is for every number of the sources.
bool milliers_anglais(std::string_view forme) {
  const auto chiffre = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < forme.size() && chiffre(forme[i])) ++i;
  if (i < 1 || i > 3) return false;
  std::size_t groupes = 0;
  while (i < forme.size() && forme[i] == ',') {
    if (forme.size() - i < 4 || !chiffre(forme[i + 1]) || !chiffre(forme[i + 2]) || !chiffre(forme[i + 3]))
      return false;
    i += 4;
    ++groupes;
  }
  if (groupes == 0) return false;
  if (i == forme.size()) return true;
  if (forme[i] != '.' || i + 1 == forme.size()) return false;
  return std::all_of(forme.begin() + static_cast<std::ptrdiff_t>(i) + 1, forme.end(), chiffre);
}

const commun::Motif& groupe() {
  static const commun::Motif motif("[0-9][" ORVALIN_ESPACES ",][0-9]{3}");
  return motif;
}

#undef ORVALIN_ESPACES

// An exact non-negative decimal: mantissa × 10^exposant.
struct Decimal {
  mpz_class mantisse;
  long exposant = 0;
};

// Small powers come from a table built once: the source index scales every
// value of a large source by one.
const mpz_class& puissance_de_dix(unsigned long n) {
  static constexpr unsigned long TABLE = 96;
  static const std::vector<mpz_class> table = [] {
    std::vector<mpz_class> t(TABLE);
    for (unsigned long i = 0; i < TABLE; ++i) mpz_ui_pow_ui(t[i].get_mpz_t(), 10, i);
    return t;
  }();
  if (n < TABLE) return table[n];
  thread_local mpz_class grande;
  mpz_ui_pow_ui(grande.get_mpz_t(), 10, n);
  return grande;
}

// A reading such as 1234.56 (digits, an optional point and digits): its digits
// and the power of ten of the last one, or false.
bool chiffres_de(std::string_view lecture, std::string& chiffres, long& exposant) {
  const auto point = lecture.find('.');
  chiffres.assign(lecture.substr(0, point));
  exposant = 0;
  if (point != std::string_view::npos) {
    const std::string_view fraction = lecture.substr(point + 1);
    chiffres += fraction;
    exposant = -static_cast<long>(fraction.size());
  }
  return !chiffres.empty() && std::all_of(chiffres.begin(), chiffres.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<Decimal> decimal_de(std::string_view lecture) {
  std::string chiffres;
  long exposant = 0;
  if (!chiffres_de(lecture, chiffres, exposant)) return std::nullopt;
  return Decimal{mpz_class(chiffres, 10), exposant};
}

// One unit of the last decimal place, or of the last non-zero digit of a whole number.
long pas_de(const Decimal& d) {
  if (d.exposant < 0) return d.exposant;
  if (d.mantisse == 0) return 0;
  long zeros = 0;
  mpz_class m = d.mantisse;
  while (mpz_divisible_ui_p(m.get_mpz_t(), 10)) {
    m /= 10;
    ++zeros;
  }
  return d.exposant + zeros;
}

std::string sans_espaces(std::string_view texte) {
  // Bytes looked at one by one: numbers are short, and a search per byte class costs more.
  if (std::none_of(texte.begin(), texte.end(), [](char c) { return c == ' ' || c == '\xC2' || c == '\xE2'; }))
    return std::string(texte);
  std::string sortie;
  for (std::size_t i = 0; i < texte.size();) {
    if (texte[i] == ' ') {
      ++i;
    } else if (texte.substr(i, 2) == "\u00A0") {
      i += 2;
    } else if (texte.substr(i, 3) == "\u202F") {
      i += 3;
    } else {
      sortie += texte[i++];
    }
  }
  return sortie;
}

// The readings of a written number, its sign dropped: English thousands,
// French decimal comma, or the form itself. `lire` gets each as text.
template <typename Lire>
void pour_chaque_lecture(std::string_view ecrit, Lire&& lire) {
  const std::string forme = sans_espaces(ecrit);
  const auto virgules = std::count(forme.begin(), forme.end(), ',');
  const bool point = forme.find('.') != std::string::npos;
  if (virgules > 0 && milliers_anglais(forme)) {
    std::string sans = forme;
    sans.erase(std::remove(sans.begin(), sans.end(), ','), sans.end());
    lire(std::string_view(sans));
  }
  if (virgules == 1 && !point) {
    std::string francaise = forme;
    std::replace(francaise.begin(), francaise.end(), ',', '.');
    lire(std::string_view(francaise));
  }
  if (virgules == 0) lire(std::string_view(forme));
}

std::vector<Decimal> valeurs(std::string_view ecrit) {
  std::vector<Decimal> sortie;
  pour_chaque_lecture(ecrit, [&](std::string_view lecture) {
    if (auto d = decimal_de(lecture)) sortie.push_back(std::move(*d));
  });
  return sortie;
}

struct NombreEcrit {
  std::string tel_quel;  // as written, with its "%"
  std::string forme;     // the written number without sign or suffix
  bool pourcentage = false;
  std::vector<Decimal> lectures;
};

std::size_t caractere_suivant(std::string_view texte, std::size_t i) {
  ++i;
  while (i < texte.size() && (static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// A match: its start and end, or nothing; ends the walk on any PCRE2 failure.
using Trouvee = std::optional<std::pair<std::size_t, std::size_t>>;

// `texte` with every match `prochaine` gives replaced by a space, in `tampon`
// when one is found; matches are taken left to right, none overlapping.
template <typename Prochaine>
std::string_view blanchir(std::string_view texte, std::string& tampon, Prochaine&& prochaine) {
  std::size_t copie = 0;
  std::size_t depuis = 0;
  bool touche = false;
  while (depuis <= texte.size()) {
    const Trouvee m = prochaine(texte, depuis);
    if (!m) break;
    if (!touche) {
      tampon.clear();
      tampon.reserve(texte.size());
      touche = true;
    }
    tampon.append(texte.substr(copie, m->first - copie));
    tampon += ' ';
    copie = m->second;
    depuis = m->second > m->first ? m->second : caractere_suivant(texte, m->second);
  }
  if (!touche) return texte;
  tampon.append(texte.substr(copie));
  return tampon;
}

// The next place of either of two bytes, found by memchr and kept until passed.
class Prochain {
 public:
  Prochain(std::string_view texte, char a, char b)
      : texte_(texte), a_(a), b_(b), a_a_(chercher(a, 0)), a_b_(chercher(b, 0)) {}

  std::size_t depuis(std::size_t i) {
    if (i > texte_.size()) return std::string_view::npos;
    if (i > a_a_) a_a_ = chercher(a_, i);
    if (i > a_b_) a_b_ = chercher(b_, i);
    return std::min(a_a_, a_b_);
  }

 private:
  std::size_t chercher(char c, std::size_t i) const {
    const void* p = std::memchr(texte_.data() + i, c, texte_.size() - i);
    return p == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(p) - texte_.data());
  }

  std::string_view texte_;
  char a_, b_;
  std::size_t a_a_, a_b_;
};

bool blanc_ascii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool chiffre(char c) { return c >= '0' && c <= '9'; }

// The text without code, addresses and versions, each replaced by a space, in
// one of the buffers; nothing when the text is not valid UTF-8, where no
// pattern matches. The text is checked once: what the passes make of it stays
// valid, each match being replaced whole.
using Tampons = std::array<std::string, 3>;

std::optional<std::string_view> nettoyer(std::string_view texte, Tampons& tampons) {
  if (!utf8_bien_forme(texte)) return std::nullopt;
  Recherche dans_le_code(code());
  std::string_view propre = blanchir(texte, tampons[0], [&](std::string_view t, std::size_t depuis) -> Trouvee {
    const int n = dans_le_code.chercher(t, t.size(), depuis);
    if (n <= 0) return std::nullopt;
    return std::pair{dans_le_code.positions()[0], dans_le_code.positions()[1]};
  });

  // A match lies in a run without blanks that holds a slash or a backslash: it
  // is looked for from the last blank before the next one, up to the next blank.
  Recherche dans_les_adresses(adresses());
  Prochain barres(propre, '/', '\\');
  std::size_t fin_du_mot = 0;
  propre = blanchir(propre, tampons[1], [&](std::string_view t, std::size_t depuis) -> Trouvee {
    while (depuis < t.size()) {
      const std::size_t barre = barres.depuis(depuis);
      if (barre == std::string_view::npos) return std::nullopt;
      std::size_t debut = barre;
      while (debut > depuis && !blanc_ascii(t[debut - 1])) --debut;
      if (fin_du_mot <= barre) {
        fin_du_mot = barre;
        while (fin_du_mot < t.size() && !blanc_ascii(t[fin_du_mot])) ++fin_du_mot;
      }
      const int n = dans_les_adresses.chercher(t, fin_du_mot, debut);
      if (n > 0) return std::pair{dans_les_adresses.positions()[0], dans_les_adresses.positions()[1]};
      if (n != PCRE2_ERROR_NOMATCH) return std::nullopt;
      depuis = fin_du_mot;
    }
    return std::nullopt;
  });

  // A version's first point has digits on both sides and, after those, another
  // point and a digit; the match starts among the digits before it.
  Recherche dans_les_versions(versions());
  return blanchir(propre, tampons[2], [&](std::string_view t, std::size_t depuis) -> Trouvee {
    for (std::size_t point = t.find('.', depuis); point != std::string_view::npos; point = t.find('.', point + 1)) {
      if (point == 0 || !chiffre(t[point - 1]) || point + 1 >= t.size() || !chiffre(t[point + 1])) continue;
      std::size_t apres = point + 1;
      while (apres < t.size() && chiffre(t[apres])) ++apres;
      if (apres + 1 >= t.size() || t[apres] != '.' || !chiffre(t[apres + 1])) continue;
      std::size_t debut = point;
      while (debut > depuis && chiffre(t[debut - 1])) --debut;
      if (debut > depuis && t[debut - 1] == 'v') --debut;
      for (; debut < point; ++debut) {
        const int n = dans_les_versions.chercher(t, t.size(), debut);
        if (n > 0) return std::pair{dans_les_versions.positions()[0], dans_les_versions.positions()[1]};
        if (n != PCRE2_ERROR_NOMATCH) return std::nullopt;
      }
    }
    return std::nullopt;
  });
}

// Each number of a cleaned text, given to `lire` as its match positions.
template <typename Lire>
void pour_chaque_nombre(std::string_view propre, Lire&& lire) {
  Recherche recherche(nombre());
  std::size_t depuis = 0;
  while (depuis <= propre.size()) {
    const int n = recherche.chercher(propre, propre.size(), depuis);
    if (n <= 0) return;
    const PCRE2_SIZE* v = recherche.positions();
    lire(v, n);
    depuis = v[1] > v[0] ? v[1] : caractere_suivant(propre, v[1]);
  }
}

std::string rogner_le_nombre(std::string_view texte) {
  const auto blanc = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!texte.empty() && blanc(texte.front())) texte.remove_prefix(1);
  while (!texte.empty() && blanc(texte.back())) texte.remove_suffix(1);
  return std::string(texte);
}

std::vector<NombreEcrit> nombres_de(std::string_view propre) {
  std::vector<NombreEcrit> sortie;
  pour_chaque_nombre(propre, [&](const PCRE2_SIZE* v, int groupes) {
    NombreEcrit n;
    n.forme = std::string(propre.substr(v[4], v[5] - v[4]));
    n.pourcentage = groupes > 3 && v[6] != PCRE2_UNSET;
    n.tel_quel = rogner_le_nombre(propre.substr(v[0], v[1] - v[0]));
    n.lectures = valeurs(n.forme);
    sortie.push_back(std::move(n));
  });
  return sortie;
}

bool compte(const NombreEcrit& n) {
  if (n.pourcentage) return true;
  if (std::any_of(n.lectures.begin(), n.lectures.end(), [](const Decimal& d) { return d.exposant < 0; })) return true;
  const Decimal& entier = n.lectures.front();
  if (entier.mantisse < ENTIER_MIN) return false;
  if (groupe().trouve_dans(n.forme)) return true;
  return !(entier.mantisse >= ANNEE_MIN && entier.mantisse <= ANNEE_MAX);
}

// A value and the precision (a power of ten) it is to be met at.
struct Candidat {
  Decimal valeur;
  long pas = 0;
};

std::vector<Candidat> candidats(const Decimal& valeur, bool pourcentage) {
  const long pas = pas_de(valeur);
  if (pourcentage)
    return {Candidat{valeur, pas}, Candidat{Decimal{valeur.mantisse, valeur.exposant - 2}, pas - 2}};
  std::vector<Candidat> sortie;
  for (const long e : {0L, 3L, 6L, 9L}) sortie.push_back(Candidat{Decimal{valeur.mantisse, valeur.exposant + e}, pas + e});
  return sortie;
}

// The finest power of ten a candidate needs: its half-unit below its
// precision, and its own last digit (a percentage of a round whole number,
// 1 500 % read as 15.00, has more places than its precision).
long echelle_de(const Candidat& c) { return std::min(c.pas - 1, c.valeur.exposant); }

// Source values are many (every number of every file the run read): nearly
// all fit 128 bits and are kept that way, the rest as GMP integers.
__extension__ typedef unsigned __int128 Entier128;
static_assert(GMP_LIMB_BITS == 64);

constexpr int CHIFFRES_128 = 38;  // every 38-digit number is below 2^128

const std::array<Entier128, CHIFFRES_128 + 1>& puissances_128() {
  static const auto table = [] {
    std::array<Entier128, CHIFFRES_128 + 1> t{};
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
    return t;
  }();
  return table;
}

// The value when it is non-negative and fits 128 bits.
std::optional<Entier128> en_128(const mpz_class& n) {
  if (sgn(n) < 0 || mpz_sizeinbase(n.get_mpz_t(), 2) > 128) return std::nullopt;
  const auto bas = static_cast<Entier128>(mpz_getlimbn(n.get_mpz_t(), 0));
  const auto haut = mpz_size(n.get_mpz_t()) > 1 ? static_cast<Entier128>(mpz_getlimbn(n.get_mpz_t(), 1)) : 0;
  return (haut << 64) | bas;
}

mpz_class en_mpz(Entier128 n) {
  mpz_class sortie(static_cast<unsigned long>(n >> 64));
  sortie <<= 64;
  sortie += static_cast<unsigned long>(n & ~static_cast<std::uint64_t>(0));
  return sortie;
}

struct ValeurCourte {
  Entier128 mantisse = 0;
  long exposant = 0;
};

// A value of at most 19 digits, the common case, kept in half the room.
struct ValeurEtroite {
  std::uint64_t mantisse = 0;
  long exposant = 0;
};

// Every reading of the sources' numbers, by length.
struct LecturesDesSources {
  std::vector<ValeurEtroite> etroites;
  std::vector<ValeurCourte> courtes;
  std::vector<Decimal> longues;

  void lire(std::string_view ecrit) {
    if (lire_court(ecrit)) return;
    pour_chaque_lecture(ecrit, [this](std::string_view lecture) {
      long exposant = 0;
      if (!chiffres_de(lecture, chiffres_, exposant)) return;
      if (chiffres_.size() > static_cast<std::size_t>(CHIFFRES_128)) {
        longues.push_back(Decimal{mpz_class(chiffres_, 10), exposant});
        return;
      }
      Entier128 n = 0;
      for (const char c : chiffres_) n = n * 10 + static_cast<unsigned>(c - '0');
      courtes.push_back(ValeurCourte{n, exposant});
    });
  }

 private:
  // The readings of `pour_chaque_lecture` for the common number, of at most
  // 19 digits with at most one point, without building their texts: they all
  // have its digits, and differ only in where the decimal point falls. False
  // for any other, left to the general reading.
  bool lire_court(std::string_view ecrit) {
    std::array<char, 64> forme;  // the written number without its spaces, as `sans_espaces` gives it
    if (ecrit.size() > forme.size()) return false;
    std::size_t n = 0;
    std::uint64_t mantisse = 0;
    int chiffres = 0;
    int virgules = 0;
    int points = 0;
    long apres_la_virgule = 0;  // digits after the last comma
    long apres_le_point = 0;    // digits after the last point
    for (std::size_t i = 0; i < ecrit.size(); ++i) {
      const char c = ecrit[i];
      if (chiffre(c)) {
        if (++chiffres > std::numeric_limits<std::uint64_t>::digits10) return false;
        mantisse = mantisse * 10 + static_cast<unsigned>(c - '0');
        ++apres_la_virgule;
        ++apres_le_point;
      } else if (c == ',') {
        ++virgules;
        apres_la_virgule = 0;
      } else if (c == '.') {
        ++points;
        apres_le_point = 0;
      } else if (c == ' ') {
        continue;
      } else if (ecrit.substr(i, 2) == "\u00A0") {
        i += 1;
        continue;
      } else if (ecrit.substr(i, 3) == "\u202F") {
        i += 2;
        continue;
      } else {
        return false;
      }
      forme[n++] = c;
    }
    if (chiffres == 0 || points > 1) return false;
    // English thousands (nothing but digits after the point), French decimal
    // comma, or the form itself.
    if (virgules > 0 && milliers_anglais(std::string_view(forme.data(), n)))
      etroites.push_back(ValeurEtroite{mantisse, points > 0 ? -apres_le_point : 0});
    if (virgules == 1 && points == 0) etroites.push_back(ValeurEtroite{mantisse, -apres_la_virgule});
    if (virgules == 0) etroites.push_back(ValeurEtroite{mantisse, points > 0 ? -apres_le_point : 0});
    return true;
  }

  std::string chiffres_;
};

// Sorted a byte at a time from the lowest, the bytes every key shares skipped:
// the sources' keys are many, and comparisons were the check's largest cost.
void trier(std::vector<std::uint64_t>& cles) {
  if (cles.empty()) return;
  std::vector<std::uint64_t> tampon(cles.size());
  for (int decalage = 0; decalage < 64; decalage += 8) {
    std::array<std::size_t, 256> places{};
    for (const std::uint64_t c : cles) ++places[(c >> decalage) & 0xFF];
    if (places[(cles.front() >> decalage) & 0xFF] == cles.size()) continue;
    std::size_t somme = 0;
    for (auto& n : places) somme += std::exchange(n, somme);
    for (const std::uint64_t c : cles) tampon[places[(c >> decalage) & 0xFF]++] = c;
    cles.swap(tampon);
  }
}

// The source values, sorted on one common scale: whether a source rounds to a
// candidate is then a range search.
class Sources {
 public:
  // `echelle_des_candidats`: at most each candidate's exponent and one below
  // its precision, so that every key and every bound is a whole number.
  Sources(LecturesDesSources lues, long echelle_des_candidats) {
    echelle_ = echelle_des_candidats;
    for (const auto& v : lues.etroites) echelle_ = std::min(echelle_, v.exposant);
    for (const auto& v : lues.courtes) echelle_ = std::min(echelle_, v.exposant);
    for (const auto& v : lues.longues) echelle_ = std::min(echelle_, v.exposant);
    // Keys are kept as 64-bit words as long as they all fit, the common case:
    // sorting them costs half as much.
    bool larges = false;
    etroites_.reserve(lues.etroites.size() + lues.courtes.size());
    const auto ajouter = [&](Entier128 mantisse, long exposant) {
      // Every key is at or above the scale; one of more than 38 digits goes with the long ones.
      const auto decalage = static_cast<std::size_t>(exposant - echelle_);
      if (decalage > static_cast<std::size_t>(CHIFFRES_128) || mantisse >= puissances_128()[CHIFFRES_128 - decalage]) {
        longues_.push_back(a_l_echelle(Decimal{en_mpz(mantisse), exposant}));
        return;
      }
      const Entier128 cle = mantisse * puissances_128()[decalage];
      if (!larges && (cle >> 64) == 0) {
        etroites_.push_back(static_cast<std::uint64_t>(cle));
        return;
      }
      if (!larges) {
        courtes_.assign(etroites_.begin(), etroites_.end());
        etroites_.clear();
        etroites_.shrink_to_fit();
        larges = true;
      }
      courtes_.push_back(cle);
    };
    for (const auto& v : lues.etroites) ajouter(v.mantisse, v.exposant);
    for (const auto& v : lues.courtes) ajouter(v.mantisse, v.exposant);
    for (const auto& v : lues.longues) longues_.push_back(a_l_echelle(v));
    if (larges) {
      std::sort(courtes_.begin(), courtes_.end());
      courtes_.erase(std::unique(courtes_.begin(), courtes_.end()), courtes_.end());
    } else {
      trier(etroites_);
      etroites_.erase(std::unique(etroites_.begin(), etroites_.end()), etroites_.end());
    }
    std::sort(longues_.begin(), longues_.end());
    longues_.erase(std::unique(longues_.begin(), longues_.end()), longues_.end());
  }

  // Some source, rounded half up to the candidate's precision, equals its value.
  bool donne(const Candidat& c) const {
    // The rounding's quotient needs more digits than the arithmetic holds: no match.
    const mpz_class quotient =
        c.valeur.mantisse / puissance_de_dix(static_cast<unsigned long>(std::max(0L, c.pas - c.valeur.exposant)));
    if (mpz_sizeinbase(quotient.get_mpz_t(), 10) > static_cast<std::size_t>(CHIFFRES_SIGNIFICATIFS) &&
        quotient >= puissance_de_dix(CHIFFRES_SIGNIFICATIFS))
      return false;
    const mpz_class centre = a_l_echelle(c.valeur);
    const mpz_class demi = 5 * puissance_de_dix(static_cast<unsigned long>(c.pas - 1 - echelle_));
    const mpz_class bas = centre - demi;
    const mpz_class haut = centre + demi;
    return dans_les_courtes(bas, haut) || dans_les_longues(bas, haut);
  }

 private:
  mpz_class a_l_echelle(const Decimal& d) const {
    return d.mantisse * puissance_de_dix(static_cast<unsigned long>(d.exposant - echelle_));
  }

  // A short key in [bas, haut).
  bool dans_les_courtes(const mpz_class& bas, const mpz_class& haut) const {
    return etroites_.empty() ? dans(courtes_, bas, haut) : dans(etroites_, bas, haut);
  }

  template <typename Cle>
  static bool dans(const std::vector<Cle>& cles, const mpz_class& bas, const mpz_class& haut) {
    if (sgn(haut) <= 0) return false;
    auto it = cles.begin();
    if (sgn(bas) > 0) {
      const auto debut = en_128(bas);
      if (!debut) return false;
      if constexpr (sizeof(Cle) < sizeof(Entier128))
        if (*debut > std::numeric_limits<Cle>::max()) return false;
      it = std::lower_bound(cles.begin(), cles.end(), static_cast<Cle>(*debut));
    }
    if (it == cles.end()) return false;
    const auto fin = en_128(haut);
    return !fin || static_cast<Entier128>(*it) < *fin;
  }

  bool dans_les_longues(const mpz_class& bas, const mpz_class& haut) const {
    const auto it = std::lower_bound(longues_.begin(), longues_.end(), bas);
    return it != longues_.end() && *it < haut;
  }

  long echelle_ = 0;
  std::vector<Entier128> courtes_;
  std::vector<std::uint64_t> etroites_;  // the short keys instead, when all fit 64 bits
  std::vector<mpz_class> longues_;
};

void lectures_des_sources(std::string_view sources, LecturesDesSources& sortie) {
  Tampons tampons;
  const auto propre = nettoyer(sources, tampons);
  if (!propre) return;
  pour_chaque_nombre(*propre, [&](const PCRE2_SIZE* v, int) { sortie.lire(propre->substr(v[4], v[5] - v[4])); });
}

bool trouve(const std::vector<Candidat>& liste, const Sources& sources) {
  return std::any_of(liste.begin(), liste.end(), [&](const Candidat& c) { return sources.donne(c); });
}

// The decimal of a double's shortest round-trip text.
std::optional<Decimal> decimal_du_double(double valeur) {
  if (!std::isfinite(valeur)) return std::nullopt;
  std::array<char, 64> tampon{};
  const auto [fin, erreur] = std::to_chars(tampon.data(), tampon.data() + tampon.size(), std::fabs(valeur));
  if (erreur != std::errc()) return std::nullopt;
  std::string_view texte(tampon.data(), static_cast<std::size_t>(fin - tampon.data()));
  long exposant = 0;
  if (const auto e = texte.find('e'); e != std::string_view::npos) {
    const std::string_view puissance = texte.substr(e + 1);
    const bool negatif = puissance.starts_with('-');
    const std::string_view chiffres = puissance.substr(puissance.starts_with('-') || puissance.starts_with('+') ? 1 : 0);
    std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), exposant);
    if (negatif) exposant = -exposant;
    texte = texte.substr(0, e);
  }
  auto d = decimal_de(texte);
  if (!d) return std::nullopt;
  d->exposant += exposant;
  // A whole value without decimal places; a decimal one without trailing zeros.
  while (d->exposant < 0 && d->mantisse != 0 && mpz_divisible_ui_p(d->mantisse.get_mpz_t(), 10)) {
    d->mantisse /= 10;
    ++d->exposant;
  }
  return d;
}

}  // namespace

std::vector<std::string> nombres_sans_source(std::string_view texte, std::string_view sources) {
  std::vector<std::pair<NombreEcrit, std::vector<std::vector<Candidat>>>> a_verifier;
  long echelle = -1;
  Tampons tampons;
  const auto propre = nettoyer(texte, tampons);
  if (!propre) return {};
  for (auto& n : nombres_de(*propre)) {
    if (n.lectures.empty() || !compte(n)) continue;
    std::vector<std::vector<Candidat>> parties;
    for (const auto& lecture : n.lectures) {
      parties.push_back(candidats(lecture, n.pourcentage));
      for (const auto& c : parties.back()) echelle = std::min(echelle, echelle_de(c));
    }
    a_verifier.emplace_back(std::move(n), std::move(parties));
  }
  if (a_verifier.empty()) return {};
  LecturesDesSources lues;
  lectures_des_sources(sources, lues);
  const Sources index(std::move(lues), echelle);
  std::vector<std::string> sortie;
  std::set<std::string> signales;
  for (const auto& [n, parties] : a_verifier) {
    const bool donne = std::any_of(parties.begin(), parties.end(), [&](const auto& p) { return trouve(p, index); });
    if (!donne && signales.insert(n.tel_quel).second) sortie.push_back(n.tel_quel);
  }
  return sortie;
}

bool valeur_sourcee(double valeur, std::string_view sources) {
  const auto lue = decimal_du_double(valeur);
  if (!lue) return false;
  if (lue->mantisse == 0) return true;
  const std::vector<Candidat> liste = candidats(*lue, false);
  long echelle = -1;
  for (const auto& c : liste) echelle = std::min(echelle, echelle_de(c));
  LecturesDesSources lues;
  lectures_des_sources(sources, lues);
  for (const auto& c : cle_et_valeur().toutes(sources)) {
    const auto [debut, fin] = *c.groupes[0];
    std::string_view ecrit = sources.substr(debut, fin - debut);
    while (!ecrit.empty() && (ecrit.front() == '-' || ecrit.front() == '+')) ecrit.remove_prefix(1);
    if (ecrit.starts_with("\u2212")) ecrit.remove_prefix(3);
    lues.lire(ecrit);
  }
  return trouve(liste, Sources(std::move(lues), echelle));
}

}  // namespace orvalin::kernel::domain
