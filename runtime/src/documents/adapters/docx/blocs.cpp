/*
 * Writes a document's blocks as WordprocessingML nodes, appended to the body or to a table cell.
 * Framed and side-by-side blocks become borderless tables of fixed widths, whose visible lines and
 * fills are then set cell by cell. A grid row is such a table too: each of its cells goes through
 * `case_de_grille`, which hands the blocks back to the same writers with a theme narrowed to the
 * cell. `ExportEnCours` carries the package and the running figure and table numbers, so blocks
 * must be written in reading order. Passes over finished content, `lignes_tenues` and `vider`,
 * come after the cells are filled.
 */
#include "documents/adapters/docx/blocs.hpp"

#include <algorithm>
#include <cctype>
#include <type_traits>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/colonnes_de_tableau.hpp"
#include "documents/adapters/docx/figures.hpp"
#include "documents/adapters/mise_en_page/blocs_speciaux.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/design.hpp"
#include "documents/domain/donnees_affichees.hpp"
#include "documents/domain/tableaux.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/domain/typographie.hpp"

namespace orvalin::documents::adapters::docx {

namespace {

constexpr std::string_view TIRET_CADRATIN = "\u2014";
constexpr std::string_view PUCE = "\u2022 ";
constexpr double ECART = domain::ECART_DES_COLONNES;

// Lists and callouts take a simpler form in a cell, because their full form is written to the body
// whatever the container.
bool dans_une_cellule(Noeud conteneur) { return nom_est(conteneur, "tc"); }

// An empty paragraph closing a block, `apres` points after it.
Noeud blanc_apres(ExportEnCours& ex, Noeud conteneur, double apres) {
  // Word joins two tables that touch, and a table cell must end with a paragraph: placed right
  // after a table, this one meets both needs.
  Noeud p = paragraphe(ex.paquet, conteneur);
  espacement(p, std::nullopt, apres);
  return p;
}

// A borderless table of fixed widths.
Noeud tableau_sans_bordure(ExportEnCours& ex, Noeud conteneur, const std::vector<double>& largeurs) {
  Noeud tbl = tableau(ex.paquet, conteneur, largeurs);
  // Lines seen on such a table come from the `w:tcBorders` its callers set on single cells.
  bordures(tbl, "w:tblBorders", {});
  return tbl;
}

// Direct children only, in document order. The result is a copy of the pointers, so a caller may
// change the tree while going through it.
std::vector<Noeud> enfants_nommes(Noeud parent, std::string_view local) {
  std::vector<Noeud> enfants;
  for (Noeud e = xmlFirstElementChild(parent); e; e = xmlNextElementSibling(e))
    if (nom_est(e, local)) enfants.push_back(e);
  return enfants;
}

// Every paragraph under `n`, nested cells included.
void paragraphes_sous(Noeud n, std::vector<Noeud>& sortie) {
  // A paragraph is taken whole and not searched further; any other element is entered, which is
  // how the tables inside a cell are reached. `sortie` is added to, never cleared.
  for (Noeud e = xmlFirstElementChild(n); e; e = xmlNextElementSibling(e)) {
    if (nom_est(e, "p"))
      sortie.push_back(e);
    else
      paragraphes_sous(e, sortie);
  }
}

// Works byte by byte, enough for the hexadecimal colours compared here ("#1A2B3C" and "#1a2b3c"
// become equal). The `unsigned char` parameter matters: `std::tolower` is undefined for a negative
// value.
std::string minuscules(std::string_view texte) {
  std::string sortie(texte);
  std::transform(sortie.begin(), sortie.end(), sortie.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return sortie;
}

// The text of a list item: its lead-in in bold, the no-break spaces of running text.
std::string element_de_liste(std::string_view element) {
  return domain::insecables_du_corps(domain::attaque_en_gras(element));
}

// The numbering instance that the style `List Number` refers to, and its abstract list.
int abstraite_des_numeros(ExportEnCours& ex) {
  // Follows the chain style, `pPr`, `numPr`, `numId`, then the `num` with that id and its
  // `abstractNumId`. A link missing anywhere ends in the default `NUMEROS`.
  Noeud style = style_nomme(ex.paquet, "List Number");
  Noeud ppr = style ? premier(style, "pPr") : nullptr;
  Noeud numpr = ppr ? premier(ppr, "numPr") : nullptr;
  Noeud numid = numpr ? premier(numpr, "numId") : nullptr;
  if (!numid) return NUMEROS;
  const std::string instance = attribut_de(numid, "w:val");
  for (Noeud num : enfants_nommes(ex.paquet.numerotation(), "num")) {
    if (attribut_de(num, "w:numId") != instance) continue;
    Noeud abstraite = premier(num, "abstractNumId");
    if (!abstraite) break;
    // `std::stoi` throws on an empty, non-numeric or too large value; the default list is used
    // then and the export goes on.
    try {
      return std::stoi(attribut_de(abstraite, "w:val"));
    } catch (const std::exception&) {
      break;
    }
  }
  return NUMEROS;
}

// Numbering set on the paragraph itself takes precedence over the one its style brings, which is
// how two lists of the same style can count separately. The schema wants `ilvl` before `numId`.
void numeroter(Noeud p, int instance) {
  Noeud ppr = proprietes_de(p);
  Noeud numpr = element(ppr, "w:numPr");
  attribut(enfant(numpr, "w:ilvl"), "w:val", "0");
  attribut(enfant(numpr, "w:numId"), "w:val", std::to_string(instance));
  inserer(ppr, numpr);
}

// Markers are plain text here, not Word numbering: item 0 gets "1. ", item 1 "2. ", so the count
// starts again with each list and no numbering instance is used up.
void liste_en_cellule(ExportEnCours& ex, Noeud tc, const domain::Liste& liste, const domain::Theme& theme) {
  for (std::size_t i = 0; i < liste.elements.size(); ++i) {
    Noeud p = paragraphe(ex.paquet, tc);
    Noeud marque = run(p);
    texte_du_run(marque, liste.numerotee ? std::to_string(i + 1) + ". " : std::string(PUCE));
    couleur(marque, theme.accent);
    texte(p, element_de_liste(liste.elements[i]));
  }
}

// No frame and no fill: the title is set apart by bold and colour only, which avoids a table
// nested in the cell.
void encadre_en_cellule(ExportEnCours& ex, Noeud tc, const domain::Encadre& e, const domain::Theme& theme) {
  if (!e.titre.empty())
    texte(paragraphe(ex.paquet, tc), e.titre, {.couleur = theme.encre_des_titres(), .gras = true});
  texte(paragraphe(ex.paquet, tc), e.texte, {.couleur = theme.texte});
}

void citation(ExportEnCours& ex, Noeud conteneur, const domain::Citation& c, const domain::Theme& theme) {
  Noeud p = paragraphe(ex.paquet, conteneur);
  retraits(p, 1.6 * theme.taille_corps, std::nullopt);
  std::string contenu = "« " + c.texte + " »";
  // The author follows a line feed in the same paragraph, and so shares the quotation's indent,
  // italics and colour.
  if (!c.auteur.empty()) contenu += "\n" + std::string(TIRET_CADRATIN) + " " + c.auteur;
  texte(p, contenu, {.couleur = theme.discret, .italique = true});
}

// --- Tables ---------------------------------------------------------------------------------

struct Filet {
  double epaisseur;
  std::string couleur;
};

}  // namespace

// Handles paragraphs, lists, callouts and quotations; a block of any other type is passed over
// without an error. In a cell, the cell form must be chosen before `liste_numerotee` or `encadre`
// is reached, since both write to the body and would put the content outside the cell.
void textes(ExportEnCours& ex, Noeud conteneur, const std::vector<domain::Bloc>& blocs, const domain::Theme& theme) {
  const bool cellule_ = dans_une_cellule(conteneur);
  const double t = theme.taille_corps;
  for (const auto& bloc : blocs) {
    std::visit(
        [&](const auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, domain::Paragraphe>) {
            Noeud p = paragraphe(ex.paquet, conteneur);
            texte(p, domain::insecables_du_corps(domain::lignes_jointes(b.texte)));
            // This theme marks a new paragraph by an indent instead of a wide gap: with a 10 point
            // body, 15 points of indent and 2.5 points after.
            if (theme.paragraphes == "retrait") {
              retraits(p, std::nullopt, std::nullopt, 1.5 * t);
              espacement(p, std::nullopt, 0.25 * t);
            }
          } else if constexpr (std::is_same_v<T, domain::Liste>) {
            if (cellule_)
              liste_en_cellule(ex, conteneur, b, theme);
            else if (b.numerotee)
              liste_numerotee(ex, b.elements);
            else
              for (const auto& element : b.elements)
                paragraphe_de(ex.paquet, conteneur, element_de_liste(element), "List Bullet");
          } else if constexpr (std::is_same_v<T, domain::Encadre>) {
            if (cellule_)
              encadre_en_cellule(ex, conteneur, b, theme);
            else
              encadre(ex, b, theme);
          } else if constexpr (std::is_same_v<T, domain::Citation>) {
            citation(ex, conteneur, b, theme);
          }
        },
        bloc);
  }
}

void liste_numerotee(ExportEnCours& ex, const std::vector<std::string>& elements) {
  if (elements.empty()) return;
  // One instance for the whole list. Paragraphs sharing an instance with an earlier list would
  // carry on its count. The empty list has already left, so no unused instance is created.
  const int instance = ex.paquet.nouvelle_liste(abstraite_des_numeros(ex));
  for (const auto& element : elements)
    numeroter(paragraphe_de(ex.paquet, ex.paquet.corps(), element_de_liste(element), "List Number"), instance);
}

// Keeps rows whole and decides which ones stay with the next. With up to `LIGNES_INSECABLES` (8)
// body rows the whole table is held together; a longer one may break between rows, only its header
// staying with the first body row. It reads the rows and paragraphs already present, so call it
// once the table is filled.
void lignes_tenues(Noeud tbl, bool entete) {
  const auto rangees = enfants_nommes(tbl, "tr");
  const std::size_t corps = rangees.size() - (entete && !rangees.empty() ? 1 : 0);
  for (std::size_t i = 0; i < rangees.size(); ++i) {
    Noeud trpr = proprietes_de(rangees[i]);
    inserer(trpr, element(trpr, "w:cantSplit"));
    if (entete && i == 0) inserer(trpr, element(trpr, "w:tblHeader"));
    // A header and 8 body rows make 9 rows: rows 0 to 7 are tied to the next. With 9 body rows
    // only row 0 is. The last row of a short table is left free, or it would drag the paragraph
    // after the table along.
    const bool tenue = corps <= static_cast<std::size_t>(LIGNES_INSECABLES) ? i + 1 < rangees.size()
                                                                          : entete && i == 0;
    if (!tenue) continue;
    std::vector<Noeud> paragraphes;
    paragraphes_sous(rangees[i], paragraphes);
    // Word has no such setting on a row; it holds rows together through the "keep with next" of
    // the paragraphs inside them.
    for (Noeud p : paragraphes) garder_avec_la_suivante(p);
  }
}

// Draws rows of text in the theme's table variant, then adds a closing blank paragraph. Returns
// null, with nothing written, when there is no row or no column, so a caller using the result must
// test it.
Noeud tableau_du_theme(ExportEnCours& ex, Noeud conteneur, const std::vector<std::vector<std::string>>& lignes_,
                       const domain::Theme& theme, const OptionsDeTableau& options) {
  // The first row's width is used to index all the rows below, so they must have been brought to
  // the same length first.
  const auto lignes = domain::lignes_completees(lignes_);
  const std::size_t n_colonnes = lignes.empty() ? 0 : lignes.front().size();
  if (n_colonnes == 0) return nullptr;
  const double t = theme.taille_corps;
  const double utile = largeur_utile(theme);
  std::vector<double> largeurs;
  if (options.parts) {
    // The parts are fractions of the usable width: 0.3 and 0.7 of 400 points give 120 and 280. A
    // column without a part gets a width of 0.
    for (std::size_t c = 0; c < n_colonnes; ++c)
      largeurs.push_back(utile * (c < options.parts->size() ? (*options.parts)[c] : 0.0));
  } else {
    largeurs = largeurs_du_tableau(lignes, theme, options.entete);
  }

  Noeud tbl = tableau_sans_bordure(ex, conteneur, largeurs);
  const std::string& variante = theme.tableaux;
  const double vertical = variante == "aere" ? 4.5 : 3.0;
  marges_de_cellule(tbl, vertical, 4.5, vertical, 4.5);

  const std::size_t premier_du_corps = options.entete ? 1 : 0;
  // The body alone decides which columns are numbers and whether cells are short; the header's
  // words would distort both answers.
  const std::span<const std::vector<std::string>> corps(lignes.begin() + static_cast<long>(std::min(premier_du_corps, lignes.size())),
                                                        lignes.end());
  const auto nombres = domain::colonnes_de_nombres(corps);
  std::vector<bool> totale(lignes.size(), false);
  for (const auto rang : options.totaux) {
    // Total ranks count body rows from 0, so under a header rank 2 is row 3. The test on `rang` is
    // needed: -1 turned unsigned, plus 1, wraps round to 0 and would mark the header.
    const auto r = static_cast<std::size_t>(rang) + premier_du_corps;
    if (rang >= 0 && r < lignes.size()) totale[r] = true;
  }
  const std::string_view vertical_des_cases = domain::cases_courtes(corps) ? "center" : "top";
  const std::size_t derniere = lignes.size() - 1;
  const Filet fin_ligne{0.5, theme.ligne};

  for (std::size_t r = 0; r < lignes.size(); ++r) {
    Noeud tr = rangee(tbl);
    const bool entete = options.entete && r == 0;
    for (std::size_t c = 0; c < n_colonnes; ++c) {
      const std::string& contenu = lignes[r][c];
      Noeud tc = cellule(tr, largeurs[c]);
      alignement_vertical(tc, vertical_des_cases);
      const bool libelle = !options.entete && c == 0;
      // The fill is settled in layers, the later one winning: the variant, then a total row, then
      // the colour of a status word.
      std::optional<std::string> fond;
      Bordures traits;
      // One entry per side, so a second call for the same side replaces the first; the branches
      // below rely on it to override a line already set.
      const auto tracer = [&](std::string_view cote, double epaisseur, const std::string& couleur_) {
        traits[std::string(cote)] = {epaisseur, couleur_};
      };
      if (!options.entete) {
        if (variante == "aere") {
          tracer("bottom", fin_ligne.epaisseur, fin_ligne.couleur);
          if (r == 0) tracer("top", 1.6, theme.accent);
        } else {
          if (libelle) fond = theme.fond;
          tracer("bottom", 0.5, theme.ligne);
          // `filets` keeps only the lines under the rows. The other variants reaching this point
          // also get an outer frame, drawn by the cells on the table's edges.
          if (variante != "filets") {
            if (r == 0) tracer("top", 0.5, theme.ligne);
            if (c == 0) tracer("left", 0.5, theme.ligne);
            if (c + 1 == n_colonnes) tracer("right", 0.5, theme.ligne);
          }
        }
      } else if (variante == "plein") {
        if (entete) fond = theme.primaire;
        else if (r % 2 == 0) fond = theme.fond;  // the second, fourth … body rows, as the PDF
        if (r == derniere) tracer("bottom", 1.0, theme.primaire);
        else tracer("bottom", 0.4, theme.ligne);
      } else if (variante == "aere") {
        if (entete) {
          fond = theme.fond;
          tracer("bottom", 1.6, theme.accent);
        } else if (r != derniere) {
          tracer("bottom", 0.4, theme.ligne);
        }
      } else if (variante == "filets") {
        if (entete) {
          tracer("top", 1.4, theme.primaire);
          tracer("bottom", 0.8, theme.primaire);
        } else if (r == derniere) {
          tracer("bottom", 1.2, theme.primaire);
        } else {
          tracer("bottom", 0.4, theme.ligne);
        }
      } else {  // grille
        // The header's thicker bottom line must come after this loop, which would otherwise reset
        // it to 0.5.
        for (const auto cote : COTES) tracer(cote, 0.5, theme.ligne);
        if (entete) {
          fond = theme.fond;
          tracer("bottom", 1.0, theme.primaire);
        }
      }
      if (totale[r]) {
        fond = theme.fond;
        tracer("top", 0.8, theme.primaire);
      }
      // Header cells are left out, so that a column named like a status keeps the header's fill.
      if (!entete) {
        const std::string_view statut = domain::fond_de_statut(contenu);
        if (!statut.empty()) fond = std::string(statut);
      }
      if (fond) ombre(tc, *fond);
      bordures(tc, "w:tcBorders", traits);

      Noeud p = premier_paragraphe(tc);
      espacement(p, std::nullopt, 0);
      if (c < nombres.size() && nombres[c]) alignement(p, "right");
      std::string encre = theme.texte;
      if (entete) encre = variante == "plein" ? theme.encre_sur_primaire() : theme.encre_des_titres();
      else if (libelle) encre = theme.encre_des_titres();
      const bool fort = entete || libelle || totale[r];
      // The same 0.88 of the body size at which `largeurs_du_tableau` measures the columns.
      // Changing one without the other could break words that were measured to fit.
      OptionsDeTexte o{.taille = 0.88 * t, .couleur = encre};
      if (fort) {
        o.police = ex.corps;
        o.gras = true;
      }
      texte(p, entete ? entete_liee(contenu) : contenu, o);
    }
  }
  lignes_tenues(tbl, options.entete);
  blanc_apres(ex, conteneur, 2);
  return tbl;
}

void tableau_du_bloc(ExportEnCours& ex, Noeud conteneur, const domain::Tableau& b, const domain::Theme& theme) {
  const double t = theme.taille_corps;
  const auto& textes_ = domain::textes_en_cours();
  if (!b.titre.empty()) {
    // Only titled tables take a number, so an untitled one leaves no gap in the sequence.
    ++ex.tableau;
    Noeud p = paragraphe(ex.paquet, conteneur);
    // Without this the caption could stay alone at the foot of a page, its table on the next.
    garder_avec_la_suivante(p);
    espacement(p, std::nullopt, 3);
    texte(p,
          textes_.tableau + " " + std::to_string(ex.tableau) + " " + std::string(TIRET_CADRATIN) + " " + b.titre,
          {.police = ex.titres, .taille = 0.9 * t, .couleur = theme.encre_des_titres()});
  }
  // The column names become row 0, hence `entete = true` below; the ranks in `totaux` still count
  // from the first data row.
  std::vector<std::vector<std::string>> lignes{b.colonnes};
  for (auto& l : domain::lignes_affichables(b.lignes)) lignes.push_back(std::move(l));
  tableau_du_theme(ex, conteneur, lignes, theme, {.entete = true, .totaux = b.totaux});
  if (!b.source.empty()) source(ex, conteneur, b.source, theme, false);
  if (!b.note.empty()) {
    Noeud p = paragraphe(ex.paquet, conteneur);
    if (!dans_une_cellule(conteneur)) espacement(p, 2, std::nullopt);
    texte(p, b.note, {.taille = domain::roles(theme).source, .couleur = theme.discret});
  }
}

void source(ExportEnCours& ex, Noeud conteneur, std::string_view texte_, const domain::Theme& theme, bool centree) {
  Noeud p = paragraphe(ex.paquet, conteneur);
  if (centree) alignement(p, "center");
  espacement(p, 2, std::nullopt);
  texte(p, domain::textes_en_cours().source + " : " + std::string(texte_),
        {.taille = domain::roles(theme).source, .couleur = theme.discret});
}

// One row of equal cells, each stacking a value, its label and, when there is one, a status word
// with a comparison. Nothing is written for an empty block, which also avoids dividing by zero.
void chiffres_cles(ExportEnCours& ex, Noeud conteneur, const domain::ChiffresCles& chiffres,
                   const domain::Theme& theme) {
  const std::size_t n = chiffres.chiffres.size();
  if (n == 0) return;
  const double t = theme.taille_corps;
  const double largeur = largeur_utile(theme) / static_cast<double>(n);
  Noeud tbl = tableau_sans_bordure(ex, conteneur, std::vector<double>(n, largeur));
  marges_de_cellule(tbl, 9, 4, 10, 4);
  const double taille_ = taille_des_chiffres(chiffres, theme);
  const auto& statuts = domain::textes_en_cours().statuts;
  Noeud tr = rangee(tbl);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [valeur, libelle] = chiffres.chiffres[i];
    // Comparisons and statuses may be shorter lists than the figures; a missing entry reads as
    // empty.
    const std::string comparaison = i < chiffres.comparaisons.size() ? chiffres.comparaisons[i] : std::string();
    const std::string statut = i < chiffres.statuts.size() ? chiffres.statuts[i] : std::string();
    const auto couleur_du_statut_ = couleur_du_statut(statut);

    Noeud tc = cellule(tr, largeur);
    ombre(tc, theme.fond);
    // The top line carries the status colour, or the accent when the status is absent or has no
    // colour.
    Bordures traits{{"top", {2.5, couleur_du_statut_ ? std::string(*couleur_du_statut_) : theme.accent}}};
    // A separator only between neighbours: three figures get two, with none at the right edge.
    if (i + 1 < n) traits["right"] = {0.6, theme.ligne};
    bordures(tc, "w:tcBorders", traits);

    Noeud p = premier_paragraphe(tc);
    alignement(p, "center");
    espacement(p, std::nullopt, 0);
    texte(p, valeur,
          {.police = ex.titres, .taille = taille_, .couleur = theme.encre_des_titres(), .gras = gras_permis(ex.titres)});
    p = paragraphe(ex.paquet, tc);
    alignement(p, "center");
    espacement(p, std::nullopt, 0);
    texte(p, libelle, {.taille = 0.8 * t, .couleur = theme.discret});
    if (comparaison.empty() && !couleur_du_statut_) continue;
    p = paragraphe(ex.paquet, tc);
    alignement(p, "center");
    espacement(p, std::nullopt, 0);
    if (couleur_du_statut_) {
      // The word comes from the document's texts; a status without an entry there is shown as it
      // was given.
      const auto mot = statuts.find(statut);
      Noeud r = run(p);
      texte_du_run(r, (mot != statuts.end() ? mot->second : statut) + "  ");
      taille(r, 0.8 * t);
      couleur(r, *couleur_du_statut_);
    }
    if (!comparaison.empty()) texte(p, comparaison, {.taille = 0.8 * t, .couleur = theme.discret});
  }
  blanc_apres(ex, conteneur, 4);
}

