// Poppler behind MoteurPdf, in the module orvalin-pdf.so (with Cairo for the
// PNG encoding), loaded at the first PDF the runtime opens. Its core interface (the content-stream walk) is not
// stable between releases and stays in this file; text, character boxes and
// renders go through poppler-glib and Cairo, except the renders of a document
// given a stop check, which the core's Splash rasteriser draws (poppler_page_render
// takes no abort check). Every function here runs under
// VERROU_PDFIUM, taken by the caller.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>
#include <stdlib.h>

#include <GlobalParams.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <Array.h>
#include <Catalog.h>
#include <Page.h>
#include <XRef.h>
#include <splash/SplashBitmap.h>
#include <goo/GooString.h>
#include <cairo.h>
#include <glib.h>
#include <png.h>
#include <poppler.h>

#include "commun/commun.hpp"
#include "knowledge/adapters/pdf/pdf.hpp"

namespace orvalin::knowledge::adapters {

namespace {

using application::CaractereDeFlux;
using application::Couleur;
using application::DocumentPdf;
using application::ImageDeFlux;
using application::OmbrageDeFlux;
using application::SegmentDeTrace;
using application::SorteDeSegment;
using application::TraceDeFlux;
using application::VisiteurDePage;
using commun::Erreur;
using commun::Resultat;
using domain::Boite;
using domain::ErreurDuMoteurPdf;
using domain::ImageRgb;
using domain::PdfIllisible;

// A render larger than this is a mistake of the caller, not a page to draw.
constexpr double PIXELS_DE_RENDU_MAX = 400'000'000.0;

// Must run before any Poppler document is opened, so each entry point of MoteurPoppler calls it
// first. The once_flag keeps a later call from replacing globalParams under documents already
// open.
void initialiser_poppler() {
  static std::once_flag fait;
  std::call_once(fait, [] {
    globalParams = std::make_unique<GlobalParams>();
    // The engine's complaints about damaged files go to our log, not stderr.
    setErrorCallback([](ErrorCategory, Goffset position, const char* message) {
      commun::journal("orvalin.pdf")->debug("poppler ({}) : {}", static_cast<long long>(position), message);
    });
  });
}

// Copies the reason into a string, so the caller may free the GError afterwards. A null error, or
// one without a message, gives the generic refusal.
std::string raison_de_glib(const GError* erreur) {
  if (erreur == nullptr) return "document refusé";
  if (erreur->domain == POPPLER_ERROR) {
    switch (erreur->code) {
      case POPPLER_ERROR_ENCRYPTED: return "document chiffré";
      case POPPLER_ERROR_OPEN_FILE: return "fichier impossible à ouvrir";
      case POPPLER_ERROR_BAD_CATALOG: return "catalogue illisible";
      case POPPLER_ERROR_DAMAGED: return "document endommagé";
      default: break;
    }
  }
  return erreur->message != nullptr ? erreur->message : "document refusé";
}

// The same reasons for the core's own error codes, so a document refused by either interface reads
// alike in the messages.
std::string raison_du_coeur(int code) {
  switch (code) {
    case errOpenFile: return "fichier impossible à ouvrir";
    case errBadCatalog: return "catalogue illisible";
    case errDamaged: return "document endommagé";
    case errEncrypted: return "document chiffré";
    default: return "document refusé (code " + std::to_string(code) + ")";
  }
}

// Appends one code point as one to four bytes: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
// 0xA9. Surrogates and values above U+10FFFF have no UTF-8 form and add nothing.
void ajouter_utf8(std::string& sortie, Unicode u) {
  if (u < 0x80) {
    sortie += static_cast<char>(u);
  } else if (u < 0x800) {
    sortie += static_cast<char>(0xC0 | (u >> 6));
    sortie += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    if (u >= 0xD800 && u <= 0xDFFF) return;
    sortie += static_cast<char>(0xE0 | (u >> 12));
    sortie += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    sortie += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x110000) {
    sortie += static_cast<char>(0xF0 | (u >> 18));
    sortie += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    sortie += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    sortie += static_cast<char>(0x80 | (u & 0x3F));
  }
}

Couleur couleur_de(const GfxRGB& rgb) { return {colToDbl(rgb.r), colToDbl(rgb.g), colToDbl(rgb.b)}; }

// Bounds of points already on the page.
struct Bornes {
  // Starts inverted, with the minimum above the maximum: the first point sets all four sides, and
  // vide() recognises bounds that received none. boite() then gives a default box instead of
  // infinities.
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  void ajouter(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  bool vide() const { return x0 > x1; }
  Boite boite() const { return vide() ? Boite{} : Boite{x0, y0, x1, y1}; }
};

// Splash, cut short like the player below once its stop check answers.
class RenduArretable final : public SplashOutputDev {
 public:
  RenduArretable(std::function<bool()> arret, SplashColorPtr papier)
      : SplashOutputDev(splashModeRGB8, 1, false, papier), arret_(std::move(arret)) {}
  // Calls arret_ without testing it, so the constructor must be given a real function; Joueur,
  // below, accepts an empty one.
  bool useDrawForm() override { return arret_(); }
  void drawForm(Ref) override {}

