// Style previews and thumbnails: the example adapted to a palette, the logo's
// colours, the rendered previews and thumbnails with their caches, the
// template list and the settings a document is rendered with.

#include "documents/application/apercu.hpp"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <vips/vips8>

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/application/reglages_en_vigueur.hpp"
#include "documents/domain/design.hpp"
#include "documents/domain/traduction.hpp"
#include "documents/moteur_qui_delegue.hpp"
#include "knowledge/knowledge.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::application {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using domain::StyleDEncadre;
using domain::StyleDocument;
using tests::DossierTemporaire;

// --- Fixtures ----------------------------------------------------------------------------

Json encadre(const std::string& titre) { return {{"type", "callout"}, {"title", titre}, {"text", titre + "."}}; }
Json paragraphe(const std::string& texte) { return {{"type", "paragraph"}, {"text", texte}}; }

// Styles made here differ only by name, so a test that finds a name in a block knows which entry
// of the palette it came from.
StyleDEncadre style_d_encadre(const std::string& nom) { return {nom, "cadre", "#EEF3F8", "#1B3A5C", {}, {}}; }

// Takes the first n names in a fixed order, so the third style is "Chantier". n must not exceed 3:
// the names are indexed without a check. With 0 the palette is empty, which stands for a template
// that has no callout styles of its own.
std::vector<StyleDEncadre> palette_de(std::size_t n) {
  const std::vector<std::string> noms{"Clé", "Vigilance", "Chantier"};
  std::vector<StyleDEncadre> palette;
  for (std::size_t i = 0; i < n; ++i) palette.push_back(style_d_encadre(noms[i]));
  return palette;
}

// The block expected when a palette has a third style. Its text comes from the SPECIMEN constant
// of the code under test, so a change of wording there does not break the comparison, while a
// change of place or of style name does.
Json specimen(const std::string& nom) {
  return {{"type", "callout"}, {"title", nom}, {"text", std::string(SPECIMEN)}, {"style", nom}};
}

// Takes the block by value and returns the changed copy. The cases below build several
// expectations from the same block, which must stay as it was.
Json avec(Json bloc, const std::string& cle, const std::string& valeur) {
  bloc[cle] = valeur;
  return bloc;
}

// A renderer that hands each rendering to `rendu` (by default the real
// renderer's), counts them, and keeps the style and path it was given.
class MoteurTemoin final : public essais::MoteurQuiDelegue {
 public:
  using Rendu = std::function<commun::Resultat<adapters::PagesEtTitres>(const domain::Composition&, const fs::path&,
                                                                        const StyleDocument&)>;
  // With no function given, rendu_ is empty and rendre falls back on the inherited reel_.
  explicit MoteurTemoin(Rendu rendu = {}) : rendu_(std::move(rendu)) {}

  // The call is recorded before anything is rendered, so a rendering that fails counts as well.
  // Tests rely on this to tell a new attempt from an answer taken out of a cache.
  commun::Resultat<adapters::PagesEtTitres> rendre(const domain::Composition& composition, const fs::path& chemin,
                                                   const std::optional<StyleDocument>& style, langues::Langue langue,
                                                   const adapters::ProgressionDuRendu& progression) override {
    {
      // The lock covers the records and is released at the end of this block. Renderings started
      // from several threads can then overlap, which holding it during the rendering would
      // prevent.
      const std::lock_guard garde(verrou_);
      ++rendus_;
      chemins_.push_back(chemin);
      // A missing style is recorded as a default one, so the three records grow together, one
      // entry a call. The real renderer still receives the original optional.
      styles_.push_back(style.value_or(StyleDocument{}));
    }
    if (rendu_) return rendu_(composition, chemin, style.value_or(StyleDocument{}));
    return reel_->rendre(composition, chemin, style, langue, progression);
  }

  int rendus() const {
    const std::lock_guard garde(verrou_);
    return rendus_;
  }
  // Returns a copy made under the lock, so the caller can walk through it while other renderings
  // add paths.
  std::vector<fs::path> chemins() const {
    const std::lock_guard garde(verrou_);
    return chemins_;
  }
  // Needs at least one rendering beforehand: back() on an empty vector is undefined.
  StyleDocument dernier_style() const {
    const std::lock_guard garde(verrou_);
    return styles_.back();
  }

 private:
  Rendu rendu_;
  // Mutable because the const readers lock it too.
  mutable std::mutex verrou_;
  int rendus_ = 0;
  std::vector<fs::path> chemins_;
  std::vector<StyleDocument> styles_;
};

// A one-page PDF of the real renderer, rendered once for the tests that need
// a cheap renderer: it is copied at each rendering's path.
const std::string& pdf_d_une_page() {
  // A local static is initialised once, even when several threads arrive together, as they do in
  // the test with four threads. The others wait for the bytes instead of rendering their own.
  static const std::string octets = [] {
    DossierTemporaire dossier;
    domain::Composition composition{"Essai", {domain::Paragraphe{"Exemple.", {}}}};
    const auto rendu = adapters::moteur_en_processus()->rendre(composition, dossier / "essai.pdf", std::nullopt,
                                                               langues::Langue::FR, {});
    EXPECT_TRUE(rendu) << rendu.erreur().message;
    // The bytes are read into the string before the temporary folder goes out of scope, so nothing
    // depends on the file afterwards.
    return tests::lire_fichier(dossier / "essai.pdf");
  }();
  return octets;
}

// Writes the same PDF whatever the composition or style. Two thumbnails made through it are
// therefore equal, and tests using it have to look at the number of renderings to see whether a
// cache answered.
MoteurTemoin::Rendu qui_copie() {
  return [](const domain::Composition&, const fs::path& chemin, const StyleDocument&)
             -> commun::Resultat<adapters::PagesEtTitres> {
    tests::ecrire_fichier(chemin, pdf_d_une_page());
    return adapters::PagesEtTitres{1, {}, {}};
  };
}