// Draws a callout as a one-cell table in the body. A style found for its name and role decides
// shape, fill and inks; without one the theme's `encadres` does.
void encadre(ExportEnCours& ex, const domain::Encadre& e, const domain::Theme& theme) {
  const double t = theme.taille_corps;
  auto [tbl, tc] = cellule_seule(ex.paquet, ex.paquet.corps(), largeur_utile(theme));
  const auto style = theme.style_d_encadre(e.style, e.role);
  const std::string forme = style ? style->forme : theme.encadres;
  // The `doux` shape has no line round it and gets 4 more points inside each edge: 13 at the top,
  // 16 at the sides, 14 at the bottom.
  const double aere = forme == "doux" ? 4.0 : 0.0;
  marges_de_cellule(tbl, 9 + aere, 12 + aere, 10 + aere, 12 + aere);

  std::string encre_du_titre = theme.encre_des_titres();
  std::string encre = theme.texte;
  // Ink for text lying on the primary colour, which the last branch below fills in. When a style
  // is found, its own inks replace both values.
  if (theme.encadres == "plein") encre_du_titre = encre = theme.encre_sur_primaire();
  Bordures traits;
  const auto tout_autour = [&](double epaisseur, const std::string& couleur_) {
    for (const auto cote : COTES) traits[std::string(cote)] = {epaisseur, couleur_};
  };
  if (style) {
    ombre(tc, style->fond);
    if (forme == "barre" || forme == "titre") {
      traits["left"] = {3.0, style->trait};
    } else if (forme == "cadre") {
      tout_autour(0.9, style->trait);
    } else if (forme == "carte") {
      tout_autour(0.5, theme.ligne);
      // A top line of the same colour as the fill would not show, so the card then keeps its thin
      // border there.
      if (minuscules(style->trait) != minuscules(style->fond)) traits["top"] = {3.0, style->trait};
    }
    encre_du_titre = style->encre_du_titre(theme.texte);
    encre = style->encre(theme.texte);
  } else if (theme.encadres == "doux") {
    ombre(tc, theme.fond);
  } else if (theme.encadres == "barre" || theme.encadres == "titre") {
    ombre(tc, melange(theme.primaire, 0.08));
    traits["left"] = {3.0, theme.primaire};
  } else if (theme.encadres == "cadre") {
    ombre(tc, melange(theme.primaire, 0.04));
    tout_autour(0.9, theme.primaire);
  } else {
    ombre(tc, theme.primaire);
  }
  if (!traits.empty()) bordures(tc, "w:tcBorders", traits);

  Noeud p = premier_paragraphe(tc);
  // The title uses the cell's first paragraph and the text a new one; without a title the text
  // takes the first, so no blank line opens the callout.
  if (!e.titre.empty()) {
    texte(p, e.titre,
          {.police = ex.titres, .taille = 1.05 * t, .couleur = encre_du_titre, .gras = gras_permis(ex.titres)});
    espacement(p, std::nullopt, 0.35 * t);
    p = paragraphe(ex.paquet, tc);
  }
  texte(p, e.texte, {.couleur = encre});
  espacement(p, std::nullopt, 0);
  // With a single row nothing is tied to what follows; the effect is that the callout does not
  // split across two pages.
  lignes_tenues(tbl, false);
  blanc_apres(ex, ex.paquet.corps(), 2);
}

