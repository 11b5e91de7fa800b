/*
 * Turns a quote into one composition and hands it to the renderer twice, PDF first, since the Word
 * export needs the heading pages that the PDF rendering returns.
 */
#include "documents/application/production_du_devis.hpp"

#include <string>
#include <system_error>

namespace orvalin::documents::application {

namespace {

bool nom_de_fichier_sur(std::string_view nom) {
  // A NUL would cut the name short wherever it is read as a C string.
  return !nom.empty() && nom != "." && nom != ".." && nom.find('/') == std::string_view::npos &&
         nom.find('\\') == std::string_view::npos && nom.find('\0') == std::string_view::npos;
}

}  // namespace

commun::Resultat<FichiersDuDevis> produire_devis(const domain::Devis& devis, const std::filesystem::path& dossier,
                                                 std::string_view nom,
                                                 const std::optional<domain::StyleDocument>& style,
                                                 MoteurDeRendu& moteur) {
  if (!nom_de_fichier_sur(nom))
    return commun::Erreur::de("nom_invalide", "nom de fichier du devis invalide : « " + std::string(nom) + " »");
  // This overload reports a failure through `erreur` instead of throwing; a folder that already
  // exists is not a failure.
  std::error_code erreur;
  std::filesystem::create_directories(dossier, erreur);
  if (erreur)
    return commun::Erreur::de("dossier_impossible",
                              "dossier du devis impossible à créer : " + dossier.string() + " (" + erreur.message() + ")");
  const auto composition = domain::composition_du_devis(devis);
  // The extension is appended as text: `replace_extension` would turn « devis.v2 » into «
  // devis.pdf ».
  FichiersDuDevis fichiers{dossier / (std::string(nom) + ".pdf"), dossier / (std::string(nom) + ".docx")};
  const auto pages = ESSAYER(moteur.rendre(composition, fichiers.pdf, style, langues::Langue::FR, {}));
  ESSAYER(moteur.exporter_docx(composition, style.value_or(domain::StyleDocument{}), pages.pages_par_titre,
                               langues::Langue::FR, fichiers.docx));
  return fichiers;
}

}  // namespace orvalin::documents::application
