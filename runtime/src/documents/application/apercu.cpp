/*
 * Runs the real renderer on an example document read from the templates folder and turns the PDF
 * into page images or a small cover picture. For a preview, the example is adapted to the callout
 * palette, checked against the schema, rendered in a temporary folder and read back before that
 * folder goes; the logo's colours are computed separately from pixel counts. For a thumbnail, one
 * paragraph replaces the example's blocks, and page 1 is scaled down and reduced to a palette. Two
 * caches share one mutex, held to look up or store an entry and released while rendering.
 * Exceptions derived from std::exception leave the public methods as ErreurDApercu.
 */
#include "documents/application/apercu.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "documents/adapters/images.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/domain/theme.hpp"
#include "documents/domain/traduction.hpp"

namespace orvalin::documents::application {

namespace {

namespace fs = std::filesystem;
using commun::Json;
using domain::StyleDocument;

auto journal() { return commun::journal("orvalin.documents"); }

// A malformed block (no object, no type, or a type that is not this string) is simply not a
// callout, so the adaptation passes over it and leaves the schema check to complain.
bool est_un_encadre(const Json& bloc) {
  return bloc.is_object() && bloc.contains("type") && bloc["type"] == std::string(domain::Encadre::genre);
}

// Works on a copy: only empty texts are filled, so whatever the user typed still shows. The cover
// is switched on whatever the style says, because these texts are there to fill it.
StyleDocument avec_les_textes_d_exemple(const StyleDocument& style) {
  StyleDocument s = style;
  if (s.emetteur.empty()) s.emetteur = EMETTEUR_D_EXEMPLE;
  if (s.destinataire.empty()) s.destinataire = DESTINATAIRE_D_EXEMPLE;
  if (s.sous_titre.empty()) s.sous_titre = SOUS_TITRE_D_EXEMPLE;
  s.page_de_garde = true;
  return s;
}

// The composition of the schema's form, or the error that names what is wrong with it.
domain::Composition composition_de(const Json& document) {
  auto composition = domain::composition_depuis(document);
  if (!composition) throw ErreurDApercu("document d'exemple invalide : " + composition.erreur().texte);
  return std::move(composition).valeur();
}

// The renderer's PDF of the composition in its own temporary folder, handed
// to `lire` while the folder exists; the folder goes on every way out.
template <typename Lecture>
auto rendu_puis_lu(MoteurDeRendu& moteur, const domain::Composition& composition, const StyleDocument& style,
                   std::string_view nom, Lecture&& lire) {
  const tools::DossierDeTravail dossier("orvalin-apercu-");
  const fs::path pdf = dossier.chemin() / nom;
  const auto rendu = moteur.rendre(composition, pdf, style, langues::Langue::FR, {});
  if (!rendu) throw ErreurDApercu("rendu de l'aperçu impossible : " + rendu.erreur().message);
  // The result is built before `dossier` is destroyed and its files go, so `lire` must return data
  // that stands on its own, such as decoded images, and not a path or an open session.
  return lire(pdf);
}

// Our sentence whatever was thrown below: an ErreurDApercu as it is, any
// other exception in French.
template <typename Faire>
auto sans_autre_exception(Faire&& faire) {
  try {
    return faire();
  } catch (const ErreurDApercu&) {
    // This handler has to come before the general one: ErreurDApercu is itself a std::exception
    // and would otherwise be wrapped a second time, with "aperçu impossible" in front of a
    // sentence that is already complete.
    throw;
  } catch (const std::exception& e) {
    throw ErreurDApercu("aperçu impossible : " + commun::phrase_d_exception(e));
  }
}

// Page 1 at twice the thumbnail's width, under the engine's lock from the
// opening to the closing (also when the rendering fails).
knowledge::ImageRgb premiere_page(const fs::path& pdf) {
  auto session = knowledge::ouvrir_pdf(pdf);
  if (!session) throw ErreurDApercu("vignette illisible : " + session.erreur().message);
  const auto taille = (*session)->taille_de_page(1);
  if (!taille) throw ErreurDApercu("vignette illisible : " + taille.erreur().message);
  // Written as a negation so that a NaN width is refused along with zero and negative ones, before
  // the division below.
  if (!(taille->largeur > 0)) throw ErreurDApercu("vignette illisible : page sans largeur");
  // The scale is pixels per point: a page 600 points wide gives 2 × 240 / 600 = 0.8, hence an
  // image 480 pixels wide that `vignette` then halves.
  auto image = (*session)->rendre(1, 2.0 * LARGEUR_DE_VIGNETTE / taille->largeur);
  if (!image) throw ErreurDApercu("vignette illisible : " + image.erreur().message);
  return std::move(image).valeur();
}


}  // namespace

// --- The rules -------------------------------------------------------------------------

Json adapte_a_la_palette(Json exemple, const std::vector<domain::StyleDEncadre>& palette) {
  if (!exemple.is_object() || !exemple.contains("blocks") || !exemple["blocks"].is_array()) return exemple;
  Json& blocs = exemple["blocks"];
  std::vector<std::size_t> encadres;
  for (std::size_t i = 0; i < blocs.size(); ++i)
    if (est_un_encadre(blocs[i])) encadres.push_back(i);
  if (encadres.empty()) return exemple;
  const std::size_t premier = encadres.front();
  const std::size_t dernier = encadres.back();
  if (!palette.empty()) blocs[premier]["style"] = palette.front().nom;
  // The last callout takes the role only if it was not given a style just above: with a single
  // callout and a palette it keeps the style, with a single callout and no palette it takes the
  // role.
  if (palette.empty() || dernier != premier) blocs[dernier]["role"] = std::string(domain::ROLE_ATTENTION);
  Json specimens = Json::array();
  // Starts at the third style: a palette of four gives two specimens, for indices 2 and 3, and a
  // palette of two or fewer gives none.
  for (std::size_t i = 2; i < palette.size(); ++i)
    specimens.push_back({{"type", std::string(domain::Encadre::genre)},
                         {"title", palette[i].nom},
                         {"text", std::string(SPECIMEN)},
                         {"style", palette[i].nom}});
  blocs.insert(blocs.begin() + static_cast<std::ptrdiff_t>(dernier) + 1, specimens.begin(), specimens.end());
  return exemple;
}

// With the contents off, no contents page uses up one of the few pages a preview shows. The date
// is left as the style has it.
StyleDocument style_de_l_apercu(const StyleDocument& style) {
  StyleDocument s = avec_les_textes_d_exemple(style);
  s.sommaire = false;
  return s;
}

StyleDocument style_de_la_vignette(const StyleDocument& style) {
  StyleDocument s = avec_les_textes_d_exemple(style);
  if (s.date.empty()) s.date = DATE_DE_VIGNETTE;
  return s;
}

std::vector<std::string> couleurs_des_pixels(const tools::PixelsDecodes& rgba) {
  if (rgba.canaux != 4) return {};
  struct Seau {
    std::uint32_t cle;
    std::size_t pixels;
    std::string couleur;  // the first pixel met in the bucket
  };
  std::vector<Seau> seaux;  // in the order first met
  std::map<std::uint32_t, std::size_t> rang;
  // Bounded both by the bytes present and by the announced size, so neither a short buffer nor a
  // negative dimension leads to a read past the end.
  const std::size_t n = std::min(rgba.pixels.size() / 4,
                                 static_cast<std::size_t>(std::max(rgba.largeur, 0)) *
                                     static_cast<std::size_t>(std::max(rgba.hauteur, 0)));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t r = rgba.pixels[4 * i];
    const std::uint8_t g = rgba.pixels[4 * i + 1];
    const std::uint8_t b = rgba.pixels[4 * i + 2];
    const std::uint8_t a = rgba.pixels[4 * i + 3];
    if (a < 128) continue;
    const int haut = std::max({r, g, b});
    const int bas = std::min({r, g, b});
    if (haut - bas < 40 || haut < 40) continue;
    // One key per bucket, made of the three channels divided by 8: (203, 17, 90) gives 25, 2 and
    // 11, the same key as (200, 16, 88), so near-identical shades of one logo colour are counted
    // together.
    const std::uint32_t cle = static_cast<std::uint32_t>(r / 8) << 16 | static_cast<std::uint32_t>(g / 8) << 8 |
                              static_cast<std::uint32_t>(b / 8);
    // The rank offered is the size before the push, which is the index the new bucket takes on the
    // next line; the two statements must stay in this order.
    const auto [it, nouveau] = rang.try_emplace(cle, seaux.size());
    if (nouveau) seaux.push_back({cle, 0, domain::couleur_hexa(r, g, b)});
    ++seaux[it->second].pixels;
  }
  // Stability is what keeps the bucket met first ahead on a tie. The ranks in `rang` no longer
  // match after this sort and are not used again.
  std::stable_sort(seaux.begin(), seaux.end(), [](const Seau& a, const Seau& b) { return a.pixels > b.pixels; });
  std::vector<std::string> couleurs;
  for (std::size_t i = 0; i < seaux.size() && i < COULEURS_DU_LOGO; ++i) couleurs.push_back(seaux[i].couleur);
  return couleurs;
}