void colonnes(ExportEnCours& ex, Noeud conteneur, const domain::Colonnes& b, const domain::Theme& theme) {
  const std::size_t n = b.cellules.size();
  if (n == 0) return;
  const double t = theme.taille_corps;
  // The cards and the gaps between them add up to the usable width: with 460 points, 3 cards and a
  // gap of 20, each card is (460 - 40) / 3 = 140.
  const double carte = (largeur_utile(theme) - ECART * static_cast<double>(n - 1)) / static_cast<double>(n);
  std::vector<double> largeurs;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) largeurs.push_back(ECART);
    largeurs.push_back(carte);
  }
  Noeud tbl = tableau_sans_bordure(ex, conteneur, largeurs);
  const bool page_coloree = ex.style.couleur_de_fond && !ex.style.couleur_de_fond->empty();
  // On a coloured page the cards are white to stand out; on a plain one they take a light tint of
  // the accent.
  const std::string fond = page_coloree ? std::string(domain::BLANC) : melange(theme.accent, 0.08);
  const double taille_ = taille_des_valeurs(b, theme);
  Noeud tr = rangee(tbl);
  for (std::size_t i = 0; i < n; ++i) {
    // Gaps are real cells without content. They must follow the same alternation as `largeurs`, or
    // the cards would fall in the wrong columns.
    if (i > 0) cellule(tr, ECART);
    const auto& c = b.cellules[i];
    Noeud tc = cellule(tr, carte);
    ombre(tc, fond);
    bordures(tc, "w:tcBorders", {{"top", {2.5, theme.accent}}});
    Noeud libre = premier_paragraphe(tc);
    // Gives the cell's first paragraph once, then a new one at each call. Whichever part of the
    // card is present first thus starts at the top, without a blank line.
    const auto suivant = [&] {
      Noeud p = libre ? libre : paragraphe(ex.paquet, tc);
      libre = nullptr;
      return p;
    };
    if (!c.valeur.empty())
      texte(suivant(), c.valeur,
            {.police = ex.titres, .taille = taille_, .couleur = theme.encre_des_titres(), .gras = gras_permis(ex.titres)});
    if (!c.titre.empty()) {
      if (!c.valeur.empty())
        texte(suivant(), c.titre, {.police = ex.titres, .taille = 1.05 * t, .couleur = theme.texte, .gras = false});
      else
        texte(suivant(), c.titre,
              {.police = ex.titres, .taille = 1.05 * t, .couleur = theme.encre_des_titres(),
               .gras = gras_permis(ex.titres)});
    }
    if (!c.texte.empty()) texte(suivant(), c.texte, {.couleur = theme.texte});
    for (const auto& element : c.elements) {
      Noeud p = suivant();
      Noeud puce = run(p);
      texte_du_run(puce, PUCE);
      couleur(puce, theme.accent);
      texte(p, element_de_liste(element));
    }
  }
  blanc_apres(ex, conteneur, 4);
}

