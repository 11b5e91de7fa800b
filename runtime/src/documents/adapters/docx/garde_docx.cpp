/*
 * Builds the cover in two passes over one table. The constructor settles the variant, the usable
 * photo and the set of rows; `ecrire` then sets the page margins and column widths, creates all
 * the cells and files them by row name. The second pass fills those cells out of order: photo, top
 * paragraph, title, entries, key figures, date, and last the section break. Helpers share the
 * indents, the widths and the set of cells already written in, so the geometry must be set before
 * the first paragraph is asked for. Fill and border choices are plain functions of variant, row
 * and column.
 */
#include "documents/adapters/docx/garde_docx.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/garde.hpp"
#include "documents/adapters/image_reduite.hpp"
#include "documents/adapters/mise_en_page/blocs_speciaux.hpp"
#include "documents/adapters/schemas.hpp"
#include "documents/domain/dates.hpp"
#include "documents/domain/donnees_affichees.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/domain/typographie.hpp"

namespace orvalin::documents::adapters::docx {

namespace {

namespace d = domain;
namespace fs = std::filesystem;

// Repeated as text, it makes the short accent rule: three of them above the title, or two below it
// in `epure`; `haute` has none.
constexpr std::string_view TIRET_DE_GARDE = "\u2014";

bool parmi(std::string_view v, std::initializer_list<std::string_view> liste) {
  return std::find(liste.begin(), liste.end(), v) != liste.end();
}

// An unknown variant gets the first entry of the table. The reference points into the table
// itself, which is why `Garde` can keep its address.
const RangeesDUneGarde& rangees_de(std::string_view variante, bool avec_photo) {
  const auto& table = avec_photo ? RANGEES_AVEC_PHOTO : RANGEES_DE_GARDE;
  for (const auto& r : table)
    if (r.variante == variante) return r;
  return table.front();
}

// The document's own date wins, written as given. Otherwise today's date is formatted, with the
// day counted in UTC.
std::string date_de_la_garde(const d::StyleDocument& style) {
  if (!style.date.empty()) return style.date;
  const auto& textes = d::textes_en_cours();
  std::array<std::string_view, 12> mois = d::MOIS;
  // The month names of the current texts replace the defaults only when there are exactly twelve;
  // a shorter or longer list is ignored as a whole.
  if (textes.mois.size() == 12)
    for (std::size_t i = 0; i < 12; ++i) mois[i] = textes.mois[i];
  const auto aujourdhui =
      std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  return d::date_du_document(aujourdhui, mois);
}

// The cover being written: its table's cells by row and column, the paragraph
// set-up of the variant, and which cells' first paragraph is taken.
class Garde {
 public:
  // The order matters: the set of rows depends on both the variant and the photo. An invalid
  // variant becomes `bandeau`, and a photo path that is empty or not a regular file counts as no
  // photo, so no photo row is laid out for it. The error code keeps the file test from throwing.
  explicit Garde(ExportEnCours& ex) : ex_(ex), theme_(ex.theme), style_(ex.style) {
    variante_ = theme_.garde;
    if (!d::variante_valide("garde", variante_)) variante_ = "bandeau";
    std::error_code ec;
    if (style_.photo && !style_.photo->empty() && fs::is_regular_file(*style_.photo, ec)) photo_ = *style_.photo;
    rangees_ = &rangees_de(variante_, photo_.has_value());
  }

  void ecrire();