std::vector<std::string> couleurs_du_logo(const std::optional<fs::path>& chemin) {
  if (!chemin || chemin->empty()) return {};
  try {
    std::error_code code;
    // A FIFO, a device or a folder is no logo: nothing is opened.
    if (!fs::is_regular_file(*chemin, code)) return {};
    // Both kinds of failure end in an empty list; they differ only in how they are logged.
    const auto inutilisable = [&](const commun::Erreur& erreur) {
      if (adapters::erreurs_d_image(erreur)) adapters::image_ignoree(*chemin, erreur);
      else journal()->warn("couleurs du logo non lues ({}) : {}", chemin->string(), erreur.message);
      return std::vector<std::string>{};
    };
    // The size is checked before the decoding, so a refused picture is given up without its pixels
    // being read.
    if (auto taille = tools::verifier_la_taille(*chemin, tools::JpegReduit::OUI); !taille)
      return inutilisable(taille.erreur());
    auto image = tools::ouvrir_image_reduite(*chemin, COTE_DE_DECODAGE_DU_LOGO);
    if (!image) return inutilisable(image.erreur());
    auto pixels = tools::pixels_rgba(**image, COTE_D_ANALYSE_DU_LOGO);
    if (!pixels) return inutilisable(pixels.erreur());
    return couleurs_des_pixels(*pixels);
  } catch (const std::exception& e) {
    journal()->warn("couleurs du logo non lues ({}) : {}", chemin->string(), commun::phrase_d_exception(e));
    return {};
  }
}