 private:
  std::function<bool()> arret_;
};

// Plays a page's content stream and reports its objects. The device space is
// PDF points from the bottom left of the page (upsideDown false, 72 dpi).
class Joueur final : public OutputDev {
 public:
  Joueur(VisiteurDePage& visiteur, std::function<bool()> arret)
      : visiteur_(visiteur), caracteres_(visiteur.veut_les_caracteres()), formes_(visiteur.veut_les_formes()),
        profondeur_max_(visiteur.profondeur_max()), arret_(std::move(arret)) {}
  // A last chance to tell a waiting path, so the visitor must outlive the player.
  ~Joueur() override { vider(); }

  // With y growing upward, the coordinates given by state->transform are already those of Boite,
  // with no flip.
  bool upsideDown() override { return false; }
  bool useDrawChar() override { return caracteres_; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return true; }

  // The engine asks its stop check only between a content stream's
  // operators, and each form's stream starts its count again: forms nested
  // ten times ten would play to the end. Once stopped, every form left is
  // skipped whole (drawn by drawForm, which draws nothing).
  bool useDrawForm() override { return arret_ && arret_(); }
  void drawForm(Ref) override {}
  // A pattern's tiles are not the page's shapes: the measure skips them, and
  // with them a tiny tile repeated over a huge area.
  bool useTilingPatternFill() override { return formes_; }
  bool tilingPatternFill(GfxState*, Gfx*, Catalog*, GfxTilingPattern*, const double*, int, int, int, int, double,
                         double) override {
    // True tells the engine that the pattern is dealt with; false would make it draw the tiles by
    // its own means.
    return true;
  }

  // A visitor that wants the shapes hears of a shading once, not as the
  // strips and triangles the engine would otherwise fill it with.
  bool useShadedFills(int type) override { return formes_ && type >= 1 && type <= 7; }
  bool functionShadedFill(GfxState* state, GfxFunctionShading*) override { return ombrage(state); }
  bool axialShadedFill(GfxState* state, GfxAxialShading*, double, double) override { return ombrage(state); }
  bool radialShadedFill(GfxState* state, GfxRadialShading*, double, double) override { return ombrage(state); }
  bool gouraudTriangleShadedFill(GfxState* state, GfxGouraudTriangleShading*) override { return ombrage(state); }
  bool patchMeshShadedFill(GfxState* state, GfxPatchMeshShading*) override { return ombrage(state); }

  // The content of a soft mask is not painted: nothing of it is reported.
  void beginTransparencyGroup(GfxState*, const double*, GfxColorSpace*, bool, bool, bool pour_un_masque) override {
    // The waiting path is told before the group opens, so a stroke inside the group cannot be
    // merged with a fill painted outside it.
    vider();
    // The end callback does not say which kind of group closes, so the kind is remembered here.
    // dans_un_masque_ is a count because groups nest: what lies inside an ordinary group within a
    // mask is still hidden.
    groupes_.push_back(pour_un_masque);
    if (pour_un_masque) ++dans_un_masque_;
  }
  void endTransparencyGroup(GfxState*) override {
    vider();
    if (groupes_.empty()) return;
    if (groupes_.back()) --dans_un_masque_;
    groupes_.pop_back();
  }
  void setSoftMask(GfxState*, const double*, bool, Function*, GfxColor*) override { masque_doux_ = true; }
  void clearSoftMask(GfxState*) override { masque_doux_ = false; }

  void beginForm(Ref) override {
    // The path painted before the form is told first, which keeps the visitor's calls in painting
    // order.
    vider();
    // The page's own content is at depth 0 and a form called from it at depth 1. visible()
    // compares this with the visitor's limit, so beginForm and endForm must stay balanced.
    ++profondeur_;
  }
  void endForm(Ref) override {
    vider();
    --profondeur_;
  }

  void stroke(GfxState* state) override { peindre(state, false); }
  void fill(GfxState* state) override { peindre(state, true); }
  void eoFill(GfxState* state) override { peindre(state, true); }

