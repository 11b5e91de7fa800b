/*
 * Finds tables of amounts in a PDF by the position of its characters, then turns their rows into
 * sentences comparing two years. `tableaux_du_pdf` hands each page to `tableau_de_page`, which
 * builds text lines, splits them into cells, finds the columns where figures share a right edge,
 * names the last two and gathers the rows that have an amount in both. A page that fails one of
 * these steps gives no table, and the search goes on. `faits_des_tableaux` takes the resulting
 * tables, drops repeated labels, ranks the rows and fills a translated template. Both entry points
 * answer a standard exception with an empty list.
 */
#include "guided/adapters/document_tableaux.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <set>
#include <utility>

#include "commun/commun.hpp"
#include "documents/documents.hpp"
#include "guided/domain/points.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::guided::adapters {

using domain::ajouter_point;
using domain::est_blanc;
using domain::est_lettre;
using domain::est_majuscule;
using domain::point_suivant;
using domain::points_de;

namespace {

constexpr double PAS_PAR_DEFAUT = 4.0;  // points, a line without any visible character
constexpr double MARGE_DE_BANDE = 1.0;  // points above and below a line's band
// Reached is enough for a heading: of 10 letters, 8 capitals pass.
constexpr double PART_DE_CAPITALES_D_UN_TITRE = 0.8;
// Must be exceeded for a total: of 10 letters, 6 capitals are too few and 7 pass.
constexpr double PART_DE_CAPITALES_D_UN_TOTAL = 0.6;
constexpr std::string_view MOINS = "\u2212";
constexpr std::string_view ESPACE_FINE = "\u202F";
constexpr std::string_view ESPACE_INSECABLE = "\u00A0";

// A character of the page as the line builder sees it; the page outlives it.
struct Signe {
  const knowledge::Caractere* caractere = nullptr;
  // The first code point of the character's text, used to classify it; `texte()` still gives the
  // whole text, which is what cells receive.
  char32_t c = 0;
  // Mid-height of the box, by which characters are sorted and assigned to a line.
  double centre = 0;

  const knowledge::Boite& boite() const { return caractere->boite; }
  const std::string& texte() const { return caractere->texte; }
};

struct Cellule {
  std::string texte{};
  double droite = 0;  // right side of its last visible character, points
  // Set when the whole cell reads as a number; a cell mixing words and digits has none and counts
  // as label text.
  std::optional<double> valeur{};
};

using Ligne = std::vector<Cellule>;

bool est_chiffre(char32_t c) { return c < 0x80 ? (c >= '0' && c <= '9') : u_isdigit(static_cast<UChar32>(c)) != 0; }

// The values are taken by copy because the selection reorders them. The list must not be empty:
// callers check first.
double mediane(std::vector<double> valeurs) {
  const std::size_t n = valeurs.size();
  std::nth_element(valeurs.begin(), valeurs.begin() + static_cast<std::ptrdiff_t>(n / 2), valeurs.end());
  const double haute = valeurs[n / 2];
  if (n % 2 == 1) return haute;
  // For an even count the two middle values are averaged. After the selection nothing before
  // position n/2 exceeds the value there, so the largest of that part is the lower middle: 1, 2,
  // 3, 10 gives (3 + 2) / 2 = 2.5.
  return (haute + *std::max_element(valeurs.begin(), valeurs.begin() + static_cast<std::ptrdiff_t>(n / 2))) / 2;
}

// `texte` without the code points `a_retirer` takes at either end.
template <typename Predicat>
std::string_view rogne_si(std::string_view texte, Predicat a_retirer) {
  // Starting values that cross: if every code point is taken away, `debut` stays at the end and
  // `fin` at 0, and the result is empty. Otherwise the result is a view into `texte`, valid as
  // long as the caller's text.
  std::size_t debut = texte.size(), fin = 0;
  for (std::size_t i = 0; i < texte.size();) {
    const std::size_t avant = i;
    if (a_retirer(point_suivant(texte, i))) continue;
    debut = std::min(debut, avant);
    // `i` already stands after the code point just kept, so the end moves past it, and inner code
    // points that match the predicate stay.
    fin = i;
  }
  return debut >= fin ? std::string_view{} : texte.substr(debut, fin - debut);
}

// How many code points of `texte` `compte` takes.
template <typename Predicat>
std::size_t compte_si(std::string_view texte, Predicat compte) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < texte.size();) n += compte(point_suivant(texte, i)) ? 1 : 0;
  return n;
}