// Each grid row is a table of its own, since rows may differ in their number of cells and in their
// widths. A blank paragraph keeps successive tables apart.
void grille(ExportEnCours& ex, const domain::GrilleRendue& grille_, const domain::Theme& theme) {
  const double utile = largeur_utile(theme);
  for (const auto& r : grille_.rangees) {
    const std::size_t n = r.cases.size();
    if (n == 0) continue;
    std::vector<double> parts = r.parts;
    // Missing parts repeat the last one, extra ones are dropped: {2, 1} for three cells becomes
    // {2, 1, 1}. With no parts at all the cells are equal.
    parts.resize(n, parts.empty() ? 1.0 : parts.back());
    const auto largeurs_des_cases = domain::largeurs_des_cases(parts, utile);
    std::vector<double> largeurs;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) largeurs.push_back(ECART);
      largeurs.push_back(largeurs_des_cases[i]);
    }
    Noeud tbl = tableau_sans_bordure(ex, ex.paquet.corps(), largeurs);
    marges_de_cellule(tbl, 0, 0, 0, 0);
    Noeud tr = rangee(tbl);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) cellule(tr, ECART);
      Noeud tc = cellule(tr, largeurs_des_cases[i]);
      // The writers called for a cell take their width from `largeur_utile(theme)`. With the
      // page's theme they would lay out tables and figures for the full page inside a narrow cell.
      const auto theme_de_case = domain::theme_de_case(theme, largeurs_des_cases[i], largeur_de_page());
      case_de_grille(ex, tc, r.cases[i], theme_de_case);
    }
    blanc_apres(ex, ex.paquet.corps(), 0.6 * theme.taille_corps);
  }
}