  void drawChar(GfxState* state, double x, double y, double dx, double dy, double, double, CharCode, int,
                const Unicode* u, int uLen) override {
    // Flushed even when the character itself will not be reported: the path came earlier and is
    // due in its place.
    vider();
    if (!visible()) return;
    CaractereDeFlux c;
    // One glyph may stand for several code points, as a ligature does, or for none, which leaves
    // the text empty.
    for (int i = 0; i < uLen; ++i) ajouter_utf8(c.texte, u[i]);
    const double taille = state->getTransformedFontSize();
    double ox = 0, oy = 0, ex = 0, ey = 0;
    // The pen position before and after the advance, both in page points. The box is stretched
    // between them, so it covers the advance width and not the drawn outline.
    state->transform(x, y, &ox, &oy);
    state->transform(x + dx, y + dy, &ex, &ey);
    // Used when the state has no font.
    double ascent = 0.9, descent = -0.2;
    if (const auto& police = state->getFont()) {
      ascent = police->getAscent();
      descent = police->getDescent();
      c.drapeaux = police->getFlags();
      if (const auto& nom = police->getName()) {
        // An embedded subset carries a tag of six letters and "+" before its name: "ABCDEF+Arial"
        // becomes "Arial". A "+" at another position belongs to the name.
        const auto plus = nom->find('+');
        c.police = (plus == 6) ? nom->substr(7) : *nom;
      }
    }
    c.origine_x = ox;
    c.origine_y = oy;
    c.taille = taille;
    // The descent is negative, so adding it goes below the baseline: at size 10 on a baseline at
    // 100, with 0.9 and -0.2, the box runs from 98 to 109.
    c.boite = Boite{std::min(ox, ex), std::min(oy, ey) + descent * taille, std::max(ox, ex),
                    std::max(oy, ey) + ascent * taille};
    GfxRGB rgb;
    state->getFillRGB(&rgb);
    c.couleur = couleur_de(rgb);
    c.profondeur = profondeur_;
    visiteur_.caractere(c);
  }

  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                     bool interpolate, bool inlineImg) override {
    image(state, width, height);
    // The base class reads past the data of an inline image. Without this call the engine would
    // take the image's bytes for operators.
    OutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
  }
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                 bool interpolate, const int* maskColors, bool inlineImg) override {
    image(state, width, height);
    // Needed for inline images, as in drawImageMask.
    OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
  }
  void drawMaskedImage(GfxState* state, Object*, Stream*, int width, int height, GfxImageColorMap*, bool,
                       Stream*, int, int, bool, bool) override {
    image(state, width, height);
  }
  void drawSoftMaskedImage(GfxState* state, Object*, Stream*, int width, int height, GfxImageColorMap*, bool,
                           Stream*, int, int, GfxImageColorMap*, bool) override {
    image(state, width, height);
  }

 private:
  bool visible() const { return profondeur_ <= profondeur_max_ && dans_un_masque_ == 0; }

  bool transparent(GfxState* state) const {
    return masque_doux_ || state->getFillOpacity() < 1 || state->getStrokeOpacity() < 1 ||
           state->getBlendMode() != gfxBlendNormal;
  }

  bool ombrage(GfxState* state) {
    vider();
    if (!visible()) return true;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // A shading has no outline of its own here: it fills the current clip, whose bounds serve as
    // its box.
    state->getClipBBox(&x0, &y0, &x1, &y1);
    visiteur_.ombrage(OmbrageDeFlux{Boite{x0, y0, x1, y1}, profondeur_});
    return true;
  }

  void image(GfxState* state, int largeur, int hauteur) {
    vider();
    if (!visible()) return;
    // An image always fills the unit square, which the matrix places on the page. The four corners
    // are needed because it may be rotated or flipped. With the matrix [200 0 0 100 50 60] the box
    // runs from (50, 60) to (250, 160).
    const double* m = state->getCTM();
    Bornes b;
    for (auto [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}})
      b.ajouter(m[0] * u + m[2] * v + m[4], m[1] * u + m[3] * v + m[5]);
    visiteur_.image(ImageDeFlux{b.boite(), largeur, hauteur, profondeur_});
  }

  // One path painted by "B" reaches us as a fill then a stroke of the same
  // path: it is still one object, told once with both colours.
  void peindre(GfxState* state, bool remplir) {
    const GfxPath* chemin = state->getPath();
    if (!visible() || chemin == nullptr) return;
    Bornes b;
    for (int i = 0; i < chemin->getNumSubpaths(); ++i) {
      const GfxSubpath* sous = chemin->getSubpath(i);
      for (int j = 0; j < sous->getNumPoints(); ++j) {
        double x = 0, y = 0;
        state->transform(sous->getX(j), sous->getY(j), &x, &y);
        b.ajouter(x, y);
      }
    }
    const Boite boite = b.boite();
    GfxRGB rgb;
    // The pointer is only compared, never followed. An address can be used again by a later path,
    // hence the check that the boxes are identical too. A waiting path that already has a stroke
    // colour is not merged, so two strokes of one path stay two objects.
    if (en_attente_ && !remplir && chemin == chemin_en_attente_ && !trace_.contour &&
        std::memcmp(&boite, &trace_.boite, sizeof boite) == 0) {
      state->getStrokeRGB(&rgb);
      trace_.contour = couleur_de(rgb);
      trace_.epaisseur = state->getTransformedLineWidth();
      // Fill and stroke are now both known, so nothing more can join this object and it is told at
      // once. Its depth and transparency stay those read at the fill.
      vider();
      return;
    }
    // Another object begins: the previous one is told before trace_ is overwritten, otherwise it
    // would be lost.
    vider();
    trace_ = TraceDeFlux{};
    trace_.boite = boite;
    trace_.profondeur = profondeur_;
    trace_.transparent = transparent(state);
    // The points are copied only for a visitor that asked for shapes; for the others the list
    // stays empty and the box has to suffice.
    if (formes_) segments(state, *chemin, trace_.segments);
    if (remplir) {
      state->getFillRGB(&rgb);
      trace_.remplissage = couleur_de(rgb);
      trace_.opacite_du_remplissage = state->getFillOpacity();
    } else {
      state->getStrokeRGB(&rgb);
      trace_.contour = couleur_de(rgb);
      trace_.epaisseur = state->getTransformedLineWidth();
    }
    // Not told yet: the stroke of the same path may come next. Every callback that reports or
    // opens something else calls vider first.
    en_attente_ = true;
    chemin_en_attente_ = chemin;
  }

