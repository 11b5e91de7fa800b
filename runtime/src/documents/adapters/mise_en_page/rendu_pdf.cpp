/*
 * Turns a composition into a PDF file: it gathers the page size, templates and metadata, builds
 * the flow, has it laid out, then publishes the bytes. The public functions first open the
 * language and page format scopes, on which the steps inside depend. Each failure is handed back
 * at once, and publishing comes last, so a layout that fails never reaches the target path.
 */
#include "documents/adapters/mise_en_page/rendu_pdf.hpp"

#include <memory>
#include <utility>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/garde.hpp"
#include "documents/adapters/mise_en_page/fabrique_du_pdf.hpp"
#include "documents/adapters/mise_en_page/fichier_pdf.hpp"
#include "documents/adapters/mise_en_page/flux.hpp"
#include "documents/adapters/mise_en_page/gabarit.hpp"
#include "documents/adapters/mise_en_page/moteur.hpp"
#include "documents/adapters/mise_en_page/tenu.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/domain/textes_rendus.hpp"

namespace orvalin::documents::adapters {

namespace {

constexpr const char* AUTEUR = "Orvalin";
constexpr const char* CREATEUR = "Orvalin (IA)";

// The render proper, inside the language and format scopes.
commun::Resultat<PagesEtTitres> rendre(const domain::Composition& composition, const std::filesystem::path& chemin,
                                       const domain::StyleDocument& style, langues::Langue langue,
                                       const ProgressionDuRendu& progression) {
  const domain::Theme theme = theme_de(style);
  avertir_avant_le_rendu(composition, style, langue);

  OptionsDeMiseEnPage options;
  // These sizes take no argument: they read the format set by the scope that rendre_pdf_et_titres
  // holds open. Called outside that scope, rendre would not be sure to get the page size of
  // `style`.
  options.largeur_de_page = largeur_de_page();
  options.hauteur_de_page = hauteur_de_page();
  options.modeles = modeles_de_page(
      composition, style, theme,
      [](Canevas& canevas, const PageEnCours&, const domain::Composition& c, const domain::StyleDocument& s,
         const domain::Theme& t) { dessiner_la_garde(canevas, c, s, t); });
  const auto& textes = domain::textes_du_livrable(langue);
  // The fields are filled by position: title, author, creator, subject, keywords. The last two
  // come from the texts of the deliverable's language.
  options.metadonnees = MetadonneesPdf{composition.titre, AUTEUR, CREATEUR, textes.mention_ia, textes.mots_cles_ia};
  // Replaces the engine's default group, GroupeTenu, for elements that must stay with the one
  // after them.
  options.tenir_ensemble = [](Elements contenu) -> ElementPtr { return std::make_shared<Tenu>(std::move(contenu)); };
  options.progression = progression;

  FabriqueDuPdf fabrique{style};
  const Elements elements = flux(composition, style, theme, fabrique);
  // `elements` and `options` are locals that outlive this call, so the callbacks in the options
  // stay valid through every layout pass.
  auto mise = mettre_en_pages(elements, options);
  if (!mise) return std::move(mise).erreur();

  // The bytes and page openings are moved out of `mise`, which afterwards serves only for its page
  // count and heading maps. The margins are read here, while the format scope is still open, and
  // travel with the file they describe.
  const PdfRendu rendu{std::move(mise->pdf), std::move(mise->ouvertures), MargesVerticales{marge_haut(), marge_bas()}};
  if (auto publie = publier_le_pdf(chemin, rendu); !publie) return std::move(publie).erreur();
  return PagesEtTitres{mise->pages, std::move(mise->pages_des_titres), std::move(mise->pages_par_titre)};
}

}  // namespace

commun::Resultat<PagesEtTitres> rendre_pdf_et_titres(const domain::Composition& composition,
                                                     const std::filesystem::path& chemin,
                                                     const std::optional<domain::StyleDocument>& style,
                                                     langues::Langue langue, const ProgressionDuRendu& progression) {
  // Both scopes need a name: an unnamed one would end at its own semicolon, before the render
  // starts. They close in reverse order on return, after rendre has finished with the file.
  const auto portee_de_langue = domain::dans_la_langue(langue);
  // Resolved once, so that the format scope and the render work from the same style, the default
  // one included.
  const domain::StyleDocument style_du_rendu = style.value_or(domain::StyleDocument{});
  const auto portee_de_format = au_format(style_du_rendu);
  return rendre(composition, chemin, style_du_rendu, langue, progression);
}

commun::Resultat<int> rendre_pdf(const domain::Composition& composition, const std::filesystem::path& chemin,
                                 const std::optional<domain::StyleDocument>& style, langues::Langue langue,
                                 const ProgressionDuRendu& progression) {
  // Runs the full render, file written, and keeps only the count; the heading maps are dropped.
  auto rendu = rendre_pdf_et_titres(composition, chemin, style, langue, progression);
  if (!rendu) return std::move(rendu).erreur();
  return rendu->pages;
}

}  // namespace orvalin::documents::adapters
