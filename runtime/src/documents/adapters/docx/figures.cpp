/*
 * Turns a composition's figures into Word paragraphs and pictures. For ordinary figures the work
 * has two stages: image_de_figure gets picture bytes with a size in points, then placer_la_figure
 * writes title, picture, commentary, caption and source into a container, which is the body or a
 * table cell. The two-column layouts get their pictures before building any table, because a
 * missing picture sends them back to the plain body. Pictures anchored to the page take their own
 * path, as an inline drawing rebuilt into an anchor. Figure numbers arrive as arguments, so the
 * caller keeps the count.
 */
#include "documents/adapters/docx/figures.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <type_traits>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/dessin_vectoriel.hpp"
#include "documents/adapters/docx/blocs.hpp"
#include "documents/adapters/plannings.hpp"
#include "documents/adapters/schemas.hpp"
#include "documents/domain/design.hpp"
#include "documents/domain/donnees_affichees.hpp"

namespace orvalin::documents::adapters::docx {

namespace {

namespace fs = std::filesystem;

// tete_et_legende cuts the numbered legend at this separator, and the title and caption writers
// put it back between their two differently styled runs.
constexpr std::string_view TIRET = " \u2014 ";
// A point is 1/72 inch and an inch is 2.54 cm, so 1 cm is about 28.35 points.
constexpr double POINTS_PAR_CM = 72.0 / 2.54;
// The room a figure beside text or side by side leaves to its cell's edge.
constexpr double RETRAIT_DE_COTE = 10.0;

// "Figure N" and the legend proper.
std::pair<std::string, std::string> tete_et_legende(std::string_view numerotee) {
  // The first separator decides: "Figure 3 — Débit — 2024" gives "Figure 3" and "Débit — 2024".
  // Without one, the whole text becomes the head and the legend stays empty.
  const auto tiret = numerotee.find(TIRET);
  if (tiret == std::string_view::npos) return {std::string(numerotee), {}};
  return {std::string(numerotee.substr(0, tiret)), std::string(numerotee.substr(tiret + TIRET.size()))};
}

// Every run of blanks and line breaks made one space, the ends trimmed.
std::string sur_une_ligne(std::string_view texte) {
  std::string sortie;
  // A blank is only remembered here and written once the next visible character comes, so trailing
  // blanks vanish; the empty check drops leading ones. " a \n b " gives "a b". The test is on
  // single ASCII bytes, so multibyte UTF-8 characters pass through whole.
  bool blanc = false;
  for (const char c : texte) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      blanc = true;
      continue;
    }
    if (blanc && !sortie.empty()) sortie += ' ';
    blanc = false;
    sortie += c;
  }
  return sortie;
}

// Looks backwards through the direct children only, so a paragraph inside a nested table is not
// found; null when the container has none.
Noeud dernier_paragraphe(Noeud conteneur) {
  for (Noeud e = xmlLastElementChild(conteneur); e; e = xmlPreviousElementSibling(e))
    if (nom_est(e, "p")) return e;
  return nullptr;
}

// Counts direct children only, which lets placer_la_figure recognise a cell holding a single
// paragraph.
std::size_t paragraphes(Noeud conteneur) {
  std::size_t n = 0;
  for (Noeud e = xmlFirstElementChild(conteneur); e; e = xmlNextElementSibling(e))
    if (nom_est(e, "p")) ++n;
  return n;
}

// The title above a drawn figure, kept with the next paragraph so a page break cannot part it from
// the picture. Sizes follow the body: at 10 points the legend is 9.5 and the number 8.17.
void titre_de_figure(ExportEnCours& ex, Noeud conteneur, std::string_view numerotee, const domain::Theme& theme) {
  const double s = 0.95 * theme.taille_corps;
  const auto [tete, legende] = tete_et_legende(numerotee);
  Noeud p = paragraphe(ex.paquet, conteneur);
  garder_avec_la_suivante(p);
  espacement(p, std::nullopt, 3);
  texte(p, tete + std::string(TIRET), {.taille = 0.86 * s, .couleur = theme.discret});
  texte(p, legende, {.police = ex.titres, .taille = s, .couleur = theme.texte, .gras = gras_permis(ex.titres)});
}