 private:
  // The three variants named here have two table columns; the others have one cell per row.
  bool une_colonne() const { return !parmi(variante_, {"colonne", "carte", "epure"}); }
  // `epure` has two columns as well, but its title row is merged, so its text is in column 0.
  int colonne_du_texte() const { return parmi(variante_, {"colonne", "carte"}) ? 1 : 0; }
  bool a_une_rangee(std::string_view nom) const {
    for (std::size_t i = 0; i < rangees_->nombre; ++i)
      if (rangees_->rangees[i].nom == nom) return true;
    return false;
  }
  // Includes the landscape scale, so it is right only once `ecrire` has set `echelle_`. A row the
  // variant lacks gives 0.
  double hauteur_de(std::string_view nom) const {
    for (std::size_t i = 0; i < rangees_->nombre; ++i)
      if (rangees_->rangees[i].nom == nom) return rangees_->rangees[i].cm * CM * echelle_;
    return 0.0;
  }
  // Tells which rows of a two-column variant are one cell across both columns. `colonne` merges
  // none, because its coloured left strip has to run through all its rows.
  bool fusionnee(std::string_view nom, std::size_t rang) const {
    if (!parmi(variante_, {"carte", "epure"})) return false;
    if (rang == 0) return true;  // the logo row, or the photo row when there is no logo row
    if (variante_ == "carte") return nom == "infos";
    return nom == "titre" || nom == "photo";
  }
  // The column is clamped to the last cell, so asking for column 1 of a merged row gives its
  // single cell. A row name the variant lacks throws from `at`.
  Noeud cellule_de(std::string_view rangee_, int colonne) const {
    const auto& cases = cellules_.at(std::string(rangee_));
    return cases.at(std::min<std::size_t>(static_cast<std::size_t>(colonne), cases.size() - 1));
  }
  // A row with one cell spans the whole table whatever column is asked for; otherwise the width is
  // that of the column.
  double largeur_de(std::string_view rangee_, int colonne) const {
    const auto& cases = cellules_.at(std::string(rangee_));
    if (cases.size() == 1) return largeur_;
    return largeurs_.at(static_cast<std::size_t>(colonne));
  }
  // A paragraph of the variant's set-up (alignment, indents).
  Noeud monter(Noeud p) const {
    alignement(p, centree_ ? "center" : "left");
    retraits(p, retrait_gauche_, retrait_droit_);
    return p;
  }
  // The cell's first paragraph the first time, a new one afterwards.
  Noeud libre(Noeud tc) {
    if (pris_.insert(tc).second) return monter(premier_paragraphe(tc));
    return monter(paragraphe(ex_.paquet, tc));
  }
  // Marks the cell as taken too, so that a later `libre` does not go back to a first paragraph
  // above this one.
  Noeud nouveau(Noeud tc) {
    pris_.insert(tc);
    return monter(paragraphe(ex_.paquet, tc));
  }

  void photo_dans(Noeud tc, double largeur, double hauteur);
  void chiffres_de_couverture(Noeud tc, double largeur, const d::ChiffresCles& chiffres);
  bool logo_dans(Noeud p, double hauteur);

