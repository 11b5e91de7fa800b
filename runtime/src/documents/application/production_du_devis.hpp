#pragma once
// A quote written as PDF and as its Word twin, side by side in one folder,
// through a renderer: the module's in the program, the one linked in for
// tests and benchmarks.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "commun/commun.hpp"
#include "documents/adapters/production_du_devis.hpp"
#include "documents/application/moteur_de_rendu.hpp"
#include "documents/domain/devis.hpp"
#include "documents/domain/style.hpp"

namespace orvalin::documents::application {

using adapters::FichiersDuDevis;

// Writes "{nom}.pdf" in `dossier` (created with its parents when missing),
// then "{nom}.docx" from the same composition with the PDF's heading pages,
// both in the style (the default one without) and in French. `nom` is a
// file name without extension: a name that is empty, "." or "..", or holds a
// path separator is refused before anything is written. A failure of either
// rendering comes back; the DOCX is not written when the PDF fails.
commun::Resultat<FichiersDuDevis> produire_devis(const domain::Devis& devis, const std::filesystem::path& dossier,
                                                 std::string_view nom,
                                                 const std::optional<domain::StyleDocument>& style,
                                                 MoteurDeRendu& moteur);

}  // namespace orvalin::documents::application