// The commentary under a drawn figure, flattened to one line first so that line breaks in the
// source text do not reach the run.
void lecture_de_figure(ExportEnCours& ex, Noeud conteneur, std::string_view commentaire,
                       const domain::Theme& theme) {
  Noeud p = paragraphe(ex.paquet, conteneur);
  espacement(p, 0, 4);
  texte(p, sur_une_ligne(commentaire), {.taille = 0.88 * theme.taille_corps, .couleur = theme.texte});
}

// The caption below a photo, centred at first; the paragraph is returned so the caller can realign
// it with a photo set left or right.
Noeud legende_de_figure(ExportEnCours& ex, Noeud conteneur, std::string_view numerotee, const domain::Theme& theme) {
  const double s = 0.82 * theme.taille_corps;
  const auto [tete, legende] = tete_et_legende(numerotee);
  Noeud p = paragraphe(ex.paquet, conteneur);
  alignement(p, "center");
  texte(p, tete,
        {.police = ex.titres, .taille = s, .couleur = theme.encre_des_titres(), .gras = gras_permis(ex.titres)});
  texte(p, std::string(TIRET) + legende, {.taille = s, .couleur = theme.discret, .italique = true});
  return p;
}

// Any value other than "left" or "right", an empty one included, falls back to the centre.
std::string_view alignement_de(const domain::Image& image) {
  if (image.alignement == "left") return "left";
  if (image.alignement == "right") return "right";
  return "center";
}

// The figure with the picture already got (or none).
void placer_la_figure(ExportEnCours& ex, Noeud conteneur, const domain::Figure& figure_, int numero,
                      const domain::Theme& theme, const std::optional<ImageDeFigure>& image) {
  std::visit(
      [&](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        constexpr bool photo = std::is_same_v<T, domain::Image>;
        const std::string numerotee = domain::legende_numerotee(numero, f.legende);
        // A hidden or blank legend drops the title or caption, number included, though the number
        // was still given to this figure.
        const bool legende = f.legende_visible && !domain::sans_blancs_autour(f.legende).empty();
        if (!photo && legende) titre_de_figure(ex, conteneur, numerotee, theme);
        if (image) {
          Noeud p = nullptr;
          // A table cell must hold at least one paragraph, so a cell may already have an empty
          // one. It is reused when it is the only paragraph and has no run; adding another would
          // leave a blank line above the picture. A title already written there has runs, so it is
          // not overwritten.
          if (nom_est(conteneur, "tc") && paragraphes(conteneur) == 1) {
            Noeud seul = dernier_paragraphe(conteneur);
            if (!premier(seul, "r")) p = seul;
          }
          if (!p) p = paragraphe(ex.paquet, conteneur);
          if constexpr (photo)
            alignement(p, alignement_de(f));
          else
            alignement(p, "center");
          garder_avec_la_suivante(p);
          espacement(p, std::nullopt, 4);
          image_en_ligne(ex.paquet, run(p), image->octets, image->png, docx::pt(image->largeur),
                         docx::pt(image->hauteur), photo ? "Image" : "Figure");
        }
        // Tested at compile time because f.commentaire is then compiled for these three types
        // alone; a plain if would demand the field of each figure type.
        if constexpr (std::is_same_v<T, domain::Graphique> || std::is_same_v<T, domain::Schema> ||
                      std::is_same_v<T, domain::Dessin>) {
          if (!domain::sans_blancs_autour(f.commentaire).empty())
            lecture_de_figure(ex, conteneur, f.commentaire, theme);
        }
        if constexpr (photo) {
          if (legende) {
            Noeud p = legende_de_figure(ex, conteneur, numerotee, theme);
            if (alignement_de(f) != "center") alignement(p, alignement_de(f));
          }
        }
        if (!f.source.empty()) {
          // The source is the last line of the figure, so whatever paragraph precedes it is tied
          // to it, be it picture, commentary or caption.
          if (Noeud p = dernier_paragraphe(conteneur)) garder_avec_la_suivante(p);
          source(ex, conteneur, f.source, theme, photo);
        }
      },
      figure_);
}

