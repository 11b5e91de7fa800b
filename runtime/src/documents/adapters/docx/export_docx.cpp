/*
 * Builds a Word package in memory from a composition and a style, and can then write its bytes to
 * disk through an atomic write. One `ExportEnCours` passes through the writers and carries the
 * package, the theme, the font names and the running figure number. Page geometry, properties and
 * styles come first, then the frame (cover, title area, contents, header and footer), then the
 * body blocks in layout order, with the fonts embedded just before serialising. The displayed
 * heading texts are computed once and given to both the contents and the body. Standard exceptions
 * thrown on the way become an error result.
 */
#include "documents/adapters/docx/export_docx.hpp"

#include <algorithm>
#include <exception>
#include <string_view>
#include <type_traits>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/docx/blocs.hpp"
#include "documents/adapters/docx/export_en_cours.hpp"
#include "documents/adapters/docx/figures.hpp"
#include "documents/adapters/docx/garde_docx.hpp"
#include "documents/adapters/docx/polices_word.hpp"
#include "documents/adapters/docx/primitives.hpp"
#include "documents/adapters/image_reduite.hpp"
#include "documents/adapters/mise_en_page/blocs_speciaux.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/adapters/schemas.hpp"
#include "documents/domain/design.hpp"
#include "documents/domain/disposition.hpp"
#include "documents/domain/donnees_affichees.hpp"
#include "documents/domain/numerotation.hpp"
#include "documents/domain/textes_rendus.hpp"