void case_de_grille(ExportEnCours& ex, Noeud tc, const std::vector<domain::Bloc>& blocs,
                    const domain::Theme& theme) {
  // Asked of the document's own theme, not the cell's. Key figures already placed on the cover are
  // skipped below, so they do not appear twice.
  const bool chiffres_sur_la_garde = chiffres_en_couverture(ex.style, ex.theme);
  for (const auto& bloc : blocs) {
    std::visit(
        [&](const auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, domain::Paragraphe> || std::is_same_v<T, domain::Liste> ||
                        std::is_same_v<T, domain::Encadre> || std::is_same_v<T, domain::Citation>) {
            textes(ex, tc, {bloc}, theme);
          } else if constexpr (std::is_same_v<T, domain::Tableau>) {
            tableau_du_bloc(ex, tc, b, theme);
          } else if constexpr (std::is_same_v<T, domain::Image>) {
            // An anchored image is placed apart from the text flow and takes no figure number; the
            // others advance the counter shared with the whole document.
            if (b.ancre)
              image_posee(ex, b);
            else
              figure(ex, tc, domain::Figure{b}, ++ex.figure, theme, largeur_utile(theme));
          } else if constexpr (domain::est_dans_v<T, domain::Figure>) {
            figure(ex, tc, domain::Figure{b}, ++ex.figure, theme, largeur_utile(theme));
          } else if constexpr (std::is_same_v<T, domain::Colonnes>) {
            colonnes(ex, tc, b, theme);
          } else if constexpr (std::is_same_v<T, domain::ChiffresCles>) {
            if (!chiffres_sur_la_garde) chiffres_cles(ex, tc, b, theme);
          }
        },
        bloc);
  }
  vider(tc);
}

