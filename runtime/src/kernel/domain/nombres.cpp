#include "kernel/domain/nombres.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>

#include "commun/commun.hpp"

namespace orvalin::kernel::domain {

namespace {

// The three spaces that may separate digit groups or come before "%".
#define ORVALIN_ESPACES "\\x{0020}\\x{00A0}\\x{202F}"

const commun::Motif& code() {
  static const commun::Motif motif("```[\\s\\S]*?```|`[^`\\n]*`");
  return motif;
}

// Web addresses, drive paths, slash paths (which take dates and fractions
// written with slashes), then versions and dotted dates or addresses.
const commun::Motif& adresses() {
  static const commun::Motif motif(
      "[a-z][a-z0-9+.\\-]*://\\S*"
      "|[A-Za-z]:[\\\\/]\\S*"
      "|(?<![\\p{L}\\p{N}])(?:\\.\\.?/|/)?(?:[\\p{L}\\p{N}_.\\-]+/)+[\\p{L}\\p{N}_.\\-]+");
  return motif;
}

const commun::Motif& versions() {
  static const commun::Motif motif("\\bv?[0-9]+(?:\\.[0-9]+){2,}\\b");
  return motif;
}

// Group 1: the sign; group 2: the written number; group 3: the percentage suffix.
const commun::Motif& nombre() {
  static const commun::Motif motif(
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

const commun::Motif& milliers_anglais() {
  static const commun::Motif motif("^[0-9]{1,3}(?:,[0-9]{3})+(?:\\.[0-9]+)?$");
  return motif;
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
  if (texte.find_first_of(" \xC2\xE2") == std::string_view::npos) return std::string(texte);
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
  if (virgules > 0 && milliers_anglais().trouve_dans(forme)) {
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

std::string nettoyer(std::string_view texte) {
  const auto espace = [](const commun::Correspondance&) { return std::string(" "); };
  std::string propre = code().remplacer(texte, espace);
  propre = adresses().remplacer(propre, espace);
  return versions().remplacer(propre, espace);
}

std::string rogner(std::string_view texte) {
  const auto blanc = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!texte.empty() && blanc(texte.front())) texte.remove_prefix(1);
  while (!texte.empty() && blanc(texte.back())) texte.remove_suffix(1);
  return std::string(texte);
}

std::vector<NombreEcrit> nombres_de(std::string_view propre) {
  std::vector<NombreEcrit> sortie;
  for (const auto& c : nombre().toutes(propre)) {
    const auto [debut, fin] = *c.groupes[1];
    NombreEcrit n;
    n.forme = std::string(propre.substr(debut, fin - debut));
    n.pourcentage = c.groupes[2].has_value();
    n.tel_quel = rogner(propre.substr(c.debut, c.fin - c.debut));
    n.lectures = valeurs(n.forme);
    sortie.push_back(std::move(n));
  }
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

int chiffres_128(Entier128 n) {
  int chiffres = 1;
  while (chiffres < CHIFFRES_128 && n >= puissances_128()[static_cast<std::size_t>(chiffres)]) ++chiffres;
  return chiffres;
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

// Every reading of the sources' numbers, short ones apart.
struct LecturesDesSources {
  std::vector<ValeurCourte> courtes;
  std::vector<Decimal> longues;

  void lire(std::string_view ecrit) {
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
  std::string chiffres_;
};

// The source values, sorted on one common scale: whether a source rounds to a
// candidate is then a range search.
class Sources {
 public:
  // `echelle_des_candidats`: at most each candidate's exponent and one below
  // its precision, so that every key and every bound is a whole number.
  Sources(LecturesDesSources lues, long echelle_des_candidats) {
    echelle_ = echelle_des_candidats;
    for (const auto& v : lues.courtes) echelle_ = std::min(echelle_, v.exposant);
    for (const auto& v : lues.longues) echelle_ = std::min(echelle_, v.exposant);
    courtes_.reserve(lues.courtes.size());
    for (const auto& v : lues.courtes) {
      const long decalage = v.exposant - echelle_;
      if (decalage <= CHIFFRES_128 && (v.mantisse == 0 || chiffres_128(v.mantisse) + decalage <= CHIFFRES_128))
        courtes_.push_back(v.mantisse * puissances_128()[static_cast<std::size_t>(decalage)]);
      else
        longues_.push_back(a_l_echelle(Decimal{en_mpz(v.mantisse), v.exposant}));
    }
    for (const auto& v : lues.longues) longues_.push_back(a_l_echelle(v));
    std::sort(courtes_.begin(), courtes_.end());
    courtes_.erase(std::unique(courtes_.begin(), courtes_.end()), courtes_.end());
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
    if (sgn(haut) <= 0) return false;
    auto it = courtes_.begin();
    if (sgn(bas) > 0) {
      const auto debut = en_128(bas);
      if (!debut) return false;
      it = std::lower_bound(courtes_.begin(), courtes_.end(), *debut);
    }
    if (it == courtes_.end()) return false;
    const auto fin = en_128(haut);
    return !fin || *it < *fin;
  }

  bool dans_les_longues(const mpz_class& bas, const mpz_class& haut) const {
    const auto it = std::lower_bound(longues_.begin(), longues_.end(), bas);
    return it != longues_.end() && *it < haut;
  }

  long echelle_ = 0;
  std::vector<Entier128> courtes_;
  std::vector<mpz_class> longues_;
};

void lectures_des_sources(std::string_view propre, LecturesDesSources& sortie) {
  for (const auto& c : nombre().toutes(propre)) {
    const auto [debut, fin] = *c.groupes[1];
    sortie.lire(propre.substr(debut, fin - debut));
  }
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
  for (auto& n : nombres_de(nettoyer(texte))) {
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
  lectures_des_sources(nettoyer(sources), lues);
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
  lectures_des_sources(nettoyer(sources), lues);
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
