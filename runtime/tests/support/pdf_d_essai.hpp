#pragma once
// Small PDFs drawn with Cairo for the tests: each page is a function that draws
// on the page in points, origin at the top left (Cairo's).

#include <cairo-pdf.h>
#include <cairo.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvalin::tests {

inline constexpr double A4_LARGEUR = 595.2756;
inline constexpr double A4_HAUTEUR = 841.8898;

using DessinDePage = std::function<void(cairo_t*)>;

struct PageDEssai {
  DessinDePage dessin = [](cairo_t*) {};
  double largeur = A4_LARGEUR;
  double hauteur = A4_HAUTEUR;
};

// The PDF's bytes.
inline std::string pdf_d_essai(const std::vector<PageDEssai>& pages) {
  std::string octets;
  auto ecrire = [](void* cible, const unsigned char* donnees, unsigned int n) {
    static_cast<std::string*>(cible)->append(reinterpret_cast<const char*>(donnees), n);
    return CAIRO_STATUS_SUCCESS;
  };
  const double l0 = pages.empty() ? A4_LARGEUR : pages.front().largeur;
  const double h0 = pages.empty() ? A4_HAUTEUR : pages.front().hauteur;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(ecrire, &octets, l0, h0);
  cairo_t* cr = cairo_create(surface);
  for (const auto& page : pages) {
    cairo_pdf_surface_set_size(surface, page.largeur, page.hauteur);
    cairo_save(cr);
    if (page.dessin) page.dessin(cr);
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return octets;
}

// Writes `texte` with its baseline at (x, y) from the top left.
inline void ecrire_texte(cairo_t* cr, double x, double y, const std::string& texte, double taille = 12) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, taille);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, texte.c_str());
}

// Writes `texte` with its baseline at `y` and its advance ending at `droite`.
inline void ecrire_texte_a_droite(cairo_t* cr, double droite, double y, const std::string& texte, double taille = 12) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, taille);
  cairo_text_extents_t mesure;
  cairo_text_extents(cr, texte.c_str(), &mesure);
  ecrire_texte(cr, droite - mesure.x_advance, y, texte, taille);
}

// Lines of text one under the other.
inline DessinDePage texte_de_page(std::vector<std::string> lignes) {
  return [lignes = std::move(lignes)](cairo_t* cr) {
    double y = 72;
    for (const auto& ligne : lignes) {
      ecrire_texte(cr, 72, y, ligne);
      y += 18;
    }
  };
}

// A report page: a title, 45 lines of body text, a table drawn with paths.
inline void page_de_rapport(cairo_t* cr, int numero) {
  ecrire_texte(cr, 72, 72, "Rapport de visite - page " + std::to_string(numero), 16);
  for (int ligne = 0; ligne < 45; ++ligne)
    ecrire_texte(cr, 72, 100 + 14 * ligne,
                 "Ligne " + std::to_string(ligne) + " : le lot menuiseries extérieures est prévu au planning, "
                 "délai de 12 semaines.",
                 9);
  cairo_set_line_width(cr, 0.5);
  for (int i = 0; i < 6; ++i) {
    cairo_rectangle(cr, 72, 740 + 12 * i, 450, 12);
    cairo_stroke(cr);
  }
}

// An opaque raster image of the given size in pixels, drawn over the box in points.
inline void poser_une_image(cairo_t* cr, double x, double y, double largeur, double hauteur, int px = 16) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, px, px);
  cairo_t* ci = cairo_create(image);
  cairo_set_source_rgb(ci, 0.2, 0.5, 0.8);
  cairo_paint(ci);
  cairo_set_source_rgb(ci, 0.9, 0.1, 0.1);
  cairo_rectangle(ci, 0, 0, px / 2.0, px / 2.0);
  cairo_fill(ci);
  cairo_destroy(ci);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, largeur / px, hauteur / px);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
}

// A rectangle filled with a blue-to-red gradient from its left to its right edge.
inline void aplat_en_degrade(cairo_t* cr, double x, double y, double largeur, double hauteur) {
  cairo_pattern_t* degrade = cairo_pattern_create_linear(x, 0, x + largeur, 0);
  cairo_pattern_add_color_stop_rgb(degrade, 0, 0.0, 0.3, 0.9);
  cairo_pattern_add_color_stop_rgb(degrade, 1, 0.9, 0.1, 0.2);
  cairo_set_source(cr, degrade);
  cairo_rectangle(cr, x, y, largeur, hauteur);
  cairo_fill(cr);
  cairo_pattern_destroy(degrade);
}

// Adds an /Encrypt dictionary whose user key matches no password: the document
// cannot be opened, as a password-protected one.
inline std::string pdf_chiffre(std::string octets) {
  const auto debut_xref = octets.rfind("startxref");
  const std::string precedent = octets.substr(debut_xref + 10, octets.find('\n', debut_xref + 10) - debut_xref - 10);
  const auto trailer = octets.rfind("trailer");
  const auto taille_pos = octets.find("/Size ", trailer);
  const int taille = std::stoi(octets.substr(taille_pos + 6));
  const auto racine_pos = octets.find("/Root ", trailer);
  const std::string racine = octets.substr(racine_pos, octets.find(" R", racine_pos) + 2 - racine_pos);
  const std::string cle(64, 'A');
  const auto objet = octets.size();
  octets += std::to_string(taille) + " 0 obj\n<< /Filter /Standard /V 1 /R 2 /O <" + cle + "> /U <" + cle +
            "> /P -4 >>\nendobj\n";
  const auto xref = octets.size();
  char ligne[32];
  std::snprintf(ligne, sizeof ligne, "%010zu 00000 n \n", objet);
  octets += "xref\n" + std::to_string(taille) + " 1\n" + ligne;
  octets += "trailer\n<< /Size " + std::to_string(taille + 1) + " " + racine + " /Encrypt " + std::to_string(taille) +
            " 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] /Prev " + precedent +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return octets;
}

}  // namespace orvalin::tests
