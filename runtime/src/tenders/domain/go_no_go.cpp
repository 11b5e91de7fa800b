/*
 * Decides whether a tender is worth answering, from the points found in its documents and from the
 * company profile. Texts are first flattened by `plat` (lower case, no accents, single spaces),
 * and dates are searched in that form. `confronter` turns the profile into findings, present or
 * not, and `recommander` weighs them with the points. A passed deadline decides first, then
 * whatever is missing, and a positive verdict is given only when neither applies. The sections and
 * the profile are read from JSON: a malformed heading is an error, while a gap in the profile
 * becomes a finding.
 */
#include "tenders/domain/go_no_go.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_map>

namespace orvalin::tenders::domain::go_no_go {

namespace {

using commun::Json;
using commun::JsonOrdonne;

// For display only; the search for dates uses `MOIS`, compared with flattened text.
constexpr std::array<std::string_view, 12> MOIS_ACCENTUES{"janvier",   "février", "mars",     "avril",
                                                          "mai",       "juin",    "juillet",  "août",
                                                          "septembre", "octobre", "novembre", "décembre"};
constexpr std::string_view NON_RENSEIGNE = "non renseigné au profil";

// The separators 0x1C to 0x1F are added because the Unicode White_Space property leaves them out.
bool blanc(UChar32 c) { return u_isUWhiteSpace(c) || (c >= 0x1C && c <= 0x1F); }

}  // namespace

// Trims Unicode blanks at both ends, which a trim limited to ASCII would miss, such as the
// no-break space. The indices move by whole code points, so a surrogate pair is not cut. A text
// made only of blanks comes out empty.
std::string sans_blancs(std::string_view texte) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), texte.size()));
  std::int32_t debut = 0;
  std::int32_t fin = u.length();
  while (debut < fin && blanc(u.char32At(debut))) debut = u.moveIndex32(debut, 1);
  while (fin > debut) {
    // `fin` is exclusive, so the character to test is the one before it.
    const std::int32_t avant = u.moveIndex32(fin, -1);
    if (!blanc(u.char32At(avant))) break;
    fin = avant;
  }
  std::string sortie;
  u.tempSubStringBetween(debut, fin).toUTF8String(sortie);
  return sortie;
}

namespace {

// A text of the profile, trimmed; empty when the value is no text.
std::string texte_de(const Json& valeur) { return valeur.is_string() ? sans_blancs(valeur.get<std::string>()) : ""; }

// The `champ` of each mapping of the list `section`, where set.
std::vector<std::string> champs_de(const Json& profil, const char* section, const char* champ) {
  std::vector<std::string> valeurs;
  const auto liste = profil.is_object() ? profil.find(section) : profil.end();
  if (!profil.is_object() || liste == profil.end() || !liste->is_array()) return valeurs;
  for (const Json& entree : *liste) {
    // An entry of another type, without the field or with a blank text is passed over, so the size
    // of the result is the number of usable values.
    if (!entree.is_object()) continue;
    const auto v = entree.find(champ);
    if (v == entree.end()) continue;
    std::string texte = texte_de(*v);
    if (!texte.empty()) valeurs.push_back(std::move(texte));
  }
  return valeurs;
}

// Returns a reference into the profile, which must outlive it, or a shared empty object when the
// section is absent or not a table; callers can then look up keys without testing the type.
const Json& table_de(const Json& profil, const char* section) {
  static const Json vide = Json::object();
  if (!profil.is_object()) return vide;
  const auto t = profil.find(section);
  return t != profil.end() && t->is_object() ? *t : vide;
}

// The minimum keeps the end iterator within a list of fewer than three values.
std::string trois_premiers(const std::vector<std::string>& valeurs) {
  std::vector<std::string> trois(
      valeurs.begin(), valeurs.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, valeurs.size())));
  return commun::joindre(trois, " ; ");
}

// An empty value is what marks a finding as absent. The text shown then is the standard mention,
// so code must test `present` and not whether `valeur` is empty.
Constat constat(std::string critere, std::string valeur) {
  const bool present = !valeur.empty();
  return Constat{.critere = std::move(critere),
                 .present = present,
                 .valeur = present ? std::move(valeur) : std::string(NON_RENSEIGNE)};
}