  // Every point of a Bézier curve counts as a Bézier segment, its two control
  // points as its end, as PDFium counts them.
  static void segments(GfxState* state, const GfxPath& chemin, std::vector<SegmentDeTrace>& sortie) {
    for (int i = 0; i < chemin.getNumSubpaths(); ++i) {
      const GfxSubpath* sous = chemin.getSubpath(i);
      for (int j = 0; j < sous->getNumPoints(); ++j) {
        SegmentDeTrace s;
        state->transform(sous->getX(j), sous->getY(j), &s.x, &s.y);
        // The engine flags only the control points. For a move followed by one curve the flags are
        // no, yes, yes, no: point 0 is the move, 1 and 2 count by their own flag, 3 by that of
        // point 2. Testing j == 0 first also keeps j - 1 from being negative.
        if (j == 0)
          s.sorte = SorteDeSegment::DEPLACEMENT;
        else if (sous->getCurve(j) || sous->getCurve(j - 1))
          s.sorte = SorteDeSegment::BEZIER;
        else
          s.sorte = SorteDeSegment::LIGNE;
        sortie.push_back(s);
      }
    }
  }

 public:
  // Tells the waiting path, if there is one. The flag is lowered first, so a path is told once
  // however often this is called.
  void vider() {
    if (!en_attente_) return;
    en_attente_ = false;
    chemin_en_attente_ = nullptr;
    visiteur_.trace(trace_);
  }

 private:
  VisiteurDePage& visiteur_;
  bool caracteres_;
  bool formes_;
  int profondeur_max_;
  int profondeur_ = 0;
  std::function<bool()> arret_;
  std::vector<bool> groupes_{};  // open transparency groups: true for a soft mask's
  int dans_un_masque_ = 0;
  bool masque_doux_ = false;
  bool en_attente_ = false;
  const GfxPath* chemin_en_attente_ = nullptr;
  TraceDeFlux trace_{};
};

// For memory that GLib hands over to the caller, to be released with g_free and not with delete.
struct LibererGlib {
  void operator()(gpointer p) const { g_free(p); }
};

class DocumentPoppler final : public DocumentPdf {
 public:
  DocumentPoppler(std::filesystem::path chemin, std::string octets, PopplerDocument* document)
      : chemin_(std::move(chemin)), octets_(std::move(octets)), document_(document),
        pages_(poppler_document_get_n_pages(document)) {}

  ~DocumentPoppler() override {
    // The core document goes first, while octets_, which its stream reads without a copy, still
    // exists: members are destroyed only after this body.
    coeur_.reset();
    g_object_unref(document_);
  }

  int nombre_de_pages() const override { return pages_; }

  Resultat<domain::TailleDePage> taille_de_page(int numero) override {
    auto page = ESSAYER(charger(numero));
    domain::TailleDePage taille;
    poppler_page_get_size(page.get(), &taille.largeur, &taille.hauteur);
    return taille;
  }

  Resultat<std::string> texte_de_page(int numero) override {
    auto page = ESSAYER(charger(numero));
    std::unique_ptr<char, LibererGlib> texte(poppler_page_get_text(page.get()));
    return std::string(texte ? texte.get() : "");
  }

  Resultat<domain::PageLue> caracteres_de_page(int numero) override {
    auto page = ESSAYER(charger(numero));
    domain::PageLue lue;
    poppler_page_get_size(page.get(), &lue.largeur, &lue.hauteur);
    std::unique_ptr<char, LibererGlib> texte(poppler_page_get_text(page.get()));
    PopplerRectangle* rectangles = nullptr;
    guint n = 0;
    // Without text or without a layout, the page still has its size and simply no characters; this
    // is not an error.
    if (!texte || !poppler_page_get_text_layout(page.get(), &rectangles, &n)) return lue;
    std::unique_ptr<PopplerRectangle, LibererGlib> garde(rectangles);
    // One rectangle per character of the page's text, in the same order.
    const char* p = texte.get();
    for (guint i = 0; i < n && *p != '\0'; ++i) {
      // Steps by whole characters: "é" takes two bytes but has one rectangle. The loop ends with
      // the shorter of the two lists.
      const char* suivant = g_utf8_next_char(p);
      const PopplerRectangle& r = rectangles[i];
      // The rectangles count y from the top of the page, Boite from the bottom, so the two y
      // values are flipped and change places: on a page 842 high, 100 to 112 from the top becomes
      // 730 to 742.
      lue.caracteres.push_back(domain::Caractere{
          std::string(p, static_cast<std::size_t>(suivant - p)),
          Boite{r.x1, lue.hauteur - r.y2, r.x2, lue.hauteur - r.y1}});
      p = suivant;
    }
    return lue;
  }

  Resultat<std::string> texte_dans(int numero, const Boite& boite) override {
    auto page = ESSAYER(charger(numero));
    double largeur = 0, hauteur = 0;
    poppler_page_get_size(page.get(), &largeur, &hauteur);
    // The reverse flip, since Poppler expects the area measured from the top: on a page 842 high,
    // a box from 700 to 742 becomes 100 to 142.
    PopplerRectangle zone{boite.gauche, hauteur - boite.haut, boite.droite, hauteur - boite.bas};
    std::unique_ptr<char, LibererGlib> texte(poppler_page_get_text_for_area(page.get(), &zone));
    return std::string(texte ? texte.get() : "");
  }

