/*
 * Turns dated data into vector drawings whose y grows upwards. The Gantt plan sets a time span,
 * asks for the axis marks, wraps the task names, and only then knows its height and places shapes
 * from the top row down. The timeline first finds sizes at which its labels and dates fit, then
 * stacks labels, axis and dates from the bottom up. Short dates and month names follow the current
 * language, so the same plan can differ in text and in the width it reserves. One last function
 * picks the drawing from the type of the figure.
 */
#include "documents/adapters/plannings.hpp"

#include <algorithm>
#include <optional>

#include "documents/adapters/decoupe.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/textes_rendus.hpp"

namespace orvalin::documents::adapters {

namespace {

using namespace std::chrono;
using domain::couleur_de;

constexpr std::string_view INSECABLE_DU_PLANNING = "\u00A0";
constexpr double T = TAILLE_DE_GRAPHIQUE;
constexpr double INTERLIGNE_DE_GANTT = T * 1.15;  // 9.2 pt per extra name line

bool en_anglais() { return domain::langue_en_cours() == langues::Langue::EN; }

std::string mois_abrege(month m) {
  // The index is unsigned: month 0 wraps to a huge value and, like a month past the table's end,
  // comes back as its number instead of reading outside the table.
  const auto& mois = domain::textes_en_cours().mois_abreges;
  const auto i = static_cast<unsigned>(m) - 1;
  return i < mois.size() ? mois[i] : std::to_string(static_cast<unsigned>(m));
}

// The line count of the tallest block, 0 when there is none; the timeline sizes its label and date
// bands with it.
std::size_t plus_de_lignes(const std::vector<std::vector<std::string>>& blocs) {
  std::size_t n = 0;
  for (const auto& b : blocs) n = std::max(n, b.size());
  return n;
}

}  // namespace

std::string date_courte(year_month_day date) {
  const auto jour = std::to_string(static_cast<unsigned>(date.day()));
  if (en_anglais()) return mois_abrege(date.month()) + " " + jour;
  return jour + std::string(INSECABLE_DU_PLANNING) + mois_abrege(date.month());
}

std::vector<Graduation> graduations(sys_days debut, sys_days fin) {
  const auto n = (fin - debut).count();
  std::vector<Graduation> r;
  if (n <= QUATRE_MOIS) {
    // Weekly marks start on the Monday on or before the first day: iso_encoding() runs from 1 for
    // Monday to 7 for Sunday, so a Wednesday (3) steps back two days. The first mark may thus
    // precede debut, and dessin_du_gantt widens its axis to match.
    const weekday jour{debut};
    const sys_days lundi = debut - days((jour.iso_encoding() - 1));
    const auto nombre = n / 7 + 2;
    for (long k = 0; k < nombre; ++k) {
      const sys_days j = lundi + days(7 * k);
      r.push_back({j, date_courte(year_month_day{j})});
    }
    return r;
  }
  const bool trimestres = n > DIX_HUIT_MOIS;
  const year_month_day d{debut};
  auto mois = static_cast<unsigned>(d.month());
  // Back to the first month of the quarter by integer division: August gives (8 - 1) / 3 * 3 + 1 =
  // 7, July.
  if (trimestres) mois = (mois - 1) / 3 * 3 + 1;
  // Each mark counted from the first, never by adding months up.
  const year_month premier{d.year(), month{mois}};
  const int pas = trimestres ? 3 : 1;
  for (int k = 0;; ++k) {
    const year_month ym = premier + months(pas * k);
    const sys_days j{ym / 1};
    // A mark falling on fin itself is kept; the loop has no other exit.
    if (j > fin) break;
    std::string libelle;
    const auto annee = std::to_string(static_cast<int>(ym.year()));
    // July gives (7 - 1) / 3 + 1 = 3, hence "T3 2025" or "Q3 2025". Monthly labels carry the year
    // just on the first mark and in January, to stay short.
    if (trimestres)
      libelle = std::string(en_anglais() ? "Q" : "T") + std::to_string((static_cast<unsigned>(ym.month()) - 1) / 3 + 1) +
                " " + annee;
    else
      libelle = mois_abrege(ym.month()) + (k == 0 || ym.month() == January ? " " + annee : std::string());
    r.push_back({j, std::move(libelle)});
  }
  return r;
}

// Works in passes that depend on each other: rows, then the time span, then the name column and
// the width left for time, then the wrapped names that give the height, then the shapes.
DessinVectoriel dessin_du_gantt(const domain::Gantt& gantt, double largeur, const domain::Theme& theme,
                                std::string_view face_donnee) {
  const std::string face(face_donnee);
  DessinVectoriel dessin;
  dessin.largeur = largeur;
  if (gantt.taches.empty()) {
    dessin.hauteur = 20.0;
    return dessin;
  }
  // Rows: a header per group in order of first appearance, then its tasks.
  struct Rangee {
    std::string nom;
    const domain::Tache* tache = nullptr;  // null for a header
    std::vector<std::string> lignes;
  };
  std::vector<Rangee> rangees;
  const bool groupes = std::any_of(gantt.taches.begin(), gantt.taches.end(), [](const auto& t) { return !t.groupe.empty(); });
  if (!groupes) {
    for (const auto& t : gantt.taches) rangees.push_back({t.nom, &t, {}});
  } else {
    std::vector<std::string> ordre;
    // A linear search rather than a sorted set, because the groups must keep the order in which
    // the tasks introduce them.
    for (const auto& t : gantt.taches)
      if (std::find(ordre.begin(), ordre.end(), t.groupe) == ordre.end()) ordre.push_back(t.groupe);
    for (const auto& g : ordre) {
      // Tasks without a group form a block of their own, placed where the first of them appears,
      // with no header row.
      if (!g.empty()) rangees.push_back({g, nullptr, {}});
      for (const auto& t : gantt.taches)
        if (t.groupe == g) rangees.push_back({t.nom, &t, {}});
    }
  }
  const bool en_tetes = std::any_of(rangees.begin(), rangees.end(), [](const auto& r) { return !r.tache; });

  sys_days d{gantt.taches.front().debut}, e{gantt.taches.front().fin};
  for (const auto& t : gantt.taches) {
    d = std::min(d, sys_days{t.debut});
    e = std::max(e, sys_days{t.fin});
  }
  // A task's last day is included, so the exclusive end is one day later: a plan of a single day
  // spans 1 day, not 0.
  e += days(1);
  const auto marques = graduations(d, e);
  // The axis opens on the first mark when that comes before the first task; otherwise the mark
  // would fall inside the name column.
  if (!marques.empty()) d = std::min(d, marques.front().jour);
  const double etendue = static_cast<double>(std::max<long>((e - d).count(), 1));

  const double retrait = en_tetes ? 8.0 : 0.0;
  double plus_large = 0.0;
  for (const auto& r : rangees) plus_large = std::max(plus_large, largeur_du_texte(r.nom, face, T));
  // The names take the width they need, up to 36 % of the drawing: at 500 pt wide the column stops
  // at 180 pt and longer names wrap.
  const double colonne = std::min(plus_large + retrait + 10.0, 0.36 * largeur);
  // The time area ends short of the right edge by a short date plus 16 pt, which leaves room for
  // the date written to the right of a late milestone.
  const double temps = largeur - colonne - largeur_du_texte(date_courte(year_month_day{e}), face, 7.2) - 16.0;
  double hauteur = 20.0;
  for (auto& r : rangees) {
    r.lignes = decoupe(r.nom, face, T, colonne - retrait - 10.0);
    // LIGNE_DE_GANTT already counts the first line, so a three-line name adds 19 + 2 * 9.2 = 37.4
    // pt. The unsigned size() - 1 needs at least one line from decoupe.
    hauteur += LIGNE_DE_GANTT + INTERLIGNE_DE_GANTT * static_cast<double>(r.lignes.size() - 1);
  }
  dessin.hauteur = hauteur;
  const auto position = [&](sys_days j) { return colonne + temps * static_cast<double>((j - d).count()) / etendue; };
  const double jour = temps / etendue;

  // Far enough left for the first label to pass the spacing test below.
  double fin_du_dernier = -1e9;
  for (const auto& m : marques) {
    const double x = position(m.jour);
    dessin.ajouter(FormeLigne{x, 0.0, x, hauteur - 14.0, couleur_de(theme.ligne), 0.5, {}});
    const double l = largeur_du_texte(m.libelle, face, T);
    // A label that would cross the right edge or come within 4 pt of the previous one is left out;
    // its vertical line is drawn all the same.
    if (x + 2.0 + l <= largeur && x + 2.0 >= fin_du_dernier + 4.0) {
      dessin.ajouter(FormeTexte{x + 2.0, hauteur - 10.0, m.libelle, face, T, couleur_de(theme.discret), Ancre::gauche});
      fin_du_dernier = x + 2.0 + l;
    }
  }
  double haut = hauteur - 20.0;
  for (const auto& r : rangees) {
    const double y = haut - 14.0;
    for (std::size_t k = 0; k < r.lignes.size(); ++k)
      dessin.ajouter(FormeTexte{r.tache ? retrait : 0.0, y + 1.0 - INTERLIGNE_DE_GANTT * static_cast<double>(k),
                                r.lignes[k], face, T, couleur_de(r.tache ? theme.texte : theme.accent), Ancre::gauche});
    // The same step as in the height sum above: the two must change together for the last row to
    // end at 0.
    haut -= LIGNE_DE_GANTT + INTERLIGNE_DE_GANTT * static_cast<double>(r.lignes.size() - 1);
    if (!r.tache) continue;
    const sys_days debut{r.tache->debut}, fin{r.tache->fin};
    // A task that starts and ends on the same day is a milestone: a lozenge centred on that day,
    // with its date beside it.
    if (debut == fin) {
      const double cx = position(debut) + jour / 2, cy = y + 4.0;
      dessin.ajouter(FormePolygone{{{cx, cy + 5.0}, {cx + 5.0, cy}, {cx, cy - 5.0}, {cx - 5.0, cy}},
                                   {couleur_de(theme.accent), std::nullopt, 0.5}, true, {}});
      dessin.ajouter(FormeTexte{cx + 8.0, y + 1.5, date_courte(r.tache->debut), face, 7.2, couleur_de(theme.discret),
                                Ancre::gauche});
    } else {
      const double x = position(debut);
      // The bar runs to the end of its last day: from the 3rd to the 5th it covers three days. An
      // end before the start counts as the start, and 1.5 pt keeps a bar visible on a long axis.
      const double l = std::max(position(std::max(fin, debut) + days(1)) - x, 1.5);
      dessin.ajouter(FormeRectangle{{x, y - 1.0, l, 10.0}, {couleur_de(theme.primaire), std::nullopt, 0.5}, 2.0});
    }
  }
  return dessin;
}

namespace {

// All dates at one size: the largest from 10.8 pt, down by 0.5 pt to 7.5 pt,
// at which each takes at most two lines no wider than the room; never cut.
std::pair<double, std::vector<std::vector<std::string>>> dates_entieres(const domain::Frise& frise, double place,
                                                                      const std::string& face) {
  double taille = T * 1.35;
  while (true) {
    std::vector<std::vector<std::string>> dates;
    bool tient = true;
    for (const auto& ev : frise.evenements) {
      dates.push_back(decoupe(ev.date, face, taille, place));
      tient = tient && dates.back().size() <= DATE_LIGNES;
      // Widths are tested as well as the line count, so that a line decoupe leaves wider than the
      // room also brings the size down.
      for (const auto& l : dates.back()) tient = tient && largeur_du_texte(l, face, taille) <= place;
    }
    // At the floor size the dates are returned whether they fit or not, which ends the loop. The
    // max below lands exactly on the floor: 7.8 is followed by 7.5, not 7.3.
    if (tient || taille <= PLANCHER_DE_FRISE) return {taille, std::move(dates)};
    taille = std::max(taille - 0.5, PLANCHER_DE_FRISE);
  }
}

}  // namespace

DessinVectoriel dessin_de_la_frise(const domain::Frise& frise, double largeur, const domain::Theme& theme,
                                   std::string_view face_donnee) {
  const std::string face(face_donnee);
  DessinVectoriel dessin;
  dessin.largeur = largeur;
  const std::size_t n = frise.evenements.size();
  if (n == 0) {
    dessin.hauteur = 20.0;
    return dessin;
  }
  // Events get equal slots in the order given, whatever the time between them; their dates are
  // text and are not compared.
  const double pas = largeur / static_cast<double>(n);
  double taille = TAILLE_DE_FRISE;
  std::vector<std::vector<std::string>> libelles;
  while (true) {
    libelles.clear();
    for (const auto& ev : frise.evenements) libelles.push_back(decoupe(ev.libelle, face, taille, pas - 8.0));
    // Labels try 8.5, 8.0, then 7.5 pt until none needs more than four lines; at the floor, extra
    // lines are accepted and the drawing grows taller.
    if (taille <= PLANCHER_DE_FRISE || plus_de_lignes(libelles) <= 4) break;
    taille = std::max(taille - 0.5, PLANCHER_DE_FRISE);
  }
  const auto [taille_des_dates, dates] = dates_entieres(frise, pas - 4.0, face);
  const double bloc = static_cast<double>(plus_de_lignes(libelles)) * taille * 1.2;
  // Labels hang below the axis and dates stand above it, so the tallest label sets the height of
  // the axis.
  const double axe = bloc + 14.0;
  dessin.hauteur = axe + 10.0 + static_cast<double>(plus_de_lignes(dates)) * taille_des_dates * 1.15 + 8.0;
  dessin.ajouter(FormeLigne{pas / 2, axe, largeur - pas / 2, axe, couleur_de(theme.ligne), 2.0, {}});
  for (std::size_t k = 0; k < n; ++k) {
    const double x = pas * static_cast<double>(k) + pas / 2;
    dessin.ajouter(FormeArc{x, axe, 5.0, 0.0, 360.0, {couleur_de(theme.accent), couleur_de("#FFFFFF"), 1.5}, false});
    const auto& lignes_de_date = dates[k];
    for (std::size_t i = 0; i < lignes_de_date.size(); ++i) {
      // Lines are placed from the bottom: of two, the first sits one step higher and the last 10
      // pt above the axis.
      const double y = axe + 10.0 + taille_des_dates * 1.15 * static_cast<double>(lignes_de_date.size() - 1 - i);
      dessin.ajouter(FormeTexte{x, y, lignes_de_date[i], face, taille_des_dates, couleur_de(theme.primaire), Ancre::centre});
    }
    for (std::size_t i = 0; i < libelles[k].size(); ++i)
      dessin.ajouter(FormeTexte{x, axe - 14.0 - taille * 1.2 * static_cast<double>(i), libelles[k][i], face, taille,
                                couleur_de(theme.texte), Ancre::centre});
  }
  return dessin;
}

DessinVectoriel dessin_de_la_figure(const domain::Dessinee& figure, double largeur, const domain::Theme& theme,
                                    std::string_view face, const OptionsDuDessin& options) {
  return std::visit(
      [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        // The last branch takes whatever is neither a chart nor a Gantt plan, so a type added to
        // the variant needs its own branch here. The options reach charts alone.
        if constexpr (std::is_same_v<F, domain::Graphique>)
          return dessin_du_graphique(f, largeur, theme, face, options);
        else if constexpr (std::is_same_v<F, domain::Gantt>)
          return dessin_du_gantt(f, largeur, theme, face);
        else
          return dessin_de_la_frise(f, largeur, theme, face);
      },
      figure);
}

}  // namespace orvalin::documents::adapters
