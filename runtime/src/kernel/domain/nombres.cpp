#include "kernel/domain/nombres.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <unordered_set>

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

// A reading such as 1234.56 (digits, an optional point and digits).
std::optional<Decimal> decimal_de(std::string_view lecture) {
  const auto point = lecture.find('.');
  std::string chiffres(lecture.substr(0, point));
  long exposant = 0;
  if (point != std::string_view::npos) {
    const std::string_view fraction = lecture.substr(point + 1);
    chiffres += fraction;
    exposant = -static_cast<long>(fraction.size());
  }
  if (chiffres.empty() || !std::all_of(chiffres.begin(), chiffres.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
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
// French decimal comma, or the form itself.
std::vector<Decimal> valeurs(std::string_view ecrit) {
  const std::string forme = sans_espaces(ecrit);
  std::vector<std::string> lectures;
  const auto virgules = std::count(forme.begin(), forme.end(), ',');
  const bool point = forme.find('.') != std::string::npos;
  if (virgules > 0 && milliers_anglais().trouve_dans(forme)) {
    std::string sans = forme;
    sans.erase(std::remove(sans.begin(), sans.end(), ','), sans.end());
    lectures.push_back(std::move(sans));
  }
  if (virgules == 1 && !point) {
    std::string francaise = forme;
    std::replace(francaise.begin(), francaise.end(), ',', '.');
    lectures.push_back(std::move(francaise));
  }
  if (virgules == 0) lectures.push_back(forme);
  std::vector<Decimal> sortie;
  for (const auto& lecture : lectures)
    if (auto d = decimal_de(lecture)) sortie.push_back(std::move(*d));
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

// The source values, sorted on one common scale: whether a source rounds to a
// candidate is then a range search.
class Sources {
 public:
  Sources(std::vector<Decimal> valeurs, long plus_petit_pas) {
    echelle_ = plus_petit_pas - 1;
    for (const auto& v : valeurs) echelle_ = std::min(echelle_, v.exposant);
    cles_.reserve(valeurs.size());
    for (const auto& v : valeurs) cles_.push_back(a_l_echelle(v));
    std::sort(cles_.begin(), cles_.end());
    cles_.erase(std::unique(cles_.begin(), cles_.end()), cles_.end());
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
    const auto it = std::lower_bound(cles_.begin(), cles_.end(), bas);
    return it != cles_.end() && *it < haut;
  }

 private:
  mpz_class a_l_echelle(const Decimal& d) const {
    return d.mantisse * puissance_de_dix(static_cast<unsigned long>(d.exposant - echelle_));
  }

  long echelle_ = 0;
  std::vector<mpz_class> cles_;
};

void lectures_des_sources(std::string_view propre, std::vector<Decimal>& sortie) {
  std::unordered_set<std::string_view> vues;
  for (const auto& c : nombre().toutes(propre)) {
    const auto [debut, fin] = *c.groupes[1];
    const std::string_view forme = propre.substr(debut, fin - debut);
    if (!vues.emplace(forme).second) continue;
    for (auto& d : valeurs(forme)) sortie.push_back(std::move(d));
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
  long plus_petit_pas = 0;
  for (auto& n : nombres_de(nettoyer(texte))) {
    if (n.lectures.empty() || !compte(n)) continue;
    std::vector<std::vector<Candidat>> parties;
    for (const auto& lecture : n.lectures) {
      parties.push_back(candidats(lecture, n.pourcentage));
      for (const auto& c : parties.back()) plus_petit_pas = std::min(plus_petit_pas, c.pas);
    }
    a_verifier.emplace_back(std::move(n), std::move(parties));
  }
  if (a_verifier.empty()) return {};
  std::vector<Decimal> valeurs_sources;
  lectures_des_sources(nettoyer(sources), valeurs_sources);
  const Sources index(std::move(valeurs_sources), plus_petit_pas);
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
  long plus_petit_pas = 0;
  for (const auto& c : liste) plus_petit_pas = std::min(plus_petit_pas, c.pas);
  std::vector<Decimal> valeurs_sources;
  lectures_des_sources(nettoyer(sources), valeurs_sources);
  for (const auto& c : cle_et_valeur().toutes(sources)) {
    const auto [debut, fin] = *c.groupes[0];
    std::string_view ecrit = sources.substr(debut, fin - debut);
    while (!ecrit.empty() && (ecrit.front() == '-' || ecrit.front() == '+')) ecrit.remove_prefix(1);
    if (ecrit.starts_with("\u2212")) ecrit.remove_prefix(3);
    for (auto& d : valeurs(ecrit)) valeurs_sources.push_back(std::move(d));
  }
  return trouve(liste, Sources(std::move(valeurs_sources), plus_petit_pas));
}

}  // namespace orvalin::kernel::domain