  // The three references are borrowed from the export, which must outlive this object.
  ExportEnCours& ex_;
  const d::Theme& theme_;
  const d::StyleDocument& style_;
  std::string variante_;
  std::optional<std::string> photo_;
  const RangeesDUneGarde* rangees_ = nullptr;
  // 1.0 in portrait; below 1 when a landscape page is shorter than 29.7 cm.
  double echelle_ = 1.0;
  double largeur_ = 0.0;
  // One width per table column; together they make up `largeur_`.
  std::vector<double> largeurs_;
  bool centree_ = false;
  double retrait_gauche_ = 0.0;
  double retrait_droit_ = 0.0;
  // Filled row by row before any text is written: one cell for a merged row, otherwise one per
  // column from the left.
  std::map<std::string, std::vector<Noeud>> cellules_;
  // Cells whose first paragraph is already used; `libre` and the spacing above the entries both
  // depend on it.
  std::set<Noeud> pris_;
};

// When the photo cannot be cropped to the cell, the cell is left as it was and stays free for
// text. Otherwise its own zero margins override the table's side margins, so that the picture
// reaches the edges.
void Garde::photo_dans(Noeud tc, double largeur, double hauteur) {
  const auto recadree = photo_recadree(*photo_, largeur, hauteur);
  if (!recadree) return;
  Noeud tcpr = proprietes_de(tc);
  // Created detached, filled, then put at its place among the cell properties by `inserer`;
  // appending it directly could break the order Word expects.
  Noeud mar = element(tcpr, "w:tcMar");
  for (const auto cote : COTES) {
    Noeud c = enfant(mar, "w:" + std::string(cote));
    attribut(c, "w:w", "0");
    attribut(c, "w:type", "dxa");
  }
  inserer(tcpr, mar);
  pris_.insert(tc);
  Noeud p = premier_paragraphe(tc);
  espacement(p, 0, 0);
  retraits(p, 0, 0, 0);
  // Line spacing has to be a multiple here: with an exact line height Word would cut the inline
  // picture down to that height.
  interligne(p, 1.0, Regle::multiple);
  image_en_ligne(ex_.paquet, run(p), recadree->jpeg, false, pt(largeur), pt(hauteur), "Photo");
}

// Adds the logo to the paragraph and tells whether it did, so that the caller puts spacing after
// it only when there is a picture.
bool Garde::logo_dans(Noeud p, double hauteur) {
  if (!style_.logo || style_.logo->empty()) return false;
  const auto fichier = logo_en_image(fs::path(*style_.logo));
  if (!fichier) return false;
  auto image = image_reduite(*fichier);
  if (!image || image->largeur_px <= 0 || image->hauteur_px <= 0) return false;
  // The height is fixed and the width follows the pixel proportions: a logo of 600 by 200 pixels
  // asked at 1.2 cm high is 3.6 cm wide. The test above rules out a division by zero.
  const double largeur = hauteur * image->largeur_px / image->hauteur_px;
  image_en_ligne(ex_.paquet, run(p), std::move(image->octets), image->format == FormatIncorpore::png, pt(largeur),
                 pt(hauteur), "Logo");
  return true;
}

void Garde::chiffres_de_couverture(Noeud tc, double largeur, const d::ChiffresCles& chiffres) {
  if (chiffres.chiffres.empty()) return;
  // Equal columns: 480 points shared by four figures give 120 points each. The early return on an
  // empty list keeps this from dividing by zero.
  const double une = largeur / static_cast<double>(chiffres.chiffres.size());
  Noeud tbl = tableau(ex_.paquet, tc, std::vector<double>(chiffres.chiffres.size(), une));
  bordures(tbl, "w:tblBorders", {});
  Noeud tr = rangee(tbl);
  for (const auto& [valeur, libelle] : chiffres.chiffres) {
    Noeud c = cellule(tr, une);
    ombre(c, theme_.fond);
    bordures(c, "w:tcBorders", {{"top", {2.5, theme_.accent}}});
    Noeud p = premier_paragraphe(c);
    alignement(p, "center");
    espacement(p, 4, 0);
    texte(p, valeur,
          {.police = ex_.titres, .taille = 15.0, .couleur = theme_.encre_des_titres(), .gras = gras_permis(ex_.titres)});
    Noeud q = paragraphe(ex_.paquet, c);
    alignement(q, "center");
    espacement(q, std::nullopt, 4);
    texte(q, libelle, {.taille = 7.5, .couleur = theme_.discret});
  }
  // A cell ends with a paragraph.
  espacement(paragraphe(ex_.paquet, tc), 0, 0);
}

void Garde::ecrire() {
  PaquetWord& paquet = ex_.paquet;
  const std::string& v = variante_;
  const std::string encre = theme_.encre_sur_primaire();

  // A landscape cover keeps the rows' proportions to its page height.
  echelle_ = style_.format == "paysage" ? hauteur_de_page() / (29.7 * CM) : 1.0;
  const double retrait = v == "cadre" ? 1.2 * CM : 0.0;
  // `bandeau` with a photo takes the bottom margin of the covers that reach
  // the page's foot, so that its 29.5 cm of rows stay on one page.
  const bool jusqu_en_bas =
      std::find(JUSQU_EN_BAS.begin(), JUSQU_EN_BAS.end(), v) != JUSQU_EN_BAS.end() || (v == "bandeau" && photo_);
  // For `bandeau` with a photo, 29.5 cm of rows and 0.1 cm of margin make 29.6 cm, within the 29.7
  // cm of the page; with 0.4 cm they would make 29.9 cm and spill onto a second page.
  const double bas = (jusqu_en_bas ? 0.1 : 0.4) * CM + retrait;
  Noeud section = paquet.section();
  marges_de_page(section, retrait, retrait, bas, retrait, 0, 0);
  if (v == "filet") bordure_de_page(section, {{"left", {BANDE, theme_.primaire}}}, 0);

  // Only `cadre` has an inset, so elsewhere the table is as wide as the page. On a page 21 cm
  // wide, `cadre` leaves 21 - 2.4 = 18.6 cm.
  largeur_ = largeur_de_page() - 2 * retrait;
  if (v == "colonne") {
    largeurs_ = {COLONNE_CM * CM, largeur_ - COLONNE_CM * CM};
  } else if (v == "carte") {
    largeurs_ = {CARTE_GAUCHE_CM * CM, largeur_ - CARTE_GAUCHE_CM * CM};
  } else if (v == "epure") {
    // The half is computed in the unit `pt` gives and turned back into points. The right column
    // takes the remainder, so the two add up to the table's width whatever the rounding.
    const double moitie = static_cast<double>(pt(largeur_) / 2) / static_cast<double>(POINT);
    largeurs_ = {moitie, largeur_ - moitie};
  } else {
    largeurs_ = {largeur_};
  }
  Noeud tbl = tableau(paquet, paquet.corps(), largeurs_);
  if (v == "cadre")
    bordures(tbl, "w:tblBorders",
             {{"top", {1.2, theme_.primaire}},
              {"left", {1.2, theme_.primaire}},
              {"bottom", {1.2, theme_.primaire}},
              {"right", {1.2, theme_.primaire}}});
  else
    bordures(tbl, "w:tblBorders", {});
  // 34.02 points are the 1.2 cm inset of `cadre`, taken off so that its text still starts at
  // `MARGE` from the page edge. Two-column variants have no cell margin: their text is held in by
  // the paragraph indents set just below.
  const double cote = parmi(v, {"colonne", "carte", "epure"}) ? 0.0 : v == "cadre" ? MARGE - 34.02 : MARGE;
  marges_de_cellule(tbl, 0, cote, 0, cote);
  // These indents and `centree_` are read by `monter` for each paragraph, so they must be set
  // before the first call to `libre` or `nouveau`.
  if (v == "colonne") {
    retrait_gauche_ = 1.6 * CM;
    retrait_droit_ = 2.5 * CM;
  } else if (v == "carte") {
    retrait_gauche_ = 1.5 * CM;
    retrait_droit_ = MARGE;
  } else if (v == "epure") {
    retrait_gauche_ = MARGE;
    retrait_droit_ = MARGE;
  }
  centree_ = parmi(v, {"pleine", "cadre"});
  // The variants whose title cell gets the primary fill in `fond_de_garde`; the title must then
  // use the ink meant for that fill. The next line does the same for the `infos` cell. Keep both
  // lists in step with that function, or text may lose its contrast.
  const bool sombre = parmi(v, {"bandeau", "pleine", "carte", "haute"});
  const bool infos_en_couleur = parmi(v, {"pleine", "basse"});
  const double taille_du_titre = v == "epure" ? 34.0 : v == "colonne" ? 27.0 : 30.0;

  // All the cells are created here, before any content, because the steps below fill them in
  // another order than the rows.
  for (std::size_t i = 0; i < rangees_->nombre; ++i) {
    const auto& r = rangees_->rangees[i];
    const std::string nom(r.nom);
    Noeud tr = rangee(tbl);
    hauteur_exacte(tr, r.cm * CM * echelle_);
    const bool une = une_colonne() || fusionnee(nom, i);
    const std::size_t n = une ? 1 : largeurs_.size();
    for (std::size_t c = 0; c < n; ++c) {
      const double largeur = une ? largeur_ : largeurs_[c];
      Noeud tc = cellule(tr, largeur);
      // A merged cell must declare that it spans all the columns, or the row would have fewer
      // cells than the table's grid.
      if (une && largeurs_.size() > 1) etendre(tc, static_cast<int>(largeurs_.size()), largeur);
      const int colonne = static_cast<int>(c);
      if (fond_de_garde(v, nom, colonne)) ombre(tc, theme_.primaire);
      const Bordures bords = bords_de_garde(v, nom, colonne, theme_);
      if (!bords.empty()) bordures(tc, "w:tcBorders", bords);
      std::string_view vertical = "top";
      if (nom == "titre") vertical = parmi(v, {"epure", "haute"}) ? "top" : v == "carte" ? "center" : "bottom";
      alignement_vertical(tc, vertical);
      cellules_[nom].push_back(tc);
    }
  }

  const int texte_col = colonne_du_texte();
  const bool rangee_de_logo = a_une_rangee("logo");
  // What remains for the title after the cell margins and the indents. `texte_de_couverture` is
  // given nine tenths of it: for 400 points it works with 360.
  double largeur_du_texte =
      parmi(v, {"colonne", "carte"}) ? largeurs_[1] : largeur_ - 2 * cote;
  largeur_du_texte -= retrait_gauche_ + retrait_droit_;
  const int colonne_des_infos = v == "colonne" ? 1 : 0;

  // Photo and credit.
  if (photo_) {
    const int colonne = v == "colonne" ? 1 : 0;
    // Having a photo selected the rows that include `photo`, so the cell exists. In `colonne` the
    // picture fills the right column only, leaving the coloured strip whole.
    photo_dans(cellule_de("photo", colonne), v == "colonne" ? largeurs_[1] : largeur_, hauteur_de("photo"));
    const std::string credit = credit_de_la_photo(*photo_);
    if (!credit.empty()) {
      // Takes the first paragraph of the `infos` cell, so the credit stands above the entries
      // written later in the same cell.
      Noeud p = libre(cellule_de("infos", colonne_des_infos));
      alignement(p, "right");
      retraits(p, std::nullopt, retrait_droit_);
      texte(p, credit, {.taille = 6.3, .couleur = theme_.discret});
    }
  }

  // The top paragraph.
  const std::string date = date_de_la_garde(style_);
  {
    // Without a logo row this paragraph is the first of the title cell, hence the smaller space
    // above it. Only `haute` and `epure` write in it; in the other variants it stays empty and
    // serves as spacing.
    Noeud tc = cellule_de(rangee_de_logo ? "logo" : "titre", texte_col);
    Noeud p = libre(tc);
    espacement(p, (rangee_de_logo ? 1.6 : 0.6) * CM, std::nullopt);
    const std::string emetteur = d::valeur_affichable(style_.emetteur);
    if (v == "haute" && !emetteur.empty()) {
      espacement(p, 1.9 * CM, std::nullopt);
      Noeud r = texte(p, emetteur, {.police = ex_.titres, .taille = 10.0, .couleur = encre});
      capitales(r);
    }
    if (v == "epure") {
      if (!emetteur.empty()) {
        Noeud r = texte(p, emetteur, {.police = ex_.titres, .taille = 9.0, .couleur = theme_.encre_des_titres()});
        capitales(r);
      }
      const bool logo = style_.logo && !style_.logo->empty();
      espacement(p, (logo ? 1.6 : 2.9) * CM, std::nullopt);
      // The right tab ends at the text margin, so the issuer and the date share one line, at its
      // two ends. Without an issuer the tab still pushes the date to the right.
      taquet(p, largeur_ - MARGE, "right");
      texte(p, "\t" + date, {.police = ex_.corps, .taille = 9.5, .couleur = theme_.discret});
    }
  }

  // The title block.
  {
    Noeud tc = cellule_de("titre", texte_col);
    // With a logo row the title cell is still untouched and its first paragraph is used. Without
    // one, the top paragraph has already taken it and must stay above.
    Noeud regle = rangee_de_logo ? libre(tc) : nouveau(tc);
    if (v == "epure") {
      espacement(regle, 2.2 * CM, std::nullopt);
    } else if (v == "haute") {
      espacement(regle, 0.4 * CM, std::nullopt);
    } else {
      espacement(regle, std::nullopt, 6);
      texte(regle, std::string(TIRET_DE_GARDE) + std::string(TIRET_DE_GARDE) + std::string(TIRET_DE_GARDE),
            {.police = ex_.titres, .taille = 14.0, .couleur = theme_.accent, .gras = gras_permis(ex_.titres)});
    }
    const auto faces_titres = titres_de(theme_);
    Noeud p = nouveau(tc);
    interligne(p, 1.0, Regle::multiple);
    const std::string titre = texte_xml(ex_.composition.titre);
    texte(p, texte_de_couverture(titre, faces_titres.titres, taille_du_titre, 0.9 * largeur_du_texte),
          {.police = ex_.titres,
           .taille = taille_du_titre,
           .couleur = sombre ? encre : theme_.encre_des_titres(),
           .gras = gras_permis(ex_.titres)});
    // The space below the block goes to its last paragraph: the subtitle when there is one,
    // otherwise the title.
    Noeud dernier = p;
    const std::string sous_titre = d::sous_titre_sans_redite(titre, texte_xml(style_.sous_titre));
    if (!sous_titre.empty()) {
      const auto faces_corps = polices_de(theme_.police_corps);
      Noeud s = nouveau(tc);
      interligne(s, 1.0, Regle::multiple);
      texte(s, texte_de_couverture(sous_titre, faces_corps.normale, 14.0, 0.9 * largeur_du_texte),
            {.police = ex_.corps, .taille = 14.0, .couleur = sombre ? encre : theme_.discret});
      dernier = s;
    }
    espacement(dernier, std::nullopt, (parmi(v, {"carte", "epure"}) ? 0.3 : 1.4) * CM);
    if (v == "epure") {
      Noeud t = nouveau(tc);
      texte(t, std::string(TIRET_DE_GARDE) + std::string(TIRET_DE_GARDE),
            {.police = ex_.titres, .taille = 12.0, .couleur = theme_.accent, .gras = gras_permis(ex_.titres)});
    }
  }

  // The information entries.
  const auto& textes = d::textes_en_cours();
  // `presente` marks the "presented by" entry, the one that carries the logo.
  struct Entree {
    std::string libelle;
    std::string valeur;
    bool presente = false;
  };
  std::vector<Entree> entrees;
  if (auto dest = d::valeur_affichable(style_.destinataire); !dest.empty())
    entrees.push_back({textes.a_l_attention_de, dest});
  if (auto emet = d::valeur_affichable(style_.emetteur); !emet.empty())
    entrees.push_back({textes.presente_par, emet, true});
  const bool a_un_logo = style_.logo && !style_.logo->empty() && logo_en_image(fs::path(*style_.logo)).has_value();
  // A usable logo without an issuer still gets an entry, with an empty value, so that it has a
  // label and a place. There are thus two entries at most.
  if (a_un_logo && std::none_of(entrees.begin(), entrees.end(), [](const Entree& e) { return e.presente; }))
    entrees.push_back({textes.presente_par, std::string(), true});
  const std::string encre_du_texte = infos_en_couleur ? encre : theme_.texte;
  const std::string encre_des_libelles = infos_en_couleur ? encre : theme_.discret;
  for (std::size_t n = 0; n < entrees.size(); ++n) {
    const auto& e = entrees[n];
    // In `epure` the recipient and the issuer sit side by side, one per half; elsewhere they stack
    // in one cell. For `carte` that cell spans both columns.
    const int colonne = v == "epure" ? static_cast<int>(std::min<std::size_t>(n, 1)) : v == "carte" ? 0 : texte_col;
    Noeud tc = cellule_de("infos", colonne);
    // Must be read before the next line, which marks the cell as taken. It is false when the photo
    // credit is already there, and the entry then gets no extra space above.
    const bool premier_ = pris_.find(tc) == pris_.end();
    Noeud p = (n == 0 || v == "epure") ? libre(tc) : nouveau(tc);
    espacement(p, v == "epure" ? 0.5 * CM : (premier_ ? 1.4 * CM : 0.0), 0);
    std::optional<double> gauche;
    if (v == "epure" && n == 1) gauche = 0.5 * CM;
    // The merged cell starts at the page edge, so the indent adds the left column's width to the
    // 1.5 cm used for the title, and both line up.
    if (v == "carte") gauche = CARTE_GAUCHE_CM * CM + 1.5 * CM;
    if (gauche) retraits(p, *gauche, std::nullopt);
    Noeud r = texte(p, e.libelle,
                    {.police = ex_.titres_du_corps,
                     .taille = 8.0,
                     .couleur = encre_des_libelles,
                     .gras = gras_permis(ex_.titres_du_corps)});
    capitales(r);
    Noeud q = nouveau(tc);
    if (gauche) retraits(q, *gauche, std::nullopt);
    espacement(q, std::nullopt, 0.6 * CM);
    // The test has an effect: `logo_dans` inserts the picture, and the spaces are added only if it
    // succeeded, ahead of the issuer's name on the same line.
    if (e.presente && a_un_logo && logo_dans(q, 1.2 * CM)) texte_du_run(run(q), "  ");
    if (!e.valeur.empty())
      texte(q, e.valeur,
            {.police = ex_.titres_du_corps,
             .taille = v == "epure" ? 12.0 : 13.0,
             .couleur = encre_du_texte,
             .gras = gras_permis(ex_.titres_du_corps)});
  }

  // Key figures on the cover.
  if (chiffres_en_couverture(style_, theme_)) {
    // Only the first block of key figures goes on the cover; the loop stops there.
    for (const auto& bloc : ex_.composition.blocs) {
      const auto* chiffres = std::get_if<d::ChiffresCles>(&bloc);
      if (!chiffres) continue;
      const int colonne = v == "colonne" ? 1 : 0;
      chiffres_de_couverture(cellule_de("infos", colonne), largeur_de("infos", colonne) - 2 * cote, *chiffres);
      break;
    }
  }

  // The date.
  if (v == "colonne") {
    Noeud tc = cellule_de("infos", 0);
    pris_.insert(tc);
    Noeud p = premier_paragraphe(tc);
    alignement(p, "left");
    retraits(p, 1.4 * CM, 0);
    espacement(p, 8.2 * CM, std::nullopt);
    texte(p, date, {.police = ex_.corps, .taille = 10.0, .couleur = encre});
  } else if (v != "epure") {
    Noeud tc = cellule_de("infos", 0);
    Noeud p = entrees.empty() ? libre(tc) : nouveau(tc);
    if (v == "carte") retraits(p, CARTE_GAUCHE_CM * CM + 1.5 * CM, std::nullopt);
    espacement(p, 1.0 * CM, std::nullopt);
    texte(p, date, {.police = ex_.corps, .taille = 10.0, .couleur = encre_des_libelles});
  }

  // The section break: a paragraph that adds no page.
  Noeud fin = paragraphe(paquet, paquet.corps());
  espacement(fin, 0, 0);
  interligne(fin, 1.0, Regle::exacte);
  paquet.nouvelle_section(fin);
}

}  // namespace

// Cells are filled one by one, so a continuous area needs the same answer on neighbouring rows:
// `colonne` fills column 0 whatever the row. Variants not named have no fill.
bool fond_de_garde(std::string_view variante, std::string_view rangee_, int colonne) {
  if (variante == "pleine") return rangee_ != "photo";
  if (variante == "bandeau" || variante == "haute") return rangee_ == "logo" || rangee_ == "titre";
  if (variante == "basse") return rangee_ == "infos";
  if (variante == "colonne") return colonne == 0;
  if (variante == "carte") return rangee_ == "titre" && colonne == 1;
  return false;
}

// Most accents run along the edge where a filled area meets the rest: under the title in
// `bandeau`, to the right of the strip in `colonne`. `epure` has no fill and gets thin rules
// instead.
Bordures bords_de_garde(std::string_view variante, std::string_view rangee_, int colonne,
                        const domain::Theme& theme) {
  if (variante == "bandeau" && rangee_ == "titre") return {{"bottom", {6, theme.accent}}};
  if (variante == "basse" && rangee_ == "infos") return {{"top", {6, theme.accent}}};
  if (variante == "pleine" && rangee_ == "photo") return {{"top", {8, theme.accent}}};
  if (variante == "colonne" && colonne == 0) return {{"right", {5, theme.accent}}};
  if (variante == "carte" && rangee_ == "titre" && colonne == 1) return {{"left", {6, theme.accent}}};
  if (variante == "epure" && rangee_ == "logo") return {{"bottom", {1.6, theme.primaire}}};
  if (variante == "epure" && rangee_ == "infos") return {{"top", {0.6, theme.ligne}}};
  return {};
}

void garde(ExportEnCours& ex) { Garde(ex).ecrire(); }

}  // namespace orvalin::documents::adapters::docx
