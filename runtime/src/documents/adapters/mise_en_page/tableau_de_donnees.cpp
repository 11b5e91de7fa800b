/*
 * Turns a block of text rows into a styled table element and decides where that table may break
 * across pages. The factory settles column widths and builds a paragraph per cell, then the
 * theme's rules, the total rows and the status fills go over the finished rows, later steps
 * overwriting earlier ones. When the layout asks for a split, the height on offer tells whether
 * the table stands at the top of a page, where it may break between any rows, or lower down, where
 * both pieces need enough rows. A flag on the second piece of a lower split makes it refuse
 * another split until it reaches the top of a page.
 */
#include "documents/adapters/mise_en_page/tableau_de_donnees.hpp"

#include <algorithm>
#include <utility>

#include "documents/adapters/colonnes_de_tableau.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/tableaux.hpp"

namespace orvalin::documents::adapters {

TableauDeDonnees::TableauDeDonnees(std::vector<LigneDeTableau> lignes, DispositionDeTableau disposition,
                                   std::size_t lignes_d_entete, std::string designation, double hauteur_utile)
    : ElementTableau(std::move(lignes), std::move(disposition), lignes_d_entete, std::move(designation)),
      hauteur_utile_(hauteur_utile) {}

// Both values are written explicitly because copie() duplicates suite_ along with the other
// fields, so a piece could otherwise inherit the flag of its source. Elements of another type are
// left alone.
void TableauDeDonnees::marquer(const ElementPtr& morceau, bool suite) {
  if (auto* t = dynamic_cast<TableauDeDonnees*>(morceau.get())) t->suite_ = suite;
}

Elements TableauDeDonnees::couper(double /*largeur*/, double hauteur) {
  // With a usable height of 700, an offer of 665 or more counts as the top of a page. The flag is
  // cleared there, so a remainder may later be split under the ordinary rules.
  if (hauteur >= HAUT_DE_PAGE * hauteur_utile_) {
    Elements morceaux = couper_entre_les_lignes(hauteur);
    for (const auto& m : morceaux) marquer(m, false);
    return morceaux;
  }
  // Five body rows can never give two pieces of three, so such a table is refused before trying
  // any split.
  if (suite_ || lignes_du_corps() < 2 * LIGNES_PAR_MORCEAU) return {};
  // Offers less height on each turn until the second piece is long enough. With seven equal rows,
  // a first split of 6 and 1 leads to 5 and 2, then to 4 and 3, which is returned.
  for (double place = hauteur; place > 0.0;) {
    Elements morceaux = couper_entre_les_lignes(place);
    // Anything but two pieces goes back as it came, unmarked, an empty result included.
    if (morceaux.size() != 2) return morceaux;
    const auto lignes = lignes_des_morceaux(morceaux);
    // The height only shrinks from here, so a first piece that is already too short cannot gain
    // rows: give up.
    if (lignes[0] < LIGNES_PAR_MORCEAU) return {};
    if (lignes[1] >= LIGNES_PAR_MORCEAU) {
      marquer(morceaux[0], false);
      marquer(morceaux[1], true);
      return morceaux;
    }
    // One more row to the second piece.
    auto& premier = static_cast<ElementTableau&>(*morceaux[0]);
    // The first piece has at least three body rows here, a count reported only for an
    // ElementTableau. That makes the cast above valid and keeps this unsigned subtraction from
    // wrapping.
    const double derniere = premier.hauteur_de_ligne(premier.lignes_du_corps() - 1);
    // The amount taken off must be positive, otherwise the loop would try the same height for
    // ever.
    place -= derniere > 0.0 ? derniere : LIGNE_NON_MESUREE;
  }
  return {};
}

// The result runs parallel to the pieces, so callers can read sizes by position and learn the
// number of pieces from its length.
std::vector<std::size_t> lignes_des_morceaux(const Elements& morceaux) {
  std::vector<std::size_t> lignes;
  for (const auto& m : morceaux) {
    const auto* t = dynamic_cast<const ElementTableau*>(m.get());
    lignes.push_back(t ? t->lignes_du_corps() : 0);
  }
  return lignes;
}

// The sizes are checked again because couper may legitimately return shorter pieces, as a data
// table does at the top of a page.
Elements coupe_equilibree(ElementTableau& tableau, double largeur, double hauteur) {
  Elements morceaux = tableau.couper(largeur, hauteur);
  const auto lignes = lignes_des_morceaux(morceaux);
  if (lignes.size() != 2 || lignes[0] < LIGNES_PAR_MORCEAU || lignes[1] < LIGNES_PAR_MORCEAU) return {};
  return morceaux;
}

namespace {

Trait trait(double epaisseur, const std::string& couleur) { return Trait{epaisseur, domain::couleur_de(couleur)}; }

// Without a title, the first non-empty cell in reading order names the table, so a blank corner
// cell is passed over.
std::string designation_de(const std::string& titre, std::span<const std::vector<std::string>> lignes) {
  if (!titre.empty()) return "le tableau « " + extrait_pour_designer(titre) + " »";
  for (const auto& ligne : lignes)
    for (const auto& c : ligne)
      if (!c.empty()) return "un tableau (« " + extrait_pour_designer(c) + " »)";
  return "un tableau vide";
}

// The theme's rules for its table variant, on rows already made.
void regler(std::vector<LigneDeTableau>& rangees, DispositionDeTableau& disposition, const domain::Theme& theme,
            bool avec_entete) {
  const std::string& v = theme.tableaux;
  const Couleur fond = domain::couleur_de(theme.fond);
  // Must come before any use of front() or back(), which need at least one row.
  if (rangees.empty()) return;
  // Without a header the first column plays that part: it takes the theme's background, except in
  // the "aere" variant, which returns early with a heavy top rule instead.
  if (!avec_entete) {
    for (auto& r : rangees) r.dessous = trait(0.5, theme.ligne);
    if (v == "aere") {
      rangees.front().dessus = trait(1.6, theme.accent);
      return;
    }
    for (auto& r : rangees)
      if (!r.cases.empty()) r.cases[0].fond = fond;
    if (v != "filets") disposition.cadre = trait(0.5, theme.ligne);
    return;
  }
  LigneDeTableau& entete = rangees.front();
  const std::size_t premier = 1;
  const std::size_t n = rangees.size();
  // Rules go under body rows only. With `sauf_la_derniere`, the bottom of the table stays open.
  const auto filet_sous_le_corps = [&](double epaisseur, bool sauf_la_derniere) {
    for (std::size_t i = premier; i < n; ++i)
      if (!(sauf_la_derniere && i + 1 == n)) rangees[i].dessous = trait(epaisseur, theme.ligne);
  };
  const auto remplir = [](LigneDeTableau& r, const Couleur& c) {
    for (auto& cas : r.cases) cas.fond = c;
  };
  if (v == "filets") {
    entete.dessus = trait(1.4, theme.primaire);
    entete.dessous = trait(0.8, theme.primaire);
    filet_sous_le_corps(0.4, false);
    // Replaces the thin rule just set under the last row, so it has to come second. The test
    // protects a table made of a header alone, where back() is the header and would lose its own
    // rule.
    if (n > premier) rangees.back().dessous = trait(1.2, theme.primaire);
  } else if (v == "aere") {
    remplir(entete, fond);
    entete.dessous = trait(1.6, theme.accent);
    filet_sous_le_corps(0.4, true);
  } else if (v == "grille") {
    remplir(entete, fond);
    disposition.grille = trait(0.5, theme.ligne);
    entete.dessous = trait(1.0, theme.primaire);
  } else {  // plein
    // Also the fallback for a variant name that matches none of the above.
    remplir(entete, domain::couleur_de(theme.primaire));
    const Couleur blanc = domain::couleur_de(domain::BLANC);
    // Banding restarts at the first body row: rows 1 and 3 are white, row 2 takes the background.
    for (std::size_t i = premier; i < n; ++i) remplir(rangees[i], (i - premier) % 2 == 0 ? blanc : fond);
    filet_sous_le_corps(0.4, false);
    if (n > premier) rangees.back().dessous = trait(1.0, theme.primaire);
  }
}

}  // namespace

std::shared_ptr<TableauDeDonnees> tableau_de_donnees(std::span<const std::vector<std::string>> lignes_donnees,
                                                     const FeuilleDeStyles& styles, const domain::Theme& theme,
                                                     bool avec_entete, const std::optional<std::vector<double>>& parts,
                                                     std::span<const std::size_t> totaux, std::string titre) {
  // After this step the rows have equal length, so the first one gives the column count and
  // lignes[r][c] is valid throughout.
  const auto lignes = domain::lignes_completees(lignes_donnees);
  const std::size_t colonnes = lignes.empty() ? 0 : lignes.front().size();
  std::vector<double> largeurs;
  if (parts) {
    // Shares missing from `parts` count as zero and extra ones are ignored. On a usable width of
    // 480, shares of 0.25 and 0.75 give 120 and 360.
    for (std::size_t c = 0; c < colonnes; ++c)
      largeurs.push_back(largeur_utile(theme) * (c < parts->size() ? (*parts)[c] : 0.0));
  } else {
    largeurs = largeurs_du_tableau(lignes, theme, avec_entete);
  }
  const std::size_t entete = avec_entete && !lignes.empty() ? 1 : 0;
  // The header is left out so that its words do not weigh on whether a column holds numbers or the
  // cells are short.
  const std::span<const std::vector<std::string>> corps(lignes.begin() + static_cast<std::ptrdiff_t>(entete),
                                                        lignes.end());
  const std::vector<bool> nombres = domain::colonnes_de_nombres(corps);
  const std::string gras = polices_de(theme.police_corps).grasse;
  const Trait filet_des_totaux = trait(0.8, theme.primaire);
  const Couleur fond = domain::couleur_de(theme.fond);

  DispositionDeTableau disposition;
  disposition.largeurs = largeurs;
  disposition.vertical = domain::cases_courtes(corps) ? AlignementVertical::milieu : AlignementVertical::haut;
  if (theme.tableaux == "aere") {
    disposition.retraits.haut = 6.0;
    disposition.retraits.bas = 7.0;
  }

  std::vector<LigneDeTableau> rangees;
  rangees.reserve(lignes.size());
  for (std::size_t r = 0; r < lignes.size(); ++r) {
    LigneDeTableau rangee;
    for (std::size_t c = 0; c < colonnes; ++c) {
      // A copy of the sheet's style, so aligning one number cell right does not touch the others.
      StyleDeParagraphe style =
          r < entete ? styles["entete"] : (!avec_entete && c == 0 ? styles["libelle"] : styles["cellule"]);
      if (c < nombres.size() && nombres[c]) style.alignement = Alignement::droite;
      rangee.cases.push_back(CaseDeTableau{{}, std::nullopt});
      rangee.cases.back().contenu.push_back(std::make_shared<ElementParagraphe>(
          r < entete ? entete_liee(lignes[r][c]) : lignes[r][c], style, Nature::tableau));
    }
    rangees.push_back(std::move(rangee));
  }
  // Has to run before the two passes below, which overwrite some of its rules and fills.
  regler(rangees, disposition, theme, avec_entete);

  // Total rows, then status fills: each later rule wins on the same cell.
  for (const std::size_t t : totaux) {
    // Totals are counted among body rows: with a header, index 0 is row 1 of the table. Indices
    // past the end are skipped.
    const std::size_t r = entete + t;
    if (r >= rangees.size()) continue;
    rangees[r].dessus = filet_des_totaux;
    for (std::size_t c = 0; c < colonnes; ++c) {
      rangees[r].cases[c].fond = fond;
      // The cast relies on the loop above having put exactly one ElementParagraphe in the cell.
      // The paragraph is rebuilt from its own style, so a number keeps its right alignment when it
      // turns bold.
      auto& paragraphe = static_cast<ElementParagraphe&>(*rangees[r].cases[c].contenu.front());
      StyleDeParagraphe style = paragraphe.style();
      style.face = gras;
      rangees[r].cases[c].contenu.front() = std::make_shared<ElementParagraphe>(lignes[r][c], style, Nature::tableau);
    }
  }
  // Starts below the header, so a column title that reads like a status gets no fill. Running
  // last, a status colour wins over the background of a total row.
  for (std::size_t r = entete; r < rangees.size(); ++r)
    for (std::size_t c = 0; c < colonnes; ++c)
      if (const std::string_view f = domain::fond_de_statut(lignes[r][c]); !f.empty())
        rangees[r].cases[c].fond = domain::couleur_de(f);

  return std::make_shared<TableauDeDonnees>(std::move(rangees), std::move(disposition), entete,
                                            designation_de(titre, lignes));
}

}  // namespace orvalin::documents::adapters