std::string_view sans_blancs_aux_bords(std::string_view texte) { return rogne_si(texte, est_blanc); }

// The page's text lines, top to bottom, each as its characters left to right.
std::vector<std::vector<Signe>> lignes_de_texte(const knowledge::PageLue& page) {
  std::vector<Signe> signes;
  signes.reserve(page.caracteres.size());
  for (const auto& caractere : page.caracteres) {
    if (caractere.texte.empty() || caractere.texte == "\r" || caractere.texte == "\n") continue;
    const auto& b = caractere.boite;
    // Written as a negation so that a NaN side is refused along with a reversed box; a NaN centre
    // would break the ordering the sort needs.
    if (!(b.droite >= b.gauche) || !std::isfinite(b.bas) || !std::isfinite(b.haut)) continue;
    std::size_t i = 0;
    const char32_t c = point_suivant(caractere.texte, i);
    signes.push_back({&caractere, c, (b.bas + b.haut) / 2});
  }
  // Heights grow upwards on the page, so descending centres go from top to bottom.
  std::stable_sort(signes.begin(), signes.end(), [](const Signe& a, const Signe& b) { return a.centre > b.centre; });

  // A text line being built: the vertical range it covers so far and its characters in order of
  // arrival.
  struct Bande {
    double bas = 0;
    double haut = 0;
    std::vector<Signe> signes{};
  };
  std::vector<Bande> bandes;
  // The bands a character may still join, in the order they were opened: the
  // centres only go down, so a band whose bottom is above the current centre
  // is never joined again.
  std::vector<std::size_t> ouvertes;
  for (const auto& signe : signes) {
    std::optional<std::size_t> jointe;
    std::size_t gardees = 0;
    for (const std::size_t k : ouvertes) {
      Bande& bande = bandes[k];
      // With a bottom at 100 and a margin of 1, a centre at 99 can still join, while one at 98.9
      // closes the band for good.
      if (signe.centre < bande.bas - MARGE_DE_BANDE) continue;
      // The list is compacted in place during the walk; the write position never passes the read
      // position, so no unread entry is overwritten.
      ouvertes[gardees++] = k;
      // The band opened first wins when several accept the character. The walk still goes on, so
      // that the other open bands are kept.
      if (!jointe && signe.centre <= bande.haut + MARGE_DE_BANDE) jointe = k;
    }
    ouvertes.resize(gardees);
    if (jointe) {
      Bande& bande = bandes[*jointe];
      bande.haut = std::max(bande.haut, signe.boite().haut);
      // Punctuation and symbols do not lower the bottom: a deep comma or bracket would otherwise
      // stretch the band towards the next line and draw its characters in.
      if (est_lettre(signe.c) || est_chiffre(signe.c)) bande.bas = std::min(bande.bas, signe.boite().bas);
      bande.signes.push_back(signe);
    } else {
      ouvertes.push_back(bandes.size());
      bandes.push_back({signe.boite().bas, signe.boite().haut, {}});
      bandes.back().signes.push_back(signe);
    }
  }
  std::vector<std::vector<Signe>> lignes;
  lignes.reserve(bandes.size());
  for (auto& bande : bandes) {
    // Characters joined in order of height, so reading order has to be restored before cells can
    // be cut.
    std::stable_sort(bande.signes.begin(), bande.signes.end(),
                     [](const Signe& a, const Signe& b) { return a.boite().gauche < b.boite().gauche; });
    lignes.push_back(std::move(bande.signes));
  }
  return lignes;
}