// --- Previews and thumbnails ----------------------------------------------------------

Apercus::Apercus(std::shared_ptr<MoteurDeRendu> moteur, fs::path modeles)
    : moteur_(std::move(moteur)), modeles_(std::move(modeles)) {}

Json Apercus::exemple() const {
  const fs::path fichier = modeles_ / EXEMPLE_JSON;
  const auto lu = commun::lire_fichier_entier(fichier, OCTETS_D_EXEMPLE_MAX);
  if (lu.etat == commun::EtatDuFichier::ABSENT)
    throw ErreurDApercu("document d'exemple absent : " + fichier.string());
  if (lu.etat != commun::EtatDuFichier::LU)
    throw ErreurDApercu("document d'exemple illisible : " + fichier.string() + " (" + lu.raison + ")");
  auto json = commun::lire_json(lu.contenu);
  if (!json) throw ErreurDApercu("document d'exemple illisible : " + fichier.string() + " (" + json.erreur().message + ")");
  if (!json->is_object()) throw ErreurDApercu("document d'exemple illisible : " + fichier.string() + " (objet attendu)");
  Json exemple = Json::object();
  // Only these two keys go on to the schema. One that is missing is left out here, and
  // `composition_de` then judges the result.
  for (const char* cle : {"title", "blocks"})
    if (json->contains(cle)) exemple[cle] = (*json)[cle];
  return exemple;
}

// `apercu_du_style` calls this inside its own wrapper; an ErreurDApercu raised here crosses both
// unchanged.
Json Apercus::document_de_l_apercu(const StyleDocument& style) const {
  return sans_autre_exception([&] { return adapte_a_la_palette(exemple(), adapters::theme_de(style).styles_d_encadre); });
}

Apercu Apercus::apercu_du_style(const StyleDocument& style) const {
  return sans_autre_exception([&] {
    const domain::Composition composition = composition_de(document_de_l_apercu(style));
    Apercu apercu;
    apercu.pages = rendu_puis_lu(*moteur_, composition, style_de_l_apercu(style), "apercu.pdf", [](const fs::path& pdf) {
      auto pages = knowledge::images_des_pages(pdf, DPI_DE_L_APERCU, PAGES_DE_L_APERCU);
      if (!pages) throw ErreurDApercu("pages de l'aperçu illisibles : " + pages.erreur().message);
      return std::move(pages).valeur();
    });
    // A logo that cannot be read leaves the suggestions empty and does not cost the user the
    // preview.
    apercu.couleurs_suggerees = couleurs_du_logo(style.logo ? std::optional<fs::path>(*style.logo) : std::nullopt);
    return apercu;
  });
}

