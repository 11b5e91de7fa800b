/*
 * Reads and writes French dates, finds texts that report as done something dated after the
 * production month, and computes legal-style delays. Date reading and the search for later facts
 * share the two date patterns; the search then weighs the words around a mention to tell a past
 * fact from a plan or a deadline. Delay computation and the signed gap between two dates share the
 * rules on which weekdays count. The only state kept is the compiled patterns, built on first use.
 */
#include "documents/domain/dates.hpp"

#include <algorithm>
#include <cstdlib>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "commun/commun.hpp"

namespace orvalin::documents::domain {

namespace {

using namespace std::chrono;

std::string utf8(const icu::UnicodeString& texte) {
  std::string sortie;
  texte.toUTF8String(sortie);
  return sortie;
}

// Monday 0 … Sunday 6.
unsigned jour_de_semaine(sys_days jour) { return weekday(jour).iso_encoding() - 1; }

bool compte(Unite unite, sys_days jour) {
  const unsigned j = jour_de_semaine(jour);
  switch (unite) {
    case Unite::ouvres: return j < SAMEDI;
    case Unite::ouvrables: return j != DIMANCHE;
    default: return true;
  }
}

// Counted days in a whole week of the unit.
std::int64_t par_semaine(Unite unite) {
  switch (unite) {
    case Unite::ouvres: return 5;
    case Unite::ouvrables: return 6;
    default: return 7;
  }
}

// Counted days after `debut` up to and including `fin` (fin after debut).
std::int64_t comptes_entre(Unite unite, sys_days debut, sys_days fin) {
  const std::int64_t jours_ecoules = (fin - debut).count();
  // Whole weeks are added at once and the remaining days, at most six, are walked. From a Monday
  // to the Wednesday of the following week is 9 days: one week gives 5 working days, then Tuesday
  // and Wednesday bring the total to 7.
  const std::int64_t semaines = jours_ecoules / 7;
  std::int64_t total = semaines * par_semaine(unite);
  for (sys_days jour = debut + days{semaines * 7 + 1}; jour <= fin; jour += days{1})
    if (compte(unite, jour)) ++total;
  return total;
}

// Far beyond any year a calendar of 1 to 9999 can reach, counted in any unit.
constexpr std::int64_t JOURS_DU_CALENDRIER = 3'700'000;
// That is 10,000 years of twelve months. These coarse bounds are tested before any date
// arithmetic, so a huge delay is refused early; the exact test on the year comes after it.
constexpr std::int64_t MOIS_DU_CALENDRIER = 120'000;

commun::Erreur hors_du_calendrier() {
  return commun::Erreur::de("echeance_hors_calendrier",
                            "échéance hors du calendrier : le délai mène avant l'an 1 ou au-delà de l'an 9999");
}

// Groups are day, month and year. The pattern limits the number of digits, not their values:
// 45/13/2024 matches, so callers must test the date with ok() before using it.
const commun::Motif& jour_mois_annee() {
  static const commun::Motif motif(R"(\b(\d{1,2})/(\d{1,2})/(\d{4})\b)");
  return motif;
}

// "month year" with one group per month, January first, then the year.
std::string source_mois_annee() {
  // The outer group is non-capturing so that group i stands for month i + 1 and the group at
  // MOIS.size() holds the year. Adding a capturing group here would shift the indexes used by both
  // readers below.
  std::string source = R"((?i)\b(?:)";
  for (std::size_t i = 0; i < MOIS.size(); ++i) {
    if (i > 0) source += '|';
    source += '(';
    source += MOIS[i];
    source += ')';
  }
  source += R"()\s+(\d{4})\b)";
  return source;
}

const commun::Motif& mois_annee() {
  static const commun::Motif motif(source_mois_annee());
  return motif;
}

// Marks read before a date, on whole words and in any case.
const commun::Motif& marque_de_fait_passe() {
  static const commun::Motif motif(
      R"((?i)\b(?:mis(?:es?)?\s+à\s+jour|(?:reçu|réalisé|obtenu|signé|effectué|livré|achevé|terminé|suivi|validé)(?:e|s|es)?)"
      R"(|depuis|a\s+été|ont\s+été)\b)");
  return motif;
}

// These marks outweigh a past mark found in the same stretch of text: "certificat obtenu, expire
// le 31/12/2030" gives an end of validity, not a fact already done in 2030.
const commun::Motif& marque_d_echeance() {
  static const commun::Motif motif(
      R"((?i)\b(?:jusqu.(?:au|à|en)|valables?|échéance|expire|d'ici|avant\s+le|au\s+plus\s+tard)\b)");
  return motif;
}

// Unlike the two marks above, these are searched in the whole sentence, so a word placed after the
// date also counts.
const commun::Motif& marque_de_futur() {
  static const commun::Motif motif(
      R"((?i)\b(?:sera|seront|serait|seraient|prévu(?:e|s|es)?|prévoit|planning|planifié(?:e|s|es)?|livraison)"
      R"(|jusqu|à\s+partir\s+de|d.ici|programmé(?:e|s|es)?|à\s+venir|prochain(?:e|s|es)?|interviendra|interviendront)"
      R"(|débutera|débuteront)\b)");
  return motif;
}

// The bytes of the PORTEE code points just before `position`.
std::string_view avant(std::string_view texte, std::size_t position) {
  const auto* octets = reinterpret_cast<const uint8_t*>(texte.data());
  auto i = static_cast<int32_t>(position);
  // Steps back by code points, not bytes, so the cut never falls inside an accented letter; near
  // the start of the text it stops at 0.
  U8_BACK_N(octets, 0, i, static_cast<int32_t>(PORTEE));
  return texte.substr(static_cast<std::size_t>(i), position - static_cast<std::size_t>(i));
}

// The sentence around a mention: after the last ". " or "; " before it, up to the next ". ".
std::string_view phrase(std::string_view texte, std::size_t position) {
  const std::string_view tete = texte.substr(0, position);
  std::size_t debut = 0;
  // The space after the mark matters: the dot of "12.5" does not cut the sentence. The later of
  // the two marks wins, and the start stays 0 when neither is found.
  for (const std::string_view fin_de_phrase : {". ", "; "}) {
    const auto trouve = tete.rfind(fin_de_phrase);
    if (trouve != std::string_view::npos) debut = std::max(debut, trouve + fin_de_phrase.size());
  }
  const auto suite = texte.find(". ", position);
  return texte.substr(debut, suite == std::string_view::npos ? std::string_view::npos : suite - debut);
}

// A group is a pair of byte offsets, start and end. The digits are copied because atoi needs a
// terminated string; the patterns allow at most four, so the value always fits an int.
int entier_du_groupe(std::string_view texte, const std::pair<std::size_t, std::size_t>& groupe) {
  return std::atoi(std::string(texte.substr(groupe.first, groupe.second - groupe.first)).c_str());
}

}  // namespace

// Only the month is validated, since the day is not written. The first code point is raised and
// the rest lowered, so "MARS" and "mars" both give "Mars 2024". The root locale keeps the result
// independent of the machine's language.
std::string date_du_document(year_month_day date, const std::array<std::string_view, 12>& mois) {
  if (!date.month().ok()) return {};
  const auto nom = icu::UnicodeString::fromUTF8(mois[static_cast<unsigned>(date.month()) - 1]);
  icu::UnicodeString tete = nom.tempSubString(0, nom.moveIndex32(0, 1));
  icu::UnicodeString reste = nom.tempSubString(nom.moveIndex32(0, 1));
  tete.toUpper(icu::Locale::getRoot());
  reste.toLower(icu::Locale::getRoot());
  return utf8(tete) + utf8(reste) + " " + std::to_string(static_cast<int>(date.year()));
}

std::optional<year_month_day> date_lue(std::string_view brut) {
  // Typed text may come decomposed: month names are compared composed.
  UErrorCode statut = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(statut);
  std::string texte(brut);
  // If the normalizer is unavailable or fails, the text is read as typed.
  if (U_SUCCESS(statut)) {
    const icu::UnicodeString compose = nfc->normalize(icu::UnicodeString::fromUTF8(brut), statut);
    if (U_SUCCESS(statut)) texte = utf8(compose);
  }
  // The numeric form is tried first, wherever it stands in the text. An impossible date such as
  // 31/02/2024 ends the reading with no value; a month name elsewhere in the text is not tried.
  if (const auto m = jour_mois_annee().premiere(texte)) {
    const year_month_day date{year{entier_du_groupe(texte, *m->groupes[2])},
                              month{static_cast<unsigned>(entier_du_groupe(texte, *m->groupes[1]))},
                              day{static_cast<unsigned>(entier_du_groupe(texte, *m->groupes[0]))}};
    if (!date.ok()) return std::nullopt;
    return date;
  }
  if (const auto m = mois_annee().premiere(texte)) {
    // The alternation matches a single month, so the first filled group gives its number: the
    // third group means March. With no day in the text, the first of the month is returned.
    unsigned rang = 1;
    while (rang <= MOIS.size() && !m->groupes[rang - 1]) ++rang;
    return year{entier_du_groupe(texte, *m->groupes[MOIS.size()])} / month{rang} / day{1};
  }
  return std::nullopt;
}

// Comparison is by month, so a date later in the production month itself is not reported. A text
// is reported once, with its white space merged, however many of its mentions qualify.
std::vector<std::string> faits_posterieurs(const std::vector<std::string>& textes, year_month_day production) {
  const year_month mois_de_production = production.year() / production.month();
  std::vector<std::string> signales;
  for (const std::string& texte : textes) {
    struct Mention {
      year_month mois;
      std::size_t position;
    };
    std::vector<Mention> mentions;
    for (const auto& m : mois_annee().toutes(texte)) {
      unsigned rang = 1;
      while (rang <= MOIS.size() && !m.groupes[rang - 1]) ++rang;
      mentions.push_back({year{entier_du_groupe(texte, *m.groupes[MOIS.size()])} / month{rang}, m.debut});
    }
    for (const auto& m : jour_mois_annee().toutes(texte)) {
      const year_month_day date{year{entier_du_groupe(texte, *m.groupes[2])},
                                month{static_cast<unsigned>(entier_du_groupe(texte, *m.groupes[1]))},
                                day{static_cast<unsigned>(entier_du_groupe(texte, *m.groupes[0]))}};
      // An impossible numeric date is dropped here and the other mentions of the text are still
      // examined.
      if (date.ok()) mentions.push_back({date.year() / date.month(), m.debut});
    }
    for (const Mention& mention : mentions) {
      // A sentence about the future clears this mention only; another sentence of the same text
      // may still be reported.
      if (marque_de_futur().trouve_dans(phrase(texte, mention.position))) continue;
      if (mention.mois <= mois_de_production) continue;
      const std::string_view contexte = avant(texte, mention.position);
      // Being later than production is not enough: the words just before the date must also
      // present it as done, with no deadline mark among them.
      if (!marque_de_fait_passe().trouve_dans(contexte) || marque_d_echeance().trouve_dans(contexte)) continue;
      std::string fusionne = blancs_fusionnes(texte);
      // Duplicates are compared after merging white space, so two texts differing only in spacing
      // give one entry.
      if (std::find(signales.begin(), signales.end(), fusionne) == signales.end()) signales.push_back(std::move(fusionne));
      break;
    }
  }
  return signales;
}

std::vector<std::string> dates_posterieures(const Composition& composition, year_month_day production) {
  std::vector<std::string> textes;
  for (const Bloc& bloc : composition.blocs) {
    if (const auto* paragraphe = std::get_if<Paragraphe>(&bloc)) {
      textes.push_back(paragraphe->texte);
    } else if (const auto* encadre = std::get_if<Encadre>(&bloc)) {
      textes.push_back(encadre->texte);
    } else if (const auto* liste = std::get_if<Liste>(&bloc)) {
      textes.insert(textes.end(), liste->elements.begin(), liste->elements.end());
    } else if (const auto* tableau = std::get_if<Tableau>(&bloc)) {
      // A row is read as one text, so a past mark in one cell can qualify a date in a later one.
      // Label and value pairs are joined below for the same reason.
      for (const auto& ligne : tableau->lignes) textes.push_back(commun::joindre(ligne, " "));
    } else if (const auto* champs = std::get_if<Champs>(&bloc)) {
      for (const auto& [libelle, valeur] : champs->paires) textes.push_back(libelle + " " + valeur);
    }
  }
  return faits_posterieurs(textes, production);
}

commun::Resultat<year_month_day> echeance(year_month_day debut, Delai delai) {
  if (!debut.ok()) return commun::Erreur::de("date_invalide", "date de départ du délai invalide");
  const std::int64_t n = delai.n;
  year_month_day fin = debut;
  if (delai.unite == Unite::mois) {
    if (n > MOIS_DU_CALENDRIER || n < -MOIS_DU_CALENDRIER) return hors_du_calendrier();
    const year_month mois_vise = debut.year() / debut.month() + months{n};
    // The day is capped at the end of the target month: 31 January plus one month gives 28
    // February, or 29 in a leap year.
    const year_month_day dernier{mois_vise / last};
    fin = mois_vise / (debut.day() < dernier.day() ? debut.day() : dernier.day());
  } else if (delai.unite == Unite::francs) {
    if (n > JOURS_DU_CALENDRIER || n < -JOURS_DU_CALENDRIER) return hors_du_calendrier();
    // Neither the starting day nor the last day of the delay is the due date, hence the extra day:
    // 10 clear days from 1 March lead to 12 March.
    fin = sys_days{debut} + days{n + 1};
  } else if (n > 0) {
    if (n > JOURS_DU_CALENDRIER) return hors_du_calendrier();
    // Every run of seven days holds the same count of counted days: whole weeks
    // are passed at once, then the last few days walked one by one.
    const std::int64_t semaines = (n - 1) / par_semaine(delai.unite);
    std::int64_t reste = n - semaines * par_semaine(delai.unite);
    sys_days jour = sys_days{debut} + days{semaines * 7};
    while (reste > 0) {
      jour += days{1};
      if (compte(delai.unite, jour)) --reste;
    }
    fin = jour;
  }
  // The bounds above are loose, so this test on the computed year is the one that enforces the
  // calendar.
  if (fin.year() < year{1} || fin.year() > year{9999}) return hors_du_calendrier();
  return fin;
}

// Positive when the act comes after the due date, negative when before. With a due date on Friday
// and working days, an act on the next Tuesday gives 2, and one on the Monday before gives −4.
std::int64_t ecart(year_month_day echeance, year_month_day acte, Delai delai) {
  const sys_days limite{echeance};
  const sys_days fait{acte};
  if (fait == limite) return 0;
  // Delays in months or clear days have no day count of their own here, so their gap is measured
  // in calendar days.
  const Unite unite = delai.unite == Unite::ouvres || delai.unite == Unite::ouvrables ? delai.unite : Unite::jours;
  if (fait > limite) return comptes_entre(unite, limite, fait);
  return -comptes_entre(unite, fait, limite);
}

}  // namespace orvalin::documents::domain
