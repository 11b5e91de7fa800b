/*
 * Draws pages through cairo and ends them as a PDF file, PDF bytes, PNG bytes or raw pixels, or
 * keeps them as a recording to replay. The factories make a surface and pass it to `sur`, which
 * ties it to a context; callers then draw, turn pages and finish. Shapes build a path that
 * `peindre` paints and clears, and page heights are flipped against `hauteur_` because cairo
 * measures y from the top. Text is shaped first, then shown with a per-thread cairo face under the
 * process lock. Cairo errors stay in the context, so drawing calls go unchecked until `terminer`,
 * `png` or `pixels_rgb` reads the status.
 */
#include "documents/adapters/canevas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include <zlib.h>
#include FT_FREETYPE_H

#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/mise_en_page/pages.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

namespace {

using commun::Erreur;
using commun::Resultat;

// --- Faces for cairo ------------------------------------------------------------------

// The bytes of each loaded face FreeType reads, kept for the life of the
// process: the registry's own copy when the face is it, else a copy.
struct OctetsDeFace {
  std::shared_ptr<const FaceChargee> gardee;  // null when the bytes are copied
  std::string copie;
  std::string_view octets() const { return gardee ? gardee->octets() : std::string_view(copie); }
};

// One FreeType library for all threads, with the font bytes its faces read. A null `bibliotheque`
// means initialisation failed, and `nouvelle_face_cairo` then gives no face.
struct FacesCairo {
  std::mutex verrou;  // the table, and FreeType's faces made or done in the library
  FT_Library bibliotheque = nullptr;
  // Keyed by the face's number. FreeType does not copy a memory face's bytes, so entries are added
  // and never removed; map nodes do not move, so adding one leaves the others' bytes in place.
  std::map<std::uint64_t, OctetsDeFace> octets;
  FacesCairo() {
    if (FT_Init_FreeType(&bibliotheque) != 0) bibliotheque = nullptr;
  }
};

// Never deleted, so a FreeType face released late, while threads or statics are ending, still
// finds the mutex and the library.
FacesCairo& faces_cairo() {
  static auto* faces = new FacesCairo();  // used until the process ends
  return *faces;
}

// Cairo compares the address of this key, not its contents, so it must stay a single object with
// static storage.
const cairo_user_data_key_t CLE_DU_VISAGE_FT{};

// Every call that may touch a scaled font holds the process's lock over
// Cairo's text.
using VerrouDesFontes = std::lock_guard<commun::VerrouActifRecursif>;

// A cairo face of its own for the calling thread: cairo shares its scaled
// fonts between the users of one face, and cairo 1.16 does not survive two
// threads using and releasing the same scaled font at once. FreeType's face
// is done when cairo lets the cairo face go.
cairo_font_face_t* nouvelle_face_cairo(const FaceChargee& face) {
  // Returns a new reference the caller owns, or null when FreeType or cairo refuses. The mutex is
  // dropped before cairo is called: it is not recursive, and the release callback below takes it
  // too.
  auto& toutes = faces_cairo();
  FT_Face ft = nullptr;
  {
    std::lock_guard verrou(toutes.verrou);
    if (!toutes.bibliotheque) return nullptr;
    auto it = toutes.octets.find(face.numero());
    if (it == toutes.octets.end()) {
      OctetsDeFace nouveaux;
      // Shares the registry's bytes when this very object is the registered one, since the shared
      // pointer then keeps them alive. A face from elsewhere could be destroyed while FreeType
      // still reads it, hence the copy.
      if (auto du_registre = registre_des_faces().face(face.chemin()); du_registre && du_registre->get() == &face)
        nouveaux.gardee = *du_registre;
      else
        nouveaux.copie = std::string(face.octets());
      it = toutes.octets.emplace(face.numero(), std::move(nouveaux)).first;
    }
    // The view is taken from the map entry and not from `nouveaux`: moving a short string moves
    // its characters, and FreeType would be left with a dead address.
    const std::string_view vues = it->second.octets();
    if (FT_New_Memory_Face(toutes.bibliotheque, reinterpret_cast<const FT_Byte*>(vues.data()),
                           static_cast<FT_Long>(vues.size()), 0, &ft) != 0)
      return nullptr;
  }
  cairo_font_face_t* cairo = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
  // Cairo runs this callback when the last reference to the cairo face goes, which may be long
  // after the thread's cache let go of it, so it takes the mutex itself.
  const auto etat = cairo_font_face_set_user_data(cairo, &CLE_DU_VISAGE_FT, ft, [](void* donnees) {
    std::lock_guard verrou(faces_cairo().verrou);
    FT_Done_Face(static_cast<FT_Face>(donnees));
  });
  // Cairo did not take the callback, so the FreeType face must be closed by hand, after the cairo
  // face that uses it.
  if (etat != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cairo);
    std::lock_guard verrou(toutes.verrou);
    FT_Done_Face(ft);
    return nullptr;
  }
  return cairo;
}

