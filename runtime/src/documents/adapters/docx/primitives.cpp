/*
 * Writes the WordprocessingML elements that the Word export is made of: the style sheet, page
 * geometry, paragraphs, runs, fields, tables and inline pictures. Lengths come in as points and
 * leave in the unit each attribute expects, such as twentieths, half-points or eighths, while
 * colours become bare hexadecimal. Most setters fetch or create the properties element of their
 * target, then insert one property into it. Containers come before their content: a paragraph
 * before its runs, a table before its rows, a row before its cells. Direct settings on a paragraph
 * or run sit over the styles that `styler` prepares.
 */
#include "documents/adapters/docx/primitives.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/polices.hpp"
#include "documents/domain/design.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/domain/typographie.hpp"

namespace orvalin::documents::adapters::docx {

namespace {

std::string entier(long valeur) { return std::to_string(valeur); }
long arrondi(double valeur) { return std::lround(valeur); }
// Font sizes are stored in half-points, so 10.5 pt gives 21; anything that rounds below 1 is
// raised to 1.
std::string demi_points(double points) { return entier(std::max(1L, arrondi(points * 2.0))); }

Noeud avec_val(Noeud contexte, std::string_view nom, std::string_view valeur) {
  Noeud n = element(contexte, nom);
  attribut(n, "w:val", valeur);
  return n;
}

// Works byte by byte, which is enough for style names and hexadecimal colours in ASCII.
std::string majuscules(std::string_view texte) {
  std::string s(texte);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

std::string sans_diese(std::string_view couleur) {
  return std::string(couleur.starts_with('#') ? couleur.substr(1) : couleur);
}

}  // namespace

// --- Units, names, colours -----------------------------------------------------------------

long pt(double points) { return static_cast<long>(std::trunc(points * static_cast<double>(POINT))); }
// Rounds to the nearest twentieth of a point, the unit of most lengths in the format: 12.5 pt
// gives 250. `pt` truncates instead.
long vingtiemes(double points) { return arrondi(points * 20.0); }

// The first name is for body text, the second for headings. A font file goes by its family name
// for both, a font absent from `NOMS_WORD` by its own name.
std::pair<std::string, std::string> noms(std::string_view police) {
  const std::filesystem::path chemin(police);
  if (chemin.is_absolute()) {
    const std::string famille = famille_du_fichier(chemin);
    return {famille, famille};
  }
  for (const auto& n : NOMS_WORD)
    if (n.police == police) return {std::string(n.corps), std::string(n.titres)};
  return {std::string(police), std::string(police)};
}

// Segoe UI has its weights as separate font names, so the theme's heading weight is turned into a
// name here rather than into a bold property. A weight other than the two tested gives Semibold.
std::string titres_word(const domain::Theme& theme) {
  if (theme.police_titres == "Segoe UI") {
    if (theme.graisse_titres == "legere") return "Segoe UI Light";
    if (theme.graisse_titres == "noire") return "Segoe UI Black";
    return "Segoe UI Semibold";
  }
  return noms(theme.police_titres).second;
}

bool gras_permis(std::string_view face) {
  return std::find(SANS_GRAS.begin(), SANS_GRAS.end(), face) == SANS_GRAS.end();
}

std::string rgb(std::string_view couleur) { return majuscules(sans_diese(couleur)); }

// Gives the opaque colour that the tint would show over white, channel by channel. With 00 at
// opacity 0.25, 255 - 255 × 0.25 = 191.25, rounded to 191 and written BF. Opacity 0 gives white
// and 1 the colour itself. The colour must have six hexadecimal digits: a shorter one makes
// `substr` or `stoi` throw.
std::string melange(std::string_view couleur, double opacite) {
  const std::string hex = sans_diese(couleur);
  std::string resultat;
  for (int i = 0; i < 3; ++i) {
    const int c = std::stoi(hex.substr(static_cast<std::size_t>(i) * 2, 2), nullptr, 16);
    const long teinte = std::clamp(arrondi(255.0 - (255.0 - c) * opacite), 0L, 255L);
    char deux[3];
    std::snprintf(deux, sizeof deux, "%02X", static_cast<unsigned>(teinte));
    resultat += deux;
  }
  return resultat;
}

// --- Fields, fonts, placed properties --------------------------------------------------------

Noeud champ(Noeud p, std::string_view instruction) {
  // The whole field fits in one run: begin, instruction, separate, end, in that order. Nothing
  // stands between separate and end, so the result is left for the word processor to compute.
  // Formatting set on the returned run covers the field.
  Noeud r = run(p);
  attribut(enfant(r, "w:fldChar"), "w:fldCharType", "begin");
  Noeud instr = enfant(r, "w:instrText");
  attribut(instr, "xml:space", "preserve");
  const std::string propre = texte_xml(instruction);
  xmlNodeAddContentLen(instr, reinterpret_cast<const xmlChar*>(propre.c_str()), static_cast<int>(propre.size()));
  attribut(enfant(r, "w:fldChar"), "w:fldCharType", "separate");
  attribut(enfant(r, "w:fldChar"), "w:fldCharType", "end");
  return r;
}

namespace {

Noeud polices_de(Noeud rpr) {
  Noeud f = premier(rpr, "rFonts");
  if (!f) {
    f = element(rpr, "w:rFonts");
    inserer(rpr, f);
  }
  return f;
}

}  // namespace

void police(Noeud style, std::string_view nom) {
  Noeud f = polices_de(proprietes_du_style(style, "rPr"));
  // A theme font attribute takes precedence over a plain font name in the same element, so it has
  // to go for the name to take effect.
  for (const auto theme : THEMES) retirer_attribut(f, theme);
  // All four script slots get the name, so that accented, East Asian and complex-script characters
  // do not fall back to another font.
  for (const auto script : {"w:ascii", "w:hAnsi", "w:eastAsia", "w:cs"}) attribut(f, script, nom);
}

void police_du_run(Noeud r, std::string_view nom) {
  Noeud f = polices_de(proprietes_de(r));
  for (const auto script : {"w:ascii", "w:hAnsi", "w:eastAsia", "w:cs"}) attribut(f, script, nom);
}

void ombre(Noeud proprietes, std::string_view couleur_) {
  Noeud props = proprietes_de(proprietes);
  Noeud shd = element(props, "w:shd");
  // A clear pattern draws nothing over the background, which leaves the fill as the only visible
  // colour.
  attribut(shd, "w:val", "clear");
  attribut(shd, "w:color", "auto");
  attribut(shd, "w:fill", rgb(couleur_));
  inserer(props, shd);
}

Noeud bordures(Noeud proprietes, std::string_view nom, const Bordures& traits) {
  Noeud props = proprietes_de(proprietes);
  Noeud b = element(props, nom);
  const bool paragraphe_ = nom == "w:pBdr";
  // Sides missing from `traits` are written as nil rather than omitted, which also cancels a
  // border inherited from a style. A paragraph has no inside borders, so those two are skipped for
  // `w:pBdr`.
  for (const std::string_view cote : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
    if (paragraphe_ && cote.starts_with("inside")) continue;
    Noeud c = enfant(b, "w:" + std::string(cote));
    const auto it = traits.find(cote);
    if (it == traits.end()) {
      attribut(c, "w:val", "nil");
      continue;
    }
    attribut(c, "w:val", "single");
    // Line widths are in eighths of a point, with a floor of 2: 0.6 pt gives 4.8, written 5, and
    // 0.1 pt gives 1, raised to 2.
    attribut(c, "w:sz", entier(std::max(2L, arrondi(it->second.first * 8.0))));
    attribut(c, "w:space", "0");
    attribut(c, "w:color", rgb(it->second.second));
  }
  inserer(props, b);
  return b;
}

void bordure_de_paragraphe(Noeud p, const Bordures& traits, int espace) {
  // `bordures` writes a spacing of 0 on the drawn sides; it is replaced here, in whole points, and
  // the nil sides are left alone.
  Noeud b = bordures(p, "w:pBdr", traits);
  for (Noeud c = xmlFirstElementChild(b); c; c = xmlNextElementSibling(c))
    if (attribut_de(c, "w:val") != "nil") attribut(c, "w:space", entier(espace));
}

void bordure_de_page(Noeud section, const Bordures& traits, double espace) {
  Noeud b = element(section, "w:pgBorders");
  // Distances are counted from the edge of the sheet, not from the text, so that a band can touch
  // the edge with a spacing of 0.
  attribut(b, "w:offsetFrom", "page");
  for (const auto cote : COTES) {
    const auto it = traits.find(cote);
    if (it == traits.end()) continue;
    Noeud c = enfant(b, "w:" + std::string(cote));
    attribut(c, "w:val", "single");
    // The format stops at 96 eighths, which is 12 pt: a 14 pt band would give 112 and is written
    // as 96.
    attribut(c, "w:sz", entier(std::min(96L, arrondi(it->second.first * 8.0))));
    attribut(c, "w:space", entier(arrondi(espace)));
    attribut(c, "w:color", sans_diese(it->second.second));
  }
  placer(section, b, ORDRE_DE_SECTION);
}

// --- Style sheet and sections -------------------------------------------------------------------

Noeud style_nomme(PaquetWord& paquet, std::string_view nom) {
  // Names are compared without regard to case, so "TOC 1" finds the style stored as "toc 1" and
  // `style_de_paragraphe` does not create it twice. Null when no style has the name.
  const std::string cherche = majuscules(nom);
  for (Noeud s = xmlFirstElementChild(paquet.styles()); s; s = xmlNextElementSibling(s)) {
    if (!nom_est(s, "style")) continue;
    Noeud n = premier(s, "name");
    if (n && majuscules(attribut_de(n, "w:val")) == cherche) return s;
  }
  return nullptr;
}

// Returns the existing element or creates it at its place in the schema's order. `quoi` is the
// local name, without the prefix: asking for "pPr" in a style that has only `w:rPr` puts the new
// element before it, while "rPr" goes after an existing `w:pPr`.
Noeud proprietes_du_style(Noeud style, std::string_view quoi) {
  if (Noeud existant = premier(style, quoi)) return existant;
  Noeud n = element(style, "w:" + std::string(quoi));
  // pPr, then rPr, then the table properties, last in a style.
  Noeud avant = nullptr;
  for (Noeud e = xmlFirstElementChild(style); e; e = xmlNextElementSibling(e)) {
    const bool plus_loin = quoi == "pPr" ? (nom_est(e, "rPr") || nom_est(e, "tblPr") || nom_est(e, "trPr") ||
                                            nom_est(e, "tcPr") || nom_est(e, "tblStylePr"))
                                         : (nom_est(e, "tblPr") || nom_est(e, "trPr") || nom_est(e, "tcPr") ||
                                            nom_est(e, "tblStylePr"));
    if (plus_loin) {
      avant = e;
      break;
    }
  }
  if (avant)
    xmlAddPrevSibling(avant, n);
  else
    xmlAddChild(style, n);
  return n;
}

namespace {

// "Heading 1" becomes "Heading1". Applying it to an id gives the same id back, which `paragraphe`
// relies on, since it passes an id to `style_du_paragraphe`, where the conversion runs again.
std::string identifiant_de_style(std::string_view nom) {
  std::string id;
  for (const char c : nom)
    if (c != ' ') id.push_back(c);
  if (!id.empty()) id[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(id[0])));
  return id;
}

}  // namespace

// Returns the style of that name as it stands, or creates one based on Normal and followed by it.
// The children are appended in the order the schema sets, and `proprietes_du_style` later adds the
// properties after them.
Noeud style_de_paragraphe(PaquetWord& paquet, std::string_view nom) {
  if (Noeud s = style_nomme(paquet, nom)) return s;
  Noeud s = enfant(paquet.styles(), "w:style");
  attribut(s, "w:type", "paragraph");
  attribut(s, "w:customStyle", "1");
  attribut(s, "w:styleId", identifiant_de_style(nom));
  // Word's own contents styles keep their lower-case built-in names.
  const std::string nom_word = nom.starts_with("TOC ") ? "toc " + std::string(nom.substr(4)) : std::string(nom);
  attribut(enfant(s, "w:name"), "w:val", nom_word);
  attribut(enfant(s, "w:basedOn"), "w:val", "Normal");
  attribut(enfant(s, "w:next"), "w:val", "Normal");
  if (nom.starts_with("TOC ")) {
    // A contents style is built into Word, so it must not be flagged as custom, or Word would not
    // take it for its own.
    retirer_attribut(s, "w:customStyle");
    attribut(enfant(s, "w:uiPriority"), "w:val", "39");
    enfant(s, "w:unhideWhenUsed");
  }
  return s;
}

namespace {

// Values not given leave the style's own in place, and an existing `w:spacing` is completed rather
// than replaced.
void regler_le_paragraphe_du_style(Noeud style, std::optional<double> avant, std::optional<double> apres,
                                   std::optional<std::pair<double, Regle>> ligne) {
  Noeud ppr = proprietes_du_style(style, "pPr");
  Noeud s = premier(ppr, "spacing");
  if (!s) {
    s = element(ppr, "w:spacing");
    inserer(ppr, s);
  }
  if (avant) attribut(s, "w:before", entier(vingtiemes(*avant)));
  if (apres) attribut(s, "w:after", entier(vingtiemes(*apres)));
  if (ligne) {
    const auto [valeur, regle] = *ligne;
    // The unit depends on the rule: a multiple is in 240ths of a line, so 1.15 gives 276, while a
    // minimum or exact height is in twentieths of a point, so 15 pt gives 300.
    attribut(s, "w:line", entier(regle == Regle::multiple ? arrondi(valeur * 240.0) : vingtiemes(valeur)));
    attribut(s, "w:lineRule", regle == Regle::multiple ? "auto" : regle == Regle::au_moins ? "atLeast" : "exact");
  }
}

// An absent option writes nothing and lets the inherited value through, whereas false writes an
// explicit 0 that switches it off. Each property is doubled by its complex-script twin (`w:bCs`,
// `w:iCs`, `w:szCs`), which Word reads separately.
void regler_le_texte_du_style(Noeud style, std::optional<double> taille_, std::optional<std::string> couleur_,
                              std::optional<bool> gras_, std::optional<bool> italique_) {
  Noeud rpr = proprietes_du_style(style, "rPr");
  if (gras_) {
    inserer(rpr, avec_val(rpr, "w:b", *gras_ ? "1" : "0"));
    inserer(rpr, avec_val(rpr, "w:bCs", *gras_ ? "1" : "0"));
  }
  if (italique_) {
    inserer(rpr, avec_val(rpr, "w:i", *italique_ ? "1" : "0"));
    inserer(rpr, avec_val(rpr, "w:iCs", *italique_ ? "1" : "0"));
  }
  if (couleur_) inserer(rpr, avec_val(rpr, "w:color", rgb(*couleur_)));
  if (taille_) {
    inserer(rpr, avec_val(rpr, "w:sz", demi_points(*taille_)));
    inserer(rpr, avec_val(rpr, "w:szCs", demi_points(*taille_)));
  }
}

}  // namespace

// Adapts the blank package's own styles to the theme, so Normal, Heading 1 to 3, Header, Footer
// and Title must already be in the sheet. Spacing is proportional to the body size: at 10 pt,
// Normal gets 6 pt after each paragraph, written as 120.
void styler(PaquetWord& paquet, const domain::Theme& theme) {
  const double t = theme.taille_corps;
  const auto r = domain::roles(theme);
  const std::string corps = noms(theme.police_corps).first;
  const std::string titres = titres_word(theme);

  Noeud normal = style_nomme(paquet, "Normal");
  police(normal, corps);
  regler_le_texte_du_style(normal, t, theme.texte, std::nullopt, std::nullopt);
  // A minimum height rather than an exact one, so that a line holding something taller grows
  // instead of cutting it.
  regler_le_paragraphe_du_style(normal, std::nullopt, t * 0.6, std::pair{t * theme.interligne, Regle::au_moins});
  Noeud ppr = proprietes_du_style(normal, "pPr");
  inserer(ppr, element(ppr, "w:widowControl"));

  const std::array<double, 3> tailles{r.section, r.sous_section, r.intertitre};
  for (int niveau = 1; niveau <= 3; ++niveau) {
    Noeud s = style_nomme(paquet, "Heading " + std::to_string(niveau));
    police(s, titres);
    const auto& espaces = ESPACES_DES_TITRES[static_cast<std::size_t>(niveau - 1)];
    regler_le_paragraphe_du_style(s, t * espaces.avant, t * espaces.apres, std::pair{1.0, Regle::multiple});
    // The first two levels take the heading ink, the third the text colour. Bold is written even
    // when it is off, since a face listed in `SANS_GRAS` must not inherit it.
    regler_le_texte_du_style(s, tailles[static_cast<std::size_t>(niveau - 1)],
                             niveau <= 2 ? theme.encre_des_titres() : theme.texte, gras_permis(titres), false);
    Noeud p = proprietes_du_style(s, "pPr");
    inserer(p, element(p, "w:keepNext"));
  }
  // Stops inherited from a style add to those of the paragraph, so the ones in these two styles
  // are removed before headers and footers set their own.
  for (const auto nom : {"Header", "Footer"}) sans_taquets(proprietes_du_style(style_nomme(paquet, nom), "pPr"));

  Noeud titre = style_nomme(paquet, "Title");
  police(titre, titres);
  regler_le_texte_du_style(titre, r.titre_du_document, theme.encre_des_titres(), gras_permis(titres), std::nullopt);
  if (Noeud b = premier(proprietes_du_style(titre, "pPr"), "pBdr")) {
    // xmlFreeNode does not detach a node from its tree, so unlinking comes first; otherwise the
    // parent would keep a pointer to freed memory.
    xmlUnlinkNode(b);
    xmlFreeNode(b);
  }
}

// The width and height are written as given: for a landscape page the caller passes the longer
// side as the width, and `paysage` only adds the orientation.
void page(Noeud section, double largeur, double hauteur, bool paysage) {
  Noeud taille_ = element(section, "w:pgSz");
  attribut(taille_, "w:w", entier(vingtiemes(largeur)));
  attribut(taille_, "w:h", entier(vingtiemes(hauteur)));
  if (paysage) attribut(taille_, "w:orient", "landscape");
  placer(section, taille_, ORDRE_DE_SECTION);
}

// Margins go clockwise from the top. The header and footer values are distances from the edge of
// the sheet, not heights.
void marges_de_page(Noeud section, double haut, double droite, double bas, double gauche, double entete,
                    double pied) {
  Noeud m = element(section, "w:pgMar");
  attribut(m, "w:top", entier(vingtiemes(haut)));
  attribut(m, "w:right", entier(vingtiemes(droite)));
  attribut(m, "w:bottom", entier(vingtiemes(bas)));
  attribut(m, "w:left", entier(vingtiemes(gauche)));
  attribut(m, "w:header", entier(vingtiemes(entete)));
  attribut(m, "w:footer", entier(vingtiemes(pied)));
  attribut(m, "w:gutter", "0");
  placer(section, m, ORDRE_DE_SECTION);
}

void marges(Noeud section, const domain::Theme& theme) {
  // The qualified name is needed because this function hides the one of the enclosing namespace.
  const auto [gauche, droite] = adapters::marges(theme);
  // With the "bandeau" dressing the header starts at the very top of the sheet. In the other cases
  // the distance is floored at 0, as is the footer's below.
  const double entete = theme.habillage == "bandeau" ? 0.0 : std::max(0.0, place_de_l_entete() - 8.7);
  const double pied = std::max(0.0, place_du_pied() - 2.8);
  marges_de_page(section, marge_haut(), droite, marge_bas(), gauche, entete, pied);
  // The page background is drawn with page borders: one thick side for "bande" or "haut", four
  // thin ones set in by `LISERE` for "liseré". With another value no border is written.
  if (theme.fond_de_page == "bande")
    bordure_de_page(section, {{"left", {BANDE, theme.primaire}}}, 0);
  else if (theme.fond_de_page == "haut")
    bordure_de_page(section, {{"top", {BANDE, theme.primaire}}}, 0);
  else if (theme.fond_de_page == "liseré")
    bordure_de_page(section,
                    {{"top", {0.6, theme.primaire}},
                     {"left", {0.6, theme.primaire}},
                     {"bottom", {0.6, theme.primaire}},
                     {"right", {0.6, theme.primaire}}},
                    LISERE);
}

// --- Paragraphs and runs ------------------------------------------------------------------------

Noeud paragraphe(PaquetWord& paquet, Noeud conteneur, std::string_view style) {
  Noeud p = paquet.ajouter(conteneur, "w:p");
  // An empty style writes no `w:pStyle`, and the paragraph then follows the default paragraph
  // style.
  if (!style.empty()) style_du_paragraphe(p, identifiant_de_style(style));
  return p;
}

// Takes either the style's name or its id, since both lead to the same id. It does not create the
// style, so a custom one must first go through `style_de_paragraphe`.
void style_du_paragraphe(Noeud p, std::string_view nom) {
  Noeud ppr = proprietes_de(p);
  inserer(ppr, avec_val(ppr, "w:pStyle", identifiant_de_style(nom)));
}

void alignement(Noeud p, std::string_view jc) {
  Noeud ppr = proprietes_de(p);
  inserer(ppr, avec_val(ppr, "w:jc", jc));
}

namespace {

// Shared by `espacement` and `interligne`, so that each adds its attributes to the same element
// without erasing the other's.
Noeud espacement_de(Noeud p) {
  Noeud ppr = proprietes_de(p);
  Noeud s = premier(ppr, "spacing");
  if (!s) {
    s = element(ppr, "w:spacing");
    inserer(ppr, s);
  }
  return s;
}

}  // namespace

void espacement(Noeud p, std::optional<double> avant, std::optional<double> apres) {
  Noeud s = espacement_de(p);
  // Negative spacing is brought up to 0, as the attribute takes no negative value.
  if (avant) attribut(s, "w:before", entier(std::max(0L, vingtiemes(*avant))));
  if (apres) attribut(s, "w:after", entier(std::max(0L, vingtiemes(*apres))));
}

void interligne(Noeud p, double valeur, Regle regle) {
  Noeud s = espacement_de(p);
  attribut(s, "w:line", entier(regle == Regle::multiple ? arrondi(valeur * 240.0) : vingtiemes(valeur)));
  attribut(s, "w:lineRule", regle == Regle::multiple ? "auto" : regle == Regle::au_moins ? "atLeast" : "exact");
}

void retraits(Noeud p, std::optional<double> gauche, std::optional<double> droite,
              std::optional<double> premiere_ligne) {
  Noeud ppr = proprietes_de(p);
  Noeud ind = premier(ppr, "ind");
  if (!ind) {
    ind = element(ppr, "w:ind");
    inserer(ppr, ind);
  }
  if (gauche) attribut(ind, "w:left", entier(vingtiemes(*gauche)));
  if (droite) attribut(ind, "w:right", entier(vingtiemes(*droite)));
  // The sign chooses the attribute: 12 gives a first-line indent of 240, and -12 a hanging indent
  // of 240, written as a positive number.
  if (premiere_ligne) {
    if (*premiere_ligne >= 0)
      attribut(ind, "w:firstLine", entier(vingtiemes(*premiere_ligne)));
    else
      attribut(ind, "w:hanging", entier(vingtiemes(-*premiere_ligne)));
  }
}

void garder_avec_la_suivante(Noeud p, bool oui) {
  Noeud ppr = proprietes_de(p);
  Noeud k = element(ppr, "w:keepNext");
  // Without a value the property is on; the explicit 0 is what cancels the one that `styler` puts
  // in the heading styles.
  if (!oui) attribut(k, "w:val", "0");
  inserer(ppr, k);
}

void garder_les_lignes(Noeud p) {
  Noeud ppr = proprietes_de(p);
  inserer(ppr, element(ppr, "w:keepLines"));
}

// Each call adds one stop to those already there. `position` is in points and `points` asks for a
// dotted leader, as in a table of contents.
void taquet(Noeud p, double position, std::string_view cote, bool points) {
  Noeud ppr = proprietes_de(p);
  Noeud tabs = premier(ppr, "tabs");
  if (!tabs) {
    tabs = element(ppr, "w:tabs");
    inserer(ppr, tabs);
  }
  Noeud t = enfant(tabs, "w:tab");
  attribut(t, "w:val", cote);
  if (points) attribut(t, "w:leader", "dot");
  attribut(t, "w:pos", entier(vingtiemes(position)));
}

// Expects the paragraph properties themselves, not the paragraph. Nothing happens when there are
// no stops.
void sans_taquets(Noeud proprietes) {
  if (Noeud tabs = premier(proprietes, "tabs")) {
    xmlUnlinkNode(tabs);
    xmlFreeNode(tabs);
  }
}

Noeud saut_de_page(Noeud p) {
  Noeud r = run(p);
  attribut(enfant(r, "w:br"), "w:type", "page");
  return r;
}

Noeud run(Noeud p) { return enfant(p, "w:r"); }

// Tabs and line breaks need elements of their own, so the text is cut around them: "a", tab, "b",
// CR LF, "c" gives `w:t`, `w:tab`, `w:t`, `w:br`, `w:t`. CR LF counts as one break, and an empty
// text adds nothing.
void texte_du_run(Noeud r, std::string_view texte_) {
  const std::string propre = texte_xml(texte_);
  std::string morceau;
  auto vider = [&] {
    if (morceau.empty()) return;
    Noeud t = enfant(r, "w:t");
    // Without this attribute the spaces at either end of a piece may be dropped, and words in
    // neighbouring runs would touch.
    attribut(t, "xml:space", "preserve");
    // The content is taken as raw text, so characters such as & need no escaping beforehand; they
    // are escaped when the tree is serialised.
    xmlNodeAddContentLen(t, reinterpret_cast<const xmlChar*>(morceau.c_str()), static_cast<int>(morceau.size()));
    morceau.clear();
  };
  for (std::size_t i = 0; i < propre.size(); ++i) {
    const char c = propre[i];
    if (c == '\t') {
      vider();
      enfant(r, "w:tab");
    } else if (c == '\n' || c == '\r') {
      vider();
      enfant(r, "w:br");
      if (c == '\r' && i + 1 < propre.size() && propre[i + 1] == '\n') ++i;
    } else {
      morceau.push_back(c);
    }
  }
  vider();
}

void taille(Noeud r, double points) {
  Noeud rpr = proprietes_de(r);
  inserer(rpr, avec_val(rpr, "w:sz", demi_points(points)));
  inserer(rpr, avec_val(rpr, "w:szCs", demi_points(points)));
}

void couleur(Noeud r, std::string_view couleur_) {
  Noeud rpr = proprietes_de(r);
  inserer(rpr, avec_val(rpr, "w:color", rgb(couleur_)));
}

void gras(Noeud r, bool oui) {
  Noeud rpr = proprietes_de(r);
  inserer(rpr, avec_val(rpr, "w:b", oui ? "1" : "0"));
  inserer(rpr, avec_val(rpr, "w:bCs", oui ? "1" : "0"));
}

void italique(Noeud r, bool oui) {
  Noeud rpr = proprietes_de(r);
  inserer(rpr, avec_val(rpr, "w:i", oui ? "1" : "0"));
  inserer(rpr, avec_val(rpr, "w:iCs", oui ? "1" : "0"));
}

void capitales(Noeud r) {
  Noeud rpr = proprietes_de(r);
  inserer(rpr, element(rpr, "w:caps"));
}

void espacement_des_lettres(Noeud r, double points) {
  Noeud rpr = proprietes_de(r);
  inserer(rpr, avec_val(rpr, "w:spacing", entier(vingtiemes(points))));
}

// Makes one run for each piece that `en_morceaux` returns, all with the same options except bold:
// a piece marked bold stays so even if the options say false. Returns the last run, for further
// content or formatting, or null if there was no piece.
Noeud texte(Noeud p, std::string_view texte_, const OptionsDeTexte& options) {
  Noeud dernier = nullptr;
  // Made fit for XML first, so that the typography rules read valid UTF-8.
  for (const auto& morceau : domain::en_morceaux(texte_xml(texte_))) {
    Noeud r = run(p);
    if (options.police) police_du_run(r, *options.police);
    if (options.taille) taille(r, *options.taille);
    if (options.couleur) couleur(r, *options.couleur);
    if (options.italique) italique(r, *options.italique);
    if (morceau.gras)
      gras(r, true);
    else if (options.gras)
      gras(r, *options.gras);
    texte_du_run(r, domain::insecable(morceau.texte));
    dernier = r;
  }
  return dernier;
}

Noeud paragraphe_de(PaquetWord& paquet, Noeud conteneur, std::string_view texte_, std::string_view style) {
  Noeud p = paragraphe(paquet, conteneur, style);
  texte(p, texte_);
  return p;
}

// --- Tables --------------------------------------------------------------------------------------

Noeud tableau(PaquetWord& paquet, Noeud conteneur, const std::vector<double>& largeurs) {
  // The properties are fetched before the grid is appended, and rows come last, which keeps the
  // order the format asks for: `w:tblPr`, `w:tblGrid`, then `w:tr`.
  Noeud tbl = paquet.ajouter(conteneur, "w:tbl");
  Noeud tblpr = proprietes_de(tbl);
  double total = 0;
  for (const double l : largeurs) total += l;
  Noeud w = element(tblpr, "w:tblW");
  attribut(w, "w:w", entier(vingtiemes(total)));
  attribut(w, "w:type", "dxa");
  inserer(tblpr, w);
  inserer(tblpr, avec_val(tblpr, "w:jc", "center"));
  Noeud disposition = element(tblpr, "w:tblLayout");
  // A fixed layout holds the given column widths; an automatic one would let the content resize
  // them.
  attribut(disposition, "w:type", "fixed");
  inserer(tblpr, disposition);
  Noeud look = element(tblpr, "w:tblLook");
  // Turns off the conditional formats of a table style (first row, last column, bands), so that
  // only direct formatting shows.
  attribut(look, "w:val", "0000");
  attribut(look, "w:firstRow", "0");
  attribut(look, "w:lastRow", "0");
  attribut(look, "w:firstColumn", "0");
  attribut(look, "w:lastColumn", "0");
  attribut(look, "w:noHBand", "1");
  attribut(look, "w:noVBand", "1");
  inserer(tblpr, look);
  Noeud grille = enfant(tbl, "w:tblGrid");
  for (const double l : largeurs) attribut(enfant(grille, "w:gridCol"), "w:w", entier(vingtiemes(l)));
  return tbl;
}

Noeud rangee(Noeud tbl) { return enfant(tbl, "w:tr"); }

Noeud cellule(Noeud tr, double largeur) {
  Noeud tc = enfant(tr, "w:tc");
  Noeud tcpr = proprietes_de(tc);
  Noeud w = element(tcpr, "w:tcW");
  attribut(w, "w:w", entier(vingtiemes(largeur)));
  attribut(w, "w:type", "dxa");
  inserer(tcpr, w);
  // A cell must hold at least one paragraph to be valid, so it is created with an empty one.
  // `premier_paragraphe` returns it, to be filled before others are added.
  enfant(tc, "w:p");
  return tc;
}

void hauteur_exacte(Noeud tr, double points) {
  Noeud trpr = proprietes_de(tr);
  Noeud h = element(trpr, "w:trHeight");
  attribut(h, "w:val", entier(vingtiemes(points)));
  // The row does not grow with its content: whatever is taller than this height is cut.
  attribut(h, "w:hRule", "exact");
  inserer(trpr, h);
}

void alignement_vertical(Noeud tc, std::string_view valeur) {
  Noeud tcpr = proprietes_de(tc);
  inserer(tcpr, avec_val(tcpr, "w:vAlign", valeur));
}

// `largeur` is the total width of the columns covered. The cell stands for all of them, so the row
// needs that many fewer cells: in a table of four columns, a cell spanning three is followed by
// just one. With 1 only the width is written.
void etendre(Noeud tc, int colonnes, double largeur) {
  Noeud tcpr = proprietes_de(tc);
  Noeud w = element(tcpr, "w:tcW");
  attribut(w, "w:w", entier(vingtiemes(largeur)));
  attribut(w, "w:type", "dxa");
  inserer(tcpr, w);
  if (colonnes > 1) inserer(tcpr, avec_val(tcpr, "w:gridSpan", entier(colonnes)));
}

Noeud premier_paragraphe(Noeud tc) { return premier(tc, "p"); }

std::pair<Noeud, Noeud> cellule_seule(PaquetWord& paquet, Noeud conteneur, double largeur) {
  Noeud tbl = tableau(paquet, conteneur, {largeur});
  // An empty set of lines writes all six sides as nil, so the frame is invisible until borders are
  // set.
  bordures(tbl, "w:tblBorders", {});
  Noeud tc = cellule(rangee(tbl), largeur);
  return {tbl, tc};
}

// These margins hold for every cell of the table, in the order top, left, bottom, right. The left
// one is also written as the table's indent, so 4 pt gives 80 in both places.
void marges_de_cellule(Noeud tbl, double haut, double gauche, double bas, double droite) {
  Noeud tblpr = proprietes_de(tbl);
  Noeud ind = element(tblpr, "w:tblInd");
  attribut(ind, "w:w", entier(vingtiemes(gauche)));
  attribut(ind, "w:type", "dxa");
  inserer(tblpr, ind);
  Noeud mar = element(tblpr, "w:tblCellMar");
  for (const auto& [cote, valeur] : {std::pair{"w:top", haut}, std::pair{"w:left", gauche},
                                     std::pair{"w:bottom", bas}, std::pair{"w:right", droite}}) {
    Noeud c = enfant(mar, cote);
    attribut(c, "w:w", entier(vingtiemes(valeur)));
    attribut(c, "w:type", "dxa");
  }
  inserer(tblpr, mar);
}

// --- Pictures --------------------------------------------------------------------------------------

Noeud image_en_ligne(PaquetWord& paquet, Noeud r, std::string octets, bool png, long largeur, long hauteur,
                     std::string_view nom) {
  // The relationship belongs to the part that holds `r`, so the run must already be in the body, a
  // header or a footer when this is called. An id taken from another part would not resolve.
  const std::string rid = paquet.relier_une_image(r, std::move(octets), png);
  const std::string id = std::to_string(paquet.prochain_identifiant_de_dessin());
  Noeud dessin = enfant(r, "w:drawing");
  Noeud en_ligne = enfant(dessin, "wp:inline");
  for (const auto* d : {"distT", "distB", "distL", "distR"}) attribut(en_ligne, d, "0");
  Noeud etendue = enfant(en_ligne, "wp:extent");
  // Sizes are in EMU, 12700 to the point, so a picture 72 pt wide is 914400. The same pair is
  // written again in `a:ext` below, and the two must agree for the picture to fill its frame.
  attribut(etendue, "cx", std::to_string(largeur));
  attribut(etendue, "cy", std::to_string(hauteur));
  Noeud doc_pr = enfant(en_ligne, "wp:docPr");
  attribut(doc_pr, "id", id);
  attribut(doc_pr, "name", std::string(nom) + " " + id);
  Noeud cadre = enfant(en_ligne, "wp:cNvGraphicFramePr");
  attribut(enfant(cadre, "a:graphicFrameLocks"), "noChangeAspect", "1");
  Noeud graphique = enfant(en_ligne, "a:graphic");
  Noeud donnees = enfant(graphique, "a:graphicData");
  attribut(donnees, "uri", NS_PIC);
  Noeud pic = enfant(donnees, "pic:pic");
  Noeud nv = enfant(pic, "pic:nvPicPr");
  Noeud c_nv = enfant(nv, "pic:cNvPr");
  attribut(c_nv, "id", id);
  attribut(c_nv, "name", std::string(nom) + " " + id);
  enfant(nv, "pic:cNvPicPr");
  Noeud remplissage = enfant(pic, "pic:blipFill");
  attribut(enfant(remplissage, "a:blip"), "r:embed", rid);
  // Stretches the picture over the whole frame, so the caller has to give a width and height in
  // the image's own proportions to avoid distortion.
  enfant(enfant(remplissage, "a:stretch"), "a:fillRect");
  Noeud sp = enfant(pic, "pic:spPr");
  Noeud xfrm = enfant(sp, "a:xfrm");
  Noeud off = enfant(xfrm, "a:off");
  attribut(off, "x", "0");
  attribut(off, "y", "0");
  Noeud ext = enfant(xfrm, "a:ext");
  attribut(ext, "cx", std::to_string(largeur));
  attribut(ext, "cy", std::to_string(hauteur));
  Noeud geometrie = enfant(sp, "a:prstGeom");
  attribut(geometrie, "prst", "rect");
  enfant(geometrie, "a:avLst");
  return dessin;
}

}  // namespace orvalin::documents::adapters::docx
