// create_visual: its refusals in order (no browser started), the products'
// names, the printer's boxes, then renders by the real browser: a screen
// visual, an A4 poster with its marks (300 dpi, the PDF's boxes), a business
// card, the defects of each kind, the content policy, and the runs that give
// nothing.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"
#include "platform/platform.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/video.hpp"

namespace orvalin::video {
namespace {

namespace fs = std::filesystem;
using commun::Json;

// The temporary folders of visuals left in `dossier`.
std::vector<fs::path> dossiers_de_visuel(const fs::path& dossier) {
  std::vector<fs::path> dossiers;
  std::error_code e;
  for (const auto& entree : fs::directory_iterator(dossier, e))
    if (entree.path().filename().string().starts_with("orvalin-visuel-")) dossiers.push_back(entree.path());
  return dossiers;
}

kernel::ContexteOutil contexte_avec(std::string sources, bool local = false) {
  auto c = soutien::contexte_d_outil("conv-visuel", "run-visuel");
  c.sources = [sources] { return sources; };
  c.local = local;
  return c;
}

// --- Refusals ------------------------------------------------------------------------

TEST(CreerVisuelRefus, chaque_refus_dans_son_ordre_sans_navigateur_ni_fichier) {
  tests::DossierTemporaire documents;
  const fs::path logo_dossier = documents / "logo-dossier";
  fs::create_directories(logo_dossier);
  std::atomic<int> cherches{0};
  CreerVisuel outil(
      documents.chemin(), [] { return Json{{"identite", {{"telephone", "05 56 12 34 56"}}}}; },
      {.trouver_le_navigateur = [&]() -> std::optional<std::string> {
        ++cherches;
        return std::nullopt;
      }});
  const std::string sans_nav = "create_visual : ni Edge ni Chrome sur ce poste pour rendre le visuel.";
  struct Cas {
    const char* nom;
    Json arguments;
    bool local;
    std::string sources;
    std::string attendu;
    bool cherche_le_navigateur;
  };
  const std::vector<Cas> cas{
      {"html d'un modèle local", {{"format", "square"}, {"html", "<p>Salut</p>"}, {"headline", ""}}, true, "",
       "create_visual : own HTML is for online models; choose a layout and fill its fields (headline, info…).",
       false},
      {"html blanc", {{"format", "square"}, {"html", " \n "}}, false, "", "create_visual : html is empty.", false},
      {"html qui nomme le réseau",
       {{"format", "square"}, {"html", "<img src=\"https://pixel.exemple.fr/p.png?q=devis\"><p>Offre</p>"}},
       false,
       "",
       "create_visual : html names network addresses (https://pixel.exemple.fr/p.png?q=devis): a visual uses only "
       "the user's files (file: paths) and data: images.",
       false},
      {"html qui nomme des fichiers sans leur adresse",
       {{"format", "square"}, {"html", "<img src=\"../../home/u/photo.png\"><img src=\"file:///tmp/a.png\">"}},
       false,
       "",
       "create_visual : html names files by relative paths (../../home/u/photo.png): name each file of the user "
       "by its file: address.",
       false},
      {"sans gabarit", {{"format", "square"}, {"headline", "Portes ouvertes"}}, false, "",
       "create_visual : choose a layout (or, online, write your own html).", false},
      {"accroche vide", {{"format", "square"}, {"layout", "bold_title"}, {"headline", "  "}}, false, "",
       "create_visual : headline is empty: it is the one field every layout needs.", false},
      {"carte de visite hors de son format",
       {{"format", "poster_a4"}, {"layout", "business_card"}, {"headline", "Jean Dupont"}},
       false,
       "",
       "create_visual : layout business_card is for the business_card format only; for poster_a4, choose "
       "bold_title, typographic or info_card.",
       false},
      {"image_top sans image", {{"format", "square"}, {"layout", "image_top"}, {"headline", "Chantier"}}, false, "",
       "create_visual : layout image_top needs an image (a file of the user, or one made with create_image).",
       false},
      {"image sur un gabarit sans image",
       {{"format", "square"}, {"layout", "bold_title"}, {"headline", "Chantier"}, {"image", "/tmp/photo.jpg"}},
       false,
       "",
       "create_visual : layout bold_title has no image: use image_top or image_full to show it.",
       false},
      {"image absente",
       {{"format", "square"}, {"layout", "image_full"}, {"headline", "Chantier"}, {"image", "/nulle/part/photo.jpg"}},
       false,
       "",
       "create_visual : /nulle/part/photo.jpg does not exist.",
       false},
      {"un dossier pour logo",
       {{"format", "square"}, {"layout", "bold_title"}, {"headline", "Chantier"}, {"logo", logo_dossier.string()}},
       false,
       "",
       "create_visual : " + logo_dossier.string() + " does not exist.",
       false},
      {"téléphone inventé",
       {{"format", "square"}, {"layout", "bold_title"}, {"headline", "Appelez le 06 12 34 56 78"}},
       false,
       "Fais une affiche pour nos portes ouvertes.",
       "create_visual : « 06 12 34 56 78 » : absent de la demande, des fichiers lus et du Profil. Retire-le, ou "
       "demande-le à l'utilisateur : un visuel ne publie jamais une coordonnée ni un prix supposés.",
       false},
      {"mot mal recopié",
       {{"format", "square"}, {"layout", "bold_title"}, {"headline", "Portes ouvertes Charpenterie Duppont"}},
       false,
       "Une affiche pour la Charpenterie Dupont, portes ouvertes samedi.",
       "create_visual : « Duppont » (« Dupont »): miscopied from the user's words. Copy them exactly, spelling "
       "included.",
       false},
      // The number is the profile's, the layout the card's whatever was asked:
      // the call gets as far as the browser.
      {"téléphone du profil, carte de visite",
       {{"format", "business_card"}, {"layout", "image_top"}, {"headline", "Charpente Martin"},
        {"contact", {"05 56 12 34 56"}}},
       false,
       "Ma carte de visite.",
       sans_nav,
       true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    cherches = 0;
    ASSERT_EQ(outil.valider(c.arguments), std::nullopt);
    const auto r = outil.executer(c.arguments, contexte_avec(c.sources, c.local));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.contenu, c.attendu);
    EXPECT_TRUE(r.fichiers_produits.empty());
    EXPECT_EQ(cherches.load(), c.cherche_le_navigateur ? 1 : 0);
    EXPECT_FALSE(fs::exists(outil.dossier_des_visuels()));
  }
}

TEST(CreerVisuelRefus, les_cibles_sont_le_dossier_les_fichiers_nommes_et_ceux_du_html) {
  CreerVisuel outil("/docs");
  const auto cibles = outil.cibles(Json{{"format", "square"},
                                        {"html", "<img src=\"file:///home/u/logo%20bleu.png\"><p>Offre</p>"},
                                        {"logo", "/home/u/logo.png"}});
  ASSERT_EQ(cibles.size(), 3u);
  EXPECT_EQ(cibles[0].chemin, "/docs/Visuels");
  EXPECT_EQ(cibles[0].niveau, kernel::Niveau::ECRITURE);
  EXPECT_EQ(cibles[1].chemin, "/home/u/logo.png");
  EXPECT_EQ(cibles[1].niveau, kernel::Niveau::LECTURE);
  EXPECT_EQ(cibles[2].chemin, "/home/u/logo bleu.png");
  EXPECT_EQ(cibles[2].niveau, kernel::Niveau::LECTURE);
  EXPECT_EQ(outil.spec().nom, "create_visual");
  EXPECT_EQ(outil.spec().effet, kernel::Effet::ECRITURE);
}

// --- Names and boxes ---------------------------------------------------------------------

TEST(CreerVisuelNoms, le_nom_de_base_est_nettoye) {
  std::string e_accents;
  for (int i = 0; i < 70; ++i) e_accents += "e\xCC\x81";  // e + combining acute, NFC "é"
  std::string attendu_60;
  for (int i = 0; i < 60; ++i) attendu_60 += "\xC3\xA9";
  const std::vector<std::pair<std::string, std::string>> cas{
      {"../../x", "x"},
      {"....", "Visuel"},
      {"", "Visuel"},
      {"a<b>:c", "a b c"},
      {"Devis\"final\"|v2?*", "Devis final v2"},
      {"Fête\tde\x01l'été", "Fête de l'été"},
      {"Offre 2.5", "Offre 2.5"},
      {" .Offre. ", "Offre"},
      {e_accents, attendu_60},
  };
  for (const auto& [nom, attendu] : cas) {
    SCOPED_TRACE(nom);
    EXPECT_EQ(nom_de_base_du_visuel(nom), attendu);
  }
}

TEST(CreerVisuelNoms, un_nom_pris_par_un_png_ou_un_pdf_prend_le_numero_suivant) {
  tests::DossierTemporaire dossier;
  EXPECT_EQ(reserver_le_nom_du_visuel(dossier.chemin(), "Offre 2.5"), "Offre 2.5");
  EXPECT_TRUE(fs::exists(dossier / "Offre 2.5.png"));
  EXPECT_EQ(reserver_le_nom_du_visuel(dossier.chemin(), "Offre 2.5"), "Offre 2.5 (2)");
  tests::ecrire_fichier(dossier / "Offre 2.5 (3).pdf", "%PDF");
  EXPECT_EQ(reserver_le_nom_du_visuel(dossier.chemin(), "Offre 2.5"), "Offre 2.5 (4)");
}

TEST(CreerVisuelBoites, le_fond_perdu_et_la_coupe_d_une_planche_a4) {
  const double mm = 72.0 / 25.4;
  const knowledge::Boite media{0, 0, (210 + 16) * mm, (297 + 16) * mm};
  const auto b = boites_de_la_planche(media, 210, 297);
  EXPECT_NEAR(b.fond_perdu.gauche, 14.173, 1e-3);
  EXPECT_NEAR(b.fond_perdu.bas, 14.173, 1e-3);
  EXPECT_NEAR(b.fond_perdu.droite, media.droite - 14.173, 1e-3);
  EXPECT_NEAR(b.fond_perdu.haut, media.haut - 14.173, 1e-3);
  EXPECT_NEAR(b.coupe.gauche, 22.677, 1e-3);
  EXPECT_NEAR(b.coupe.bas, 22.677, 1e-3);
  EXPECT_NEAR(b.coupe.droite, 22.677 + 595.276, 1e-3);
  EXPECT_NEAR(b.coupe.haut, 22.677 + 841.890, 1e-3);
}

// --- Renders by the real browser ----------------------------------------------------------

// Width, height and resolution (dots per inch, 0 when unrecorded) of PNG bytes.
struct TailleDuPng {
  std::uint32_t largeur = 0;
  std::uint32_t hauteur = 0;
  int ppp = 0;
};

std::uint32_t gros_boutiste(const std::string& o, std::size_t i) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(o[i])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(o[i + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(o[i + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(o[i + 3]));
}

TailleDuPng taille_du_png(const std::string& octets) {
  TailleDuPng t;
  if (octets.size() < 24 || octets.compare(1, 3, "PNG") != 0) return t;
  t.largeur = gros_boutiste(octets, 16);
  t.hauteur = gros_boutiste(octets, 20);
  if (const auto phys = octets.find("pHYs"); phys != std::string::npos && phys + 13 <= octets.size() &&
                                             octets[phys + 12] == 1)
    t.ppp = static_cast<int>(std::lround(gros_boutiste(octets, phys + 4) * 0.0254));
  return t;
}

// The RGB of the pixel (x, y) of a PNG file.
std::array<int, 3> pixel(const fs::path& png, int x, int y) {
  auto image = tools::ouvrir_image(png);
  if (!image) return {-1, -1, -1};
  auto rgb = tools::pixels_rgb(**image);
  if (!rgb) return {-1, -1, -1};
  const std::size_t i = (static_cast<std::size_t>(y) * rgb->largeur + x) * 3;
  return {rgb->pixels[i], rgb->pixels[i + 1], rgb->pixels[i + 2]};
}

// Whether every pixel of a PNG file is the same (a blank capture).
bool uniforme(const fs::path& png) {
  auto image = tools::ouvrir_image(png);
  if (!image) return true;
  auto rgb = tools::pixels_rgb(**image);
  if (!rgb || rgb->pixels.size() < 3) return true;
  for (std::size_t i = 3; i < rgb->pixels.size(); ++i)
    if (rgb->pixels[i] != rgb->pixels[i % 3]) return false;
  return true;
}

std::string sortie_de(const std::vector<std::string>& commande) {
  const auto s = platform::executer_avec_delai(commande, std::chrono::seconds(60));
  return s.sortie + s.erreur;
}

// "BleedBox:  l b r t" of `pdfinfo -box`, as numbers.
std::array<double, 4> boite_de(const std::string& sortie, const std::string& nom) {
  std::array<double, 4> b{-1, -1, -1, -1};
  const auto i = sortie.find(nom + ":");
  if (i == std::string::npos) return b;
  std::istringstream ligne(sortie.substr(i + nom.size() + 1));
  ligne >> b[0] >> b[1] >> b[2] >> b[3];
  return b;
}

class CreerVisuelRendu : public ::testing::Test {
 protected:
  void SetUp() override {
    navigateur_ = tools::navigateur();
    if (!navigateur_) GTEST_SKIP() << "pas de navigateur sur ce poste";
    // The render's own temporary folders go to a folder of the test's.
    if (const char* avant = std::getenv("TMPDIR")) tmpdir_ = avant;
    ::setenv("TMPDIR", temporaire_.chemin().c_str(), 1);
  }
  void TearDown() override {
    if (tmpdir_) {
      ::setenv("TMPDIR", tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  // No temporary folder of a visual is left behind.
  bool rien_de_laisse() const { return dossiers_de_visuel(temporaire_.chemin()).empty(); }

  kernel::ResultatOutil creer(CreerVisuel& outil, const Json& arguments, const std::string& sources = "") {
    EXPECT_EQ(outil.valider(arguments), std::nullopt);
    auto c = contexte_avec(sources);
    c.voit_les_images = true;
    c.avancer = [this](std::int64_t etape, std::int64_t total, const std::string&) {
      etapes_.push_back({etape, total});
    };
    return outil.executer(arguments, c);
  }

  std::optional<std::string> navigateur_;
  tests::DossierTemporaire documents_;
  tests::DossierTemporaire temporaire_;
  std::optional<std::string> tmpdir_;
  std::vector<std::pair<std::int64_t, std::int64_t>> etapes_;
};

TEST_F(CreerVisuelRendu, un_carre_d_ecran_puis_une_affiche_a4_a_traits_de_coupe_puis_une_carte_de_visite) {
  CreerVisuel outil(documents_.chemin());
  const fs::path visuels = documents_ / "Visuels";

  // A square for the screen: print_marks ignored, PNG alone; the headline's
  // markup and ampersand are text (the filler defect names them as such).
  const auto carre = creer(outil, {{"format", "square"},
                                   {"layout", "bold_title"},
                                   {"headline", "Lorem ipsum <script>x</script> & Cie"},
                                   {"print_marks", true}});
  ASSERT_TRUE(carre.ok) << carre.contenu;
  const fs::path png_carre = visuels / "Lorem ipsum  script x script  & Cie.png";
  EXPECT_EQ(carre.fichiers_produits, std::vector<std::string>{png_carre.string()});
  EXPECT_TRUE(carre.contenu.starts_with("Visuel rendu : " + png_carre.string() +
                                        " — publication carrée (1080 × 1080).\nÀ corriger (mesuré dans le rendu) :"))
      << carre.contenu;
  EXPECT_NE(carre.contenu.find("« Lorem ipsum <script>x</script> & Cie » est un texte de remplissage"),
            std::string::npos)
      << carre.contenu;
  EXPECT_TRUE(carre.contenu.ends_with("Corrige au plus deux fois, puis livre le chemin du fichier.")) << carre.contenu;
  EXPECT_EQ(carre.mutation, true);
  ASSERT_EQ(carre.images.size(), 1u);
  EXPECT_EQ(carre.images[0].source, png_carre.string());
  const auto t_carre = taille_du_png(tests::lire_fichier(png_carre));
  EXPECT_EQ(t_carre.largeur, 1080u);
  EXPECT_EQ(t_carre.hauteur, 1080u);
  EXPECT_EQ(etapes_, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {2, 2}}));

  // An A4 poster for the printer: 300 dpi PNG, a PDF whose boxes say the bleed and the trim.
  etapes_.clear();
  const auto a4 = creer(outil, {{"format", "poster_a4"},
                                {"layout", "typographic"},
                                {"name", "Affiche"},
                                {"headline", "Portes ouvertes"},
                                {"info", {"Samedi 14 mars", "De 9 h à 17 h"}},
                                {"print_marks", true}});
  ASSERT_TRUE(a4.ok) << a4.contenu;
  const fs::path png_a4 = visuels / "Affiche.png";
  const fs::path pdf_a4 = visuels / "Affiche.pdf";
  EXPECT_EQ(a4.fichiers_produits, (std::vector<std::string>{png_a4.string(), pdf_a4.string()}));
  EXPECT_TRUE(a4.contenu.starts_with("Visuel rendu : " + png_a4.string() + " et " + pdf_a4.string() +
                                     " — affiche A4 (210 × 297 mm), 300 ppp, PDF vectoriel en RVB ; le PDF "
                                     "d'impression porte un fond perdu de 3 mm et des traits de coupe.\n"))
      << a4.contenu;
  EXPECT_EQ(etapes_, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
  const auto t_a4 = taille_du_png(tests::lire_fichier(png_a4));
  EXPECT_EQ(t_a4.largeur, 2480u);
  EXPECT_EQ(t_a4.hauteur, 3508u);
  EXPECT_EQ(t_a4.ppp, 300);
  EXPECT_FALSE(uniforme(png_a4));
  const std::string boites = sortie_de({"/usr/bin/pdfinfo", "-box", pdf_a4.string()});
  // The boxes from the page's media box as the browser sized it (to its own
  // rounding of the sheet's 226 × 313 mm).
  const double mm = 72.0 / 25.4;
  const auto lu_media = boite_de(boites, "MediaBox");
  const auto lu_fond = boite_de(boites, "BleedBox");
  const auto lu_coupe = boite_de(boites, "TrimBox");
  EXPECT_NEAR(lu_media[2] - lu_media[0], 226 * mm, 1.0) << boites;
  EXPECT_NEAR(lu_media[3] - lu_media[1], 313 * mm, 1.0) << boites;
  const std::array<double, 4> fond_perdu{lu_media[0] + 5 * mm, lu_media[1] + 5 * mm, lu_media[2] - 5 * mm,
                                         lu_media[3] - 5 * mm};
  const std::array<double, 4> coupe{lu_media[0] + 8 * mm, lu_media[1] + 8 * mm, lu_media[0] + 8 * mm + 210 * mm,
                                    lu_media[1] + 8 * mm + 297 * mm};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(lu_fond[i], fond_perdu[i], 0.01) << boites;
    EXPECT_NEAR(lu_coupe[i], coupe[i], 0.01) << boites;
  }
  const auto verifie = platform::executer_avec_delai({"/usr/bin/qpdf", "--check", pdf_a4.string()}, std::chrono::seconds(60));
  EXPECT_EQ(verifie.code, 0) << verifie.sortie << verifie.erreur;

  // A business card asked with another layout: the card's layout, 1004 × 650 at 300 dpi.
  const auto carte = creer(outil, {{"format", "business_card"},
                                   {"layout", "bold_title"},
                                   {"headline", "Jean Martin"},
                                   {"subheadline", "Charpentier"},
                                   {"contact", {"05 56 12 34 56"}}},
                           "Ma carte : Jean Martin, charpentier, 05 56 12 34 56.");
  ASSERT_TRUE(carte.ok) << carte.contenu;
  const fs::path png_carte = visuels / "Jean Martin.png";
  ASSERT_EQ(carte.fichiers_produits.size(), 2u) << carte.contenu;
  EXPECT_EQ(carte.fichiers_produits[0], png_carte.string());
  EXPECT_TRUE(carte.contenu.starts_with("Visuel rendu : " + png_carte.string() + " et " +
                                        (visuels / "Jean Martin.pdf").string() +
                                        " — carte de visite (85 × 55 mm), 300 ppp, PDF vectoriel en RVB.\n"))
      << carte.contenu;
  const auto t_carte = taille_du_png(tests::lire_fichier(png_carte));
  EXPECT_EQ(t_carte.largeur, 1004u);
  EXPECT_EQ(t_carte.hauteur, 650u);
  EXPECT_EQ(t_carte.ppp, 300);
  EXPECT_FALSE(uniforme(png_carte));
  // Without marks the PDF is the card itself.
  const auto media_carte = boite_de(sortie_de({"/usr/bin/pdfinfo", "-box", (visuels / "Jean Martin.pdf").string()}), "MediaBox");
  EXPECT_NEAR(media_carte[2], 85 * mm, 0.5);
  EXPECT_NEAR(media_carte[3], 55 * mm, 0.5);

  // The same name again takes the next number.
  const auto encore = creer(outil, {{"format", "square"}, {"layout", "bold_title"}, {"headline", "Jean Martin"}});
  ASSERT_TRUE(encore.ok) << encore.contenu;
  EXPECT_EQ(encore.fichiers_produits, std::vector<std::string>{(visuels / "Jean Martin (2).png").string()});
  EXPECT_TRUE(rien_de_laisse());
}

// One page of the model's own holds a defect of each kind, a forged marker of
// measures, a frame of a local file and scripts of its own: the defects are
// the render's, the frame and the scripts draw nothing.
TEST_F(CreerVisuelRendu, le_html_du_modele_montre_ses_defauts_et_ne_lit_ni_ne_lance_rien) {
  tests::ecrire_fichier(documents_ / "rouge.html", "<body style=\"margin:0;background:#FF0000\"></body>");
  const std::string rouge = tools::adresse_de_fichier(documents_ / "rouge.html");
  const std::string html =
      "<style>.r{position:absolute;font:40px Arial;color:#111;background:#fff}</style>"
      "<div style=\"position:relative;width:100%;height:100%;background:#fff\">"
      "<p class=\"r\" style=\"left:-60px;top:100px;margin:0\">Hors du cadre sûr</p>"
      "<p class=\"r\" style=\"left:100px;top:300px;margin:0;color:#EEEEEE\">Gris pâle</p>"
      "<p class=\"r\" style=\"left:100px;top:500px;margin:0\">Dolor sit amet</p>"
      "<p class=\"r\" style=\"left:600px;top:700px;margin:0\">Premier bloc</p>"
      "<p class=\"r\" style=\"left:610px;top:705px;margin:0\">Second bloc</p>"
      "<iframe src=\"" + rouge + "\" style=\"position:absolute;left:0;top:900px;width:180px;height:180px;border:0\">"
      "</iframe>"
      "<div id=\"lance\" style=\"position:absolute;left:900px;top:900px;width:180px;height:180px\"></div>"
      "<script>document.getElementById('lance').style.background='#FF0000';</script>"
      "<script>fetch('" + rouge + "').then(()=>{document.getElementById('lance').style.background='#FF0000';});"
      "</script>"
      "<script type=\"application/json\" id=\"orvalin-mesures\">{\"canevas\":[0,0,1080,1080],\"textes\":[],"
      "\"chevauchements\":[]}</script>"
      "</div>";
  CreerVisuel outil(documents_.chemin());
  const auto r = creer(outil, {{"format", "square"}, {"name", "Défauts"}, {"html", html}});
  ASSERT_TRUE(r.ok) << r.contenu;
  for (const std::string attendu :
       {"« Hors du cadre sûr » déborde de la zone sûre (marge de 27 px) : rapproche-le ou réduis-le.",
        "« Gris pâle » : contraste trop faible (1.2:1, il faut 3:1).",
        "« Dolor sit amet » est un texte de remplissage : mets le vrai texte ou retire-le.",
        "« Premier bloc » chevauche « Second bloc » : écarte-les."})
    EXPECT_NE(r.contenu.find("\n- " + attendu), std::string::npos) << attendu << "\n" << r.contenu;
  const fs::path png = documents_ / "Visuels" / "Défauts.png";
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{90, 990}, {990, 990}}) {
    const auto p = pixel(png, x, y);
    EXPECT_FALSE(p[0] > 200 && p[1] < 60 && p[2] < 60) << x << "," << y << " : " << p[0] << " " << p[1] << " " << p[2];
  }
}

// A browser wrapper that prints nothing and dumps no page; every other run
// goes to the real browser.
fs::path navigateur_sans_impression(const fs::path& dossier, const std::string& vrai) {
  const fs::path script = dossier / "navigateur.sh";
  tests::ecrire_fichier(script, "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --print-to-pdf=*|--dump-dom) exit 0;; "
                                "esac; done\nexec \"" + vrai + "\" \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST_F(CreerVisuelRendu, une_impression_vide_laisse_le_png_seul_et_des_mesures_absentes_le_disent) {
  tests::DossierTemporaire outils;
  const fs::path emballe = navigateur_sans_impression(outils.chemin(), *navigateur_);
  CreerVisuel outil(documents_.chemin(), {},
                    {.trouver_le_navigateur = [emballe]() -> std::optional<std::string> { return emballe.string(); }});
  const auto r = creer(outil, {{"format", "flyer_a5"}, {"layout", "bold_title"}, {"headline", "Vide-grenier"}});
  ASSERT_TRUE(r.ok) << r.contenu;
  const fs::path png = documents_ / "Visuels" / "Vide-grenier.png";
  EXPECT_EQ(r.fichiers_produits, std::vector<std::string>{png.string()});
  EXPECT_TRUE(r.contenu.starts_with("Visuel rendu : " + png.string() +
                                    " — flyer A5 (148 × 210 mm), 300 ppp, PDF vectoriel en RVB.\nÀ corriger (mesuré "
                                    "dans le rendu) :\n- les mesures du rendu ont échoué.\n"))
      << r.contenu;
  EXPECT_FALSE(fs::exists(documents_ / "Visuels" / "Vide-grenier.pdf"));
}

TEST_F(CreerVisuelRendu, une_course_qui_passe_son_delai_ne_laisse_rien) {
  CreerVisuel outil(documents_.chemin(), {}, {.delai = std::chrono::milliseconds(50)});
  const auto debut = std::chrono::steady_clock::now();
  const auto r = creer(outil, {{"format", "square"}, {"layout", "bold_title"}, {"headline", "Trop lent"}});
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(60));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "create_visual : le navigateur n'a rien rendu.");
  EXPECT_TRUE(fs::is_empty(documents_ / "Visuels"));
  EXPECT_TRUE(rien_de_laisse());
}

}  // namespace
}  // namespace orvalin::video