  // Reports the objects of one page to the visitor as the stream is played. A walk that is stopped
  // returns an error, but the visitor has by then received whatever was played before the stop.
  Resultat<void> visiter(int numero, VisiteurDePage& visiteur) override {
    // Checked here because this method does not go through charger; the core numbers pages from 1,
    // as the callers do.
    if (numero < 1 || numero > pages_) return ErreurDuMoteurPdf::page_hors_du_document(numero, pages_);
    PDFDoc* coeur = ESSAYER(ouvrir_le_coeur());
    // Asked before the walk too: a short page never reaches the engine's own question.
    if (doit_s_arreter()) return ErreurDuMoteurPdf::de("lecture de la page " + std::to_string(numero) + " arrêtée");
    // Without a stop check the player gets an empty function and lets the forms play normally.
    Joueur joueur(visiteur, arreter_ ? std::function<bool()>([this] { return doit_s_arreter(); }) : nullptr);
    // The page's own content only: annotations are not page objects.
    coeur->displayPage(&joueur, numero, 72, 72, 0, false, true, false, arret(), this,
                       [](Annot*, void*) { return false; }, nullptr);
    // The last path of a page has no later object to push it out, so it is told here, before the
    // result is decided.
    joueur.vider();
    if (arrete_) return ErreurDuMoteurPdf::de("lecture de la page " + std::to_string(numero) + " arrêtée");
    return {};
  }

  // Setting a new check does not clear arrete_: a document already stopped refuses later walks.
  // With a check set, rendre also changes from Cairo to Splash.
  void arreter_quand(std::function<bool()> arreter) override { arreter_ = std::move(arreter); }