// The ranges are checked on the original numbers because `month` and `day` may store a large value
// altered. `ok()` then refuses days the month does not have, such as 31 April.
std::optional<Jour> jour_valide(long annee, long mois, long jour) {
  const Jour d{std::chrono::year(static_cast<int>(annee)), std::chrono::month(static_cast<unsigned>(mois)),
               std::chrono::day(static_cast<unsigned>(jour))};
  if (mois < 1 || mois > 12 || jour < 1 || jour > 31 || !d.ok()) return std::nullopt;
  return d;
}

// The value of a run of decimal digits of any script.
long valeur_des_chiffres(std::string_view chiffres) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(chiffres.data(), chiffres.size()));
  long n = 0;
  // Expects digits only, since `u_charDigitValue` gives -1 for other characters. "12" goes 1, then
  // 1 × 10 + 2 = 12. The patterns pass at most four digits, so `n` cannot overflow.
  for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) n = n * 10 + u_charDigitValue(u.char32At(i));
  return n;
}

// Groups count from 0 at the first parenthesis, and a group that took no part gives an empty view.
// The view points into `texte`, which must be the text that was searched and must still exist.
std::string_view groupe(std::string_view texte, const commun::Correspondance& c, std::size_t i) {
  const auto& g = c.groupes.at(i);
  return g ? texte.substr(g->first, g->second - g->first) : std::string_view();
}

// Built once from `MOIS`, so each month the pattern accepts is found again in that table by
// `date_lue`. "1er" is accepted as a day, and one space between the parts is enough because `plat`
// has reduced the runs.
const commun::Motif& motif_en_lettres() {
  static const commun::Motif motif = [] {
    std::string mois;
    for (const auto m : MOIS) mois += (mois.empty() ? "" : "|") + std::string(m);
    return commun::Motif("\\b(\\d{1,2})(?:er)? (" + mois + ") (\\d{4})\\b");
  }();
  return motif;
}

// Day, month, year in that order, separated by slashes or points. The word boundaries keep it from
// starting or ending inside a longer number.
const commun::Motif& motif_en_chiffres() {
  static const commun::Motif motif("\\b(\\d{1,2})[/.](\\d{1,2})[/.](\\d{4})\\b");
  return motif;
}

}  // namespace

// The form used to cite a point: the piece, then its page, as in "reglement.pdf, p. 3".
std::string Point::source() const { return piece + ", p. " + std::to_string(page); }

// The return after the switch serves a value outside the enumeration, which is then shown as to be
// checked.
std::string_view texte_du_verdict(Verdict v) {
  switch (v) {
    case Verdict::REPONDRE:
      return "Répondre";
    case Verdict::NE_PAS_REPONDRE:
      return "Ne pas répondre";
    case Verdict::A_VERIFIER:
      return "À vérifier";
  }
  return "À vérifier";
}

// Copies the points of one heading in the order they were found.
std::vector<Point> AnalyseGoNoGo::de(std::string_view rubrique) const {
  std::vector<Point> sortie;
  for (const auto& p : points)
    if (p.rubrique == rubrique) sortie.push_back(p);
  return sortie;
}

// Several values are all shown, joined by " ; "; without a point the text is `NON_TROUVE`, so the
// result can be displayed as it is.
std::string AnalyseGoNoGo::valeur(std::string_view rubrique) const {
  std::vector<std::string> valeurs;
  for (const auto& p : de(rubrique)) valeurs.push_back(p.valeur);
  return valeurs.empty() ? std::string(NON_TROUVE) : commun::joindre(valeurs, " ; ");
}

