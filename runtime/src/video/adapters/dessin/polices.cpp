// The video's fonts: the file of a name (the Windows fonts folder, or the free
// face fontconfig finds), read once into memory; HarfBuzz shapes over those
// bytes with its own font functions (an hb_font is immutable and shared by
// every thread); FreeType gives the ink boxes, each face under its own lock;
// Cairo draws the glyphs at HarfBuzz's positions through a FreeType face of
// its own over the same bytes, under the process's lock over Cairo's text.

#include "video/adapters/dessin/polices.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_BBOX_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "commun/commun.hpp"
#include "video/adapters/dessin/faces.hpp"

namespace orvalin::video::adapters {
namespace {

namespace fs = std::filesystem;

// A font file larger than this is not read (the largest system fonts are
// collections of a few tens of megabytes).
constexpr std::uintmax_t TAILLE_MAX_D_UN_FICHIER = 64u << 20;
// Word advances kept per font before the table starts over.
constexpr std::size_t AVANCES_RETENUES = 8192;

std::shared_ptr<const std::string> lire(const fs::path& chemin) {
  std::error_code ec;
  if (!fs::is_regular_file(chemin, ec)) return nullptr;
  const auto taille = fs::file_size(chemin, ec);
  if (ec || taille == 0 || taille > TAILLE_MAX_D_UN_FICHIER) return nullptr;
  std::ifstream flux(chemin, std::ios::binary);
  auto octets = std::make_shared<std::string>(static_cast<std::size_t>(taille), '\0');
  if (!flux.read(octets->data(), static_cast<std::streamsize>(taille))) return nullptr;
  return octets;
}

// What Cairo's FreeType face lives on; freed when Cairo lets the face go.
struct SupportCairo {
  std::shared_ptr<const std::string> octets;
  FT_Library bibliotheque = nullptr;
  FT_Face face = nullptr;
  ~SupportCairo() {
    if (face) FT_Done_Face(face);
    if (bibliotheque) FT_Done_FreeType(bibliotheque);
  }
};
const cairo_user_data_key_t CLE_SUPPORT{};

// A file cut short opens and fails later, on its glyphs (and a glyph that
// fails stops every later drawing of a Cairo context); FreeType quietly drops
// or shortens a table that runs past the end. So the directory is checked
// here: every table it lists lies within the file.
bool tables_dans_le_fichier(const std::string& o, int indice) {
  const auto u16 = [&](std::size_t i) { return (std::size_t(std::uint8_t(o[i])) << 8) | std::uint8_t(o[i + 1]); };
  const auto u32 = [&](std::size_t i) { return (u16(i) << 16) | u16(i + 2); };
  std::size_t debut = 0;
  if (o.size() < 12) return false;
  if (o.compare(0, 4, "ttcf") == 0) {
    const std::size_t rang = 12 + 4 * static_cast<std::size_t>(indice);
    if (static_cast<std::size_t>(indice) >= u32(8) || rang + 4 > o.size()) return false;
    debut = u32(rang);
  }
  if (debut + 12 > o.size()) return false;
  const std::size_t tables = u16(debut + 4);
  if (debut + 12 + 16 * tables > o.size()) return false;
  for (std::size_t t = 0; t < tables; ++t) {
    const std::size_t decalage = u32(debut + 12 + 16 * t + 8);
    const std::size_t longueur = u32(debut + 12 + 16 * t + 12);
    if (decalage > o.size() || longueur > o.size() - decalage) return false;
  }
  return true;
}

// The glyphs of a few common characters and the last glyph must load.
bool glyphes_lisibles(FT_Face face) {
  if (face->num_glyphs <= 0) return false;
  std::vector<FT_UInt> essais{static_cast<FT_UInt>(face->num_glyphs - 1)};
  for (FT_ULong c : {FT_ULong{'A'}, FT_ULong{'a'}, FT_ULong{'0'}, FT_ULong{0xE9}})
    if (FT_UInt g = FT_Get_Char_Index(face, c)) essais.push_back(g);
  if (FT_Set_Pixel_Sizes(face, 0, 32) != 0) return false;
  return std::all_of(essais.begin(), essais.end(),
                     [&](FT_UInt g) { return FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0; });
}

// The index of the named instance "Bold" of a face with variations.
std::optional<unsigned> instance_grasse(hb_face_t* face) {
  const unsigned n = hb_ot_var_get_named_instance_count(face);
  for (unsigned i = 0; i < n; ++i) {
    const hb_ot_name_id_t id = hb_ot_var_named_instance_get_subfamily_name_id(face, i);
    char nom[64];
    unsigned longueur = sizeof nom;
    hb_ot_name_get_utf8(face, id, hb_language_from_string("en", -1), &longueur, nom);
    if (std::string_view(nom, longueur) == "Bold") return i;
  }
  return std::nullopt;
}

// Cairo's spelling of an instance's coordinates: "wght=700,wdth=100".
std::string variations_de(hb_face_t* face, unsigned instance) {
  unsigned n = hb_ot_var_get_axis_count(face);
  std::vector<hb_ot_var_axis_info_t> axes(n);
  hb_ot_var_get_axis_infos(face, 0, &n, axes.data());
  std::vector<float> coordonnees(n);
  unsigned m = n;
  hb_ot_var_named_instance_get_design_coords(face, instance, &m, coordonnees.data());
  std::string texte;
  for (unsigned i = 0; i < std::min(n, m); ++i) {
    char etiquette[5]{};
    hb_tag_to_string(axes[i].tag, etiquette);
    if (!texte.empty()) texte += ',';
    texte += std::string(etiquette, 4) + '=' + std::to_string(coordonnees[i]);
  }
  return texte;
}

// The space separators: they have no ink, so a glyph with ink stands for a
// missing one (an empty box).
bool espace(char32_t c) {
  return c == U' ' || c == U'\u00A0' || c == U'\u1680' || (c >= U'\u2000' && c <= U'\u200A') || c == U'\u202F' ||
         c == U'\u205F' || c == U'\u3000';
}

// One font file in memory, at one face of a collection and one instance.
class Fichier {
 public:
  // None when the file is missing, unreadable, not a font or cut short.
  static std::shared_ptr<Fichier> charger(const fs::path& chemin, int indice, bool grasse_par_variation) {
    auto octets = lire(chemin);
    if (!octets) return nullptr;
    auto f = std::shared_ptr<Fichier>(new Fichier());
    f->chemin_ = chemin.string();
    f->octets_ = octets;
    if (FT_Init_FreeType(&f->bibliotheque_) != 0) return nullptr;
    const auto* donnees = reinterpret_cast<const FT_Byte*>(octets->data());
    const auto taille = static_cast<FT_Long>(octets->size());
    if (FT_New_Memory_Face(f->bibliotheque_, donnees, taille, indice, &f->face_encre_) != 0) return nullptr;
    if (!FT_IS_SCALABLE(f->face_encre_) || !tables_dans_le_fichier(*octets, indice) ||
        !glyphes_lisibles(f->face_encre_))
      return nullptr;

    hb_blob_t* blob = hb_blob_create(octets->data(), static_cast<unsigned>(octets->size()), HB_MEMORY_MODE_READONLY,
                                     new std::shared_ptr<const std::string>(octets),
                                     [](void* p) { delete static_cast<std::shared_ptr<const std::string>*>(p); });
    f->face_hb_ = hb_face_create(blob, static_cast<unsigned>(indice));
    hb_blob_destroy(blob);
    if (hb_face_get_glyph_count(f->face_hb_) == 0) return nullptr;
    hb_face_make_immutable(f->face_hb_);

    auto support = std::make_unique<SupportCairo>();
    support->octets = octets;
    if (FT_Init_FreeType(&support->bibliotheque) != 0) return nullptr;
    if (FT_New_Memory_Face(support->bibliotheque, donnees, taille, indice, &support->face) != 0) return nullptr;

    // Bold by the named instance; when there is none, the regular weight stays.
    if (grasse_par_variation && FT_HAS_MULTIPLE_MASTERS(f->face_encre_)) {
      if (auto i = instance_grasse(f->face_hb_)) {
        const auto style = static_cast<FT_UInt>(*i + 1);
        if (FT_Set_Named_Instance(f->face_encre_, style) == 0 && FT_Set_Named_Instance(support->face, style) == 0) {
          f->instance_ = *i;
          f->variations_ = variations_de(f->face_hb_, *i);
        } else {
          FT_Set_Named_Instance(f->face_encre_, 0);
          FT_Set_Named_Instance(support->face, 0);
        }
      }
    }

    f->face_dessin_ = cairo_ft_font_face_create_for_ft_face(support->face, FT_LOAD_NO_HINTING);
    if (cairo_font_face_set_user_data(f->face_dessin_, &CLE_SUPPORT, support.get(),
                                      [](void* p) { delete static_cast<SupportCairo*>(p); }) != CAIRO_STATUS_SUCCESS)
      return nullptr;
    support.release();
    return f;
  }