// Gives no picture, rather than an error, when the path is empty, is not a regular file or cannot
// be reduced; the error_code overload keeps a file system failure from throwing. The caller then
// still writes the caption and source.
std::optional<ImageDeFigure> de_la_photo(const domain::Image& image, double disponible, const domain::Theme& theme) {
  std::error_code erreur;
  if (image.chemin.empty() || !fs::is_regular_file(image.chemin, erreur)) return std::nullopt;
  auto reduite = image_reduite(image.chemin, theme.photos == "pleine_largeur");
  if (!reduite) {
    commun::journal("orvalin.documents")->warn("image laissée hors du document Word : {}", reduite.erreur().message);
    return std::nullopt;
  }
  // A positive width asked for in centimetres wins over the computed one, but both are capped by
  // the room available. The height then follows the pixel ratio: 1600 × 1200 pixels placed 300
  // points wide stand 225 high. The floor of 1 avoids dividing by zero.
  const double voulue = image.largeur_cm && *image.largeur_cm > 0.0 ? *image.largeur_cm * POINTS_PAR_CM
                                                                    : largeur_de_figure(*reduite, theme);
  const double largeur = std::min(voulue, disponible);
  const double w = std::max(1, reduite->largeur_px);
  const double h = std::max(1, reduite->hauteur_px);
  return ImageDeFigure{.octets = std::move(reduite->octets),
                       .png = reduite->format == FormatIncorpore::png,
                       .largeur = largeur,
                       .hauteur = largeur * h / w};
}

// A failed rendering is logged and gives no picture, so the document is still written without it.
std::optional<ImageDeFigure> du_rendu(const std::variant<domain::Schema, domain::Dessin>& figure_, double disponible,
                                      const domain::Theme& theme) {
  const auto rendu = rendu_de_la_figure(figure_, theme, disponible, {.faces = faces_du_schema(theme.police_corps)});
  if (!rendu.png) {
    commun::journal("orvalin.documents")->warn("figure sans rendu dans le document Word : {}", rendu.erreur);
    return std::nullopt;
  }
  const auto [largeur, hauteur] = rendu.taille_pt(disponible);
  return ImageDeFigure{.octets = *rendu.png, .png = true, .largeur = largeur, .hauteur = hauteur};
}

// Unlike photos and renderings, a PNG failure here throws, and the exception passes through
// image_de_figure to the caller instead of triggering the layouts' fallback.
ImageDeFigure du_dessin(const domain::Dessinee& figure_, double disponible, const domain::Theme& theme) {
  std::optional<std::string_view> choix;
  if (const auto* graphique = std::get_if<domain::Graphique>(&figure_)) choix = graphique->largeur;
  const double largeur = disponible * domain::part_de_la_largeur(choix);
  const auto dessin = dessin_de_la_figure(figure_, largeur, theme, polices_de(theme.police_corps).normale);
  auto png = png_du_dessin(dessin);
  if (!png) throw std::runtime_error(png.erreur().message);
  // The drawing may come out narrower or wider than asked; it is shrunk to fit but not enlarged.
  // With 400 points allowed, a 300 × 150 drawing keeps its size and a 500 × 250 one becomes 400 ×
  // 200. A drawing of zero width gets zero height instead of a division by zero.
  const double placee = dessin.largeur > 0.0 ? std::min(largeur, dessin.largeur) : largeur;
  const double hauteur = dessin.largeur > 0.0 ? placee * dessin.hauteur / dessin.largeur : 0.0;
  return ImageDeFigure{.octets = std::move(*png), .png = true, .largeur = placee, .hauteur = hauteur};
}

// Whether the unit's figures all give a picture: otherwise the two-cell
// layout would stand half empty, and the figure goes in the body instead.
template <typename... F>
bool toutes_ont_une_image(const F&... images) {
  return (images.has_value() && ...);
}

}  // namespace

// Sends each kind of figure to its maker. `disponible` is in points and bounds the width; an empty
// result means the figure has no picture to place.
std::optional<ImageDeFigure> image_de_figure(const domain::Figure& figure_, double disponible,
                                             const domain::Theme& theme) {
  return std::visit(
      [&](const auto& f) -> std::optional<ImageDeFigure> {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, domain::Image>)
          return de_la_photo(f, disponible, theme);
        else if constexpr (std::is_same_v<T, domain::Schema> || std::is_same_v<T, domain::Dessin>)
          return du_rendu(f, disponible, theme);
        else
          return du_dessin(f, disponible, theme);
      },
      figure_);
}