// Has no wrapper or cache of its own: the two public thumbnail methods supply both, and must call
// it without holding `verrou_`, as it runs a whole rendering.
std::string Apercus::vignette(const StyleDocument& style) const {
  Json document = exemple();
  Json paragraphe = {{"type", std::string(domain::Paragraphe::genre)}, {"text", std::string(TEXTE_DE_VIGNETTE)}};
  document["blocks"] = Json::array();
  document["blocks"].push_back(std::move(paragraphe));
  const domain::Composition composition = composition_de(document);
  const knowledge::ImageRgb page = rendu_puis_lu(*moteur_, composition, style_de_la_vignette(style), "vignette.pdf",
                                                 premiere_page);
  if (page.largeur < 1 || page.hauteur < 1) throw ErreurDApercu("vignette vide");
  // Keeps the page's proportions: 480 × 679 pixels give 679 × 240 / 480 = 339.5, rounded to 340.
  // The floor of 1 covers a page so flat that its height would round to zero.
  const int hauteur = std::max(
      1, static_cast<int>(std::lround(static_cast<double>(page.hauteur) * LARGEUR_DE_VIGNETTE / page.largeur)));
  const auto reduite = tools::pixels_redimensionnes(page, LARGEUR_DE_VIGNETTE, hauteur);
  if (!reduite) throw ErreurDApercu("vignette impossible : " + reduite.erreur().message);
  const auto png = tools::png_en_palette(*reduite, COULEURS_DE_VIGNETTE);
  if (!png) throw ErreurDApercu("vignette impossible : " + png.erreur().message);
  return commun::base64(*png);
}

std::string Apercus::vignette_du_style(const StyleDocument& style) {
  return sans_autre_exception([&] {
    {
      const std::lock_guard garde(verrou_);
      const auto it = std::find_if(des_styles_.begin(), des_styles_.end(), [&](const auto& e) { return e.first == style; });
      if (it != des_styles_.end()) {
        // Moving the entry to the front marks it as the most recently used. A splice relinks the
        // node without copying it, so `it` stays valid for the return.
        des_styles_.splice(des_styles_.begin(), des_styles_, it);
        return it->second;
      }
    }
    std::string rendue = vignette(style);
    const std::lock_guard garde(verrou_);
    // Another thread may have rendered the same style meanwhile: one entry each.
    const auto it = std::find_if(des_styles_.begin(), des_styles_.end(), [&](const auto& e) { return e.first == style; });
    if (it != des_styles_.end()) {
      des_styles_.splice(des_styles_.begin(), des_styles_, it);
    } else {
      des_styles_.emplace_front(style, rendue);
      // The back of the list holds the style unused for longest. A rendering that throws never
      // gets this far, so it stores nothing and evicts nothing.
      if (des_styles_.size() > STYLES_EN_CACHE) des_styles_.pop_back();
    }
    return rendue;
  });
}

std::string Apercus::vignette_du_modele(std::string_view id) {
  return sans_autre_exception([&] {
    {
      const std::lock_guard garde(verrou_);
      if (const auto it = des_modeles_.find(id); it != des_modeles_.end()) return it->second;
    }
    const auto& catalogue = adapters::modeles();
    // Checked before rendering: this map has no eviction, and refusing unknown ids keeps it no
    // larger than the catalogue.
    if (std::none_of(catalogue.begin(), catalogue.end(), [&](const auto& m) { return m.first == id; }))
      throw ErreurDApercu("modèle inconnu : " + std::string(id));
    StyleDocument style;
    style.modele = std::string(id);
    std::string rendue = vignette(style);
    const std::lock_guard garde(verrou_);
    // If another thread stored the same template meanwhile, its entry is kept and this one's equal
    // result is still returned.
    des_modeles_.try_emplace(std::string(id), rendue);
    return rendue;
  });
}

Apercus& apercus() {
  // Built at the first call; the language guarantees that concurrent first calls construct it
  // once.
  static Apercus process(moteur_du_module(), adapters::dossier_des_modeles());
  return process;
}

Json document_de_l_apercu(const StyleDocument& style) { return apercus().document_de_l_apercu(style); }
Apercu apercu_du_style(const StyleDocument& style) { return apercus().apercu_du_style(style); }
std::string vignette_du_style(const StyleDocument& style) { return apercus().vignette_du_style(style); }
std::string vignette_du_modele(std::string_view id) { return apercus().vignette_du_modele(id); }

}  // namespace orvalin::documents::application