// Fails after writing a file beside the requested path, so the folder is not empty when the caller
// has to remove it.
MoteurTemoin::Rendu qui_echoue() {
  return [](const domain::Composition&, const fs::path& chemin, const StyleDocument&)
             -> commun::Resultat<adapters::PagesEtTitres> {
    // What it left behind must go with its folder.
    tests::ecrire_fichier(chemin.parent_path() / "reste.tmp", "à moitié écrit");
    return commun::Erreur::de("essai", "rendu refusé");
  };
}

fs::path dossier_des_modeles() { return adapters::dossier_des_modeles(); }

// The bytes of a base64 text.
std::string decode(const std::string& texte) {
  // Base64 turns each group of 4 characters into 3 bytes, so this is the room the decoder needs,
  // padding included.
  std::string octets(texte.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(octets.data()),
                                reinterpret_cast<const unsigned char*>(texte.data()), static_cast<int>(texte.size()));
  // EVP_DecodeBlock returns -1 on malformed input, such as a length that is not a multiple of 4.
  EXPECT_GE(n, 0);
  // The decoder counts the bytes that stand for padding as data, so one is taken off for each
  // final '='. "TQ==" gives n = 3 and two padding signs, which leaves the single byte "M".
  std::size_t bourrage = 0;
  while (bourrage < 2 && texte.size() > bourrage && texte[texte.size() - 1 - bourrage] == '=') ++bourrage;
  octets.resize(static_cast<std::size_t>(std::max(n, 0)) - bourrage);
  return octets;
}