// The thread's cairo faces, released when the thread ends (cairo keeps those
// its recordings or scaled fonts still use).
struct FacesDuFil {
  std::map<std::uint64_t, cairo_font_face_t*> faces;
  ~FacesDuFil() {
    // Dropping a cairo face can release its scaled fonts, which is why the process lock is needed
    // even here.
    const VerrouDesFontes verrou(commun::verrou_des_glyphes_cairo());
    for (const auto& [numero, cairo] : faces) cairo_font_face_destroy(cairo);
  }
};

// Looks the face up in the thread's own cache and makes it on first use. The pointer is borrowed:
// the cache owns it and callers must not destroy it. A failure is not cached, so the next call
// tries again. The caller holds the text lock, as `texte` does.
cairo_font_face_t* face_cairo(const FaceChargee& face) {
  thread_local FacesDuFil du_fil;
  if (const auto it = du_fil.faces.find(face.numero()); it != du_fil.faces.end()) return it->second;
  cairo_font_face_t* cairo = nouvelle_face_cairo(face);
  if (cairo) du_fil.faces.emplace(face.numero(), cairo);
  return cairo;
}

// --- Reading PNG bytes ----------------------------------------------------------------

struct Lecture {
  // Borrowed bytes, which must outlive the read.
  std::string_view octets;
  std::size_t position = 0;
};

cairo_status_t lire_png(void* fermeture, unsigned char* donnees, unsigned int longueur) {
  auto* lecture = static_cast<Lecture*>(fermeture);
  // `position` never passes the size, so the subtraction cannot wrap. Cairo expects the full
  // length or an error: with 10 bytes, position 8 and 4 asked for, 2 < 4 fails and nothing is
  // copied.
  if (lecture->octets.size() - lecture->position < longueur) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(donnees, lecture->octets.data() + lecture->position, longueur);
  lecture->position += longueur;
  return CAIRO_STATUS_SUCCESS;
}

void prendre_la_couleur(cairo_t* cr, const Couleur& couleur) {
  cairo_set_source_rgba(cr, couleur.rouge, couleur.vert, couleur.bleu, couleur.opacite);
}

Erreur erreur_cairo(cairo_status_t etat, std::string_view quoi) {
  return Erreur::de("dessin_impossible", std::string(quoi) + " : " + cairo_status_to_string(etat));
}

}  // namespace

// Takes over the caller's reference to both the surface and the context; `liberer` or `terminer`
// gives them back.
Canevas::Canevas(cairo_surface_t* surface, cairo_t* cr, double largeur, double hauteur)
    : surface_(surface), cr_(cr), largeur_(largeur), hauteur_(hauteur) {}

// The source is left with null pointers, so its destructor frees nothing. Moving `octets_` moves
// the pointer and not the string, so the address cairo writes to stays the same.
Canevas::Canevas(Canevas&& autre) noexcept
    : surface_(std::exchange(autre.surface_, nullptr)),
      cr_(std::exchange(autre.cr_, nullptr)),
      largeur_(autre.largeur_),
      hauteur_(autre.hauteur_),
      octets_(std::move(autre.octets_)),
      images_de_la_page_(std::move(autre.images_de_la_page_)) {}

Canevas& Canevas::operator=(Canevas&& autre) noexcept {
  if (this != &autre) {
    // Must come before `octets_` is replaced: destroying an unfinished PDF surface still writes
    // its end into that string.
    liberer();
    surface_ = std::exchange(autre.surface_, nullptr);
    cr_ = std::exchange(autre.cr_, nullptr);
    largeur_ = autre.largeur_;
    hauteur_ = autre.hauteur_;
    octets_ = std::move(autre.octets_);
    images_de_la_page_ = std::move(autre.images_de_la_page_);
  }
  return *this;
}

Canevas::~Canevas() { liberer(); }