// The cells of a line. The engine gives an inter-word space the box of the
// whole gap it fills, so gaps are measured between visible characters and a
// blank only adds its text to the cell it falls in.
Ligne cellules(const std::vector<Signe>& signes) {
  std::vector<double> largeurs;
  for (const auto& s : signes)
    if (!est_blanc(s.c)) largeurs.push_back(s.boite().droite - s.boite().gauche);
  // The median width is the line's unit of distance, which makes the column gap follow the type
  // size and resist a few very wide or narrow characters.
  const double pas = largeurs.empty() ? PAS_PAR_DEFAUT : mediane(std::move(largeurs));
  Ligne ligne;
  bool ouverte = false;
  double droite = 0;
  for (const auto& s : signes) {
    if (est_blanc(s.c)) {
      // A blank before the first visible character is dropped. Blanks leave `droite` alone, so the
      // gap measured next spans them entirely.
      if (ouverte) ligne.back().texte += s.texte();
      continue;
    }
    // A gap strictly wider than ECART_DE_COLONNE median widths starts a new cell; anything
    // narrower is taken as space between words.
    if (!ouverte || s.boite().gauche - droite > ECART_DE_COLONNE * pas) {
      ligne.push_back({});
      ouverte = true;
    }
    ligne.back().texte += s.texte();
    droite = s.boite().droite;
    ligne.back().droite = droite;
  }
  Ligne gardees;
  for (auto& cellule : ligne) {
    // The blank filling a column gap was added to the cell on its left, so it has to go before the
    // text is read as a number.
    cellule.texte = std::string(sans_blancs_aux_bords(cellule.texte));
    if (cellule.texte.empty()) continue;
    cellule.valeur = valeur_de_cellule(cellule.texte);
    gardees.push_back(std::move(cellule));
  }
  return gardees;
}

std::string texte_de_ligne(const Ligne& ligne) {
  std::string texte;
  for (const auto& cellule : ligne) {
    if (!texte.empty()) texte += ' ';
    texte += cellule.texte;
  }
  return texte;
}

// Positions of the page's figure columns, left to right.
std::vector<double> colonnes_de_chiffres(const std::vector<Ligne>& lignes) {
  // Amounts are grouped by right edge because right-aligned figures share it whatever their number
  // of digits.
  std::vector<double> bords;
  for (const auto& ligne : lignes)
    for (const auto& cellule : ligne)
      if (cellule.valeur) bords.push_back(cellule.droite);
  std::sort(bords.begin(), bords.end());
  std::vector<double> colonnes;
  std::size_t debut = 0;
  // Runs one step past the last edge so that the final group is closed by the same code.
  for (std::size_t i = 1; i <= bords.size(); ++i) {
    // Each edge is compared with its neighbour, not with the start of the group, so a group can
    // spread wider than ALIGNEMENT through small steps.
    if (i < bords.size() && bords[i] - bords[i - 1] <= ALIGNEMENT) continue;
    // Smaller groups are dropped as isolated figures; a kept group is placed at its median edge.
    if (i - debut >= VALEURS_PAR_COLONNE_MIN)
      colonnes.push_back(mediane({bords.begin() + static_cast<std::ptrdiff_t>(debut),
                                  bords.begin() + static_cast<std::ptrdiff_t>(i)}));
    debut = i;
  }
  return colonnes;
}