// A missing section or list gives no heading, but a list that is not one, or a heading without
// `id` or `titre`, throws `SectionInvalide`. Nothing is returned in part.
std::vector<Rubrique> rubriques_depuis(const JsonOrdonne& section) {
  std::vector<Rubrique> rubriques;
  if (!section.is_object()) return rubriques;
  const auto liste = section.find("rubriques");
  if (liste == section.end()) return rubriques;
  if (!liste->is_array()) throw SectionInvalide("go_no_go : « rubriques » est une liste de tables.");
  std::size_t rang = 0;
  for (const JsonOrdonne& t : *liste) {
    // Counted from 1, for the error message.
    ++rang;
    // Absent, not a text and empty are treated alike. The test on the object comes first, so a
    // list entry of another type is reported as a heading without `id`.
    const auto texte = [&](const char* cle) -> std::optional<std::string> {
      if (!t.is_object()) return std::nullopt;
      const auto v = t.find(cle);
      if (v == t.end() || !v->is_string() || v->get<std::string>().empty()) return std::nullopt;
      return v->get<std::string>();
    };
    const auto id = texte("id");
    const auto titre = texte("titre");
    if (!id || !titre)
      throw SectionInvalide("go_no_go : la rubrique " + std::to_string(rang) + " n'a pas de texte « " +
                            (id ? "titre" : "id") + " ».");
    Rubrique r{.id = *id, .titre = *titre};
    // The remaining members are optional: a value of the wrong type is ignored and the default
    // stays. `t` is known to be an object here, since both texts were found in it.
    if (const auto mots = t.find("mots"); mots != t.end() && mots->is_array())
      for (const auto& m : *mots)
        if (m.is_string()) r.mots.push_back(m.get<std::string>());
    if (const auto e = t.find("essentielle"); e != t.end() && e->is_boolean()) r.essentielle = e->get<bool>();
    rubriques.push_back(std::move(r));
  }
  return rubriques;
}

// An absent instruction or one that is not a text gives an empty string rather than an error.
std::string consigne_depuis(const JsonOrdonne& section) {
  if (!section.is_object()) return {};
  const auto c = section.find("consigne");
  return c != section.end() && c->is_string() ? c->get<std::string>() : std::string();
}

namespace {

// The whole text through ICU: lower case in context (a final sigma), then NFD.
std::string plat_en_contexte(std::string_view texte) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), texte.size()));
  u.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x2019)), icu::UnicodeString(static_cast<UChar32>('\'')));
  u.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0xFFFE)), icu::UnicodeString(static_cast<UChar32>('-')));
  // The root locale keeps the result independent of the machine; Turkish rules, for instance,
  // would lower "I" differently.
  u.toLower(icu::Locale::getRoot());
  UErrorCode code = U_ZERO_ERROR;
  const icu::UnicodeString decompose = icu::Normalizer2::getNFDInstance(code)->normalize(u, code);
  icu::UnicodeString sortie;
  bool dans_un_blanc = false;
  for (std::int32_t i = 0; i < decompose.length(); i = decompose.moveIndex32(i, 1)) {
    const UChar32 c = decompose.char32At(i);
    // Marks are skipped before the test for blanks, so one standing between two blanks does not
    // split the run into two spaces.
    if (u_getCombiningClass(c) != 0) continue;
    if (blanc(c)) {
      // The first blank of a run writes the space. Blanks at the start or end of the text
      // therefore leave one space too; the text is not trimmed.
      if (!dans_un_blanc) sortie.append(static_cast<UChar32>(' '));
      dans_un_blanc = true;
      continue;
    }
    dans_un_blanc = false;
    sortie.append(c);
  }
  std::string s;
  sortie.toUTF8String(s);
  return s;
}

// One character lowered, decomposed and without its marks, as UTF-8.
std::string plat_d_un(UChar32 c) {
  UErrorCode code = U_ZERO_ERROR;
  const icu::Normalizer2& nfd = *icu::Normalizer2::getNFDInstance(code);
  const UChar32 bas = u_tolower(c);
  icu::UnicodeString decompose;
  // `getDecomposition` returns false for a character that does not decompose, which then stands
  // for itself.
  if (!nfd.getDecomposition(bas, decompose)) decompose = icu::UnicodeString(bas);
  icu::UnicodeString sortie;
  for (std::int32_t i = 0; i < decompose.length(); i = decompose.moveIndex32(i, 1))
    if (u_getCombiningClass(decompose.char32At(i)) == 0) sortie.append(decompose.char32At(i));
  std::string s;
  sortie.toUTF8String(s);
  return s;
}

// The UTF-8 bytes of the capital sigma, so it can be searched for without decoding the text.
constexpr std::string_view SIGMA = "\xCE\xA3";

}  // namespace

