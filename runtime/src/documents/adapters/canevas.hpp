#pragma once
// The surface every block of a PDF draws on: cairo's PDF surface, in PDF
// coordinates (points, origin at the bottom left corner of the page, y upwards).
//
// Text is drawn in a registered face: cairo-ft over the face's bytes held in
// memory, the glyphs placed as `Mesureur` shapes them (kerning on, ligatures
// off, words and spaces shaped one by one), each glyph tied to its characters
// so that the subset embedded carries a ToUnicode map and the text reads back.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "documents/adapters/polices.hpp"
#include "documents/domain/couleurs.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace orvalin::documents::adapters {

using domain::Couleur;

struct MetadonneesPdf;  // mise_en_page/pages.hpp

struct Rectangle {
  double x = 0.0;  // left
  double y = 0.0;  // bottom
  double largeur = 0.0;
  double hauteur = 0.0;
};

// How a shape is painted: filled, stroked, or both (an absent colour paints nothing).
struct Peinture {
  std::optional<Couleur> fond;
  std::optional<Couleur> trait;
  double epaisseur = 0.5;
};

class Canevas {
 public:
  // A PDF of pages `largeur` × `hauteur` points written to `chemin`; the first page is open.
  static commun::Resultat<Canevas> pdf(const std::filesystem::path& chemin, double largeur, double hauteur);
  // The same, the file kept in memory: `terminer_en_octets` gives its bytes.
  static commun::Resultat<Canevas> pdf_en_memoire(double largeur, double hauteur);
  // One page's drawing kept as a list of operations (a cairo recording),
  // painted later onto a PDF canvas by `rejouer`. Its pages never change.
  static Canevas enregistrement(double largeur, double hauteur);
  Canevas(Canevas&&) noexcept;
  Canevas& operator=(Canevas&&) noexcept;
  ~Canevas();

  double largeur() const { return largeur_; }
  double hauteur() const { return hauteur_; }

  // The text on one line from the baseline's left end (x, y); the width
  // advanced in points, as `Mesureur::largeur` measures it.
  double texte(double x, double y, std::string_view texte, const FaceChargee& face, double taille,
               const Couleur& couleur = {});

  void rectangle(const Rectangle& r, const Peinture& peinture);
  void rectangle_arrondi(const Rectangle& r, double rayon, const Peinture& peinture);
  void ligne(double x1, double y1, double x2, double y2, const Couleur& couleur, double epaisseur = 0.5);

  // A PNG drawn into the frame; an error for bytes cairo cannot read as PNG.
  commun::Resultat<void> image_png(std::string_view octets, const Rectangle& cadre);
  // A JPEG of that pixel size (read from its header by the caller) drawn into
  // the frame, its bytes embedded as they are.
  commun::Resultat<void> image_jpeg(std::string_view octets, int largeur_px, int hauteur_px, const Rectangle& cadre);

  // Drawing is kept inside the rectangle (rounded when `rayon` > 0) until the
  // state saved before is restored.
  void decouper(const Rectangle& r, double rayon = 0.0);
  void sauver();
  void restaurer();

  // Paints what a recording canvas holds over this page, its origin on the page's.
  void rejouer(const Canevas& enregistrement);

  // The file's information dictionary (empty fields are left out); a PDF canvas only.
  void metadonnees(const MetadonneesPdf& m);

  // Closes this page and opens the next, optionally in another size.
  void nouvelle_page();
  void nouvelle_page(double largeur, double hauteur);

  // Writes the file; the canvas can draw no more. An error when cairo failed at any step.
  commun::Resultat<void> terminer();
  // Ends a PDF made in memory and gives its bytes.
  commun::Resultat<std::string> terminer_en_octets();

  // A raster page of `largeur` × `hauteur` points at `ppp` dots per inch, white.
  static commun::Resultat<Canevas> image(double largeur, double hauteur, double ppp);
  // The raster page as PNG bytes with its resolution recorded in both
  // directions; an error for a PDF canvas.
  commun::Resultat<std::string> png(double ppp);

  // RGB pixels (packed rows, top row first) copied as they are onto a raster
  // page, their top left corner `x`, `y` pixels from the page's; what falls
  // outside the page is left out. Nothing on a PDF canvas.
  void pixels(const std::uint8_t* rgb, int largeur, int hauteur, int x, int y);
  // The raster page's pixels as packed RGB rows, top row first; an error for
  // a PDF canvas.
  commun::Resultat<std::vector<std::uint8_t>> pixels_rgb();

  // A polygon through the points (x, y), closed and filled, or left open as a
  // broken line (only its stroke is painted then).
  void polygone(const std::vector<std::pair<double, double>>& points, const Peinture& peinture, bool ferme = true);
  // An arc of the circle centred on (cx, cy), from `debut` to `fin` degrees
  // counter-clockwise from the x axis; a pie slice (closed on the centre) when
  // `secteur`, a whole circle from 0 to 360.
  void arc(double cx, double cy, double rayon, double debut, double fin, const Peinture& peinture,
           bool secteur = false);
  // The dash pattern of the strokes that follow (lengths on, off, …); empty: solid.
  void tirets(const std::vector<double>& motif);

 private:
  Canevas(cairo_surface_t* surface, cairo_t* cr, double largeur, double hauteur);
  static Canevas sur(cairo_surface_t* surface, double largeur, double hauteur);
  void liberer();
  bool est_un_pdf() const;
  void chemin_arrondi(const Rectangle& r, double rayon);
  void peindre(const Peinture& peinture);
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  double largeur_ = 0.0;
  double hauteur_ = 0.0;
  std::unique_ptr<std::string> octets_;  // where a PDF made in memory is written
  std::map<std::string, int> images_de_la_page_;  // image digest → times drawn on this page
};

}  // namespace orvalin::documents::adapters
