#include "documents/domain/dates.hpp"

#include <cstdlib>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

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
  const std::int64_t semaines = jours_ecoules / 7;
  std::int64_t total = semaines * par_semaine(unite);
  for (sys_days jour = debut + days{semaines * 7 + 1}; jour <= fin; jour += days{1})
    if (compte(unite, jour)) ++total;
  return total;
}

// Far beyond any year a calendar of 1 to 9999 can reach, counted in any unit.
constexpr std::int64_t JOURS_DU_CALENDRIER = 3'700'000;
constexpr std::int64_t MOIS_DU_CALENDRIER = 120'000;

commun::Erreur hors_du_calendrier() {
  return commun::Erreur::de("echeance_hors_calendrier",
                            "échéance hors du calendrier : le délai mène au-delà de l'an 9999");
}

const commun::Motif& jour_mois_annee() {
  static const commun::Motif motif(R"(\b(\d{1,2})/(\d{1,2})/(\d{4})\b)");
  return motif;
}

std::string source_mois_annee() {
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

int entier(std::string_view texte, const std::pair<std::size_t, std::size_t>& groupe) {
  return std::atoi(std::string(texte.substr(groupe.first, groupe.second - groupe.first)).c_str());
}

}  // namespace

std::string date_du_document(year_month_day date, const std::array<std::string_view, 12>& mois) {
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
  if (U_SUCCESS(statut)) {
    const icu::UnicodeString compose = nfc->normalize(icu::UnicodeString::fromUTF8(brut), statut);
    if (U_SUCCESS(statut)) texte = utf8(compose);
  }
  if (const auto m = jour_mois_annee().premiere(texte)) {
    const year_month_day date{year{entier(texte, *m->groupes[2])},
                              month{static_cast<unsigned>(entier(texte, *m->groupes[1]))},
                              day{static_cast<unsigned>(entier(texte, *m->groupes[0]))}};
    if (!date.ok()) return std::nullopt;
    return date;
  }
  if (const auto m = mois_annee().premiere(texte)) {
    unsigned rang = 1;
    while (rang <= MOIS.size() && !m->groupes[rang - 1]) ++rang;
    return year{entier(texte, *m->groupes[MOIS.size()])} / month{rang} / day{1};
  }
  return std::nullopt;
}

commun::Resultat<year_month_day> echeance(year_month_day debut, Delai delai) {
  if (!debut.ok()) return commun::Erreur::de("date_invalide", "date de départ du délai invalide");
  const std::int64_t n = delai.n;
  year_month_day fin = debut;
  if (delai.unite == Unite::mois) {
    if (n > MOIS_DU_CALENDRIER || n < -MOIS_DU_CALENDRIER) return hors_du_calendrier();
    const year_month mois_vise = debut.year() / debut.month() + months{n};
    const year_month_day dernier{mois_vise / last};
    fin = mois_vise / (debut.day() < dernier.day() ? debut.day() : dernier.day());
  } else if (delai.unite == Unite::francs) {
    if (n > JOURS_DU_CALENDRIER || n < -JOURS_DU_CALENDRIER) return hors_du_calendrier();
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
  if (fin.year() < year{1} || fin.year() > year{9999}) return hors_du_calendrier();
  return fin;
}

std::int64_t ecart(year_month_day echeance, year_month_day acte, Delai delai) {
  const sys_days limite{echeance};
  const sys_days fait{acte};
  if (fait == limite) return 0;
  const Unite unite = delai.unite == Unite::ouvres || delai.unite == Unite::ouvrables ? delai.unite : Unite::jours;
  if (fait > limite) return comptes_entre(unite, limite, fait);
  return -comptes_entre(unite, fait, limite);
}

}  // namespace orvalin::documents::domain