// The natural width of a photo in points, the smallest of three limits: a ceiling in centimetres,
// the width at which the pixels would fall to the minimum density, and the width at which the
// height reaches its maximum. It reads the original pixel counts, not the reduced ones, so
// reducing the file does not shrink the photo on the page.
double largeur_de_figure(const ImageReduite& image, const domain::Theme& theme) {
  // This theme setting skips the density and height limits and gives 16 cm, about 453.5 points,
  // whatever the photo; de_la_photo still caps it to the room available.
  if (theme.photos == "pleine_largeur") return 16.0 * POINTS_PAR_CM;
  const double w = std::max(1, image.largeur_d_origine);
  const double h = std::max(1, image.hauteur_d_origine);
  const double plafond_cm = domain::en_paysage(w, h) ? 16.0 : 15.0;
  const double a_150_ppp = w / domain::DPI_MIN * 72.0;
  // Turns a height limit into a width: were the limit 12 cm for a photo of 600 × 1200 pixels, the
  // width could be 6 cm at most.
  const double a_hauteur_max = domain::hauteur_max_cm(w, h) * w / h * POINTS_PAR_CM;
  return std::min({plafond_cm * POINTS_PAR_CM, a_150_ppp, a_hauteur_max});
}

void figure(ExportEnCours& ex, Noeud conteneur, const domain::Figure& figure_, int numero,
            const domain::Theme& theme, double largeur) {
  placer_la_figure(ex, conteneur, figure_, numero, theme, image_de_figure(figure_, largeur, theme));
}

// Places a photo at a fixed spot on the page, its x, y and width being in centimetres. It does
// nothing without an anchor, a positive width or a readable file, and it writes no number, caption
// or source.
void image_posee(ExportEnCours& ex, const domain::Image& image) {
  if (!image.ancre) return;
  const auto [x, y, largeur_cm] = *image.ancre;
  std::error_code erreur;
  if (largeur_cm <= 0.0 || image.chemin.empty() || !fs::is_regular_file(image.chemin, erreur)) return;
  auto reduite = image_reduite(image.chemin);
  if (!reduite) {
    commun::journal("orvalin.documents")->warn("image posée laissée hors du document Word : {}",
                                               reduite.erreur().message);
    return;
  }
  // Drawing sizes are in EMU, 360000 to the centimetre: 5 cm gives 1800000, and an 800 × 600 photo
  // is then 1350000 high.
  const long cx = static_cast<long>(largeur_cm * static_cast<double>(EMU_PAR_CM));
  const long cy = static_cast<long>(static_cast<double>(cx) * std::max(1, reduite->hauteur_px) /
                                    std::max(1, reduite->largeur_px));
  Noeud p = paragraphe(ex.paquet, ex.paquet.corps());
  espacement(p, 0, 0);
  // The inline form is built first because image_en_ligne makes the picture's nodes; these are
  // then moved into the anchor that takes its place.
  Noeud dessin = image_en_ligne(ex.paquet, run(p), std::move(reduite->octets),
                                reduite->format == FormatIncorpore::png, cx, cy);
  Noeud en_ligne = premier(dessin, "inline");
  Noeud ancre = element(dessin, "wp:anchor");
  for (const auto* a : {"distT", "distB", "distL", "distR"}) attribut(ancre, a, "0");
  // With simplePos off, Word ignores the simplePos point below and uses positionH and positionV.
  // The point must still be present, as the schema requires it.
  attribut(ancre, "simplePos", "0");
  attribut(ancre, "relativeHeight", "251659264");
  attribut(ancre, "behindDoc", "0");
  attribut(ancre, "locked", "0");
  attribut(ancre, "layoutInCell", "1");
  attribut(ancre, "allowOverlap", "1");
  Noeud simple = enfant(ancre, "wp:simplePos");
  attribut(simple, "x", "0");
  attribut(simple, "y", "0");
  // Offsets are measured from the page's edges, not the margins or the paragraph, so the picture's
  // place does not depend on where its paragraph falls on the page.
  const auto position = [&](std::string_view nom, double cm) {
    Noeud pos = enfant(ancre, nom);
    attribut(pos, "relativeFrom", "page");
    Noeud decalage = enfant(pos, "wp:posOffset");
    const std::string valeur = std::to_string(std::llround(cm * static_cast<double>(EMU_PAR_CM)));
    xmlNodeAddContentLen(decalage, reinterpret_cast<const xmlChar*>(valeur.c_str()), static_cast<int>(valeur.size()));
  };
  position("wp:positionH", x);
  position("wp:positionV", y);
  const auto deplacer = [&](std::string_view local) {
    if (Noeud n = premier(en_ligne, local)) {
      // A node must leave its old parent before being added to a new one, otherwise both lists of
      // children would point to it.
      xmlUnlinkNode(n);
      xmlAddChild(ancre, n);
    }
  };
  // The calls from here to the graphic follow the child order the schema sets for an anchor:
  // extent, effectExtent, wrapping, docPr, cNvGraphicFramePr, graphic. Word may refuse a document
  // where they are out of order.
  deplacer("extent");
  Noeud effet = enfant(ancre, "wp:effectExtent");
  for (const auto* a : {"l", "t", "r", "b"}) attribut(effet, a, "0");
  enfant(ancre, "wp:wrapNone");
  deplacer("docPr");
  deplacer("cNvGraphicFramePr");
  deplacer("graphic");
  // Replacing only unlinks the inline node, so it must be freed by hand, and only after its useful
  // children have moved, since freeing takes the remaining children with it.
  xmlReplaceNode(en_ligne, ancre);
  xmlFreeNode(en_ligne);
}