// Drops whatever is still held, and does nothing after `terminer` or a move, which leave null
// pointers. The destructor calls it while `octets_` is still alive, as a PDF surface may write
// there when destroyed.
void Canevas::liberer() {
  const VerrouDesFontes verrou(commun::verrou_des_glyphes_cairo());
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
  cr_ = nullptr;
  surface_ = nullptr;
}

bool Canevas::est_un_pdf() const {
  return surface_ && cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_PDF;
}

// Takes ownership of the surface. The context holds a reference of its own, so the two are
// released separately.
Canevas Canevas::sur(cairo_surface_t* surface, double largeur, double hauteur) {
  cairo_t* cr = cairo_create(surface);
  // Glyph places come from the shaping: no hinting rounds them.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  return Canevas(surface, cr, largeur, hauteur);
}

Resultat<Canevas> Canevas::pdf(const std::filesystem::path& chemin, double largeur, double hauteur) {
  cairo_surface_t* surface = cairo_pdf_surface_create(chemin.c_str(), largeur, hauteur);
  // Cairo returns an inert surface carrying the error rather than null, so the status is what must
  // be tested, and the surface is destroyed even on failure.
  if (const auto etat = cairo_surface_status(surface); etat != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return erreur_cairo(etat, "PDF impossible à créer (" + chemin.string() + ")");
  }
  return sur(surface, largeur, hauteur);
}