// The right cell takes what the left one leaves, so both sum exactly to the usable width: 0.6 of
// 450 gives 270 and 180. No closing paragraph is added here; that is left to the caller.
std::pair<Noeud, Noeud> deux_cellules(ExportEnCours& ex, double part, const domain::Theme& theme) {
  const double utile = largeur_utile(theme);
  const double gauche = utile * part;
  Noeud tbl = tableau_sans_bordure(ex, ex.paquet.corps(), {gauche, utile - gauche});
  Noeud tr = rangee(tbl);
  Noeud a = cellule(tr, gauche);
  Noeud b = cellule(tr, utile - gauche);
  return {a, b};
}

// The label is bold and the text follows in the same paragraph. With both empty the paragraph is
// still written and stands as a blank line.
Noeud ligne(ExportEnCours& ex, Noeud conteneur, std::string_view texte_, const domain::Theme& theme,
            std::string_view libelle) {
  Noeud p = paragraphe(ex.paquet, conteneur);
  espacement(p, std::nullopt, 0);
  if (!libelle.empty()) texte(p, libelle, {.gras = true});
  if (!texte_.empty()) texte(p, texte_, {.couleur = theme.texte});
  return p;
}

void tete_de_lettre(ExportEnCours& ex, const domain::TeteDeLettre& tete, const domain::Theme& theme) {
  // The split is given as the left share, so the recipient's column keeps `PART_DU_DESTINATAIRE`
  // of the width.
  auto [gauche, droite] = deux_cellules(ex, 1.0 - PART_DU_DESTINATAIRE, theme);
  ligne(ex, gauche, tete.expediteur, theme);
  paragraphe(ex.paquet, droite);
  ligne(ex, droite, tete.destinataire, theme);
  paragraphe(ex.paquet, droite);
  ligne(ex, droite, tete.lieu_date, theme);
  vider(gauche);
  vider(droite);
  Noeud corps = ex.paquet.corps();
  paragraphe(ex.paquet, corps);
  for (const auto& [libelle, valeur] : tete.mentions) {
    // A mention without a value is its label alone, with no colon; "Objet" with "Devis" gives
    // "Objet : Devis".
    if (valeur.empty())
      ligne(ex, corps, {}, theme, libelle);
    else
      ligne(ex, corps, valeur, theme, libelle + " : ");
  }
  paragraphe(ex.paquet, corps);
}