bool est_annee(std::string_view texte) {
  // Four ASCII digits starting with 19 or 20, hence 1900 to 2099.
  if (texte.size() != 4 || !std::all_of(texte.begin(), texte.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return texte.starts_with("19") || texte.starts_with("20");
}

// "N" or "N-1", spaces allowed around the hyphen.
bool est_exercice_relatif(std::string_view texte) {
  if (texte == "N") return true;
  if (!texte.starts_with('N') || !texte.ends_with('1')) return false;
  // What lies between the N and the 1 must be a lone hyphen once trimmed: "N - 1" passes, "N1"
  // leaves nothing and fails.
  texte = sans_blancs_aux_bords(texte.substr(1, texte.size() - 2));
  return texte == "-";
}

const commun::Motif& date_en_chiffres() {
  // Days and months may have one or two digits, with a slash or dot between parts. The checks at
  // both ends stop a match from starting or ending inside a longer number.
  static const commun::Motif motif("(?<![0-9])([0-9]{1,2})[/.]([0-9]{1,2})[/.]([0-9]{4})(?![0-9])");
  return motif;
}

// The latest year of the dates written day, month, year in the text.
std::optional<int> derniere_annee_datee(std::string_view texte) {
  std::optional<int> derniere;
  for (const auto& c : date_en_chiffres().toutes(texte)) {
    auto nombre = [&](std::size_t g) {
      // Groups count from 0 here: day, month, year, as byte offsets into the text. All three are
      // set whenever the pattern matches.
      const auto [debut, fin] = *c.groupes[g];
      int v = 0;
      std::from_chars(texte.data() + debut, texte.data() + fin, v);
      return v;
    };
    const std::chrono::year_month_day date{std::chrono::year{nombre(2)},
                                           std::chrono::month{static_cast<unsigned>(nombre(1))},
                                           std::chrono::day{static_cast<unsigned>(nombre(0))}};
    // Impossible dates such as 31/02/2024 are ignored.
    if (date.ok()) derniere = std::max(derniere.value_or(nombre(2)), nombre(2));
  }
  return derniere;
}

// The names of the two columns at `positions`; none when the page does not say them.
std::optional<std::vector<std::string>> noms_des_colonnes(const std::vector<Ligne>& lignes,
                                                          const std::vector<double>& positions,
                                                          std::string_view texte_de_page) {
  // Points into `lignes`, which must not change while the names are chosen.
  std::vector<const Cellule*> annees;
  for (const auto& ligne : lignes) {
    const auto annee = [](const Cellule& c) { return est_annee(c.texte); };
    // A header line is made of at least two cells, all of them years, so a year alone or inside a
    // sentence names nothing.
    if (ligne.size() < 2 || !std::all_of(ligne.begin(), ligne.end(), annee)) continue;
    for (const auto& cellule : ligne) annees.push_back(&cellule);
  }
  if (!annees.empty()) {
    std::vector<std::string> noms;
    for (const double position : positions) {
      // Each column takes the header year whose right edge is closest to its own.
      const Cellule* proche = *std::min_element(annees.begin(), annees.end(), [&](const Cellule* a, const Cellule* b) {
        return std::abs(a->droite - position) < std::abs(b->droite - position);
      });
      noms.push_back(proche->texte);
    }
    // Two columns claiming the same year cannot be told apart, and the page is given up without
    // trying the relative names below.
    if (noms[0] == noms[1]) return std::nullopt;
    return noms;
  }
  std::size_t relatifs = 0;
  for (const auto& ligne : lignes)
    for (const auto& cellule : ligne) relatifs += est_exercice_relatif(cellule.texte) ? 1 : 0;
  // Without header years, at least two cells reading N or N-1 are needed before a date on the page
  // is trusted to date the columns.
  if (relatifs < 2) return std::nullopt;
  const auto annee = derniere_annee_datee(texte_de_page);
  if (!annee) return std::nullopt;
  // The left column gets the latest dated year, the right one the year before: with 31/12/2023 as
  // the latest date, "2023" then "2022".
  return std::vector<std::string>{std::to_string(*annee), std::to_string(*annee - 1)};
}

std::size_t lettres(std::string_view texte) { return compte_si(texte, est_lettre); }

std::size_t capitales(std::string_view texte) {
  return compte_si(texte, [](char32_t c) { return est_lettre(c) && est_majuscule(c); });
}

bool est_titre(std::string_view texte) {
  const std::size_t n = lettres(texte);
  return n >= LIBELLE_MIN + 1 && static_cast<double>(capitales(texte)) >= PART_DE_CAPITALES_D_UN_TITRE * n;
}

bool a_rogner(char32_t c) {
  return c == U' ' || c == U'\u00A0' || c == U'\u2020' || c == U'\u00B7' || c == U':' || c == U'-' || c == U'\'';
}

// A label's ends stripped of spaces, daggers, middle dots, colons, hyphens and apostrophes.
std::string rogne(std::string_view texte) { return std::string(rogne_si(texte, a_rogner)); }

// One word, every letter a capital.
bool est_mot_en_capitales(std::string_view texte) {
  bool une_lettre = false;
  for (const auto& p : points_de(texte)) {
    if (est_blanc(p.c)) return false;
    // Digits and punctuation neither help nor disqualify, but a text without any letter is refused
    // at the end.
    if (!est_lettre(p.c)) continue;
    if (!est_majuscule(p.c)) return false;
    une_lettre = true;
  }
  return une_lettre;
}

// What a line of the page is once its cells are known.
struct LigneLue {
  bool titre = false;
  std::string texte{};  // the heading, or the row's label
  // Empty for a heading; otherwise two entries, left column then right, either of which may be
  // missing.
  std::vector<std::optional<double>> valeurs{};
};

std::optional<TableauLu> tableau_de_page(const knowledge::PageLue& page, int numero, const std::string& fichier) {
  std::vector<Ligne> lignes;
  for (const auto& signes : lignes_de_texte(page)) lignes.push_back(cellules(signes));
  const auto colonnes = colonnes_de_chiffres(lignes);
  if (colonnes.size() < 2) return std::nullopt;
  // With more than two figure columns the two rightmost are kept: of four, the third and fourth.
  const std::vector<double> positions(colonnes.end() - 2, colonnes.end());

  std::string texte_de_page;
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    if (i > 0) texte_de_page += '\n';
    texte_de_page += texte_de_ligne(lignes[i]);
  }
  auto noms = noms_des_colonnes(lignes, positions, texte_de_page);
  if (!noms) return std::nullopt;

  std::vector<LigneLue> lues;
  for (const auto& ligne : lignes) {
    LigneLue lue;
    const bool chiffree =
        std::any_of(ligne.begin(), ligne.end(), [](const Cellule& c) { return c.valeur.has_value(); });
    // A line holding any amount is a row even if it is all capitals, so a total line is not
    // mistaken for a heading.
    if (!chiffree && est_titre(texte_de_ligne(ligne))) {
      lue.titre = true;
      lue.texte = texte_de_ligne(ligne);
    } else {
      lue.valeurs.assign(2, std::nullopt);
      for (const auto& cellule : ligne) {
        if (!cellule.valeur) {
          if (!lue.texte.empty()) lue.texte += ' ';
          lue.texte += cellule.texte;
          continue;
        }
        // An amount goes to the nearer of the two columns, the left one on a tie.
        const double e0 = std::abs(cellule.droite - positions[0]), e1 = std::abs(cellule.droite - positions[1]);
        const std::size_t k = e1 < e0 ? 1 : 0;
        // An amount too far from both, such as one from a column left out above, is ignored rather
        // than attached to the wrong year.
        if (std::min(e0, e1) <= 2 * ALIGNEMENT) lue.valeurs[k] = cellule.valeur;
      }
    }
    lues.push_back(std::move(lue));
  }

  // The page's verdict on its accents is read once: the labels and headings
  // are repaired together, one per line.
  std::string morceaux;
  // Every line contributes a piece, even an empty one, so that piece and line keep the same rank
  // when the text is cut again.
  for (std::size_t i = 0; i < lues.size(); ++i) {
    if (i > 0) morceaux += '\n';
    morceaux += lues[i].texte;
  }
  const std::string repares = knowledge::repare_comme_sa_page(morceaux, texte_de_page);
  std::size_t debut = 0;
  for (auto& lue : lues) {
    // The cut relies on the repair keeping line breaks one for one. The last piece has none after
    // it, hence the bound at the end of the text.
    const std::size_t fin = std::min(repares.find('\n', debut), repares.size());
    lue.texte = rogne(std::string_view(repares).substr(debut, fin - debut));
    debut = fin + 1;
  }

  TableauLu tableau{fichier, numero, std::move(*noms), {}};
  std::string titre;
  for (auto& lue : lues) {
    if (lue.titre) {
      // A heading stays in force for the rows below it until the next heading replaces it.
      titre = std::move(lue.texte);
      continue;
    }
    // A label of one capitalised word, such as TOTAL, says little alone, so it takes the heading
    // in front. This comes before the length test, which then counts the heading's letters too.
    if (!titre.empty() && est_mot_en_capitales(lue.texte)) lue.texte = titre + " — " + lue.texte;
    // A row needs both amounts to be compared, and its label is measured in letters, not bytes, so
    // digits and punctuation do not count.
    if (!lue.valeurs[0] || !lue.valeurs[1] || lettres(lue.texte) < LIBELLE_MIN) continue;
    tableau.lignes.push_back({numero, std::move(lue.texte), std::move(lue.valeurs)});
  }
  if (tableau.lignes.empty()) return std::nullopt;
  return tableau;
}

std::string pourcentage_d_ecart(double a, double b) {
  // No percentage against zero or across a change of sign, where the ratio would mislead. An `a`
  // of zero is accepted only with a negative `b`.
  if (b == 0 || !((a > 0 && b > 0) || (a <= 0 && b <= 0))) return {};
  const double d = a - b;
  char tampon[400];
  const int n = std::snprintf(tampon, sizeof tampon, "%.1f", std::abs(d / b) * 100);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof tampon) return {};
  std::string chiffres(tampon, static_cast<std::size_t>(n));
  std::replace(chiffres.begin(), chiffres.end(), '.', ',');
  // The sign follows the difference, not the ratio: 120 against 100 gives +20,0, and -80 against
  // -100 also gives +20,0 because the amount rose.
  return std::string(" ; ") + (d >= 0 ? "+" : std::string(MOINS)) + chiffres + " %";
}