  ~Fichier() {
    if (face_dessin_) cairo_font_face_destroy(face_dessin_);
    if (face_hb_) hb_face_destroy(face_hb_);
    if (face_encre_) FT_Done_Face(face_encre_);
    if (bibliotheque_) FT_Done_FreeType(bibliotheque_);
  }
  Fichier(const Fichier&) = delete;
  Fichier& operator=(const Fichier&) = delete;

  const std::string& chemin() const { return chemin_; }
  hb_face_t* face_hb() const { return face_hb_; }
  std::optional<unsigned> instance() const { return instance_; }
  const std::string& variations() const { return variations_; }
  cairo_font_face_t* face_dessin() const { return face_dessin_; }

  // The ink box of a glyph at a pixel size, relative to its origin (y down);
  // none for a glyph without ink.
  std::optional<Encre> boite(unsigned glyphe, int taille) const {
    std::lock_guard verrou(verrou_encre_);
    if (FT_Set_Pixel_Sizes(face_encre_, 0, static_cast<FT_UInt>(taille)) != 0) return std::nullopt;
    if (FT_Load_Glyph(face_encre_, glyphe, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
    const FT_GlyphSlot g = face_encre_->glyph;
    if (g->format != FT_GLYPH_FORMAT_OUTLINE || g->outline.n_points == 0) return std::nullopt;
    FT_BBox b;
    FT_Outline_Get_BBox(&g->outline, &b);
    if (b.xMax <= b.xMin && b.yMax <= b.yMin) return std::nullopt;
    return Encre{b.xMin / 64.0, -b.yMax / 64.0, b.xMax / 64.0, -b.yMin / 64.0};
  }

 private:
  Fichier() = default;
  std::string chemin_;
  std::shared_ptr<const std::string> octets_;
  FT_Library bibliotheque_ = nullptr;
  FT_Face face_encre_ = nullptr;
  hb_face_t* face_hb_ = nullptr;
  cairo_font_face_t* face_dessin_ = nullptr;
  std::optional<unsigned> instance_;
  std::string variations_;
  mutable std::mutex verrou_encre_;
};

// The glyphs of a shaped text and their positions, in 1/64 pixel.
struct Formes {
  std::vector<hb_glyph_info_t> glyphes;
  std::vector<hb_glyph_position_t> positions;
  double avance = 0;
};

class FonteHarfBuzz final : public Fonte {
 public:
  FonteHarfBuzz(std::shared_ptr<const Fichier> fichier, int taille, bool defaut)
      : fichier_(std::move(fichier)), taille_(taille), defaut_(defaut) {
    hb_ = hb_font_create(fichier_->face_hb());
    hb_font_set_scale(hb_, taille_ * 64, taille_ * 64);
    if (auto i = fichier_->instance()) hb_font_set_var_named_instance(hb_, *i);
    hb_font_make_immutable(hb_);
    hb_font_extents_t e{};
    hb_font_get_h_extents(hb_, &e);
    ascendant_ = e.ascender / 64.0;
    descendant_ = e.descender / 64.0;
    options_ = cairo_font_options_create();
    cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options_, CAIRO_ANTIALIAS_GRAY);
    if (!fichier_->variations().empty()) cairo_font_options_set_variations(options_, fichier_->variations().c_str());
  }
  ~FonteHarfBuzz() override {
    cairo_font_options_destroy(options_);
    hb_font_destroy(hb_);
  }
  FonteHarfBuzz(const FonteHarfBuzz&) = delete;
  FonteHarfBuzz& operator=(const FonteHarfBuzz&) = delete;

  int taille() const override { return taille_; }
  bool par_defaut() const override { return defaut_; }
  double ascendant() const override { return ascendant_; }
  double descendant() const override { return -descendant_; }
  const std::string& fichier() const override { return fichier_->chemin(); }

  // A text without ordinary spaces is shaped once and kept; a text with some
  // is the sum of its words and spaces, so that line breaking, which measures
  // the same words again and again, shapes each word once.
  double avance(std::string_view texte) const override {
    if (texte.empty()) return 0;
    if (texte.find(' ') == std::string_view::npos) return avance_d_un_mot(texte);
    double total = 0;
    std::size_t espaces = 0;
    std::size_t debut = 0;
    while (true) {
      const auto fin = texte.find(' ', debut);
      total += avance_d_un_mot(texte.substr(debut, fin == std::string_view::npos ? fin : fin - debut));
      if (fin == std::string_view::npos) break;
      ++espaces;
      debut = fin + 1;
    }
    return total + static_cast<double>(espaces) * avance_d_un_mot(" ");
  }

  Encre encre(std::string_view texte) const override {
    const Formes f = former(texte);
    std::optional<Encre> total;
    double x = 0;
    for (std::size_t i = 0; i < f.glyphes.size(); ++i) {
      const auto& p = f.positions[i];
      if (auto b = boite(f.glyphes[i].codepoint)) {
        const double dx = (x + p.x_offset) / 64.0;
        const double dy = -p.y_offset / 64.0;
        const Encre e{b->x0 + dx, b->y0 + dy, b->x1 + dx, b->y1 + dy};
        total = total ? Encre{std::min(total->x0, e.x0), std::min(total->y0, e.y0), std::max(total->x1, e.x1),
                              std::max(total->y1, e.y1)}
                      : e;
      }
      x += p.x_advance;
    }
    return total.value_or(Encre{});
  }

  bool manque(char32_t caractere) const override {
    {
      std::shared_lock lecture(verrou_);
      if (auto it = manques_.find(caractere); it != manques_.end()) return it->second;
    }
    hb_codepoint_t glyphe = 0;
    bool verdict = !hb_font_get_nominal_glyph(hb_, caractere, &glyphe);
    if (!verdict && espace(caractere)) {
      const auto b = boite(glyphe);
      verdict = b && b->hauteur() > 0;
    }
    std::unique_lock ecriture(verrou_);
    manques_.emplace(caractere, verdict);
    return verdict;
  }

  void dessiner(Surface& s, std::string_view texte, double x, double y, Ancre ancre, Rgba couleur) const override {
    const Formes f = former(texte);
    if (f.glyphes.empty()) return;
    const bool centre = ancre == Ancre::centre_milieu || ancre == Ancre::centre_haut || ancre == Ancre::centre_bas;
    const bool haut = ancre == Ancre::centre_haut || ancre == Ancre::gauche_haut;
    const double gauche = centre ? x - f.avance / 2 : x;
    // The descender is negative: below the baseline.
    const double ligne_de_base = haut                       ? y + ascendant_
                                 : ancre == Ancre::centre_bas ? y + descendant_
                                                              : y + (ascendant_ + descendant_) / 2;
    std::vector<cairo_glyph_t> glyphes(f.glyphes.size());
    double stylo = 0;
    for (std::size_t i = 0; i < f.glyphes.size(); ++i) {
      const auto& p = f.positions[i];
      glyphes[i] = {f.glyphes[i].codepoint, gauche + (stylo + p.x_offset) / 64.0, ligne_de_base - p.y_offset / 64.0};
      stylo += p.x_advance;
    }
    cairo_t* d = s.d();
    // Cairo's glyph cache is the whole process's: one drawing of text at a
    // time, here and in the documents and the PDF renderer.
    std::lock_guard verrou(commun::verrou_des_glyphes_cairo());
    cairo_save(d);
    cairo_set_source_rgba(d, couleur.r / 255.0, couleur.g / 255.0, couleur.b / 255.0, couleur.a / 255.0);
    cairo_set_font_face(d, fichier_->face_dessin());
    cairo_set_font_size(d, taille_);
    cairo_set_font_options(d, options_);
    cairo_show_glyphs(d, glyphes.data(), static_cast<int>(glyphes.size()));
    cairo_restore(d);
  }

 private:
  Formes former(std::string_view texte) const {
    Formes f;
    if (texte.empty()) return f;
    hb_buffer_t* tampon = hb_buffer_create();
    hb_buffer_add_utf8(tampon, texte.data(), static_cast<int>(texte.size()), 0, static_cast<int>(texte.size()));
    hb_buffer_set_language(tampon, hb_language_from_string("fr", -1));
    hb_buffer_guess_segment_properties(tampon);
    hb_shape(hb_, tampon, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(tampon, &n);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(tampon, &n);
    f.glyphes.assign(infos, infos + n);
    f.positions.assign(positions, positions + n);
    hb_buffer_destroy(tampon);
    double total = 0;
    for (const auto& p : f.positions) total += p.x_advance;
    f.avance = total / 64.0;
    return f;
  }

  double avance_d_un_mot(std::string_view mot) const {
    if (mot.empty()) return 0;
    {
      std::shared_lock lecture(verrou_);
      if (auto it = avances_.find(mot); it != avances_.end()) return it->second;
    }
    const double a = former(mot).avance;
    std::unique_lock ecriture(verrou_);
    if (avances_.size() >= AVANCES_RETENUES) avances_.clear();
    avances_.emplace(std::string(mot), a);
    return a;
  }

  std::optional<Encre> boite(unsigned glyphe) const {
    {
      std::shared_lock lecture(verrou_);
      if (auto it = boites_.find(glyphe); it != boites_.end()) return it->second;
    }
    auto b = fichier_->boite(glyphe, taille_);
    std::unique_lock ecriture(verrou_);
    boites_.emplace(glyphe, b);
    return b;
  }

  struct HachageTransparent {
    using is_transparent = void;
    std::size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
  };

  std::shared_ptr<const Fichier> fichier_;
  int taille_;
  bool defaut_;
  hb_font_t* hb_ = nullptr;
  cairo_font_options_t* options_ = nullptr;
  double ascendant_ = 0;
  double descendant_ = 0;
  mutable std::shared_mutex verrou_;
  mutable std::unordered_map<std::string, double, HachageTransparent, std::equal_to<>> avances_;
  mutable std::unordered_map<unsigned, std::optional<Encre>> boites_;
  mutable std::unordered_map<char32_t, bool> manques_;
};

// --- Where the files are ------------------------------------------------------

struct Emplacement {
  fs::path chemin;
  int indice = 0;
};

std::mutex verrou_fontconfig;

// The file fontconfig offers for a family and a weight (the family's nearest
// weight, or the nearest installed family when it is missing).
std::optional<Emplacement> chercher(std::string_view famille, int poids) {
  FcPattern* motif = FcPatternCreate();
  const std::string nom(famille);
  FcPatternAddString(motif, FC_FAMILY, reinterpret_cast<const FcChar8*>(nom.c_str()));
  FcPatternAddInteger(motif, FC_WEIGHT, FcWeightFromOpenType(poids));
  FcPatternAddInteger(motif, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddInteger(motif, FC_WIDTH,
                      famille.find("Condensed") != std::string_view::npos ? FC_WIDTH_CONDENSED : FC_WIDTH_NORMAL);
  FcConfigSubstitute(nullptr, motif, FcMatchPattern);
  FcDefaultSubstitute(motif);
  // The best match that HarfBuzz can read: fontconfig also lists Type 1
  // copies of some families, which are skipped.
  FcResult resultat = FcResultNoMatch;
  FcFontSet* classees = FcFontSort(nullptr, motif, FcFalse, nullptr, &resultat);
  FcPatternDestroy(motif);
  if (!classees) return std::nullopt;
  std::optional<Emplacement> e;
  for (int i = 0; i < classees->nfont && !e; ++i) {
    FcPattern* trouve = classees->fonts[i];
    FcChar8* fichier = nullptr;
    FcChar8* format = nullptr;
    int indice = 0;
    if (FcPatternGetString(trouve, FC_FILE, 0, &fichier) != FcResultMatch) continue;
    if (FcPatternGetString(trouve, FC_FONTFORMAT, 0, &format) != FcResultMatch) continue;
    const std::string_view f(reinterpret_cast<const char*>(format));
    if (f != "TrueType" && f != "CFF") continue;
    if (FcPatternGetInteger(trouve, FC_INDEX, 0, &indice) != FcResultMatch) indice = 0;
    e = Emplacement{fs::path(reinterpret_cast<const char*>(fichier)), indice & 0xFFFF};
  }
  FcFontSetDestroy(classees);
  return e;
}

// Asked once per family and weight: every size of a name shares the answer.
std::optional<Emplacement> par_fontconfig(std::string_view famille, int poids) {
  static std::map<std::pair<std::string, int>, std::optional<Emplacement>> trouves;
  std::lock_guard verrou(verrou_fontconfig);
  const auto cle = std::pair(std::string(famille), poids);
  if (auto it = trouves.find(cle); it != trouves.end()) return it->second;
  return trouves.emplace(cle, chercher(famille, poids)).first->second;
}

std::mutex verrou_des_fichiers;
std::map<std::tuple<std::string, int, bool>, std::shared_ptr<const Fichier>> fichiers;

// Files read once per (path, face, bold instance); a file that failed is
// tried again at the next font asked of it (it may have been put back).
std::shared_ptr<const Fichier> fichier(const Emplacement& e, bool grasse_par_variation) {
  const auto cle = std::tuple(e.chemin.string(), e.indice, grasse_par_variation);
  std::lock_guard verrou(verrou_des_fichiers);
  if (auto it = fichiers.find(cle); it != fichiers.end()) return it->second;
  auto f = Fichier::charger(e.chemin, e.indice, grasse_par_variation);
  if (f) fichiers.emplace(cle, f);
  return f;
}

std::shared_ptr<const Fichier> fichier_par_defaut() {
  static const std::shared_ptr<const Fichier> defaut = [] {
    auto e = par_fontconfig(FAMILLE_PAR_DEFAUT, 400);
    auto f = e ? fichier(*e, false) : nullptr;
    if (!f)
      throw std::runtime_error(
          "aucune police lisible sur ce poste : la police DejaVu Sans (paquet fonts-dejavu-core) "
          "doit être installée");
    return f;
  }();
  return defaut;
}

std::mutex verrou_des_polices;
std::map<std::tuple<std::string, std::string, bool, int>, FontePartagee> polices;

}  // namespace

FontePartagee police(std::string_view nom, bool gras, int taille) {
  taille = std::max(taille, 1);
  const char* windir = std::getenv("WINDIR");
  if (windir && *windir == '\0') windir = nullptr;
  const FichiersWindows& rangee = fichiers_windows(nom);
  // The folder is part of the key: the same name is another file elsewhere.
  const std::string dossier = windir ? std::string(windir) : std::string();
  const auto cle = std::tuple(dossier, std::string(rangee.nom), gras, taille);
  {
    std::lock_guard verrou(verrou_des_polices);
    if (auto it = polices.find(cle); it != polices.end()) return it->second;
  }
  std::shared_ptr<const Fichier> f;
  if (windir) {
    const bool par_variation = gras && rangee.nom == "bahnschrift";
    f = fichier({fs::path(dossier) / "Fonts" / (gras ? rangee.gras : rangee.normal), 0}, par_variation);
  } else {
    const FaceLibre& face = face_libre(rangee.nom);
    if (auto e = par_fontconfig(face.famille, gras ? face.poids_gras : face.poids_normal)) f = fichier(*e, false);
  }
  const bool defaut = !f;
  auto fonte = std::make_shared<const FonteHarfBuzz>(defaut ? fichier_par_defaut() : f, taille, defaut);
  std::lock_guard verrou(verrou_des_polices);
  return polices.emplace(cle, std::move(fonte)).first->second;
}

}  // namespace orvalin::video::adapters