// Character by character, each distinct character worked out once: the same
// result as the whole text through ICU, marks being dropped whatever their
// order, except for a capital sigma, whose lower case depends on its place.
std::string plat(std::string_view texte) {
  // The one case where a character cannot be treated without its neighbours; the whole text then
  // goes the slower way.
  if (texte.find(SIGMA) != std::string_view::npos) return plat_en_contexte(texte);
  std::string sortie;
  sortie.reserve(texte.size());
  std::unordered_map<UChar32, std::string> vus;
  bool dans_un_blanc = false;
  const auto n = static_cast<std::int32_t>(texte.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(texte.data(), i, n, c);
    // A malformed sequence becomes the replacement character, as when ICU converts the whole text;
    // `U8_NEXT` has already moved past it.
    if (c < 0) c = 0xFFFD;
    if (c == 0x2019) c = '\'';
    if (c == 0xFFFE) c = '-';
    if (blanc(c)) {
      if (!dans_un_blanc) sortie += ' ';
      dans_un_blanc = true;
      continue;
    }
    // ASCII letters need neither ICU nor the table. This comes after the test for blanks, which
    // include ASCII characters.
    if (c < 0x80) {
      sortie += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      dans_un_blanc = false;
      continue;
    }
    auto vu = vus.find(c);
    // The table lives for one call and holds one entry per distinct character, so a repeated "é"
    // is decomposed once.
    if (vu == vus.end()) vu = vus.emplace(c, plat_d_un(c)).first;
    // A lone mark leaves nothing, not even the end of a run of blanks.
    if (vu->second.empty()) continue;
    sortie += vu->second;
    dans_un_blanc = false;
  }
  return sortie;
}

// Looks for a date with the month in letters first, then for one in digits. The first form found
// decides: if it names a day that does not exist, the result is empty and the other form is not
// tried.
std::optional<Jour> date_lue(std::string_view texte) {
  const std::string p = plat(texte);
  if (const auto c = motif_en_lettres().premiere(p)) {
    // The groups are day, month name and year. The position in `MOIS` starts at 0, hence the 1
    // added: "mars" is at 2 and gives month 3.
    const auto mois = std::find(MOIS.begin(), MOIS.end(), groupe(p, *c, 1));
    return jour_valide(valeur_des_chiffres(groupe(p, *c, 2)), (mois - MOIS.begin()) + 1,
                       valeur_des_chiffres(groupe(p, *c, 0)));
  }
  if (const auto c = motif_en_chiffres().premiere(p))
    return jour_valide(valeur_des_chiffres(groupe(p, *c, 2)), valeur_des_chiffres(groupe(p, *c, 1)),
                       valeur_des_chiffres(groupe(p, *c, 0)));
  return std::nullopt;
}

// Expects a valid date, since the month minus one is used as an index without a check. The day has
// no leading zero.
std::string date_en_lettres(Jour jour) {
  return std::to_string(static_cast<unsigned>(jour.day())) + " " +
         std::string(MOIS_ACCENTUES[static_cast<unsigned>(jour.month()) - 1]) + " " +
         std::to_string(static_cast<int>(jour.year()));
}

// Gives six findings in a fixed order, whatever the profile holds. A section that is absent or of
// the wrong type gives a finding marked as not present, which `recommander` turns into a reason to
// check.
std::vector<Constat> confronter(const Json& profil) {
  std::vector<Constat> constats;
  std::vector<std::string> qualifications;
  for (const auto& q : champs_de(profil, "qualifications", "intitule")) {
    // Drops what follows the first " (": "Gros oeuvre (niveau 2)" becomes "Gros oeuvre". Without a
    // parenthesis `npos` keeps the whole text.
    const auto parenthese = q.find(" (");
    qualifications.push_back(sans_blancs(q.substr(0, parenthese)));
  }
  constats.push_back(constat("Qualifications", trois_premiers(qualifications)));

  std::string effectif;
  // The test of the key is required: `[]` on a constant JSON object must not be given an absent
  // key.
  if (const Json& effectifs = table_de(profil, "effectifs"); effectifs.contains("total")) {
    const Json& total = effectifs["total"];
    // A headcount of 0 or one that is not an integer counts as not given.
    if (total.is_number_integer() && total.get<std::int64_t>() != 0)
      effectif = std::to_string(total.get<std::int64_t>()) + " personnes";
  }
  constats.push_back(constat("Effectif", effectif));

  const Json& identite = table_de(profil, "identite");
  constats.push_back(constat("Zone d'intervention", identite.contains("zone_intervention")
                                                        ? texte_de(identite["zone_intervention"])
                                                        : std::string()));

  // Counts the references that have a subject; the others were dropped by `champs_de`.
  const auto references = champs_de(profil, "references", "objet");
  constats.push_back(
      constat("Références", references.empty() ? std::string() : std::to_string(references.size()) + " référence(s)"));
  constats.push_back(
      constat("Habilitations et attestations", trois_premiers(champs_de(profil, "habilitations", "intitule"))));
  constats.push_back(constat("Assurances", trois_premiers(champs_de(profil, "assurances", "nature"))));
  return constats;
}