// Simple case folding, code point by code point.
std::string plie_la_casse(std::string_view texte) {
  std::string plie;
  plie.reserve(texte.size());
  for (const auto& p : points_de(texte))
    ajouter_point(plie, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(p.c), U_FOLD_CASE_DEFAULT)));
  return plie;
}

bool est_un_total(std::string_view libelle) {
  return static_cast<double>(capitales(libelle)) > PART_DE_CAPITALES_D_UN_TOTAL * static_cast<double>(lettres(libelle));
}

}  // namespace

std::optional<double> valeur_de_cellule(std::string_view texte) {
  // The whole cell must be a number in French form: "(1 234,50)" gives -1234.5. Reading by code
  // point lets the multi-byte minus signs and spaces be tested like any other character.
  const auto points = points_de(texte);
  std::size_t i = 0;
  bool negatif = false;
  if (i < points.size() && (points[i].c == U'-' || points[i].c == U'\u2212' || points[i].c == U'\u2013' ||
                            points[i].c == U'(')) {
    negatif = true;
    ++i;
  }
  std::string chiffres;
  auto chiffre = [&](std::size_t k) { return k < points.size() && points[k].c >= U'0' && points[k].c <= U'9'; };
  std::size_t tete = 0;
  while (chiffre(i) && tete < 3) {
    chiffres += static_cast<char>(points[i++].c);
    ++tete;
  }
  // More than three digits in a row are refused, so thousands must be separated: "1 234" is an
  // amount, "2023" is not. Header years therefore never count as figures when columns are sought.
  if (tete == 0 || chiffre(i)) return std::nullopt;
  // A space belongs to the number when three digits follow it; in "1 23" it does not, and the cell
  // is refused below.
  while (i < points.size() && (points[i].c == U' ' || points[i].c == U'\u00A0' || points[i].c == U'\u202F') &&
         chiffre(i + 1) && chiffre(i + 2) && chiffre(i + 3)) {
    for (std::size_t k = 1; k <= 3; ++k) chiffres += static_cast<char>(points[i + k].c);
    i += 4;
  }
  if (i < points.size() && points[i].c == U',' && chiffre(i + 1)) {
    chiffres += '.';
    for (++i; chiffre(i); ++i) chiffres += static_cast<char>(points[i].c);
  }
  if (i < points.size() && points[i].c == U')') {
    negatif = true;
    ++i;
  }
  // Anything left over, such as a percent sign or a word, means the cell is not an amount.
  if (i != points.size()) return std::nullopt;
  double valeur = 0;
  const auto r = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), valeur);
  // The digits were rewritten with a point, the form `from_chars` expects whatever the locale.
  if (r.ec != std::errc() || r.ptr != chiffres.data() + chiffres.size() || !std::isfinite(valeur)) return std::nullopt;
  return negatif ? -valeur : valeur;
}