void signatures(ExportEnCours& ex, const domain::Signatures& s, const domain::Theme& theme) {
  Noeud corps = ex.paquet.corps();
  if (!s.formule.empty()) {
    Noeud p = paragraphe(ex.paquet, corps);
    garder_avec_la_suivante(p);
    texte(p, s.formule, {.couleur = theme.texte});
  }
  // The closing phrase and this blank line are both tied to what follows, so the phrase does not
  // end a page with the signatures on the next.
  garder_avec_la_suivante(paragraphe(ex.paquet, corps));
  if (s.signataires.empty()) return;
  std::vector<Noeud> cases;
  if (s.signataires.size() == 1) {
    // A single signatory goes in the right-hand column, at the same split as the recipient in the
    // letterhead.
    cases.push_back(deux_cellules(ex, 1.0 - PART_DU_DESTINATAIRE, theme).second);
  } else {
    const double largeur = largeur_utile(theme) / static_cast<double>(s.signataires.size());
    Noeud tbl = tableau_sans_bordure(ex, corps, std::vector<double>(s.signataires.size(), largeur));
    Noeud tr = rangee(tbl);
    for (std::size_t i = 0; i < s.signataires.size(); ++i) cases.push_back(cellule(tr, largeur));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ligne(ex, cases[i], s.signataires[i], theme);
    // Room to sign under the name. `vider` can remove only a blank paragraph that opens the cell,
    // so these three stay.
    for (int k = 0; k < 3; ++k) paragraphe(ex.paquet, cases[i]);
    vider(cases[i]);
  }
}

// Removes the blank paragraph opening a filled cell. It must be the first element after `tcPr` and
// hold no run, and another direct paragraph must exist, because a cell without one is invalid in
// WordprocessingML.
void vider(Noeud tc) {
  const auto paragraphes = enfants_nommes(tc, "p");
  if (paragraphes.size() < 2) return;
  Noeud premier_ = paragraphes.front();
  Noeud premier_element = xmlFirstElementChild(tc);
  if (premier_element && nom_est(premier_element, "tcPr")) premier_element = xmlNextElementSibling(premier_element);
  if (premier_ != premier_element || premier(premier_, "r")) return;
  // `xmlFreeNode` does not detach the node: freed while still linked, it would leave the tree
  // pointing at released memory. Pointers a caller kept to this paragraph are invalid afterwards.
  xmlUnlinkNode(premier_);
  xmlFreeNode(premier_);
}

}  // namespace orvalin::documents::adapters::docx