  Resultat<ImageRgb> rendre(int numero, double echelle, const std::optional<Boite>& zone) override {
    auto page = ESSAYER(charger(numero));
    double largeur = 0, hauteur = 0;
    poppler_page_get_size(page.get(), &largeur, &hauteur);
    const Boite z = zone.value_or(Boite{0, 0, largeur, hauteur});
    // Written as a negation so that NaN, for which every comparison is false, is refused too.
    if (!(echelle > 0) || !std::isfinite(echelle))
      return ErreurDuMoteurPdf::de("échelle de rendu invalide");
    // The size in pixels, at least 1 each way so that a very thin zone still gives an image: an A4
    // page of 595 by 842 points at scale 2 gives 1190 by 1684.
    const double l = std::max(1.0, std::round((z.droite - z.gauche) * echelle));
    const double h = std::max(1.0, std::round((z.haut - z.bas) * echelle));
    // As both sides are at least 1, a bound on the product also bounds each side, so the
    // conversions to int below cannot overflow.
    if (!(l * h <= PIXELS_DE_RENDU_MAX)) return ErreurDuMoteurPdf::de("rendu trop grand");
    if (arreter_ && doit_s_arreter())
      return ErreurDuMoteurPdf::de("rendu de la page " + std::to_string(numero) + " arrêté");
    if (arreter_) return rendre_par_splash(numero, echelle, hauteur, z, static_cast<int>(l), static_cast<int>(h));
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(l), static_cast<int>(h)),
        &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
      return ErreurDuMoteurPdf::de(cairo_status_to_string(cairo_surface_status(surface.get())));
    {
      // The renderer draws the page's text through Cairo's glyph cache, which
      // the whole process shares: under its lock, from the context's creation
      // to its release.
      std::lock_guard texte(commun::verrou_des_glyphes_cairo());
      // Declared after the lock, so the context is destroyed before the lock is released.
      std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
      // A page does not paint its own paper; without this the empty areas would stay black.
      cairo_set_source_rgb(cr.get(), 1, 1, 1);
      cairo_paint(cr.get());
      // The scale comes before the translation, which is therefore counted in points. For a zone
      // whose left is 100 and top 742 on a page 842 high, the shift is (-100, -100), and the
      // zone's top left corner lands on pixel (0, 0).
      cairo_scale(cr.get(), echelle, echelle);
      // The renderer draws from the top left; the zone is measured from the bottom.
      cairo_translate(cr.get(), -z.gauche, -(hauteur - z.haut));
      poppler_page_render(page.get(), cr.get());
    }
    // Cairo may hold back drawing; it must be finished before the pixels are read directly from
    // memory.
    cairo_surface_flush(surface.get());
    ImageRgb image;
    image.largeur = static_cast<int>(l);
    image.hauteur = static_cast<int>(h);
    image.pixels.resize(static_cast<std::size_t>(image.largeur) * image.hauteur * 3);
    const unsigned char* donnees = cairo_image_surface_get_data(surface.get());
    const int pas = cairo_image_surface_get_stride(surface.get());
    std::uint8_t* sortie = image.pixels.data();
    for (int y = 0; y < image.hauteur; ++y) {
      // Rows are found through the stride, which may be wider than the pixels need. Each pixel is
      // a native 32-bit number with red in bits 16 to 23, so shifts give the right colours
      // whatever the machine's byte order.
      const auto* ligne = reinterpret_cast<const std::uint32_t*>(donnees + static_cast<std::ptrdiff_t>(y) * pas);
      for (int x = 0; x < image.largeur; ++x) {
        const std::uint32_t px = ligne[x];
        *sortie++ = static_cast<std::uint8_t>(px >> 16);
        *sortie++ = static_cast<std::uint8_t>(px >> 8);
        *sortie++ = static_cast<std::uint8_t>(px);
      }
    }
    return image;
  }

 private:
  struct LibererPage {
    void operator()(PopplerPage* p) const { g_object_unref(p); }
  };
  using Page = std::unique_ptr<PopplerPage, LibererPage>;

  // Whether the stop check answered yes, now or before: once stopped, stays stopped.
  bool doit_s_arreter() {
    if (!arrete_ && arreter_ && arreter_()) arrete_ = true;
    return arrete_;
  }
  // The callback the core asks between operators; none without a stop check.
  using Arret = bool (*)(void*);
  Arret arret() const {
    if (!arreter_) return nullptr;
    // A plain function pointer cannot capture anything, so the document comes back through the
    // void pointer: whoever passes arret() must pass this as the data argument beside it.
    return [](void* donnees) { return static_cast<DocumentPoppler*>(donnees)->doit_s_arreter(); };
  }

  Resultat<ImageRgb> rendre_par_splash(int numero, double echelle, double hauteur_de_page, const Boite& z, int l,
                                       int h) {
    PDFDoc* coeur = ESSAYER(ouvrir_le_coeur());
    SplashColor blanc{255, 255, 255};
    // The forms are skipped by the same sticky answer that the engine gets through arret(), so
    // both stop together.
    RenduArretable sortie([this] { return doit_s_arreter(); }, blanc);
    sortie.setFontAntialias(true);
    sortie.setVectorAntialias(true);
    // Prepares the device for this document's fonts, and so must come before the page is
    // displayed.
    sortie.startDoc(coeur);
    // The slice is given in pixels from the page's top left: at scale 2 on a page 842 high, a zone
    // whose top is at 742 starts at y = (842 - 742) * 2 = 200.
    const int x = static_cast<int>(std::round(z.gauche * echelle));
    const int y = static_cast<int>(std::round((hauteur_de_page - z.haut) * echelle));
    coeur->displayPageSlice(&sortie, numero, 72 * echelle, 72 * echelle, 0, false, true, false, x, y, l, h, arret(),
                            this, [](Annot*, void*) { return false; }, nullptr);
    // A stopped render leaves a half-drawn bitmap, which must not be returned as the page.
    if (arrete_) return ErreurDuMoteurPdf::de("rendu de la page " + std::to_string(numero) + " arrêté");
    // The bitmap belongs to sortie, so its pixels are copied out before this function returns.
    SplashBitmap* bitmap = sortie.getBitmap();
    if (bitmap == nullptr || bitmap->getWidth() < 1 || bitmap->getHeight() < 1)
      return ErreurDuMoteurPdf::de("page " + std::to_string(numero) + " impossible à rendre");
    ImageRgb image;
    // The smaller of the requested and the drawn size, so the copy never reads beyond the bitmap.
    // Callers should use the size in the image, not the one they asked for.
    image.largeur = std::min(l, bitmap->getWidth());
    image.hauteur = std::min(h, bitmap->getHeight());
    image.pixels.resize(static_cast<std::size_t>(image.largeur) * image.hauteur * 3);
    const std::size_t ligne = static_cast<std::size_t>(image.largeur) * 3;
    // Row by row, because the bitmap's rows may be longer than the image's tightly packed ones.
    for (int r = 0; r < image.hauteur; ++r)
      std::memcpy(image.pixels.data() + r * ligne, bitmap->getDataPtr() + static_cast<std::ptrdiff_t>(r) *
                                                                              bitmap->getRowSize(), ligne);
    return image;
  }

  Resultat<Page> charger(int numero) {
    if (numero < 1 || numero > pages_) return ErreurDuMoteurPdf::page_hors_du_document(numero, pages_);
    // Callers count pages from 1, poppler-glib from 0.
    PopplerPage* page = poppler_document_get_page(document_, numero - 1);
    if (page == nullptr) return ErreurDuMoteurPdf::de("page " + std::to_string(numero) + " illisible");
    return Page(page);
  }

  // The core document, opened the first time a content stream is walked.
  Resultat<PDFDoc*> ouvrir_le_coeur() {
    if (coeur_) return coeur_.get();
    std::unique_ptr<PDFDoc> coeur;
    // Empty bytes mean a document opened from a file: ouvrir passes none, and ouvrir_octets
    // refuses an empty document.
    if (octets_.empty()) {
      coeur = std::make_unique<PDFDoc>(std::make_unique<GooString>(chemin_.string()));
    } else {
      coeur = std::make_unique<PDFDoc>(
          new MemStream(octets_.data(), 0, static_cast<Goffset>(octets_.size()), Object(objNull)));
    }
    // Returns before coeur_ is set, so a core that failed to open is never kept and the next call
    // tries again.
    if (!coeur->isOk()) return PdfIllisible::de(raison_du_coeur(coeur->getErrorCode()));
    coeur_ = std::move(coeur);
    return coeur_.get();
  }

  std::filesystem::path chemin_;
  std::string octets_;  // the bytes of a document opened from memory; outlives both documents
  PopplerDocument* document_;
  int pages_;
  std::unique_ptr<PDFDoc> coeur_{};
  std::function<bool()> arreter_{};
  bool arrete_ = false;  // once stopped, stays stopped
};