std::string nombre_de_tableau(double nombre) {
  if (!std::isfinite(nombre)) return {};
  const bool fraction = nombre != std::trunc(nombre);
  std::string ecrit = documents::nombre_fr(std::abs(nombre), fraction ? 2 : 0);
  if (fraction) {
    const auto virgule = ecrit.find(',');
    // Brings a fractional amount to two decimals: no comma gives ",00", and "12,5" becomes
    // "12,50", so amounts line up in the sentence.
    if (virgule == std::string::npos) ecrit += ",00";
    else ecrit.append(2 - std::min<std::size_t>(2, ecrit.size() - virgule - 1), '0');
  }
  // The minus is left out when rounding leaves nothing but zeros: -0.001 is written without a
  // sign.
  std::string sortie = nombre < 0 && ecrit.find_first_not_of("0,") != std::string::npos ? std::string(MOINS) : "";
  for (std::size_t i = 0; i < ecrit.size();) {
    // The no-break space takes several bytes, so it is matched and skipped as a whole; other bytes
    // are copied one by one.
    if (std::string_view(ecrit).substr(i).starts_with(ESPACE_INSECABLE)) {
      sortie += ESPACE_FINE;
      i += ESPACE_INSECABLE.size();
    } else {
      sortie += ecrit[i++];
    }
  }
  return sortie;
}