// Sets a figure beside its texts in two cells. Without a picture, the texts go to the body at full
// width, followed by the figure's title or caption, commentary and source.
void a_cote(ExportEnCours& ex, const domain::ACote& unite, int numero, const domain::Theme& theme) {
  const double utile = largeur_utile(theme);
  const double disponible = domain::PART_DE_LA_FIGURE * utile - RETRAIT_DE_COTE;
  const auto image = image_de_figure(unite.figure, disponible, theme);
  if (!toutes_ont_une_image(image)) {
    textes(ex, ex.paquet.corps(), unite.textes, theme);
    placer_la_figure(ex, ex.paquet.corps(), unite.figure, numero, theme, std::nullopt);
    return;
  }
  const bool a_gauche = unite.cote == domain::Cote::gauche;
  // The first cell's share is passed, so with the figure on the right it is the complement, and
  // the figure's cell keeps the same share on either side.
  auto [gauche, droite] =
      deux_cellules(ex, a_gauche ? domain::PART_DE_LA_FIGURE : 1.0 - domain::PART_DE_LA_FIGURE, theme);
  Noeud case_de_figure = a_gauche ? gauche : droite;
  Noeud case_de_textes = a_gauche ? droite : gauche;
  placer_la_figure(ex, case_de_figure, unite.figure, numero, theme, image);
  textes(ex, case_de_textes, unite.textes, theme);
  vider(case_de_textes);
  // A paragraph after the two cells keeps Word from joining this table to another that follows
  // directly.
  Noeud p = paragraphe(ex.paquet, ex.paquet.corps());
  espacement(p, std::nullopt, 2);
}

// Sets two figures in equal cells, numbered `numero` and `numero + 1`, so the caller must count
// two for the unit. With 460 points of useful width, each picture has 460 / 2 - 10 = 220.
void cote_a_cote(ExportEnCours& ex, const domain::CoteACote& unite, int numero, const domain::Theme& theme) {
  const double utile = largeur_utile(theme);
  const double disponible = utile / 2.0 - RETRAIT_DE_COTE;
  const auto gauche = image_de_figure(unite.gauche, disponible, theme);
  const auto droite = image_de_figure(unite.droite, disponible, theme);
  if (!toutes_ont_une_image(gauche, droite)) {
    // When either picture is missing, both figures go to the body one after the other. The one
    // that has a picture gets it made again for the full width, as the first was sized for half a
    // page.
    placer_la_figure(ex, ex.paquet.corps(), unite.gauche, numero, theme,
                     gauche ? image_de_figure(unite.gauche, utile, theme) : std::nullopt);
    placer_la_figure(ex, ex.paquet.corps(), unite.droite, numero + 1, theme,
                     droite ? image_de_figure(unite.droite, utile, theme) : std::nullopt);
    return;
  }
  auto [case_gauche, case_droite] = deux_cellules(ex, 0.5, theme);
  placer_la_figure(ex, case_gauche, unite.gauche, numero, theme, gauche);
  placer_la_figure(ex, case_droite, unite.droite, numero + 1, theme, droite);
  Noeud p = paragraphe(ex.paquet, ex.paquet.corps());
  espacement(p, std::nullopt, 2);
}

}  // namespace orvalin::documents::adapters::docx