Resultat<std::unique_ptr<DocumentPdf>> accepter(std::filesystem::path chemin, std::string octets,
                                                PopplerDocument* document, GError* erreur) {
  // Takes charge of both pointers whatever the outcome: the error is freed once its reason is
  // copied, and the document is either released here or handed to DocumentPoppler, which releases
  // it when destroyed.
  if (document == nullptr) {
    auto refus = PdfIllisible::de(raison_de_glib(erreur));
    if (erreur != nullptr) g_error_free(erreur);
    return refus;
  }
  // An empty document is refused here, so an opened one has at least a page 1.
  if (poppler_document_get_n_pages(document) < 1) {
    g_object_unref(document);
    return PdfIllisible::de("aucune page");
  }
  return std::unique_ptr<DocumentPdf>(
      std::make_unique<DocumentPoppler>(std::move(chemin), std::move(octets), document));
}

class MoteurPoppler final : public application::MoteurPdf {
 public:
  Resultat<std::unique_ptr<DocumentPdf>> ouvrir(const std::filesystem::path& chemin) override {
    initialiser_poppler();
    std::error_code code;
    // g_filename_to_uri accepts only absolute paths.
    const auto absolu = std::filesystem::absolute(chemin, code);
    if (code) return PdfIllisible::de(code.message());
    if (!std::filesystem::is_regular_file(absolu, code)) return PdfIllisible::de("fichier introuvable");
    GError* erreur = nullptr;
    std::unique_ptr<char, LibererGlib> uri(g_filename_to_uri(absolu.c_str(), nullptr, &erreur));
    if (!uri) {
      auto refus = PdfIllisible::de(erreur != nullptr ? erreur->message : "chemin invalide");
      if (erreur != nullptr) g_error_free(erreur);
      return refus;
    }
    PopplerDocument* document = poppler_document_new_from_file(uri.get(), nullptr, &erreur);
    return accepter(absolu, {}, document, erreur);
  }

  Resultat<std::unique_ptr<DocumentPdf>> ouvrir_octets(std::string octets) override {
    initialiser_poppler();
    if (octets.empty()) return PdfIllisible::de("document vide");
    // g_bytes_new makes its own copy, so octets can then be moved into the document, where the
    // core will read it, without touching what poppler-glib reads.
    GBytes* copie = g_bytes_new(octets.data(), octets.size());
    GError* erreur = nullptr;
    PopplerDocument* document = poppler_document_new_from_bytes(copie, nullptr, &erreur);
    // Drops only our reference; the opened document keeps its own for as long as it needs the
    // bytes.
    g_bytes_unref(copie);
    return accepter({}, std::move(octets), document, erreur);
  }

  Resultat<std::string> png(const ImageRgb& image) override;
  Resultat<void> fixer_les_boites(const std::filesystem::path& chemin,
                                  const application::BoitesDeLaPage& boites) override;
};