std::vector<TableauLu> tableaux_du_pdf(const std::filesystem::path& chemin) {
  try {
    auto session = knowledge::ouvrir_pdf(chemin);
    if (!session.ok()) return {};
    const std::string fichier = chemin.filename().string();
    std::vector<TableauLu> tableaux;
    const int pages = (*session)->nombre_de_pages();
    for (int numero = 1; numero <= pages; ++numero) {
      auto page = (*session)->caracteres_de_page(numero);
      // One unreadable page discards the tables already found, so a partial reading is never
      // passed on as the document's.
      if (!page.ok()) return {};
      if (auto tableau = tableau_de_page(*page, numero, fichier)) tableaux.push_back(std::move(*tableau));
    }
    return tableaux;
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<FaitDeTableau> faits_des_tableaux(const std::vector<TableauLu>& tableaux, langues::Langue langue) {
  try {
    const std::string modele = langues::texte(langue, "livrables.tableau_fait");
    // A row kept for ranking. The pointers refer to the caller's tables, which outlive this call.
    struct Retenu {
      const TableauLu* tableau;
      const LigneChiffree* ligne;
      double a;
      double b;
      std::size_t recente;
      bool total;
    };
    std::vector<Retenu> retenus;
    std::set<std::string> libelles;
    for (const auto& tableau : tableaux) {
      if (tableau.colonnes.size() != 2) continue;
      // Four-digit years sort as text just as they do as numbers, so the later column is found
      // without converting them.
      const std::size_t recente = tableau.colonnes[1] > tableau.colonnes[0] ? 1 : 0;
      for (const auto& ligne : tableau.lignes) {
        if (ligne.valeurs.size() != 2 || !ligne.valeurs[0] || !ligne.valeurs[1]) continue;
        // The first row with a given label wins over later ones, across all tables and whatever
        // the case. Incomplete rows were skipped just before, so they do not reserve a label.
        if (!libelles.insert(plie_la_casse(ligne.libelle)).second) continue;
        retenus.push_back({&tableau, &ligne, *ligne.valeurs[recente], *ligne.valeurs[1 - recente], recente,
                           est_un_total(ligne.libelle)});
      }
    }
    // Totals come first, then the largest recent amounts in absolute value; equal rows keep
    // document order.
    std::stable_sort(retenus.begin(), retenus.end(), [](const Retenu& x, const Retenu& y) {
      if (x.total != y.total) return x.total;
      return std::abs(x.a) > std::abs(y.a);
    });
    std::vector<FaitDeTableau> faits;
    for (const auto& r : retenus) {
      // The limit counts sentences written, so a row skipped below does not use up a place.
      if (faits.size() == FAITS_MAX) break;
      const double d = r.a - r.b;
      // The difference carries its own minus when negative, so only a plus has to be added: 1200
      // against 1000 gives +200 followed by +20,0 percent.
      const std::string a = nombre_de_tableau(r.a), b = nombre_de_tableau(r.b), e = nombre_de_tableau(d);
      // An empty text means a number that is not finite, which the difference of two huge amounts
      // can be.
      if (a.empty() || b.empty() || e.empty()) continue;
      faits.push_back({langues::remplir(modele, {{"l", r.ligne->libelle},
                                                 {"a", a},
                                                 {"n", r.tableau->colonnes[r.recente]},
                                                 {"b", b},
                                                 {"m", r.tableau->colonnes[1 - r.recente]},
                                                 {"e", (d >= 0 ? "+" : "") + e + pourcentage_d_ecart(r.a, r.b)}}),
                       r.tableau->fichier, r.ligne->page});
    }
    return faits;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace orvalin::guided::adapters