// Reads four bytes, most significant first, the order PNG uses for its numbers: 00 00 00 F0 gives
// 240. Each char goes through unsigned char first, otherwise a byte of 0x80 or more could be
// sign-extended and spoil the higher bits. The caller makes sure that i + 3 is inside the string.
std::uint32_t grand_boutiste(const std::string& o, std::size_t i) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(o[i])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(o[i + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(o[i + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(o[i + 3]));
}

// What a PNG's header and palette chunk say.
struct EnteteDePng {
  std::uint32_t largeur = 0;
  std::uint32_t hauteur = 0;
  int type_de_couleur = -1;  // 3: indexed
  std::size_t couleurs = 0;  // entries of the palette chunk
};

// Reads the PNG directly rather than through the image library, so that the colour type and
// palette seen are those in the file and not those of a decoded picture. Anything that does not
// start like a PNG gives the default values, whose type -1 and zero sizes make the callers'
// expectations fail.
EnteteDePng entete_de(const std::string& png) {
  EnteteDePng e;
  // 33 bytes are the 8 of the signature and the 25 of the IHDR chunk: length 4, name 4, data 13,
  // checksum 4. Past this check the fixed offsets below are in range.
  if (png.size() < 33 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n" || png.substr(12, 4) != "IHDR") return e;
  e.largeur = grand_boutiste(png, 16);
  e.hauteur = grand_boutiste(png, 20);
  e.type_de_couleur = static_cast<unsigned char>(png[25]);
  // Walks through the chunks from the end of the signature. The condition guarantees that the
  // length and the name, 8 bytes together, can be read.
  for (std::size_t i = 8; i + 8 <= png.size();) {
    const std::uint32_t longueur = grand_boutiste(png, i);
    // A palette entry takes 3 bytes, one for each of red, green and blue: a chunk of 288 bytes
    // holds 96 colours.
    if (png.substr(i + 4, 4) == "PLTE") e.couleurs = longueur / 3;
    // The length counts the data alone; the 12 other bytes are the length field, the name and the
    // checksum. From 8, an IHDR of 13 bytes leads to 33.
    i += 12 + longueur;
  }
  return e;
}

// For review by eye, the picture is kept where ORVALIN_CAPTURES says.
void garder(const std::string& png, const std::string& nom) {
  // When the variable is not set nothing is written, and no expectation depends on the file.
  if (const char* captures = std::getenv("ORVALIN_CAPTURES")) tests::ecrire_fichier(fs::path(captures) / nom, png);
}

// An RGBA PNG written by the image library.
void ecrire_png_rgba(const fs::path& chemin, int largeur, int hauteur,
                     const std::function<std::array<std::uint8_t, 4>(int, int)>& pixel) {
  // The image library has to be initialised before the first image is made with it.
  tools::initialiser_les_images();
  std::vector<std::uint8_t> octets;
  octets.reserve(static_cast<std::size_t>(largeur) * hauteur * 4);
  // Row by row and with the four channels of a pixel side by side, the layout new_from_memory
  // expects.
  for (int y = 0; y < hauteur; ++y)
    for (int x = 0; x < largeur; ++x) {
      const auto p = pixel(x, y);
      octets.insert(octets.end(), p.begin(), p.end());
    }
  // new_from_memory does not copy the buffer, so octets must stay alive and unchanged until
  // pngsave has finished, which it has when this statement ends. The copy step tags the bands as
  // sRGB, so that they are saved as colours with transparency and not as four plain bands.
  vips::VImage::new_from_memory(octets.data(), octets.size(), largeur, hauteur, 4, VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .pngsave(chemin.c_str());
}

// --- The example adapted to a palette ----------------------------------------------------

struct CasDePalette {
  std::string nom;
  Json blocs;
  // How many styles palette_de is asked for, from 0 to 3.
  std::size_t styles;
  Json attendus;
};

// The rules the cases fix: the first callout takes the first style of the palette and the last
// takes the attention role. When one callout is both, the style wins if there is a palette, the
// role if there is none. From three styles on, a specimen of the third follows the last callout;
// without any callout nothing is added.
TEST(ApercuPalette, les_encadres_de_l_exemple_prennent_la_palette) {
  const Json titre = {{"type", "heading"}, {"text", "Contexte"}, {"level", 1}};
  const Json cle = encadre("L'essentiel");
  const Json attention = encadre("Point d'attention");
  const Json milieu = encadre("Un encadré libre");
  // The callout in the middle must come out unchanged in each case, and the paragraph after the
  // last callout shows that the specimen is inserted there and not at the end of the list.
  const Json trois = Json::array({cle, titre, milieu, paragraphe("Fin."), attention, paragraphe("Après.")});
  const std::vector<CasDePalette> cas{
      {"sans palette : le dernier en attention, aucun spécimen", trois, 0,
       Json::array({cle, titre, milieu, paragraphe("Fin."), avec(attention, "role", "attention"), paragraphe("Après.")})},
      {"un style : le premier le prend, le dernier en attention", trois, 1,
       Json::array({avec(cle, "style", "Clé"), titre, milieu, paragraphe("Fin."), avec(attention, "role", "attention"),
                    paragraphe("Après.")})},
      {"deux styles : pas de spécimen", trois, 2,
       Json::array({avec(cle, "style", "Clé"), titre, milieu, paragraphe("Fin."), avec(attention, "role", "attention"),
                    paragraphe("Après.")})},
      {"trois styles : un spécimen du troisième juste après le dernier encadré", trois, 3,
       Json::array({avec(cle, "style", "Clé"), titre, milieu, paragraphe("Fin."), avec(attention, "role", "attention"),
                    specimen("Chantier"), paragraphe("Après.")})},
      {"un seul encadré et une palette : le premier style, pas d'attention", Json::array({titre, cle}), 2,
       Json::array({titre, avec(cle, "style", "Clé")})},
      {"un seul encadré sans palette : en attention", Json::array({cle, titre}), 0,
       Json::array({avec(cle, "role", "attention"), titre})},
      {"un seul encadré et trois styles : le spécimen le suit", Json::array({cle, titre}), 3,
       Json::array({avec(cle, "style", "Clé"), specimen("Chantier"), titre})},
      {"aucun encadré : rien ne change, pas même un spécimen", Json::array({titre, paragraphe("Seul.")}), 3,
       Json::array({titre, paragraphe("Seul.")})},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // The title and a key the adaptation has no use for must survive it, since only the blocks are
    // to change.
    const Json exemple = {{"title", "Rapport"}, {"blocks", c.blocs}, {"autre", 1}};
    const Json adapte = adapte_a_la_palette(exemple, palette_de(c.styles));
    EXPECT_EQ(adapte["blocks"], c.attendus);
    EXPECT_EQ(adapte["title"], "Rapport");
    EXPECT_EQ(adapte["autre"], 1);
  }
}

// A null value, a list, an object without blocks and blocks that are not a list. The palette has
// three styles, so a readable example with a callout would have been changed.
TEST(ApercuPalette, un_exemple_sans_blocs_lisibles_revient_tel_quel) {
  for (const Json& exemple : {Json(), Json::array(), Json{{"title", "T"}}, Json{{"blocks", "texte"}}})
    EXPECT_EQ(adapte_a_la_palette(exemple, palette_de(3)), exemple);
}

TEST(ApercuExemple, l_exemple_livre_est_une_composition_valide_qui_finit_sur_un_point_d_attention) {
  // Reads the example shipped with the templates, so an edit of that document that breaks the
  // rules below fails here.
  const Apercus apercus(std::make_shared<MoteurTemoin>(), dossier_des_modeles());
  const Json document = apercus.document_de_l_apercu(StyleDocument{});
  const auto composition = domain::composition_depuis(document);
  // The adapted document must still pass the conversion a rendering needs, not merely be
  // well-formed JSON.
  ASSERT_TRUE(composition) << composition.erreur().texte;
  std::vector<domain::Encadre> encadres;
  for (const auto& bloc : composition->blocs)
    if (const auto* e = std::get_if<domain::Encadre>(&bloc)) encadres.push_back(*e);
  // With a single callout, front() and back() would be the same block and the expectations on the
  // first and the last would contradict each other.
  ASSERT_GE(encadres.size(), 2u);
  // The default style brings no palette, so the first callout keeps neither a role nor a style.
  EXPECT_EQ(encadres.front().role, "");
  EXPECT_EQ(encadres.front().style, "");
  EXPECT_EQ(encadres.back().role, "attention");
  EXPECT_FALSE(composition->titre.empty());

  // A template with its own palette (artisan): its styles, as the renderer draws them.
  StyleDocument artisan;
  artisan.modele = "artisan";
  const auto palette = adapters::theme_de(artisan).styles_d_encadre;
  // Stops the test here if the template has lost its palette, because front() is called on it
  // below.
  ASSERT_FALSE(palette.empty());
  const Json adapte = apercus.document_de_l_apercu(artisan);
  // The first block of type callout is the one that takes the palette's first style, wherever it
  // stands in the document.
  const auto premier = std::find_if(adapte["blocks"].begin(), adapte["blocks"].end(),
                                    [](const Json& b) { return b["type"] == "callout"; });
  ASSERT_NE(premier, adapte["blocks"].end());
  EXPECT_EQ((*premier)["style"], palette.front().nom);
}

// Covers the failures that come before any rendering. The preview and the thumbnail must both
// throw, and the message must say whether the example is absent, unreadable or invalid. Valid JSON
// that is not an object counts as unreadable; an object without a title counts as invalid.
TEST(ApercuExemple, un_exemple_absent_ou_invalide_est_une_erreur_qui_le_nomme) {
  DossierTemporaire dossier;
  auto moteur = std::make_shared<MoteurTemoin>(qui_copie());
  Apercus apercus(moteur, dossier.chemin());
  const struct {
    std::string nom;
    std::string contenu;  // empty: no file
    std::string attendu;
  } cas[] = {
      {"absent", "", "document d'exemple absent"},
      {"pas du JSON", "{titre", "document d'exemple illisible"},
      {"une liste", "[1, 2]", "document d'exemple illisible"},
      {"sans titre", R"({"blocks": []})", "document d'exemple invalide"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Removes what the previous case left, so that an empty content really means no file. Removing
    // a file that does not exist is not an error.
    fs::remove(dossier / "exemple.json");
    if (!c.contenu.empty()) tests::ecrire_fichier(dossier / "exemple.json", c.contenu);
    // A try block rather than EXPECT_THROW because the text of the error is examined. Reaching the
    // line after the call means nothing was thrown.
    try {
      (void)apercus.apercu_du_style(StyleDocument{});
      ADD_FAILURE() << "aperçu rendu";
    } catch (const ErreurDApercu& e) {
      EXPECT_NE(std::string(e.what()).find(c.attendu), std::string::npos) << e.what();
    }
    EXPECT_THROW((void)apercus.vignette_du_style(StyleDocument{}), ErreurDApercu);
  }
  // The renderer was never called: the example is checked first, and a broken one costs no
  // rendering.
  EXPECT_EQ(moteur->rendus(), 0);

  // A block the schema refuses fails the preview; the thumbnail keeps only the title.
  tests::ecrire_fichier(dossier / "exemple.json", R"({"title": "T", "blocks": [{"type": "callout"}]})");
  EXPECT_THROW((void)apercus.apercu_du_style(StyleDocument{}), ErreurDApercu);
  EXPECT_EQ(moteur->rendus(), 0);
}

// --- The styles drawn ---------------------------------------------------------------------

TEST(ApercuStyles, les_textes_vides_prennent_ceux_de_l_exemple_et_le_sommaire_s_efface) {
  StyleDocument vide;
  // Asked for on purpose, so that its absence from the preview's style below is a change and not
  // the default value.
  vide.sommaire = true;
  const StyleDocument apercu = style_de_l_apercu(vide);
  EXPECT_EQ(apercu.emetteur, "Votre nom ou votre organisation");
  EXPECT_EQ(apercu.destinataire, "Destinataire");
  EXPECT_EQ(apercu.sous_titre, "Sous-titre : l'objet du document");
  EXPECT_TRUE(apercu.page_de_garde);
  EXPECT_FALSE(apercu.sommaire);
  // The preview leaves an empty date empty, whereas the thumbnail further down fills it in.
  EXPECT_EQ(apercu.date, "");

  // Texts that the user has given must pass through untouched; the example's texts are there only
  // for empty fields.
  StyleDocument rempli;
  rempli.emetteur = "Maçonnerie Durand";
  rempli.destinataire = "Mairie de Bron";
  rempli.sous_titre = "Réfection de la toiture";
  rempli.date = "Mars 2027";
  const StyleDocument garde = style_de_l_apercu(rempli);
  EXPECT_EQ(garde.emetteur, "Maçonnerie Durand");
  EXPECT_EQ(garde.destinataire, "Mairie de Bron");
  EXPECT_EQ(garde.sous_titre, "Réfection de la toiture");

  // The thumbnail gets a fixed date rather than the current one, so equal styles give equal
  // pictures whatever the day. A date given in the style still wins.
  EXPECT_EQ(style_de_la_vignette(vide).date, "Novembre 2026");
  EXPECT_TRUE(style_de_la_vignette(vide).page_de_garde);
  EXPECT_EQ(style_de_la_vignette(rempli).date, "Mars 2027");
  EXPECT_EQ(style_de_la_vignette(rempli).emetteur, "Maçonnerie Durand");
}

// --- The logo's colours ------------------------------------------------------------------

tools::PixelsDecodes pixels(std::vector<std::array<std::uint8_t, 4>> liste) {
  // One row as wide as the list is long, with four channels, so a pixel's place in the list is
  // also the order in which it is seen.
  tools::PixelsDecodes p{static_cast<int>(liste.size()), 1, 4, {}};
  for (const auto& px : liste) p.pixels.insert(p.pixels.end(), px.begin(), px.end());
  return p;
}

// Fixes which pixels count as a colour, how close ones are grouped and in what order the result
// comes.
TEST(ApercuLogo, les_couleurs_des_pixels) {
  using P = std::array<std::uint8_t, 4>;
  // The spread is the largest channel minus the smallest: {90, 110, 129} gives 39 and is taken for
  // grey, {100, 140, 100} gives 40 and counts. Alpha 128 counts and 127 does not. Two near shades
  // fall in one group, named by its first pixel: 201, 17, 30 is #C9111E. With five colours seen
  // once each, the fifth is dropped.
  const struct {
    std::string nom;
    std::vector<P> pixels;
    std::vector<std::string> attendues;
  } cas[] = {
      {"blanc, noir et gris : aucune", {{255, 255, 255, 255}, {0, 0, 0, 255}, {128, 128, 128, 255}, {90, 110, 129, 255}}, {}},
      {"un écart de 40 compte, de 39 non", {{100, 140, 100, 255}, {100, 139, 100, 255}}, {"#648C64"}},
      {"opaque à moitié compte, en dessous non", {{200, 10, 10, 128}, {10, 10, 200, 127}}, {"#C80A0A"}},
      {"la couleur exacte du premier pixel du seau", {{201, 17, 30, 255}, {206, 22, 25, 255}}, {"#C9111E"}},
      {"les plus nombreuses d'abord, à égalité la première vue",
       {{10, 200, 10, 255}, {200, 10, 10, 255}, {200, 10, 10, 255}, {10, 10, 200, 255}},
       {"#C80A0A", "#0AC80A", "#0A0AC8"}},
      {"quatre au plus",
       {{200, 10, 10, 255}, {10, 200, 10, 255}, {10, 10, 200, 255}, {200, 200, 10, 255}, {10, 200, 200, 255}},
       {"#C80A0A", "#0AC80A", "#0A0AC8", "#C8C80A"}},
      {"en hexadécimal majuscule", {{171, 205, 239, 255}}, {"#ABCDEF"}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(couleurs_des_pixels(pixels(c.pixels)), c.attendues);
  }
  // The same red that counts with four channels gives nothing with three: the function expects
  // pixels with an alpha channel.
  tools::PixelsDecodes rgb{1, 1, 3, {200, 10, 10}};
  EXPECT_TRUE(couleurs_des_pixels(rgb).empty());
}

// A logo comes from the user's settings, so whatever the path leads to, the answer is a list that
// may be empty and not an exception.
TEST(ApercuLogo, un_logo_inutilisable_ne_donne_aucune_couleur_et_n_echoue_jamais) {
  DossierTemporaire dossier;
  soutien::CaptureDuJournal journal;
  // A red mark on a transparent blue ground.
  ecrire_png_rgba(dossier / "transparent.png", 40, 40, [](int x, int y) -> std::array<std::uint8_t, 4> {
    // The mark covers 20 × 20 = 400 pixels and the ground the other 1200. If transparent pixels
    // were counted, blue would come first.
    if (x >= 10 && x < 30 && y >= 10 && y < 30) return {190, 30, 40, 255};
    return {20, 60, 220, 0};
  });
  ecrire_png_rgba(dossier / "gris.png", 30, 30, [](int x, int) -> std::array<std::uint8_t, 4> {
    // x goes up to 29, so the value stays at 232 or below and fits in a byte. Equal channels make
    // each pixel grey.
    const auto v = static_cast<std::uint8_t>(x * 8);
    return {v, v, v, 255};
  });
  tests::ecrire_fichier(dossier / "logo.svg",
                        R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><rect width="40" height="40" fill="#C00"/></svg>)");
  // Opening a pipe for reading blocks until someone writes to it. Nobody does here, so an attempt
  // to open it would hang the test.
  ASSERT_EQ(::mkfifo((dossier / "tube.png").c_str(), 0600), 0);
  // A folder whose name ends like a picture's: the extension alone must not be enough to have it
  // opened.
  fs::create_directories(dossier / "dossier.png");
  // 9500 × 9500 (90 Mpx): a PNG has no reduced decoding.
  tools::initialiser_les_images();
  (vips::VImage::black(9500, 9500).cast(VIPS_FORMAT_UCHAR))
      .pngsave((dossier / "immense.png").c_str(), vips::VImage::option()->set("compression", 1));

  // 190, 30, 40 in hexadecimal is BE, 1E, 28. The transparent blue does not appear.
  EXPECT_EQ(couleurs_du_logo(dossier / "transparent.png"), std::vector<std::string>{"#BE1E28"});
  const struct {
    std::string nom;
    std::optional<fs::path> chemin;
    std::string journalise;  // in the "image ignorée" line, when one is expected
  } cas[] = {
      {"pas de logo", std::nullopt, ""},
      {"un chemin vide", fs::path(), ""},
      {"un fichier absent", dossier / "absent.png", ""},
      {"un dossier", dossier / "dossier.png", ""},
      {"un tube, jamais ouvert", dossier / "tube.png", ""},
      {"blanc, noir et gris", dossier / "gris.png", ""},
      {"un SVG", dossier / "logo.svg", "logo.svg"},
      {"une image de 90 Mpx, refusée avant d'être décodée", dossier / "immense.png", "90 Mpx"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_TRUE(couleurs_du_logo(c.chemin).empty());
    // The captured log keeps growing from one case to the next. This works because each expected
    // text, the SVG's name or "90 Mpx", belongs to one case, so an earlier line cannot satisfy a
    // later one.
    if (!c.journalise.empty()) {
      const auto lignes = journal.messages();
      EXPECT_TRUE(std::any_of(lignes.begin(), lignes.end(), [&](const std::string& l) {
        return l.starts_with("image ignorée (") && l.find(c.journalise) != std::string::npos;
      }));
    }
  }
}

// --- Previews -----------------------------------------------------------------------------

TEST(ApercuDuStyle, trois_pages_a_70_dpi_la_couverture_avec_ses_textes_et_les_couleurs_du_logo) {
  DossierTemporaire dossier;
  // Blue fills 40 columns out of 60 and orange the other 20, so blue must be suggested first: 20,
  // 90, 160 is #145AA0 and 230, 120, 20 is #E67814.
  ecrire_png_rgba(dossier / "logo.png", 60, 30, [](int x, int) -> std::array<std::uint8_t, 4> {
    if (x < 40) return {20, 90, 160, 255};
    return {230, 120, 20, 255};
  });
  // Declared before the renderer, whose function refers to them, so that they outlive it. Each
  // entry is the text of a whole PDF, cover and following pages together.
  std::vector<std::string> couvertures;
  std::mutex verrou;
  auto moteur = std::make_shared<MoteurTemoin>(
      [&](const domain::Composition& composition, const fs::path& chemin, const StyleDocument& style)
          -> commun::Resultat<adapters::PagesEtTitres> {
        // The real renderer does the work. The text is read back while the PDF still exists, since
        // its folder is gone once the preview is returned.
        auto rendu = adapters::moteur_en_processus()->rendre(composition, chemin, style, langues::Langue::FR, {});
        if (!rendu) return rendu;
        const auto textes = knowledge::textes_des_pages(chemin);
        EXPECT_TRUE(textes) << textes.erreur().message;
        std::string tout;
        for (const auto& t : *textes) tout += t + "\n";
        const std::lock_guard garde(verrou);
        couvertures.push_back(tout);
        return rendu;
      });
  const Apercus apercus(moteur, dossier_des_modeles());

  StyleDocument style;
  // The contents are asked for so that the test can see them left out, both in the style and in
  // the text of the PDF.
  style.sommaire = true;
  style.logo = (dossier / "logo.png").string();
  const Apercu apercu = apercus.apercu_du_style(style);
  // An assertion that stops the test, as the pages are used just after.
  ASSERT_EQ(apercu.pages.size(), 3u);
  for (std::size_t i = 0; i < apercu.pages.size(); ++i)
    garder(apercu.pages[i].png, "apercu-du-style-" + std::to_string(i + 1) + ".png");
  for (const auto& page : apercu.pages) {
    // Sizes are in points, 72 to the inch, and these are A4's. The picture is at 70 dpi, so its
    // width is 595.3 × 70 / 72, about 579 pixels, and its height about 819. The tolerance leaves
    // room for rounding.
    EXPECT_NEAR(page.largeur, 595.3, 0.5);
    EXPECT_NEAR(page.hauteur, 841.9, 0.5);
    const EnteteDePng png = entete_de(page.png);
    EXPECT_NEAR(png.largeur, 595.3 * 70 / 72, 1.5);
    EXPECT_NEAR(png.hauteur, 841.9 * 70 / 72, 1.5);
  }
  EXPECT_EQ(apercu.couleurs_suggerees, (std::vector<std::string>{"#145AA0", "#E67814"}));
  // The three pages come from a single rendering, not from one for each page.
  ASSERT_EQ(couvertures.size(), 1u);
  EXPECT_NE(couvertures[0].find("Votre nom ou votre organisation"), std::string::npos);
  EXPECT_NE(couvertures[0].find("Destinataire"), std::string::npos);
  // Asked for, the contents are not drawn in a preview.
  EXPECT_EQ(couvertures[0].find("Sommaire"), std::string::npos);
  EXPECT_TRUE(moteur->dernier_style().page_de_garde);
  EXPECT_FALSE(moteur->dernier_style().sommaire);

  style.emetteur = "Maçonnerie Durand";
  // A logo that does not exist leaves the preview without suggested colours but does not make it
  // fail.
  style.logo = (dossier / "absent.svg").string();
  const Apercu second = apercus.apercu_du_style(style);
  EXPECT_TRUE(second.couleurs_suggerees.empty());
  // The issuer given now appears on the cover, and the example's text that stood in its place must
  // be gone.
  ASSERT_EQ(couvertures.size(), 2u);
  EXPECT_NE(couvertures[1].find("Maçonnerie Durand"), std::string::npos);
  EXPECT_EQ(couvertures[1].find("Votre nom ou votre organisation"), std::string::npos);
}

// The folder made for a rendering must disappear whether it succeeds, the renderer refuses, or the
// renderer reports success but the PDF cannot be read.
TEST(ApercuDuStyle, le_dossier_temporaire_part_sur_chaque_chemin) {
  const struct {
    std::string nom;
    MoteurTemoin::Rendu rendu;
    bool reussit;
  } cas[] = {
      {"rendu réussi", {}, true},
      {"rendu refusé", qui_echoue(), false},
      {"un PDF illisible", [](const domain::Composition&, const fs::path& chemin,
                              const StyleDocument&) -> commun::Resultat<adapters::PagesEtTitres> {
         tests::ecrire_fichier(chemin, "pas un PDF");
         // Announces one page, so the error can only come from the step that opens the PDF.
         return adapters::PagesEtTitres{1, {}, {}};
       },
       false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    auto moteur = std::make_shared<MoteurTemoin>(c.rendu);
    Apercus apercus(moteur, dossier_des_modeles());
    if (c.reussit) {
      EXPECT_EQ(apercus.apercu_du_style(StyleDocument{}).pages.size(), 3u);
    } else {
      EXPECT_THROW((void)apercus.apercu_du_style(StyleDocument{}), ErreurDApercu);
      // A style the preview did not use, to send the thumbnail through the same failure.
      StyleDocument autre;
      autre.emetteur = "Autre";
      EXPECT_THROW((void)apercus.vignette_du_style(autre), ErreurDApercu);
    }
    // Paths are recorded before the renderer runs, so those of failed renderings are here as well.
    const auto chemins = moteur->chemins();
    ASSERT_FALSE(chemins.empty());
    for (const auto& chemin : chemins) {
      EXPECT_EQ(chemin.filename() == "apercu.pdf" || chemin.filename() == "vignette.pdf", true) << chemin;
      // The whole folder is checked and not just the PDF, so a file left beside it would be
      // noticed.
      EXPECT_FALSE(fs::exists(chemin.parent_path())) << chemin.parent_path();
    }
  }
}

// --- Thumbnails ---------------------------------------------------------------------------

TEST(Vignettes, une_vignette_fait_240_pixels_de_large_en_96_couleurs_au_plus_quelle_que_soit_l_orientation) {
  auto moteur = std::make_shared<MoteurTemoin>();
  Apercus apercus(moteur, dossier_des_modeles());
  StyleDocument portrait;
  StyleDocument paysage;
  // Only the orientation differs from the other style. The width is fixed at 240, so the landscape
  // page gives the shorter picture: about 170 pixels high against 339.
  paysage.format = "paysage";
  // The thumbnail is returned as base64 text, so it is decoded before its header is read.
  const std::string png_haute = decode(apercus.vignette_du_style(portrait));
  const std::string png_large = decode(apercus.vignette_du_style(paysage));
  garder(png_haute, "vignette-portrait.png");
  garder(png_large, "vignette-paysage.png");
  const EnteteDePng haute = entete_de(png_haute);
  const EnteteDePng large = entete_de(png_large);
  for (const auto* e : {&haute, &large}) {
    EXPECT_EQ(e->largeur, 240u);
    EXPECT_EQ(e->type_de_couleur, 3);
    EXPECT_GE(e->couleurs, 2u);
    EXPECT_LE(e->couleurs, 96u);
  }
  // The height in proportion, to the pixel the 480-pixel render rounds to.
  EXPECT_NEAR(haute.hauteur, 841.89 * 240 / 595.28, 1.0);
  EXPECT_NEAR(large.hauteur, 595.28 * 240 / 841.89, 1.0);
  // The last rendering is the landscape one. It must have received the style made for thumbnails,
  // with its cover and its filled-in date.
  EXPECT_EQ(moteur->dernier_style().date, "Novembre 2026");
  EXPECT_TRUE(moteur->dernier_style().page_de_garde);
}

// The cache goes by the content of the style, not by the object or the layout it belongs to.
TEST(Vignettes, des_styles_egaux_partagent_une_vignette_un_style_change_est_rendu_a_nouveau) {
  auto moteur = std::make_shared<MoteurTemoin>(qui_copie());
  Apercus apercus(moteur, dossier_des_modeles());
  StyleDocument premier;
  premier.couleur = "#8A1C1C";
  StyleDocument second = premier;  // another saved layout with the same style
  const std::string a = apercus.vignette_du_style(premier);
  const std::string b = apercus.vignette_du_style(second);
  EXPECT_EQ(a, b);
  EXPECT_EQ(moteur->rendus(), 1);
  second.couleur = "#1C8A1C";
  (void)apercus.vignette_du_style(second);
  EXPECT_EQ(moteur->rendus(), 2);
  (void)apercus.vignette_du_style(premier);
  // Rendering the changed style did not replace the first one: both are kept.
  EXPECT_EQ(moteur->rendus(), 2);
}

TEST(Vignettes, les_64_styles_les_plus_recents_sont_gardes) {
  auto moteur = std::make_shared<MoteurTemoin>(qui_copie());
  Apercus apercus(moteur, dossier_des_modeles());
  // Only the issuer changes, which is enough to make a different entry.
  const auto style = [](int i) {
    StyleDocument s;
    s.emetteur = "Entreprise " + std::to_string(i);
    return s;
  };
  // Fills the cache to its limit. The counts that follow trace it: style 0 is found, style 64 is
  // rendered (65) and pushes out style 1, style 0 is found again, and style 1 has to be rendered
  // once more (66). If entries left in order of arrival, style 0 would have gone instead and the
  // count would already be 66 at the second look at it.
  for (int i = 0; i < 64; ++i) (void)apercus.vignette_du_style(style(i));
  EXPECT_EQ(moteur->rendus(), 64);
  (void)apercus.vignette_du_style(style(0));  // used again: now the most recent
  EXPECT_EQ(moteur->rendus(), 64);
  (void)apercus.vignette_du_style(style(64));  // pushes out the least recent, style 1
  EXPECT_EQ(moteur->rendus(), 65);
  (void)apercus.vignette_du_style(style(0));
  EXPECT_EQ(moteur->rendus(), 65);
  (void)apercus.vignette_du_style(style(1));
  EXPECT_EQ(moteur->rendus(), 66);
}

TEST(Vignettes, un_echec_n_est_pas_garde) {
  // Captured by reference, so that the same renderer, and therefore the same caches, can go from
  // failing to succeeding.
  std::atomic<bool> echouer{true};
  auto moteur = std::make_shared<MoteurTemoin>(
      [&, copie = qui_copie(), refus = qui_echoue()](const domain::Composition& c, const fs::path& p,
                                                      const StyleDocument& s) {
        return echouer ? refus(c, p, s) : copie(c, p, s);
      });
  Apercus apercus(moteur, dossier_des_modeles());
  EXPECT_THROW((void)apercus.vignette_du_style(StyleDocument{}), ErreurDApercu);
  EXPECT_THROW((void)apercus.vignette_du_modele("standard"), ErreurDApercu);
  echouer = false;
  EXPECT_FALSE(apercus.vignette_du_style(StyleDocument{}).empty());
  EXPECT_FALSE(apercus.vignette_du_modele("standard").empty());
  // Two refused attempts and two successful ones. Had a failure been kept, the later calls would
  // have thrown or returned nothing without rendering. The calls below then find both entries.
  EXPECT_EQ(moteur->rendus(), 4);
  (void)apercus.vignette_du_modele("standard");
  (void)apercus.vignette_du_style(StyleDocument{});
  EXPECT_EQ(moteur->rendus(), 4);
}

TEST(Vignettes, la_vignette_d_un_modele_est_celle_du_style_qui_le_nomme_et_un_modele_inconnu_est_refuse) {
  auto moteur = std::make_shared<MoteurTemoin>();
  Apercus apercus(moteur, dossier_des_modeles());
  StyleDocument chantier;
  chantier.modele = "chantier";
  // The pictures are equal, yet two renderings took place: thumbnails of templates and those of
  // styles are kept apart. With the real renderer this also requires two renderings of one style
  // to give the same bytes.
  EXPECT_EQ(apercus.vignette_du_modele("chantier"), apercus.vignette_du_style(chantier));
  EXPECT_EQ(moteur->rendus(), 2);
  (void)apercus.vignette_du_modele("chantier");
  EXPECT_EQ(moteur->rendus(), 2);
  // An unknown name, an empty one and one that differs only by its capital. Each is refused before
  // any rendering, as the count after the loop shows, rather than drawn as the standard template.
  for (const std::string id : {"modele:inconnu", "", "Standard"}) {
    SCOPED_TRACE(id);
    EXPECT_THROW((void)apercus.vignette_du_modele(id), ErreurDApercu);
  }
  EXPECT_EQ(moteur->rendus(), 2);
}

TEST(Vignettes, deux_fils_qui_manquent_la_meme_entree_rendent_chacun_la_meme_vignette) {
  auto moteur = std::make_shared<MoteurTemoin>(qui_copie());
  Apercus apercus(moteur, dossier_des_modeles());
  // Sized before the threads start, so each one writes to its own slot and the vector never moves.
  std::vector<std::string> vues(4);
  std::vector<std::thread> fils;
  // Odd threads ask for the standard template and even ones for the default style, so each cache
  // is asked by two threads at once.
  for (std::size_t i = 0; i < vues.size(); ++i)
    fils.emplace_back([&, i] { vues[i] = i % 2 ? apercus.vignette_du_modele("standard") : apercus.vignette_du_style({}); });
  for (auto& f : fils) f.join();
  for (const auto& v : vues) EXPECT_EQ(v, vues[0]);
  EXPECT_FALSE(vues[0].empty());
  // The count depends on timing, since two threads that miss the same entry may both render it. It
  // is therefore noted rather than expected to have a set value; what matters is that the two
  // calls that follow do not raise it.
  const int rendus = moteur->rendus();
  (void)apercus.vignette_du_modele("standard");
  (void)apercus.vignette_du_style({});
  EXPECT_EQ(moteur->rendus(), rendus);
}

// --- The template list ---------------------------------------------------------------------

TEST(CatalogueDesModeles, un_modele_par_entree_dans_l_ordre_et_une_vignette_manquee_est_journalisee) {
  auto moteur = std::make_shared<MoteurTemoin>(
      [copie = qui_copie(), refus = qui_echoue()](const domain::Composition& c, const fs::path& p,
                                                  const StyleDocument& s) {
        // Refuses one template and draws the others, to show that a missing thumbnail does not
        // cost the rest of the list.
        return s.modele == "technique" ? refus(c, p, s) : copie(c, p, s);
      });
  Apercus apercus(moteur, dossier_des_modeles());
  // Set up before the list is built, so that the warning written meanwhile is captured.
  soutien::CaptureDuJournal journal;
  const commun::JsonOrdonne catalogue = catalogue_des_modeles(apercus);
  const auto& modeles = adapters::modeles();
  // The loop indexes both lists with the same i, so their sizes must agree before it starts.
  ASSERT_EQ(catalogue.size(), modeles.size());
  ASSERT_EQ(catalogue.size(), 9u);
  for (std::size_t i = 0; i < modeles.size(); ++i) {
    const auto& [id, theme] = modeles[i];
    SCOPED_TRACE(id);
    const auto& entree = catalogue[i];
    // The keys are compared as a list, in the order of the JSON, so their order is part of what is
    // expected.
    std::vector<std::string> cles;
    for (const auto& [cle, _] : entree.items()) cles.push_back(cle);
    // The entry of the refused template stays, without the key: neither an empty thumbnail nor
    // null.
    if (id == "technique") {
      EXPECT_EQ(cles, (std::vector<std::string>{"id", "name", "description", "colors"}));
    } else {
      EXPECT_EQ(cles, (std::vector<std::string>{"id", "name", "description", "colors", "thumbnail"}));
      EXPECT_EQ(entree["thumbnail"], apercus.vignette_du_modele(id));
    }
    EXPECT_EQ(entree["id"], id);
    EXPECT_EQ(entree["name"], theme.nom);
    EXPECT_EQ(entree["description"], theme.description);
    // The order counts: primary, accent, then background.
    EXPECT_EQ(entree["colors"], (commun::JsonOrdonne{theme.primaire, theme.accent, theme.fond}));
  }
  EXPECT_EQ(catalogue[0]["id"], "standard");
  // Exactly one line for the failure. The loop above skips the thumbnail of this template, so it
  // adds none.
  EXPECT_EQ(journal.combien_contiennent("vignette du modèle technique non rendue"), 1u);
}

// --- The settings in force -------------------------------------------------------------------

TEST(ReglagesEnVigueur, du_style_par_defaut_et_de_reglages_donnes) {
  const commun::JsonOrdonne defaut = reglages_en_vigueur(StyleDocument{});
  // Comparing the written text checks the order of the keys and the way numbers come out, such as
  // 2.6 without stray decimals, which a comparison of values would not.
  EXPECT_EQ(defaut.dump(), commun::JsonOrdonne({{"densite", "standard"},
                                                {"taille_corps", 10.5},
                                                {"interligne", 1.35},
                                                {"marge_haut", 2.6},
                                                {"marge_bas", 2.3},
                                                {"marge_gauche", 2.5},
                                                {"marge_droite", 2.5}})
                               .dump());

  const struct {
    std::string nom;
    commun::JsonOrdonne style;
    commun::JsonOrdonne attendus;  // the keys that differ from the default
  } cas[] = {
      {"compacte : corps, interligne et colonne large", {{"densite", "compacte"}},
       {{"densite", "compacte"}, {"taille_corps", 10.0}, {"interligne", 1.3}, {"marge_gauche", 2.0}, {"marge_droite", 2.0}}},
      {"marges du style", {{"marge_haut", 3.25}, {"marge_bas", 1.5}, {"marge_gauche", 4.0}},
       {{"marge_haut", 3.25}, {"marge_bas", 1.5}, {"marge_gauche", 4.0}}},
      {"colonne en marge", {{"colonne", "marge"}}, {{"marge_gauche", 3.3}, {"marge_droite", 3.3}}},
      {"un modèle inconnu est le standard", {{"modele", "modele:inconnu"}}, commun::JsonOrdonne::object()},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Starts from the default and replaces the keys of the case. Assigning to an existing key
    // keeps its place, so the two texts can still be compared. It also checks that the other keys
    // have not moved: with the style's margins, the right one stays at 2.5.
    commun::JsonOrdonne attendu = defaut;
    for (const auto& [cle, valeur] : c.attendus.items()) attendu[cle] = valeur;
    EXPECT_EQ(reglages_en_vigueur(StyleDocument::depuis(c.style)).dump(), attendu.dump());
  }

  // Each template's own body size and line spacing.
  for (const auto& [id, theme] : adapters::modeles()) {
    SCOPED_TRACE(id);
    StyleDocument style;
    style.modele = id;
    const auto reglages = reglages_en_vigueur(style);
    // The settings give sizes rounded to the hundredth, so the template's own values are rounded
    // the same way before they are compared.
    EXPECT_DOUBLE_EQ(reglages["taille_corps"].get<double>(), domain::arrondi_au_centieme(theme.taille_corps));
    EXPECT_DOUBLE_EQ(reglages["interligne"].get<double>(), domain::arrondi_au_centieme(theme.interligne));
  }
}

}  // namespace
}  // namespace orvalin::documents::application