// The order of the checks is the rule: a passed deadline overrides the rest, gaps come next, and
// the positive verdict is what remains. Each verdict carries at least one reason.
Recommandation recommander(const std::vector<Rubrique>& rubriques, const std::vector<Point>& points,
                           const std::vector<Constat>& constats, Jour aujourd_hui) {
  // Pointers into `points`, valid for the duration of the call.
  std::vector<const Point*> delais;
  for (const auto& p : points)
    if (p.rubrique == DATE_LIMITE) delais.push_back(&p);

  // One passed deadline is enough, even if another is still ahead. The comparison is strict, so a
  // deadline that falls today is not passed. A citation without a readable date is passed over.
  for (const Point* p : delais)
    if (const auto date = date_lue(p->citation); date && *date < aujourd_hui)
      return {.verdict = Verdict::NE_PAS_REPONDRE,
              .raisons = {"La date limite (" + date_en_lettres(*date) + ") est passée (" + p->source() + ")."}};

  std::vector<std::string> raisons;
  const auto a_lire = [](std::string_view titre) {
    return std::string(titre) + " : non trouvé dans le dossier ; à lire avant de décider.";
  };
  // The gaps are gathered rather than returned at the first, so the reader gets the full list:
  // essential headings without a point, then what the profile lacks.
  for (const auto& r : rubriques) {
    if (!r.essentielle) continue;
    if (std::none_of(points.begin(), points.end(), [&](const Point& p) { return p.rubrique == r.id; }))
      raisons.push_back(a_lire(r.titre));
  }
  for (const auto& c : constats)
    if (!c.present) raisons.push_back(c.critere + " : non renseigné au profil ; à compléter ou à confirmer.");
  if (!raisons.empty()) return {.verdict = Verdict::A_VERIFIER, .raisons = std::move(raisons)};

  // Without a verified deadline nothing says that an answer can still be
  // made in time: the deadline is to be read before deciding.
  if (delais.empty()) {
    // Reached when the deadline heading is not marked essential or is not in the list, as an
    // essential one would have given a reason above. Its title is used when it exists, otherwise a
    // fixed one.
    const auto rubrique =
        std::find_if(rubriques.begin(), rubriques.end(), [](const Rubrique& r) { return r.id == DATE_LIMITE; });
    return {.verdict = Verdict::A_VERIFIER,
            .raisons = {a_lire(rubrique != rubriques.end() ? rubrique->titre : std::string("Date limite"))}};
  }
  const Point& premier = *delais.front();
  std::string delai = "date limite lue";
  if (const auto date = date_lue(premier.citation)) {
    // Counted in calendar days from today. It cannot be negative, since a passed deadline has
    // already returned: a deadline today gives 0, one on the same weekday next week gives 7. If no
    // date can be read, the general wording stays.
    const auto jours = (std::chrono::sys_days(*date) - std::chrono::sys_days(aujourd_hui)).count();
    delai = "date limite dans " + std::to_string(jours) + " jours";
  }
  return {.verdict = Verdict::REPONDRE,
          .raisons = {"Dans les délais (" + delai + ", " + premier.source() + ").",
                      "Critères lus et profil renseigné sur chaque point."}};
}

}  // namespace orvalin::tenders::domain::go_no_go