namespace orvalin::documents::adapters::docx {

namespace {

constexpr std::string_view CREATEUR = "Orvalin";
constexpr std::string_view TIRET_CADRATIN_DE_L_EXPORT = "\u2014";

// Counts the bytes that do not have the UTF-8 continuation form 10xxxxxx, so each code point
// counts once: "été" is five bytes but three code points. The text is taken to be valid UTF-8, and
// a combining accent counts as a code point of its own.
std::size_t points_de_code(std::string_view texte) {
  return static_cast<std::size_t>(
      std::count_if(texte.begin(), texte.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string sans_blancs(std::string_view texte) { return std::string(domain::sans_blancs_autour(texte)); }

// The last paragraph of the body, before its final section; none when the body ends with a table.
Noeud dernier_paragraphe(PaquetWord& paquet) {
  Noeud dernier = xmlPreviousElementSibling(paquet.section());
  return nom_est(dernier, "p") ? dernier : nullptr;
}

// The section element is left out, so the count moves only when content is written. The body
// writer compares two such counts to learn whether anything follows the frame.
std::size_t enfants_du_corps(PaquetWord& paquet) {
  std::size_t n = 0;
  for (Noeud e = xmlFirstElementChild(paquet.corps()); e; e = xmlNextElementSibling(e))
    if (e != paquet.section()) ++n;
  return n;
}

// --- Headings ---------------------------------------------------------------------------------

void titre(ExportEnCours& ex, std::string_view numero, std::string_view texte_, int niveau) {
  // The number and the text go into separate runs of one heading paragraph, because the number may
  // have its own colour, shade or size. Paragraph borders and fills are applied last, once the
  // runs exist.
  const auto& theme = ex.theme;
  const auto r = domain::roles(theme);
  // The style is clamped to three levels: a level 5 heading uses Heading 3, and a level 0 heading
  // uses Heading 1 and is also treated as first level below.
  Noeud p = paragraphe(ex.paquet, ex.paquet.corps(), "Heading " + std::to_string(std::clamp(niveau, 1, 3)));
  const std::string nombre = sans_blancs(numero);
  const bool premier_niveau = niveau <= 1;
  // Deeper headings get "simple", which matches none of the variant branches below, so they keep
  // the plain look of their style.
  const std::string_view variante = premier_niveau ? std::string_view(theme.titres) : std::string_view("simple");
  Noeud run_du_numero = nullptr;
  if (!nombre.empty()) {
    run_du_numero = run(p);
    // The accent colours the number only when its contrast with white reaches 3.0; a pale accent
    // at 2.4 gives way to the heading ink.
    const bool accent = premier_niveau && domain::contraste(theme.accent, domain::BLANC) >= 3.0;
    if (variante == "pastille") {
      // The non-breaking spaces belong to the shaded run, so the fill extends past the digits on
      // both sides.
      texte_du_run(run_du_numero, std::string(INSECABLE) + nombre + std::string(INSECABLE));
      couleur(run_du_numero, theme.encre_sur_primaire());
      ombre(run_du_numero, theme.primaire);
    } else {
      // Non-breaking spaces keep the number on the same line as the first word of the heading.
      texte_du_run(run_du_numero, nombre + std::string(INSECABLE) + std::string(INSECABLE));
      couleur(run_du_numero, accent ? theme.accent : theme.encre_des_titres());
    }
    if (variante == "numero") taille(run_du_numero, 1.6 * r.section);
  }
  OptionsDeTexte options;
  if (variante == "bandeau") options.couleur = theme.encre_sur_primaire();
  // The two ordinary spaces sit outside the shaded run and part the badge from the text. A heading
  // without a number has no badge and gets no leading spaces.
  const std::string a_ecrire = (variante == "pastille" && run_du_numero) ? "  " + std::string(texte_) : std::string(texte_);
  texte(p, a_ecrire, options);
  if (variante == "filet") {
    bordure_de_paragraphe(p, {{"bottom", {0.6, theme.ligne}}}, 4);
  } else if (variante == "bandeau") {
    ombre(p, theme.primaire);
    // Borders in the colour of the fill widen the band around the text on all four sides.
    bordure_de_paragraphe(p,
                          {{"top", {4, theme.primaire}},
                           {"left", {4, theme.primaire}},
                           {"bottom", {4, theme.primaire}},
                           {"right", {4, theme.primaire}}},
                          4);
  } else if (variante == "capitales") {
    // This pass must come after the text is written: it reaches the runs already in the paragraph,
    // so number and text both take the capitals and the reduced size. Children that are not runs,
    // such as the paragraph properties, are skipped.
    for (Noeud e = xmlFirstElementChild(p); e; e = xmlNextElementSibling(e)) {
      if (!nom_est(e, "r")) continue;
      capitales(e);
      taille(e, 0.86 * r.section);
    }
    bordure_de_paragraphe(p, {{"top", {0.8, theme.ligne}}}, 8);
  } else if (variante == "barre") {
    bordure_de_paragraphe(p, {{"left", {4, theme.accent}}}, 8);
  }
}

// --- Contents ---------------------------------------------------------------------------------

void sommaire(ExportEnCours& ex, const std::vector<std::string>& affiches, const PagesDesTitres& pages,
              double largeur_du_texte) {
  // Writes the contents as a Word TOC field whose stored result is computed here, so the entries
  // show before Word refreshes the field. Headings are collected first, then the TOC styles are
  // adjusted, then the entries are written, and a page break closes the block.
  const auto& theme = ex.theme;
  const double t = theme.taille_corps;
  const auto& textes_ = domain::textes_en_cours();
  Noeud corps_ = ex.paquet.corps();

  Noeud tete = paragraphe(ex.paquet, corps_);
  espacement(tete, std::nullopt, 1.2 * t);
  texte(tete, textes_.sommaire,
        {.police = ex.titres, .taille = 2 * t, .couleur = theme.encre_des_titres(), .gras = gras_permis(ex.titres)});

  // A heading retained for the contents; `page` stays empty when no page is known, and the entry
  // is then written without a tab or number.
  struct Entree {
    int niveau;
    std::string texte;
    std::optional<int> page;
  };
  std::vector<Entree> entrees;
  // How many pages have already been handed out for each displayed text.
  std::map<std::string, std::size_t> consommees;
  std::size_t rang = 0;
  for (const auto& bloc : ex.composition.blocs) {
    const auto* t_ = std::get_if<domain::Titre>(&bloc);
    if (!t_) continue;
    // The rank advances on every heading, even one too deep to be listed, to stay aligned with
    // `affiches`. If that list is shorter than the headings, `at` throws and the export ends in an
    // error result.
    const std::string& affiche = affiches.at(rang++);
    // Each heading takes the next page of its text: two headings reading
    // alike keep their own pages.
    std::optional<int> page_;
    if (const auto it = pages.find(affiche); it != pages.end()) {
      // The counter starts at zero for a new text. With pages {3, 7} for "Annexe", the first such
      // heading gets 3, the second 7 and a third none.
      std::size_t& pris = consommees[affiche];
      if (pris < it->second.size()) page_ = it->second[pris];
      ++pris;
    }
    // Depth is tested after the page is taken, so an unlisted heading still uses up its page and a
    // later one with the same text does not receive it.
    if (t_->niveau <= NIVEAUX_DU_SOMMAIRE) entrees.push_back({std::max(t_->niveau, 1), affiche, page_});
  }
  // An empty entry gives the field a paragraph to open and close in; with no entries the loop
  // below would write no field at all.
  if (entrees.empty()) entrees.push_back({1, std::string(), std::nullopt});

  // The look is set on the TOC styles rather than on the entries, because Word applies these
  // styles again when it rebuilds the field.
  for (int niveau = 1; niveau <= NIVEAUX_DU_SOMMAIRE; ++niveau) {
    Noeud s = style_de_paragraphe(ex.paquet, "TOC " + std::to_string(niveau));
    Noeud ppr = proprietes_du_style(s, "pPr");
    Noeud espace = element(ppr, "w:spacing");
    attribut(espace, "w:before", std::to_string(niveau == 1 ? vingtiemes(0.55 * t) : 0));
    attribut(espace, "w:after", std::to_string(vingtiemes(1.5)));
    inserer(ppr, espace);
    Noeud ind = element(ppr, "w:ind");
    // Level 1 starts at the margin and each further level moves in by 1.6 times the body size: at
    // 10 pt, level 2 is indented 16 pt, or 320 twentieths.
    attribut(ind, "w:left", std::to_string(vingtiemes(1.6 * t * (niveau - 1))));
    inserer(ppr, ind);
    if (niveau == 1) {
      police(s, ex.titres);
      Noeud rpr = proprietes_du_style(s, "rPr");
      Noeud c = element(rpr, "w:color");
      attribut(c, "w:val", rgb(theme.encre_des_titres()));
      inserer(rpr, c);
      for (const auto* b : {"w:b", "w:bCs"}) {
        Noeud g = element(rpr, b);
        // An explicit "0" switches bold off even when the style would inherit it; leaving the
        // element out would let the inherited value through.
        attribut(g, "w:val", gras_permis(ex.titres) ? "1" : "0");
        inserer(rpr, g);
      }
    } else {
      Noeud rpr = proprietes_du_style(s, "rPr");
      for (const auto* z : {"w:sz", "w:szCs"}) {
        Noeud sz = element(rpr, z);
        // Word stores sizes in half-points, hence the factor 2: a 10 pt body gives 18.4, rounded
        // to 18, so 9 pt. The floor of 1 prevents a zero size.
        attribut(sz, "w:val", std::to_string(std::max(1L, std::lround(0.92 * t * 2))));
        inserer(rpr, sz);
      }
    }
  }

  // The field has the same depth limit as the entries collected above, so a refresh in Word does
  // not bring in deeper levels.
  const std::string instruction =
      "TOC \\o \"1-" + std::to_string(NIVEAUX_DU_SOMMAIRE) + "\" \\h \\z \\u";
  for (std::size_t i = 0; i < entrees.size(); ++i) {
    const auto& e = entrees[i];
    Noeud p = paragraphe(ex.paquet, corps_, "TOC " + std::to_string(std::min(e.niveau, NIVEAUX_DU_SOMMAIRE)));
    taquet(p, largeur_du_texte, "right", true);
    // The field opens in the first entry's paragraph and closes in the last one's, and the entries
    // between are its stored result. With a single entry both ends fall in the same paragraph.
    if (i == 0) {
      Noeud debut = run(p);
      attribut(enfant(debut, "w:fldChar"), "w:fldCharType", "begin");
      Noeud instr = enfant(debut, "w:instrText");
      attribut(instr, "xml:space", "preserve");
      xmlNodeAddContent(instr, reinterpret_cast<const xmlChar*>(instruction.c_str()));
      attribut(enfant(debut, "w:fldChar"), "w:fldCharType", "separate");
    }
    Noeud r = run(p);
    texte_du_run(r, e.texte);
    if (e.page) texte_du_run(r, "\t" + std::to_string(*e.page));
    if (i + 1 == entrees.size()) attribut(enfant(run(p), "w:fldChar"), "w:fldCharType", "end");
  }
  saut_de_page(paragraphe(ex.paquet, corps_));
}

// --- Title area -------------------------------------------------------------------------------

void bandeau_de_titre(ExportEnCours& ex) {
  // The band is a one-cell table across the usable width, filled with the primary colour. Its text
  // takes the ink meant for that fill, since the ordinary inks are not chosen for it.
  const auto& theme = ex.theme;
  const bool diapos = ex.style.genre == "slides";
  auto [tbl, tc] = cellule_seule(ex.paquet, ex.paquet.corps(), largeur_utile(theme));
  marges_de_cellule(tbl, 18, 16, 18, 16);
  ombre(tc, theme.primaire);
  const std::string encre = theme.encre_sur_primaire();
  // The title goes into the paragraph the cell already holds; a new one would leave an empty line
  // above it.
  texte(premier_paragraphe(tc), ex.composition.titre,
        {.police = ex.titres, .taille = diapos ? 34.0 : 26.0, .couleur = encre, .gras = gras_permis(ex.titres)});
  std::vector<std::string> lignes;
  if (diapos) {
    // Slides list the subtitle, the issuer and the date, passing over the empty ones; a brochure
    // shows the subtitle alone.
    for (const auto* l : {&ex.style.sous_titre, &ex.style.emetteur, &ex.style.date})
      if (!l->empty()) lignes.push_back(*l);
  } else if (!ex.style.sous_titre.empty()) {
    lignes.push_back(ex.style.sous_titre);
  }
  for (const auto& l : lignes)
    texte(paragraphe(ex.paquet, tc), l, {.taille = diapos ? 15.0 : 12.0, .couleur = encre});
  // A paragraph after the band also keeps Word from joining it to a table that opens the body. On
  // slides it carries the break that leaves the title on its own page.
  Noeud apres = paragraphe(ex.paquet, ex.paquet.corps());
  if (diapos)
    saut_de_page(apres);
  else
    espacement(apres, std::nullopt, 6);
}

// Brochures and slides are tested first, so they get their band even when a cover page is
// requested. Other kinds get no title here when they have a cover or are letters.
void zone_de_titre(ExportEnCours& ex) {
  const auto& theme = ex.theme;
  const std::string& genre = ex.style.genre;
  if (genre == "brochure" || genre == "slides") {
    bandeau_de_titre(ex);
    return;
  }
  if (ex.style.page_de_garde || genre == "letter") return;
  if (theme.tete == "trait") {
    Noeud trait = paragraphe(ex.paquet, ex.paquet.corps());
    espacement(trait, std::nullopt, 0);
    // Two em dashes set side by side in the accent colour read as a short rule above the title.
    texte(trait, std::string(TIRET_CADRATIN_DE_L_EXPORT) + std::string(TIRET_CADRATIN_DE_L_EXPORT),
          {.police = ex.titres, .taille = 12.0, .couleur = theme.accent, .gras = gras_permis(ex.titres)});
  }
  Noeud p = paragraphe(ex.paquet, ex.paquet.corps(), "Title");
  texte_du_run(run(p), domain::insecable(texte_xml(ex.composition.titre)));
  if (theme.tete == "trait") bordure_de_paragraphe(p, {{"bottom", {0.6, theme.ligne}}}, 8);
}

// --- Header and footer ------------------------------------------------------------------------

// The style's logo as a picture `hauteur` points high, in a new run of `p`; nothing when it cannot be placed.
bool logo_dans(ExportEnCours& ex, Noeud p, double hauteur) {
  if (!ex.style.logo || ex.style.logo->empty()) return false;
  const auto fichier = logo_en_image(std::filesystem::path(*ex.style.logo));
  if (!fichier) return false;
  auto image = image_reduite(*fichier);
  if (!image || image->largeur_px <= 0 || image->hauteur_px <= 0) return false;
  // The width follows from the pixel ratio: a 400 by 100 image placed 20 pt high is 80 pt wide.
  // The size test above rules out a division by zero.
  const double largeur = hauteur * image->largeur_px / image->hauteur_px;
  // Only the bytes are moved out of the image, so its format can still be read in the same call.
  image_en_ligne(ex.paquet, run(p), std::move(image->octets), image->format == FormatIncorpore::png, pt(largeur),
                 pt(hauteur), "Logo");
  return true;
}

// Fills the header and footer of the body's section. The header has three looks, "bandeau",
// "discret" and a ruled default, while the footer ends in "page / total" in each of them.
void habillage(ExportEnCours& ex, double largeur_du_texte) {
  const auto& theme = ex.theme;
  const auto [gauche, droite] = adapters::marges(theme);
  const std::string discret = theme.discret;
  const std::string_view variante = theme.habillage;
  Noeud section = ex.paquet.section();

  Noeud hdr = ex.paquet.entete(section);
  Noeud p = paragraphe(ex.paquet, hdr, "Header");
  // A letter has no header text; other kinds use the style's header, or the composition's title
  // when that is empty.
  const std::string texte_d_entete =
      ex.style.genre == "letter" ? std::string() : (ex.style.entete.empty() ? ex.composition.titre : ex.style.entete);
  // The space is written only when a logo was placed, so a header without one does not start with
  // a stray blank.
  if (logo_dans(ex, p, 0.75 * CM)) texte_du_run(run(p), " ");
  OptionsDeTexte ecrit{.police = ex.corps, .taille = TAILLE_D_ENTETE};
  if (variante == "bandeau") {
    // Negative indents as wide as the margins carry the fill out to the page edges; the tab
    // written before the text then moves it back in.
    retraits(p, -gauche, -droite);
    espacement(p, 0, 0);
    ombre(p, theme.primaire);
    bordure_de_paragraphe(p, {{"top", {8, theme.primaire}}, {"bottom", {2.5, theme.accent}}}, 6);
    taquet(p, gauche, "left");
    ecrit.couleur = theme.encre_sur_primaire();
    texte(p, "\t" + texte_d_entete, ecrit);
  } else if (variante == "discret") {
    ecrit.couleur = theme.encre_des_titres();
    // Remembers the last child before the text, so that capitals and letter spacing reach the new
    // runs alone and not the logo's. When the paragraph is still empty the walk starts at its
    // first child.
    Noeud avant = xmlLastElementChild(p);
    texte(p, texte_d_entete, ecrit);
    for (Noeud e = avant ? xmlNextElementSibling(avant) : xmlFirstElementChild(p); e; e = xmlNextElementSibling(e))
      if (nom_est(e, "r")) {
        capitales(e);
        espacement_des_lettres(e, 0.9);
      }
  } else {
    taquet(p, largeur_du_texte, "right");
    ecrit.couleur = discret;
    texte(p, "\t" + texte_d_entete, ecrit);
    bordure_de_paragraphe(p, {{"bottom", {0.6, theme.ligne}}}, 4);
  }

  Noeud ftr = ex.paquet.pied(section);
  Noeud f = paragraphe(ex.paquet, ftr, "Footer");
  const OptionsDeTexte pied_ecrit{.police = ex.corps, .taille = TAILLE_D_ENTETE, .couleur = discret};
  if (variante == "discret") {
    alignement(f, "center");
    // The centred footer has no tab stop, so plain spaces part its text from the page number.
    if (!ex.style.pied.empty()) texte(f, ex.style.pied + "    ", pied_ecrit);
  } else {
    taquet(f, largeur_du_texte, "right");
    // The tab is written even when the footer text is empty, which keeps the page number at the
    // right edge.
    texte(f, ex.style.pied + "\t", pied_ecrit);
  }
  if (variante == "filet") {
    // Keeps the page word of the current language without its placeholder: "Page {numero}" loses
    // the eight characters of "{numero}", then the trailing blank, and leaves "Page". The number
    // itself comes from the field below.
    std::string mot = domain::textes_en_cours().page;
    if (const auto a = mot.find("{numero}"); a != std::string::npos) mot.erase(a, 8);
    while (!mot.empty() && (mot.back() == ' ' || mot.back() == '\t')) mot.pop_back();
    texte(f, mot + " ",
          {.police = ex.titres_du_corps, .taille = TAILLE_D_ENTETE, .couleur = theme.encre_des_titres()});
  }
  const bool bandeau = variante == "bandeau";
  // Shared by the three runs of the page count, so they look alike. In the "bandeau" variant the
  // fill and its ink replace whatever ink the caller passes.
  const auto habiller = [&](Noeud r, const std::string& face, const std::string& encre) {
    police_du_run(r, face);
    taille(r, TAILLE_D_ENTETE);
    couleur(r, bandeau ? theme.encre_sur_primaire() : encre);
    if (bandeau) ombre(r, theme.primaire);
  };
  // Page number and total are fields that Word works out at layout, so nothing here needs to know
  // the page count.
  habiller(champ(f, "PAGE"), ex.titres_du_corps, theme.encre_des_titres());
  Noeud barre = run(f);
  texte_du_run(barre, " / ");
  habiller(barre, ex.corps, discret);
  habiller(champ(f, "NUMPAGES"), ex.corps, discret);
}

// Two parts must agree: the document holds the colour, and the settings must ask for backgrounds
// to be shown, or Word leaves the page white.
void fond_du_document(ExportEnCours& ex, std::string_view couleur_) {
  Noeud document = ex.paquet.document();
  Noeud fond = element(document, "w:background");
  // The attribute takes bare hexadecimal digits, so "#F4F1EA" is written as "F4F1EA"; a value
  // without the sign passes unchanged.
  attribut(fond, "w:color", std::string(couleur_.starts_with('#') ? couleur_.substr(1) : couleur_));
  // The background has to stand before the body in the document element, hence the insertion ahead
  // of the first child.
  if (Noeud tete = xmlFirstElementChild(document))
    xmlAddPrevSibling(tete, fond);
  else
    xmlAddChild(document, fond);
  Noeud reglages = ex.paquet.reglages();
  Noeud montrer = element(reglages, "w:displayBackgroundShape");
  // After the view and zoom settings, before everything else the blank settings hold.
  Noeud apres = premier(reglages, "zoom");
  if (apres)
    xmlAddNextSibling(apres, montrer);
  else
    xmlAddPrevSibling(xmlFirstElementChild(reglages), montrer);
}

// The calls append to the same body, so their order is the reading order: cover, title area,
// contents.
void cadre(ExportEnCours& ex, const std::vector<std::string>& affiches, const std::optional<PagesDesTitres>& pages) {
  if (ex.style.page_de_garde) garde(ex);
  marges(ex.paquet.section(), ex.theme);
  zone_de_titre(ex);
  const auto [gauche, droite] = adapters::marges(ex.theme);
  const double largeur_du_texte = largeur_de_page() - gauche - droite;
  // Without known pages an empty map is passed, and the contents list their headings without page
  // numbers.
  if (ex.style.sommaire) sommaire(ex, affiches, pages.value_or(PagesDesTitres{}), largeur_du_texte);
  habillage(ex, largeur_du_texte);
}

// --- The body ---------------------------------------------------------------------------------

enum class Precedent { aucun, paragraphe_court, paragraphe, autre };

// Walks the layout units in order. Grids and paired layouts are handed over whole, and a plain
// block goes to the writer for its type. `precedent` remembers what the last unit was, because
// spacing and page holding depend on the pair of neighbours.
void corps_du_document(ExportEnCours& ex, const std::vector<std::string>& affiches) {
  const auto& theme = ex.theme;
  const double t = theme.taille_corps;
  const auto& textes_ = domain::textes_en_cours();
  PaquetWord& paquet = ex.paquet;
  Noeud corps_ = paquet.corps();
  // Taken before any block is written, as the mark against which a slide heading tells whether it
  // comes first.
  const std::size_t apres_le_cadre = enfants_du_corps(paquet);
  const bool chiffres_sur_la_garde = chiffres_en_couverture(ex.style, theme);
  std::string dernier_titre;
  std::size_t rang_du_titre = 0;
  Precedent precedent = Precedent::aucun;

  for (const auto& unite : domain::unites_de_mise_en_page(ex.composition.blocs, ex.style)) {
    if (const auto* g = std::get_if<domain::GrilleRendue>(&unite)) {
      grille(ex, *g, theme);
      precedent = Precedent::aucun;
      continue;
    }
    if (const auto* a = std::get_if<domain::ACote>(&unite)) {
      a_cote(ex, *a, ++ex.figure, theme);
      precedent = Precedent::autre;
      continue;
    }
    if (const auto* c = std::get_if<domain::CoteACote>(&unite)) {
      // Two numbers are reserved at once: with the counter at 3, the pair starts at 4, the counter
      // moves to 5 and the next figure is 6.
      const int numero = ex.figure + 1;
      ex.figure += 2;
      cote_a_cote(ex, *c, numero, theme);
      precedent = Precedent::autre;
      continue;
    }
    const auto& bloc = std::get<domain::Bloc>(unite);
    // These kinds are laid out as tables, and a Word table has no space-before setting. The gap is
    // therefore put after the preceding paragraph: 13 pt for a 10 pt body.
    const bool espace_apres_texte =
        std::holds_alternative<domain::Tableau>(bloc) || std::holds_alternative<domain::Champs>(bloc) ||
        std::holds_alternative<domain::Synthese>(bloc) || std::holds_alternative<domain::ChiffresCles>(bloc) ||
        std::holds_alternative<domain::Colonnes>(bloc);
    if (espace_apres_texte && (precedent == Precedent::paragraphe || precedent == Precedent::paragraphe_court))
      if (Noeud p = dernier_paragraphe(paquet)) espacement(p, std::nullopt, 1.3 * t);

    Precedent suivant = Precedent::autre;
    std::visit(
        [&](const auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, domain::Titre>) {
            // Falls back on the heading's own text when the list of displayed texts runs out,
            // which leaves the heading without a number.
            const std::string affiche = rang_du_titre < affiches.size() ? affiches[rang_du_titre] : b.texte;
            ++rang_du_titre;
            dernier_titre = b.texte;
            // The first top-level heading gets no break if nothing follows the frame yet: the
            // title band already ended its page, and a second break would leave a blank one.
            if (ex.style.genre == "slides" && b.niveau <= 1 && enfants_du_corps(paquet) > apres_le_cadre)
              saut_de_page(paragraphe(paquet, corps_));
            // The number is what precedes the heading's own text: "2.1 Budget" less "Budget" gives
            // "2.1 ", whose blank `titre` trims. If the displayed text does not end with the
            // heading, no number is written.
            const std::string numero =
                affiche.size() >= b.texte.size() && affiche.ends_with(b.texte)
                    ? affiche.substr(0, affiche.size() - b.texte.size())
                    : std::string();
            titre(ex, numero, b.texte, b.niveau);
            if (!b.rappel.empty()) {
              Noeud p = paragraphe(paquet, corps_);
              retraits(p, 1.6 * t, std::nullopt);
              garder_avec_la_suivante(p);
              texte(p, b.rappel, {.couleur = theme.discret, .italique = true});
            }
          } else if constexpr (std::is_same_v<T, domain::Paragraphe>) {
            textes(ex, corps_, {bloc}, theme);
            // Length is counted in code points, so accents do not make a paragraph longer; one of
            // exactly `PARAGRAPHE_COURT` still counts as short.
            suivant = points_de_code(b.texte) <= domain::PARAGRAPHE_COURT ? Precedent::paragraphe_court
                                                                          : Precedent::paragraphe;
          } else if constexpr (std::is_same_v<T, domain::Liste> || std::is_same_v<T, domain::Encadre> ||
                               std::is_same_v<T, domain::Citation>) {
            textes(ex, corps_, {bloc}, theme);
          } else if constexpr (std::is_same_v<T, domain::Tableau>) {
            tableau_du_bloc(ex, corps_, b, theme);
          } else if constexpr (std::is_same_v<T, domain::Image>) {
            // An anchored image takes no figure number; one in the flow advances the counter.
            if (b.ancre) {
              image_posee(ex, b);
            } else {
              figure(ex, corps_, domain::Figure{b}, ++ex.figure, theme, largeur_utile(theme));
            }
          } else if constexpr (std::is_same_v<T, domain::Graphique> || std::is_same_v<T, domain::Gantt> ||
                               std::is_same_v<T, domain::Schema> || std::is_same_v<T, domain::Dessin> ||
                               std::is_same_v<T, domain::Frise>) {
            ++ex.figure;
            // A short paragraph just before a figure is held with it, so the two are not split
            // between pages. This must precede the call to `figure`, after which the last element
            // of the body would no longer be that paragraph.
            if (precedent == Precedent::paragraphe_court)
              if (Noeud p = dernier_paragraphe(paquet)) garder_avec_la_suivante(p);
            figure(ex, corps_, domain::Figure{b}, ex.figure, theme, largeur_utile(theme));
          } else if constexpr (std::is_same_v<T, domain::SautDePage>) {
            saut_de_page(paragraphe(paquet, corps_));
          } else if constexpr (std::is_same_v<T, domain::Blanc>) {
            Noeud p = paragraphe(paquet, corps_);
            espacement(p, 0, 0);
            // With the spacing at zero, the exact line height alone makes the gap. A height of
            // zero or less is raised to 0.05 cm.
            interligne(p, std::max(b.hauteur_cm, 0.05) * CM, Regle::exacte);
          } else if constexpr (std::is_same_v<T, domain::Colonnes>) {
            colonnes(ex, corps_, b, theme);
          } else if constexpr (std::is_same_v<T, domain::ChiffresCles>) {
            if (!chiffres_sur_la_garde) chiffres_cles(ex, corps_, b, theme);
          } else if constexpr (std::is_same_v<T, domain::Synthese>) {
            // The title is left out when it repeats the last heading. `dernier_titre` holds the
            // heading's text without its number, so numbering does not upset the comparison.
            if (!b.titre.empty() && b.titre != dernier_titre) paragraphe_de(paquet, corps_, b.titre, "Heading 2");
            std::vector<std::vector<std::string>> lignes{domain::colonnes_de_la_synthese(b.consultation)};
            for (const auto& l : b.lignes) {
              const auto cases = ligne_de_synthese(l);
              lignes.push_back({cases[0], cases[1], cases[2]});
            }
            const auto parts = parts_de_synthese(b, theme);
            tableau_du_theme(ex, corps_, lignes, theme,
                             {.entete = true, .parts = std::vector<double>{parts.begin(), parts.end()}});
          } else if constexpr (std::is_same_v<T, domain::Champs>) {
            std::vector<std::vector<std::string>> lignes;
            for (const auto& [libelle, valeur] : domain::champs_affichables(b.paires)) lignes.push_back({libelle, valeur});
            // When no pair can be displayed, no table is written, not even an empty one.
            if (!lignes.empty()) tableau_du_theme(ex, corps_, lignes, theme, {.entete = false});
          } else if constexpr (std::is_same_v<T, domain::TeteDeLettre>) {
            tete_de_lettre(ex, b, theme);
          } else if constexpr (std::is_same_v<T, domain::Signatures>) {
            signatures(ex, b, theme);
          }
          // Grid markers write nothing: the grid unit carries their blocks.
        },
        bloc);
    // Updated only after the visit, since the branches above still read the kind of the preceding
    // unit.
    precedent = suivant;
  }

  // Written after the last block whatever the composition holds, even when it has no blocks.
  Noeud mention = paragraphe(paquet, corps_);
  alignement(mention, "center");
  espacement(mention, 1.5 * t, std::nullopt);
  texte(mention, textes_.mention_ia, {.taille = 0.82 * t, .couleur = theme.discret, .italique = true});
}

commun::Resultat<Serialisation> construire(const domain::Composition& composition, const domain::StyleDocument& choisi,
                                           const std::optional<PagesDesTitres>& pages) {
  const domain::Theme theme = theme_de(choisi);
  PaquetWord paquet;
  const auto [corps_, titres_du_corps] = noms(theme.police_corps);
  ExportEnCours ex{paquet, composition, choisi, theme, corps_, titres_du_corps, titres_word(theme)};

  page(paquet.section(), largeur_de_page(), hauteur_de_page(), choisi.format == "paysage");
  if (choisi.couleur_de_fond && !choisi.couleur_de_fond->empty()) fond_du_document(ex, *choisi.couleur_de_fond);
  const auto& textes_ = domain::textes_en_cours();
  paquet.proprietes(CREATEUR, composition.titre, textes_.mention_ia, textes_.mots_cles_ia);
  // The styles are laid down before the frame, because `sommaire` then adjusts the TOC styles on
  // top of them.
  styler(paquet, theme);
  const std::vector<std::string> affiches =
      domain::numeroter(composition, choisi.numerotation, domain::numeros_avec_point(theme));
  cadre(ex, affiches, pages);
  corps_du_document(ex, affiches);
  incorporer_les_polices(paquet, theme);
  return paquet.serialiser();
}

}  // namespace

// The style is optional and a default one stands in for it. Only exceptions derived from
// `std::exception` are turned into an error; others pass through to the caller.
commun::Resultat<Serialisation> paquet_docx(const domain::Composition& composition,
                                            const std::optional<domain::StyleDocument>& style,
                                            const std::optional<PagesDesTitres>& pages_des_titres,
                                            langues::Langue langue) {
  const domain::StyleDocument choisi = style.value_or(domain::StyleDocument{});
  try {
    // The language reaches the construction through this call alone, as `construire` does not
    // receive it. Both named locals live until the returned result has been built.
    const auto langue_ = domain::dans_la_langue(langue);
    const auto format = au_format(choisi);
    return construire(composition, choisi, pages_des_titres);
  } catch (const std::exception& e) {
    return commun::Erreur::de("docx_impossible", std::string("export DOCX impossible : ") + e.what());
  }
}

// The whole package is built before the file is touched, so a failed export writes nothing at
// `chemin`.
commun::Resultat<void> exporter_docx(const domain::Composition& composition, const std::filesystem::path& chemin,
                                     const std::optional<domain::StyleDocument>& style,
                                     const std::optional<PagesDesTitres>& pages_des_titres, langues::Langue langue,
                                     const commun::AppelsFichier& appels) {
  auto paquet = paquet_docx(composition, style, pages_des_titres, langue);
  if (!paquet) return std::move(paquet).erreur();
  // For "rapport.docx" the temporary name starts with ".rapport-" and ends with ".docx".
  const commun::NomTemporaire temporaire{"." + chemin.stem().string() + "-", ".docx"};
  return commun::ecrire_atomiquement(chemin, paquet->octets, appels, temporaire);
}

}  // namespace orvalin::documents::adapters::docx