// The rows written with libpng itself: a page image is mostly flat paper, so
// the fastest deflate level and no row filter take about a sixth of the time
// of cairo's PNG writer (its adaptive filters, zlib's default level) for a
// file about a third larger; a preview encodes up to sixty pages at a time.
// libpng reports a failure by a long jump back here, where nothing is left to
// unwind.
bool ecrire_les_lignes(png_structp ecriture, png_infop info, const ImageRgb& image) {
  // Set before the calls that can fail, which jump back here on an error. Returning false leaves
  // it to the caller to free the two structures.
  if (setjmp(png_jmpbuf(ecriture))) return false;
  png_set_IHDR(ecriture, info, static_cast<png_uint_32>(image.largeur), static_cast<png_uint_32>(image.hauteur), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(ecriture, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(ecriture, 1);
  png_write_info(ecriture, info);
  // Three bytes per pixel and no padding, the layout that png() has checked against the size of
  // the buffer.
  const std::size_t pas = static_cast<std::size_t>(image.largeur) * 3;
  for (int y = 0; y < image.hauteur; ++y)
    png_write_row(ecriture, image.pixels.data() + static_cast<std::size_t>(y) * pas);
  png_write_end(ecriture, nullptr);
  return true;
}

Resultat<std::string> MoteurPoppler::png(const ImageRgb& image) {
  // Protects the row pointers computed later: a buffer shorter than width * height * 3 would be
  // read past its end.
  if (image.largeur < 1 || image.hauteur < 1 ||
      image.pixels.size() != static_cast<std::size_t>(image.largeur) * image.hauteur * 3)
    return Erreur::de("png_impossible", "image vide ou incohérente");
  png_structp ecriture = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (ecriture == nullptr) return Erreur::de("png_impossible", "libpng n'a pas pu commencer l'image");
  png_infop info = png_create_info_struct(ecriture);
  if (info == nullptr) {
    png_destroy_write_struct(&ecriture, nullptr);
    return Erreur::de("png_impossible", "libpng n'a pas pu commencer l'image");
  }
  // Receives the encoded file piece by piece: the callback finds it again through png_get_io_ptr
  // and appends each block.
  std::string png;
  png_set_write_fn(
      ecriture, &png,
      [](png_structp p, png_bytep octets, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(octets), n);
      },
      nullptr);
  const bool ecrite = ecrire_les_lignes(ecriture, info, image);
  // Runs after success and failure alike, so neither path leaks the two structures.
  png_destroy_write_struct(&ecriture, &info);
  if (!ecrite) return Erreur::de("png_impossible", "libpng a interrompu l'écriture de l'image");
  return png;
}

// A rectangle of the page dictionary: [left bottom right top].
Object rectangle_pdf(XRef* xref, const Boite& boite) {
  auto* tableau = new Array(xref);
  for (const double v : {boite.gauche, boite.bas, boite.droite, boite.haut}) tableau->add(Object(v));
  // The Object takes ownership of the array, which is why nothing here deletes it.
  return Object(tableau);
}

// Sets the bleed and trim boxes of page 1 only, computed by the caller's function from its media
// box. The file at chemin is replaced in one step at the end, so a failure before that leaves it
// as it was.
Resultat<void> MoteurPoppler::fixer_les_boites(const std::filesystem::path& chemin,
                                               const application::BoitesDeLaPage& boites) {
  initialiser_poppler();
  // Declared before the document so that it is destroyed after it: the stream points into this
  // string without copying it.
  std::string octets;
  {
    std::ifstream flux(chemin, std::ios::binary);
    if (!flux) return PdfIllisible::de("fichier introuvable");
    octets.assign(std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>());
    if (flux.bad()) return PdfIllisible::de("fichier illisible");
  }
  if (octets.empty()) return PdfIllisible::de("document vide");
  // The bytes outlive the document that reads them.
  auto coeur = std::make_unique<PDFDoc>(
      new MemStream(octets.data(), 0, static_cast<Goffset>(octets.size()), Object(objNull)));
  if (!coeur->isOk()) return PdfIllisible::de(raison_du_coeur(coeur->getErrorCode()));
  Catalog* catalogue = coeur->getCatalog();
  Page* page = catalogue != nullptr ? catalogue->getPage(1) : nullptr;
  const Ref* ref = catalogue != nullptr ? catalogue->getPageRef(1) : nullptr;
  if (page == nullptr || ref == nullptr) return ErreurDuMoteurPdf::de("page 1 illisible");
  const PDFRectangle* media = page->getMediaBox();
  // The boxes are the caller's decision; this method only supplies the media box and writes the
  // answer, without checking that one lies inside the other.
  const auto posees = boites(Boite{media->x1, media->y1, media->x2, media->y2});
  XRef* xref = coeur->getXRef();
  Object dictionnaire = xref->fetch(*ref);
  if (!dictionnaire.isDict()) return ErreurDuMoteurPdf::de("page 1 sans dictionnaire");
  // dictSet replaces a box that the page already has, so running this twice does not pile up
  // entries.
  dictionnaire.dictSet("BleedBox", rectangle_pdf(xref, posees.fond_perdu));
  dictionnaire.dictSet("TrimBox", rectangle_pdf(xref, posees.coupe));
  // Registers the changed dictionary under the page's reference, which is how saveAs comes to
  // write it.
  xref->setModifiedObject(&dictionnaire, *ref);

  // Written whole beside the file, then renamed over it.
  std::string provisoire = (chemin.parent_path() / ("." + chemin.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(provisoire.data());
  if (fd < 0) return ErreurDuMoteurPdf::de("fichier provisoire impossible à créer à côté de " + chemin.string());
  ::close(fd);
  // The whole document is written anew instead of an update appended to the old content.
  const int code = coeur->saveAs(GooString(provisoire), writeForceRewrite);
  coeur.reset();
  std::error_code erreur;
  if (code != errNone) {
    // The outcome of the removal is ignored: the failed save is what the caller has to know.
    std::filesystem::remove(provisoire, erreur);
    return ErreurDuMoteurPdf::de("PDF non enregistré (code " + std::to_string(code) + ")");
  }
  // Replaces the target in one step, so another reader finds either the old file or the complete
  // new one.
  std::filesystem::rename(provisoire, chemin, erreur);
  if (erreur) {
    // A separate code, so that the clean-up does not erase the rename's error before its message
    // is used.
    std::error_code ignore;
    std::filesystem::remove(provisoire, ignore);
    return ErreurDuMoteurPdf::de("PDF non remplacé : " + erreur.message());
  }
  return {};
}

}  // namespace
}  // namespace orvalin::knowledge::adapters

// The module's entry (platform/modules.hpp).
extern "C" void* orvalin_module_pdf() {
  // One engine for the whole process, built on the first call and owned by the module: the
  // receiver must not delete it.
  static orvalin::knowledge::adapters::MoteurPoppler moteur;
  // Converted to the interface before it becomes a void pointer, so the receiver must cast it back
  // to MoteurPdf and to no other type.
  return static_cast<orvalin::knowledge::application::MoteurPdf*>(&moteur);
}
