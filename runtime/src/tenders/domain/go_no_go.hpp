#pragma once
// The go/no-go analysis of a consultation file, pure part: the headings an
// agent card asks for, the facts found (each with its piece, page and
// quotation), the dates they state, what the company profile declares, and
// the rule that turns them into a recommendation.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::tenders::domain::go_no_go {

using Jour = std::chrono::year_month_day;

// The value of a heading without any verified point.
inline constexpr std::string_view NON_TROUVE = "non trouvé";
// The fewest characters of a quotation.
inline constexpr std::size_t CITATION_MIN = 12;
// The most pages chosen for one heading.
inline constexpr std::size_t PAGES_PAR_RUBRIQUE = 4;
// The most characters of page blocks in the prompt.
inline constexpr std::size_t CARACTERES_MAX = 48'000;
// The tool's name.
inline constexpr std::string_view NOM = "go_no_go";
// The heading whose points are the answer's deadline.
inline constexpr std::string_view DATE_LIMITE = "date_limite";
// French month names without accents, January first.
inline constexpr std::array<std::string_view, 12> MOIS{"janvier",   "fevrier", "mars",     "avril",
                                                       "mai",       "juin",    "juillet",  "aout",
                                                       "septembre", "octobre", "novembre", "decembre"};

// A `[go_no_go]` section that cannot give its headings: a heading without `id`
// or `titre`, or one that is not a table.
class SectionInvalide : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct Rubrique {
  std::string id;
  std::string titre;
  std::vector<std::string> mots{};
  bool essentielle = false;
  bool operator==(const Rubrique&) const = default;
};

// One fact of the consultation file, as the model reports it.
struct Point {
  std::string rubrique;
  std::string valeur;
  std::string piece;  // the piece's file name
  int page = 0;       // from 1
  std::string citation;
  bool operator==(const Point&) const = default;
  // "{piece}, p. {page}"
  std::string source() const;
};

// One criterion of the company profile.
struct Constat {
  std::string critere;
  bool present = false;
  std::string valeur;  // "non renseigné au profil" when absent
  bool operator==(const Constat&) const = default;
};

// The recommendation's verdict: its text is the one shown.
enum class Verdict { REPONDRE, NE_PAS_REPONDRE, A_VERIFIER };
std::string_view texte_du_verdict(Verdict v);

struct Recommandation {
  Verdict verdict = Verdict::A_VERIFIER;
  std::vector<std::string> raisons{};
  bool operator==(const Recommandation&) const = default;
};

struct AnalyseGoNoGo {
  std::vector<Point> points{};   // verified, in heading order
  std::vector<Point> rejetes{};  // failed a check, in the answer's order
  std::vector<Constat> profil{};
  Recommandation recommandation{};

  // The verified points of a heading, in order.
  std::vector<Point> de(std::string_view rubrique) const;
  // Their values joined with " ; ", or NON_TROUVE.
  std::string valeur(std::string_view rubrique) const;
};

// The headings of a card's `[go_no_go]` section, in order (`rubriques`, an
// array of tables; none when absent). Raises SectionInvalide for a heading that
// is not a table or lacks a text `id` or `titre`.
std::vector<Rubrique> rubriques_depuis(const commun::JsonOrdonne& section);
// The section's instruction (`consigne`), empty when absent.
std::string consigne_depuis(const commun::JsonOrdonne& section);

// Typographic apostrophes plain, U+FFFE a hyphen, lower case, accents and
// other combining marks dropped, every run of white space one space (the
// ends are kept): the form in which words and dates are looked for.
std::string plat(std::string_view texte);

// The text without the Unicode white space around it.
std::string sans_blancs(std::string_view texte);

// The date a text states: the first one written in words ("1er mars 2026")
// when there is one, else the first numeric one ("15/01/2018", "15.01.2018").
// An impossible date gives none.
std::optional<Jour> date_lue(std::string_view texte);

// "3 février 2026"
std::string date_en_lettres(Jour jour);

// The six findings of the company profile, always in the same order.
std::vector<Constat> confronter(const commun::Json& profil);

// The verdict and its reasons, from the verified points in heading order.
Recommandation recommander(const std::vector<Rubrique>& rubriques, const std::vector<Point>& points,
                           const std::vector<Constat>& constats, Jour aujourd_hui);

}  // namespace orvalin::tenders::domain::go_no_go
