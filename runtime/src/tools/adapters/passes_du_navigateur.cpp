#include "tools/adapters/passes_du_navigateur.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <system_error>

#include "platform/platform.hpp"
#include "tools/adapters/images/ouverture.hpp"
#include "tools/adapters/images/vue.hpp"
#include "tools/adapters/page.hpp"

namespace orvalin::tools::adapters {

namespace fs = std::filesystem;

namespace {

std::string fenetre_du_navigateur(int largeur, int hauteur) {
  return "--window-size=" + std::to_string(largeur) + "," + std::to_string(hauteur);
}

bool fichier_non_vide(const fs::path& chemin) {
  std::error_code ec;
  return fs::is_regular_file(chemin, ec) && fs::file_size(chemin, ec) > 0 && !ec;
}

}  // namespace

PassesFroides::PassesFroides(std::chrono::milliseconds delai, std::vector<std::string> reglages,
                             TrouverLeNavigateur trouver)
    : delai_(delai), reglages_(std::move(reglages)), trouver_(std::move(trouver)) {}

std::optional<std::string> PassesFroides::lancer(const fs::path& page, const std::vector<std::string>& propres,
                                                 const ArretDuRendu& arret) const {
  const auto nav = trouver_ ? trouver_() : navigateur();
  if (!nav) return std::nullopt;
  auto arguments = navigateur_sans_reseau(*nav, page.parent_path() / "profil");
  arguments.insert(arguments.end(), reglages_.begin(), reglages_.end());
  arguments.insert(arguments.end(), propres.begin(), propres.end());
  arguments.push_back(adresse_de_fichier(page));
  try {
    auto sortie = platform::executer_avec_delai(arguments, delai_, arret);
    if (!sortie.code) return std::nullopt;  // killed at the limit or stopped
    return std::move(sortie.sortie);
  } catch (const std::system_error&) {
    return std::nullopt;  // the browser would not start
  }
}

std::optional<std::string> PassesFroides::dom(const fs::path& page, int largeur, int hauteur,
                                              const ArretDuRendu& arret) {
  auto sortie = lancer(page, {fenetre_du_navigateur(largeur, hauteur), "--dump-dom"}, arret);
  if (!sortie) return std::nullopt;
  return commun::decoder_utf8(*sortie);
}

bool PassesFroides::capture(const fs::path& page, int largeur, int hauteur, double echelle, const fs::path& sortie,
                            const ArretDuRendu& arret) {
  std::ostringstream facteur;
  facteur << echelle;
  if (!lancer(page,
              {fenetre_du_navigateur(largeur, hauteur), "--force-device-scale-factor=" + facteur.str(),
               "--screenshot=" + sortie.string()},
              arret))
    return false;
  std::error_code ec;
  return fs::is_regular_file(sortie, ec);
}

bool PassesFroides::impression(const fs::path& page, const fs::path& pdf, const ArretDuRendu& arret) {
  if (!lancer(page, {"--no-pdf-header-footer", "--print-to-pdf=" + pdf.string()}, arret)) return false;
  return fichier_non_vide(pdf);
}

knowledge::ImageRgb recadree(const knowledge::ImageRgb& image, const std::array<int, 4>& boite) {
  const auto [l, t, r, b] = boite;
  knowledge::ImageRgb coupee;
  coupee.largeur = r - l;
  coupee.hauteur = b - t;
  coupee.pixels.reserve(static_cast<std::size_t>(coupee.largeur) * static_cast<std::size_t>(coupee.hauteur) * 3);
  for (int y = t; y < b; ++y) {
    const auto debut = image.pixels.begin() +
                       static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y) * image.largeur + l) * 3);
    coupee.pixels.insert(coupee.pixels.end(), debut, debut + static_cast<std::ptrdiff_t>(coupee.largeur) * 3);
  }
  return coupee;
}

commun::Resultat<std::string> png_de_la_capture(const fs::path& capture, double largeur, double hauteur,
                                                double echelle, int ppp) {
  auto image = ESSAYER(ouvrir_image(capture));
  auto rgb = ESSAYER(pixels_rgb(*image));
  const int l = std::clamp(static_cast<int>(std::lround(largeur * echelle)), 1, rgb.largeur);
  const int h = std::clamp(static_cast<int>(std::lround(hauteur * echelle)), 1, rgb.hauteur);
  if (l != rgb.largeur || h != rgb.hauteur) rgb = recadree(rgb, {0, 0, l, h});
  return png_rgb(rgb, ppp);
}

}  // namespace orvalin::tools::adapters
