#pragma once
// The port of the PDF engine: an opened document seen through plain values.
// The engine is not safe between threads: every call below, from opening a
// document to destroying it, is made while holding VERROU_PDFIUM.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "knowledge/domain/pdf.hpp"

namespace orvalin::knowledge::application {

// The one process-wide lock of the PDF engine. Re-entrant: a layer function may
// be called inside another module's locked section.
extern std::recursive_mutex VERROU_PDFIUM;

// Device RGB, each component from 0 to 1.
struct Couleur {
  double r = 0;
  double g = 0;
  double b = 0;
};

// Objects met while the page's content stream is played, in stream order.
// `profondeur` is the nesting depth of form objects (0 on the page itself).
struct ImageDeFlux {
  domain::Boite boite{};  // the image's placement on the page, points
  int largeur_px = 0;
  int hauteur_px = 0;
  int profondeur = 0;
};

// One point of a path, on the page in points, with the kind of segment it
// ends: every point of a Bézier curve (both control points and the end) is a
// BEZIER, as the PDF engines count them; the first point of a subpath is a
// DEPLACEMENT.
enum class SorteDeSegment { DEPLACEMENT, LIGNE, BEZIER };
struct SegmentDeTrace {
  SorteDeSegment sorte = SorteDeSegment::DEPLACEMENT;
  double x = 0;
  double y = 0;
};

struct TraceDeFlux {
  domain::Boite boite{};  // bounding box of the path on the page, points
  std::optional<Couleur> remplissage{};  // absent when the path is only stroked
  std::optional<Couleur> contour{};      // absent when the path is only filled
  double epaisseur = 0;                  // line width on the page, points
  int profondeur = 0;
  double opacite_du_remplissage = 1;     // the fill's alpha, 0 to 1
  // Painted with an opacity under 1, a soft mask or a blend mode other than Normal.
  bool transparent = false;
  std::vector<SegmentDeTrace> segments{};  // only for a visitor that wants the shapes
};

// A smooth shading painted by `sh` or as a pattern fill, told once (not as the
// many fills an engine decomposes it into), only to a visitor that wants the
// shapes. Its box is the painted area: the clip at that moment.
struct OmbrageDeFlux {
  domain::Boite boite{};
  int profondeur = 0;
};

struct CaractereDeFlux {
  std::string texte{};      // UTF-8, empty when the font gives no Unicode
  domain::Boite boite{};    // advance by the font's ascent and descent, points
  double origine_x = 0;     // glyph origin on the page, points
  double origine_y = 0;
  double taille = 0;        // font size on the page, points
  std::string police{};     // the font's name, without subset prefix
  Couleur couleur{};        // fill colour
  int profondeur = 0;
  int drapeaux = 0;         // the font descriptor's flags: 1 FixedPitch, 2 Serif, 8 Script
};

// Receives a page's objects. Form objects nested deeper than profondeur_max()
// are not reported.
class VisiteurDePage {
 public:
  virtual ~VisiteurDePage() = default;
  virtual void image(const ImageDeFlux&) {}
  virtual void trace(const TraceDeFlux&) {}
  virtual void caractere(const CaractereDeFlux&) {}
  virtual void ombrage(const OmbrageDeFlux&) {}
  // Characters cost more to gather: a visitor that wants them says so.
  virtual bool veut_les_caracteres() const { return false; }
  // Path segments and shadings told once: a visitor that wants them says so.
  virtual bool veut_les_formes() const { return false; }
  virtual int profondeur_max() const { return domain::PROFONDEUR_DE_FORMES_MAX; }
};

// One opened document. Page numbers count from 1; a number outside
// 1..nombre_de_pages() fails with ErreurDuMoteurPdf.
class DocumentPdf {
 public:
  virtual ~DocumentPdf() = default;
  virtual int nombre_de_pages() const = 0;
  virtual commun::Resultat<domain::TailleDePage> taille_de_page(int numero) = 0;
  // The engine's text of the page's whole character range, line ends as given.
  virtual commun::Resultat<std::string> texte_de_page(int numero) = 0;
  // The page's characters in the engine's text order: joined, they give
  // texte_de_page, the spaces and line ends the engine puts between words and
  // lines included (each with the box the engine gives it).
  virtual commun::Resultat<domain::PageLue> caracteres_de_page(int numero) = 0;
  virtual commun::Resultat<std::string> texte_dans(int numero, const domain::Boite& boite) = 0;
  // Plays the page's content stream, forms included, for the visitor.
  virtual commun::Resultat<void> visiter(int numero, VisiteurDePage& visiteur) = 0;
  // Renders on white at `echelle` pixels per point the part of the page inside
  // `zone` (points, bottom-left origin; the whole page when absent).
  virtual commun::Resultat<domain::ImageRgb> rendre(int numero, double echelle,
                                                    const std::optional<domain::Boite>& zone = std::nullopt) = 0;
  // From now on the content walks and renders of this document stop as soon
  // as `arreter` answers true (the engine asks between operators), and then
  // fail with ErreurDuMoteurPdf. An engine that cannot be stopped ignores it.
  virtual void arreter_quand(std::function<bool()> arreter) { (void)arreter; }
};

// The boxes a printer reads on a printed page, in points from the page's
// bottom-left corner: the trimmed format with its bleed, and the format.
struct BoitesDImpression {
  domain::Boite fond_perdu{};  // BleedBox
  domain::Boite coupe{};       // TrimBox
};
// The boxes of a page from its media box.
using BoitesDeLaPage = std::function<BoitesDImpression(const domain::Boite& media)>;

class MoteurPdf {
 public:
  virtual ~MoteurPdf() = default;
  // A document the engine refuses fails with PdfIllisible.
  virtual commun::Resultat<std::unique_ptr<DocumentPdf>> ouvrir(const std::filesystem::path& chemin) = 0;
  virtual commun::Resultat<std::unique_ptr<DocumentPdf>> ouvrir_octets(std::string octets) = 0;
  // PNG bytes of a rendered image.
  virtual commun::Resultat<std::string> png(const domain::ImageRgb& image) = 0;
  // Opens the PDF from its bytes, sets its first page's BleedBox and TrimBox
  // to what `boites` gives for that page's media box, and saves it over the
  // file (written beside it, then renamed over it: never half-written).
  virtual commun::Resultat<void> fixer_les_boites(const std::filesystem::path& chemin,
                                                  const BoitesDeLaPage& boites) = 0;
};

// An opened document that holds VERROU_PDFIUM for its whole life: the lock is
// taken before the document opens and released after it is closed.
class SessionPdf {
 public:
  SessionPdf(std::unique_lock<std::recursive_mutex> verrou, std::unique_ptr<DocumentPdf> document)
      : verrou_(std::move(verrou)), document_(std::move(document)) {}
  SessionPdf(SessionPdf&&) noexcept = default;
  SessionPdf& operator=(SessionPdf&&) = delete;
  ~SessionPdf() { document_.reset(); }

  DocumentPdf& operator*() { return *document_; }
  DocumentPdf* operator->() { return document_.get(); }

 private:
  std::unique_lock<std::recursive_mutex> verrou_;  // declared first: released last
  std::unique_ptr<DocumentPdf> document_;
};

}  // namespace orvalin::knowledge::application