namespace {
// Cairo's write callback for both PDF and PNG output: `fermeture` is the string that grows.
cairo_status_t ecrire_en_memoire(void* fermeture, const unsigned char* donnees, unsigned int longueur) {
  static_cast<std::string*>(fermeture)->append(reinterpret_cast<const char*>(donnees), longueur);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

Resultat<Canevas> Canevas::pdf_en_memoire(double largeur, double hauteur) {
  // On the heap because cairo keeps this address for the life of the surface, while the canvas
  // itself is moved on return.
  auto octets = std::make_unique<std::string>();
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(ecrire_en_memoire, octets.get(), largeur, hauteur);
  if (const auto etat = cairo_surface_status(surface); etat != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return erreur_cairo(etat, "PDF impossible à créer en mémoire");
  }
  Canevas canevas = sur(surface, largeur, hauteur);
  canevas.octets_ = std::move(octets);
  return canevas;
}

Canevas Canevas::enregistrement(double largeur, double hauteur) {
  // The extents bound the recording: what is drawn beyond the page is not kept.
  const cairo_rectangle_t etendue{0.0, 0.0, largeur, hauteur};
  return sur(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &etendue), largeur, hauteur);
}

void Canevas::rejouer(const Canevas& enregistrement) {
  if (!enregistrement.surface_) return;
  // Replaying runs the recorded text again, so it needs the fonts' lock just as `texte` does.
  const VerrouDesFontes verrou(commun::verrou_des_glyphes_cairo());
  cairo_save(cr_);
  // Offsets are in cairo's space, so the two top left corners meet: a recording shorter than the
  // page lands at its top. The save and restore keep the recording from remaining the current
  // source.
  cairo_set_source_surface(cr_, enregistrement.surface_, 0.0, 0.0);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Canevas::metadonnees(const MetadonneesPdf& m) {
  if (!est_un_pdf()) return;
  const std::pair<cairo_pdf_metadata_t, const std::string*> champs[]{
      {CAIRO_PDF_METADATA_TITLE, &m.titre},     {CAIRO_PDF_METADATA_AUTHOR, &m.auteur},
      {CAIRO_PDF_METADATA_CREATOR, &m.createur}, {CAIRO_PDF_METADATA_SUBJECT, &m.sujet},
      {CAIRO_PDF_METADATA_KEYWORDS, &m.mots_cles}};
  for (const auto& [champ, valeur] : champs)
    if (!valeur->empty()) cairo_pdf_surface_set_metadata(surface_, champ, valeur->c_str());
}

double Canevas::texte(double x, double y, std::string_view texte, const FaceChargee& face, double taille,
                      const Couleur& couleur) {
  // Shapes the text piece by piece, summing advances in font units, then shows all the glyphs in
  // one call. Alongside the glyphs it builds clusters, each saying how many bytes of text and how
  // many glyphs belong together. Clusters that do not match the text are given up and the glyphs
  // shown alone.
  if (texte.empty()) return 0.0;
  // Points per font unit: at size 12 with 1000 units per em it is 0.012, so an advance of 500
  // moves 6 points.
  const double echelle = taille / static_cast<double>(face.unites_par_em());
  std::vector<cairo_glyph_t> glyphes;
  std::vector<cairo_text_cluster_t> groupes;
  bool groupes_suivis = true;
  // Kept as a whole number of font units and scaled at each use, so rounding does not build up
  // along the line.
  std::int64_t avance = 0;
  const double base = hauteur_ - y;
  // Words and spaces one by one, as the measurer shapes them.
  std::size_t debut = 0;
  while (debut < texte.size()) {
    // Each space is a piece of its own: "ab  c" gives "ab", " ", " " and "c".
    std::size_t fin = texte[debut] == ' ' ? debut + 1 : texte.find(' ', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    const std::string_view morceau = texte.substr(debut, fin - debut);
    const auto& formes = Mesureur::glyphes(face, morceau);  // until the next piece
    // Clusters must cover the text from its first byte. A piece with no glyphs, or whose first
    // glyph starts further on, leaves bytes that belong to no cluster.
    if (formes.empty() || formes.front().groupe != 0) groupes_suivis = false;
    for (std::size_t i = 0; i < formes.size(); ++i) {
      const auto& g = formes[i];
      glyphes.push_back({g.indice, x + static_cast<double>(avance + g.dx) * echelle, base - g.dy * echelle});
      avance += g.avance;
      // Another glyph of the same characters, such as a separate accent, joins the open cluster
      // instead of starting one.
      if (i > 0 && g.groupe == formes[i - 1].groupe) {
        if (!groupes.empty()) ++groupes.back().num_glyphs;
        continue;
      }
      // A cluster's bytes run to the start of the next different one, or to the end of the piece.
      // For "né", three bytes in UTF-8, the starts 0 and 1 give lengths 1 and 2, and the total
      // matches the text.
      std::size_t suivant = morceau.size();
      for (std::size_t k = i + 1; k < formes.size(); ++k)
        if (formes[k].groupe != g.groupe) {
          suivant = formes[k].groupe;
          break;
        }
      // Starts that do not rise, as in right-to-left shaping, give no positive length.
      if (suivant <= g.groupe) groupes_suivis = false;
      groupes.push_back({static_cast<int>(suivant - g.groupe), 1});
    }
    debut = fin;
  }
  // Taken after the shaping and held through both the face lookup and the drawing, since each may
  // touch scaled fonts.
  const VerrouDesFontes verrou(commun::verrou_des_glyphes_cairo());
  cairo_font_face_t* ff = face_cairo(face);
  // The width is still returned when no face can be opened, so the caller's layout stays the same.
  if (!ff) commun::journal("orvalin.documents")->error("face {} : FreeType ne l'ouvre pas, texte non dessiné", face.nom());
  if (ff) {
    cairo_set_font_face(cr_, ff);
    cairo_set_font_size(cr_, taille);
    prendre_la_couleur(cr_, couleur);
    // Cairo rejects clusters that do not add up to the text and glyphs, and the error would stick
    // to the context and stop all later drawing; hence the fallback, which draws the same glyphs
    // without their characters.
    if (groupes_suivis)
      cairo_show_text_glyphs(cr_, texte.data(), static_cast<int>(texte.size()), glyphes.data(),
                             static_cast<int>(glyphes.size()), groupes.data(), static_cast<int>(groupes.size()),
                             static_cast<cairo_text_cluster_flags_t>(0));
    else
      cairo_show_glyphs(cr_, glyphes.data(), static_cast<int>(glyphes.size()));
  }
  return static_cast<double>(avance) * echelle;
}

// Paints the current path, fill first so that the stroke lies over its edge, and leaves no path
// behind. Shapes rely on that to start afresh.
void Canevas::peindre(const Peinture& peinture) {
  if (peinture.fond) {
    prendre_la_couleur(cr_, *peinture.fond);
    // A plain fill consumes the path, so it is preserved when a stroke must still follow it.
    if (peinture.trait)
      cairo_fill_preserve(cr_);
    else
      cairo_fill(cr_);
  }
  if (peinture.trait) {
    prendre_la_couleur(cr_, *peinture.trait);
    cairo_set_line_width(cr_, peinture.epaisseur);
    cairo_stroke(cr_);
  }
  // Needed when neither colour is set: the path would otherwise join the next shape.
  cairo_new_path(cr_);
}

void Canevas::chemin_arrondi(const Rectangle& r, double rayon) {
  // The frame's top edge in cairo's space: on a page 842 high, a frame at y 100 and 50 high starts
  // at 692.
  const double haut = hauteur_ - r.y - r.hauteur;
  // At most half of either side, so that opposite corners do not overlap: a radius of 15 in a 40 ×
  // 20 frame becomes 10.
  rayon = std::max(0.0, std::min({rayon, r.largeur / 2, r.hauteur / 2}));
  if (rayon <= 0.0) {
    cairo_rectangle(cr_, r.x, haut, r.largeur, r.hauteur);
    return;
  }
  const double g = r.x, d = r.x + r.largeur, h = haut, b = haut + r.hauteur;
  // Without a new sub-path, cairo would draw a line from the current point to the first arc.
  cairo_new_sub_path(cr_);
  // Top right, bottom right, bottom left, top left. Cairo joins each arc to the one before with a
  // straight line, which draws the sides, so the order matters.
  cairo_arc(cr_, d - rayon, h + rayon, rayon, -M_PI / 2, 0);
  cairo_arc(cr_, d - rayon, b - rayon, rayon, 0, M_PI / 2);
  cairo_arc(cr_, g + rayon, b - rayon, rayon, M_PI / 2, M_PI);
  cairo_arc(cr_, g + rayon, h + rayon, rayon, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr_);
}

void Canevas::rectangle(const Rectangle& r, const Peinture& peinture) {
  chemin_arrondi(r, 0.0);
  peindre(peinture);
}

void Canevas::rectangle_arrondi(const Rectangle& r, double rayon, const Peinture& peinture) {
  chemin_arrondi(r, rayon);
  peindre(peinture);
}

void Canevas::ligne(double x1, double y1, double x2, double y2, const Couleur& couleur, double epaisseur) {
  cairo_move_to(cr_, x1, hauteur_ - y1);
  cairo_line_to(cr_, x2, hauteur_ - y2);
  peindre({std::nullopt, couleur, epaisseur});
}

namespace {

// Draws an image surface of `largeur_px` × `hauteur_px` stretched over the frame.
void poser(cairo_t* cr, cairo_surface_t* image, int largeur_px, int hauteur_px, const Rectangle& cadre,
           double hauteur_de_page) {
  cairo_save(cr);
  cairo_translate(cr, cadre.x, hauteur_de_page - cadre.y - cadre.hauteur);
  // From here one unit is one image pixel: 200 pixels across a 100 point frame scale by 0.5. The
  // axes are scaled apart, so proportions follow the frame. The floor of 1 avoids a division by
  // zero.
  cairo_scale(cr, cadre.largeur / std::max(largeur_px, 1), cadre.hauteur / std::max(hauteur_px, 1));
  cairo_set_source_surface(cr, image, 0, 0);
  // The filter belongs to the source pattern, so it can only be set once the image is the source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_rectangle(cr, 0, 0, largeur_px, hauteur_px);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Ties the image to its bytes' digest, so that the PDF holds one copy of an
// image drawn on many pages (a logo in every header). The same image drawn
// again on one page takes another mark: a page's resources name each mark
// once (cairo would list the shared one twice in the page's dictionary).
cairo_status_t marquer(cairo_surface_t* image, std::string_view octets, std::map<std::string, int>& de_la_page) {
  std::string empreinte = commun::sha256_hex(octets);
  // The first drawing on a page keeps the bare digest, the next ones get "#1", "#2" and so on. The
  // page turn clears the counts, so the bare digest returns and the copy is shared between pages.
  const int deja = de_la_page[empreinte]++;
  if (deja > 0) empreinte += "#" + std::to_string(deja);
  // Cairo keeps the pointer without copying, so the string lives on the heap and the callback
  // frees it along with the surface's data. After a failure cairo never calls it, hence the delete
  // below.
  auto* id = new std::string(std::move(empreinte));
  const auto etat = cairo_surface_set_mime_data(
      image, CAIRO_MIME_TYPE_UNIQUE_ID, reinterpret_cast<const unsigned char*>(id->data()), id->size(),
      [](void* donnees) { delete static_cast<std::string*>(donnees); }, id);
  if (etat != CAIRO_STATUS_SUCCESS) delete id;
  return etat;
}

}  // namespace

Resultat<void> Canevas::image_png(std::string_view octets, const Rectangle& cadre) {
  Lecture lecture{octets};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(lire_png, &lecture);
  if (const auto etat = cairo_surface_status(image); etat != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return erreur_cairo(etat, "image PNG illisible");
  }
  if (const auto etat = marquer(image, octets, images_de_la_page_); etat != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return erreur_cairo(etat, "image PNG");
  }
  poser(cr_, image, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image), cadre, hauteur_);
  // Drops this function's reference only; cairo holds its own for as long as the page needs the
  // image.
  cairo_surface_destroy(image);
  return {};
}

Resultat<void> Canevas::image_jpeg(std::string_view octets, int largeur_px, int hauteur_px, const Rectangle& cadre) {
  // Looks at the start-of-image marker and the minimum length, nothing more: the rest of the JPEG
  // is not decoded here.
  if (octets.size() < 3 || static_cast<unsigned char>(octets[0]) != 0xFF ||
      static_cast<unsigned char>(octets[1]) != 0xD8)
    return Erreur::de("dessin_impossible", "image JPEG illisible");
  if (largeur_px <= 0 || hauteur_px <= 0) return Erreur::de("dessin_impossible", "image JPEG sans taille");
  // The PDF takes the JPEG's bytes as they are; the surface only gives its size.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, largeur_px, hauteur_px);
  // A copy, because the PDF may write the image when the page ends, after the caller's bytes are
  // gone.
  auto* copie = new std::string(octets);
  const auto etat = cairo_surface_set_mime_data(
      image, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(copie->data()), copie->size(),
      [](void* donnees) { delete static_cast<std::string*>(donnees); }, copie);
  if (etat != CAIRO_STATUS_SUCCESS) {
    delete copie;
    cairo_surface_destroy(image);
    return erreur_cairo(etat, "image JPEG");
  }
  // The surface now owns `copie`, so destroying it is enough to free both on this path.
  if (const auto marque = marquer(image, octets, images_de_la_page_); marque != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return erreur_cairo(marque, "image JPEG");
  }
  poser(cr_, image, largeur_px, hauteur_px, cadre, hauteur_);
  cairo_surface_destroy(image);
  return {};
}

// Cairo intersects the new clip with the current one, so it can only shrink. Call `sauver` first,
// as `restaurer` is the way back. The clip also consumes the path.
void Canevas::decouper(const Rectangle& r, double rayon) {
  chemin_arrondi(r, rayon);
  cairo_clip(cr_);
}

void Canevas::sauver() { cairo_save(cr_); }
void Canevas::restaurer() { cairo_restore(cr_); }

void Canevas::nouvelle_page() {
  // Cairo holds a PDF page's operations back and emits them when the page is shown, text included,
  // so the fonts' lock is needed here too.
  const VerrouDesFontes verrou(commun::verrou_des_glyphes_cairo());
  cairo_show_page(cr_);
  images_de_la_page_.clear();
}

void Canevas::nouvelle_page(double largeur, double hauteur) {
  const VerrouDesFontes verrou(commun::verrou_des_glyphes_cairo());
  cairo_show_page(cr_);
  images_de_la_page_.clear();
  // After the page is shown and before anything is drawn on the next: cairo applies the size to
  // the page then open.
  if (est_un_pdf()) cairo_pdf_surface_set_size(surface_, largeur, hauteur);
  largeur_ = largeur;
  // The y flip uses this height, so it must change with the page or the new page's drawing would
  // be shifted.
  hauteur_ = hauteur;
}

Resultat<void> Canevas::terminer() {
  if (!cr_) return Erreur::de("dessin_impossible", "canevas déjà terminé");
  const VerrouDesFontes verrou(commun::verrou_des_glyphes_cairo());
  // The status lives in the context, so it is read before the destroy. Finishing then writes the
  // rest of the file and may fail in its turn, so the surface's status is read after that and
  // before its own destroy.
  const auto etat = cairo_status(cr_);
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  const auto etat_surface = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  // The drawing error is reported first. By now both pointers are null, so a second call gets the
  // "déjà terminé" error whatever the outcome.
  if (etat != CAIRO_STATUS_SUCCESS) return erreur_cairo(etat, "dessin");
  if (etat_surface != CAIRO_STATUS_SUCCESS) return erreur_cairo(etat_surface, "écriture du PDF");
  return {};
}

Resultat<std::string> Canevas::terminer_en_octets() {
  if (!octets_) return Erreur::de("dessin_impossible", "canevas sans PDF en mémoire");
  auto fin = terminer();
  if (!fin) return fin.erreur();
  // Taken only after `terminer`, since cairo appends the end of the PDF while finishing.
  std::string octets = std::move(*octets_);
  octets_.reset();
  return octets;
}

// --- Raster pages, polygons, arcs and dashes -----------------------------------------

Resultat<Canevas> Canevas::image(double largeur, double hauteur, double ppp) {
  const double echelle = ppp / 72.0;
  // Whole pixels, at least one: 612 × 792 points at 144 dots per inch scale by 2 and give 1224 ×
  // 1584.
  const int l = std::max(1, static_cast<int>(std::lround(largeur * echelle)));
  const int h = std::max(1, static_cast<int>(std::lround(hauteur * echelle)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, l, h);
  if (const auto etat = cairo_surface_status(surface); etat != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return erreur_cairo(etat, "image impossible à créer");
  }
  // Glyphs where the shaping puts them, as on the PDF page.
  Canevas canevas = sur(surface, largeur, hauteur);
  // A new image surface starts at zero, which is black in this format, so the paper is painted
  // first.
  cairo_set_source_rgb(canevas.cr_, 1, 1, 1);
  cairo_paint(canevas.cr_);
  // Drawing calls keep working in points, flipped against a height in points. `pixels` and
  // `pixels_rgb` go around this scale and count in pixels.
  cairo_scale(canevas.cr_, echelle, echelle);
  return canevas;
}

namespace {

// Appends the value with its highest byte first, as PNG stores integers: 9 becomes 00 00 00 09.
void grand_boutiste(std::string& octets, std::uint32_t valeur) {
  for (int decalage = 24; decalage >= 0; decalage -= 8) octets.push_back(static_cast<char>((valeur >> decalage) & 0xFF));
}

// The PNG with a pHYs chunk (pixels per metre, both directions) after its
// header chunk, which is always first: 8 signature bytes and 25 bytes of IHDR.
std::string avec_la_resolution(std::string png, double ppp) {
  constexpr std::size_t APRES_L_ENTETE = 8 + 25;
  // Too short to hold the header, so there is no place to insert after; returned unchanged.
  if (png.size() < APRES_L_ENTETE) return png;
  // An inch is 0.0254 metre: 300 dots per inch become 11811 pixels per metre.
  const auto par_metre = static_cast<std::uint32_t>(std::lround(ppp / 0.0254));
  std::string morceau;
  // The length counts the data alone, 4 + 4 + 1 bytes, without the type or the checksum.
  grand_boutiste(morceau, 9);
  morceau += "pHYs";
  grand_boutiste(morceau, par_metre);
  grand_boutiste(morceau, par_metre);
  morceau.push_back(1);  // the unit is the metre
  // The checksum covers the type and the data but not the length, hence the 4 bytes skipped.
  const auto somme = crc32(0L, reinterpret_cast<const Bytef*>(morceau.data() + 4), static_cast<uInt>(morceau.size() - 4));
  grand_boutiste(morceau, static_cast<std::uint32_t>(somme));
  png.insert(APRES_L_ENTETE, morceau);
  return png;
}

}  // namespace

// `ppp` is recorded in the file and resamples nothing, so it should be the value given to `image`
// for the page to keep its physical size.
Resultat<std::string> Canevas::png(double ppp) {
  // After `terminer` both pointers are null; testing `cr_` first keeps the null surface away from
  // cairo.
  if (!cr_ || cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE)
    return Erreur::de("dessin_impossible", "le canevas n'est pas une image");
  if (const auto etat = cairo_status(cr_); etat != CAIRO_STATUS_SUCCESS) return erreur_cairo(etat, "dessin");
  cairo_surface_flush(surface_);
  std::string octets;
  if (const auto etat = cairo_surface_write_to_png_stream(surface_, ecrire_en_memoire, &octets); etat != CAIRO_STATUS_SUCCESS)
    return erreur_cairo(etat, "écriture du PNG");
  return avec_la_resolution(std::move(octets), ppp);
}

void Canevas::pixels(const std::uint8_t* rgb, int largeur, int hauteur, int x, int y) {
  if (!cr_ || cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE || largeur <= 0 || hauteur <= 0) return;
  // Cairo must finish its pending drawing before the memory is touched directly, and be told of
  // the change by `cairo_surface_mark_dirty` afterwards.
  cairo_surface_flush(surface_);
  unsigned char* donnees = cairo_image_surface_get_data(surface_);
  const int pas = cairo_image_surface_get_stride(surface_);
  const int l = cairo_image_surface_get_width(surface_);
  const int h = cairo_image_surface_get_height(surface_);
  // The part of the block that falls on the page: with x = -2 and a width of 5, columns 0 to 2 are
  // written, from source columns 2 to 4.
  const int x0 = std::max(0, x), x1 = std::min(l, x + largeur);
  const int y0 = std::max(0, y), y1 = std::min(h, y + hauteur);
  for (int py = y0; py < y1; ++py) {
    // Rows are `pas` bytes apart, which may be more than the pixels fill, so each row's start is
    // computed from the stride.
    auto* ligne = reinterpret_cast<std::uint32_t*>(donnees + static_cast<std::ptrdiff_t>(py) * pas);
    const std::uint8_t* source = rgb + (static_cast<std::size_t>(py - y) * largeur + (x0 - x)) * 3;
    // A pixel is one native 32-bit word with red above green above blue; building it by shifts
    // makes the result independent of byte order. The top byte is unused in this format.
    for (int px = x0; px < x1; ++px, source += 3)
      ligne[px] = 0xFF000000u | (std::uint32_t{source[0]} << 16) | (std::uint32_t{source[1]} << 8) | source[2];
  }
  cairo_surface_mark_dirty(surface_);
}

Resultat<std::vector<std::uint8_t>> Canevas::pixels_rgb() {
  if (!cr_ || cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE)
    return Erreur::de("dessin_impossible", "le canevas n'est pas une image");
  if (const auto etat = cairo_status(cr_); etat != CAIRO_STATUS_SUCCESS) return erreur_cairo(etat, "dessin");
  cairo_surface_flush(surface_);
  const unsigned char* donnees = cairo_image_surface_get_data(surface_);
  const int pas = cairo_image_surface_get_stride(surface_);
  const int l = cairo_image_surface_get_width(surface_);
  const int h = cairo_image_surface_get_height(surface_);
  // Packed, three bytes per pixel with no padding, unlike the surface's rows. The product is
  // computed as `size_t`, so it does not overflow an int.
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(l) * h * 3);
  std::uint8_t* sortie = rgb.data();
  for (int py = 0; py < h; ++py) {
    const auto* ligne = reinterpret_cast<const std::uint32_t*>(donnees + static_cast<std::ptrdiff_t>(py) * pas);
    for (int px = 0; px < l; ++px) {
      *sortie++ = static_cast<std::uint8_t>(ligne[px] >> 16);
      *sortie++ = static_cast<std::uint8_t>(ligne[px] >> 8);
      *sortie++ = static_cast<std::uint8_t>(ligne[px]);
    }
  }
  return rgb;
}

void Canevas::polygone(const std::vector<std::pair<double, double>>& points, const Peinture& peinture, bool ferme) {
  if (points.empty()) return;
  // With no current point, cairo treats the first line as a move, so the polygon relies on the
  // path being empty, as `peindre` leaves it.
  for (const auto& [x, y] : points) cairo_line_to(cr_, x, hauteur_ - y);
  if (ferme) {
    cairo_close_path(cr_);
    peindre(peinture);
  } else {
    // The fill is dropped because cairo would close the broken line by itself to fill it.
    peindre({std::nullopt, peinture.trait, peinture.epaisseur});
  }
}

void Canevas::arc(double cx, double cy, double rayon, double debut, double fin, const Peinture& peinture,
                  bool secteur) {
  // y runs downwards on the surface: counter-clockwise on the page is negative there.
  const double a = -debut * M_PI / 180.0;
  const double b = -fin * M_PI / 180.0;
  cairo_new_path(cr_);
  // Starting at the centre gives the slice its first radius; closing the path below draws the
  // second.
  if (secteur) cairo_move_to(cr_, cx, hauteur_ - cy);
  // Cairo lowers the end angle by full turns until it is below the start, so 350 to 10 degrees
  // gives the 20 degree arc across the x axis. A negative radius counts as zero.
  cairo_arc_negative(cr_, cx, hauteur_ - cy, std::max(rayon, 0.0), a, b);
  if (secteur || std::abs(fin - debut) >= 360.0) cairo_close_path(cr_);
  // An open arc is stroked and never filled; a slice or a full turn is a closed shape and takes
  // both colours.
  if (!secteur && std::abs(fin - debut) < 360.0)
    peindre({std::nullopt, peinture.trait, peinture.epaisseur});
  else
    peindre(peinture);
}

void Canevas::tirets(const std::vector<double>& motif) {
  // A count of zero turns dashes off. The pattern is part of the state that `sauver` and
  // `restaurer` keep. A negative length, or lengths that are all zero, put the context in error.
  cairo_set_dash(cr_, motif.empty() ? nullptr : motif.data(), static_cast<int>(motif.size()), 0.0);
}

}  // namespace orvalin::documents::adapters
