/*
 * Checks which failures count as an unusable image, and what is logged when one is skipped. Real
 * files, good and bad, go through ouvrir_image and their errors through erreurs_d_image; errors
 * built by hand cover the oversized case and an unrelated failure that must not match.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include "documents/documents.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents {
namespace {

// A small PNG written by cairo.
void png(const std::filesystem::path& chemin, int largeur, int hauteur) {
  // A new cairo image surface starts fully transparent, so nothing needs drawing to get a valid
  // PNG.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, largeur, hauteur);
  ASSERT_EQ(cairo_surface_write_to_png(surface, chemin.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

TEST(ImagesDuDocument, les_erreurs_d_image_sont_celles_qui_rendent_une_image_inutilisable) {
  tests::DossierTemporaire dossier;
  const auto bonne = dossier / "logo.png";
  png(bonne, 40, 20);
  ASSERT_TRUE(verifier_la_taille(bonne).ok());
  const auto ouverte = ouvrir_image(bonne);
  ASSERT_TRUE(ouverte.ok()) << ouverte.erreur().message;
  EXPECT_EQ((*ouverte)->largeur(), 40);

  const auto tronquee = dossier / "tronquee.png";
  // The PNG signature alone: the file is recognisable by its first bytes but holds no image.
  tests::ecrire_fichier(tronquee, "\x89PNG\r\n\x1a\n");
  const auto svg = dossier / "schema.svg";
  // Well-formed, but a vector format, which must be refused like a damaged file.
  tests::ecrire_fichier(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  for (const auto& chemin : {dossier / "absente.png", tronquee, svg}) {
    const auto refus = ouvrir_image(chemin);
    ASSERT_FALSE(refus.ok()) << chemin;
    EXPECT_TRUE(erreurs_d_image(refus.erreur())) << chemin << " : " << refus.erreur().code;
  }

  // The pixel count is given in units and worded in millions.
  const auto trop_grande = ImageTropGrande::de(90'000'000);
  EXPECT_EQ(trop_grande.message, "90 Mpx, plus de 89 Mpx sans décodage réduit");
  EXPECT_TRUE(erreurs_d_image(trop_grande));
  // Any other failure is the render's own and must not be swallowed.
  EXPECT_FALSE(erreurs_d_image(commun::Erreur::de("module_introuvable", "orvalin-images.so absent")));
}

TEST(ImagesDuDocument, une_image_ignoree_est_journalisee_en_avertissement) {
  // Must exist before image_ignoree runs, to catch the entry it logs.
  soutien::CaptureDuJournal journal;
  // The path is only quoted in the message, so no such file is created.
  image_ignoree("/chantier/logo.png", ImageTropGrande::de(120'000'000));
  EXPECT_EQ(journal.combien_contiennent("image ignorée (/chantier/logo.png) : 120 Mpx, plus de 89 Mpx sans décodage réduit"),
            1U);
}

}  // namespace
}  // namespace orvalin::documents
