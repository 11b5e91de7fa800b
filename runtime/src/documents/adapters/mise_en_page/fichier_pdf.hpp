#pragma once
// A rendered PDF as a file: written whole at its target, what opens each of
// its pages as the last render of that path laid them out, and how full each
// of its pages is.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/element.hpp"

namespace orvalin::documents::adapters {

// Page number → natures of the first elements placed on it (at most OUVERTURE).
using OuverturesDesPages = std::map<int, std::vector<Nature>>;

// The vertical margins a document was laid out with, in points.
struct MargesVerticales {
  double haut = MARGE_HAUT;
  double bas = MARGE_BAS;
  bool operator==(const MargesVerticales&) const = default;
};

// A render that succeeded, ready to be written.
struct PdfRendu {
  std::string octets;
  OuverturesDesPages ouvertures;  // of the final pass
  MargesVerticales marges;        // the render's own (`marge_haut()`, `marge_bas()`)
};

// Code of a target the system refuses to write: a file without any write bit.
inline constexpr std::string_view CODE_ECRITURE_REFUSEE = "ecriture_refusee";

// The temporary file a PDF is written through, beside its target.
inline const commun::NomTemporaire TEMPORAIRE_PDF{".orvalin-", ".tmp.pdf"};

// The target as the writing tools resolve it: absolute, links and ".." resolved.
std::filesystem::path cible_du_pdf(const std::filesystem::path& chemin);

// Writes the bytes at the resolved target, its missing folders created: a
// temporary file in the target's folder, flushed, then renamed over the
// target. A target file without write bit is refused (CODE_ECRITURE_REFUSEE,
// the system's own words); on any failure the old file stays whole.
commun::Resultat<void> ecrire_le_pdf(const std::filesystem::path& chemin, std::string_view octets,
                                     const commun::AppelsFichier& appels = commun::AppelsFichier::du_systeme());

// Writes the render at `chemin`, then records its openings and margins for
// that path. A failed write records nothing: the old file and the openings of
// its render stay.
commun::Resultat<void> publier_le_pdf(const std::filesystem::path& chemin, const PdfRendu& rendu,
                                      const commun::AppelsFichier& appels = commun::AppelsFichier::du_systeme());

// The openings of the last render of that path written by this process (paths
// compared as the file system compares them, after resolution, letter case
// kept); empty when there was none. Safe from any thread.
OuverturesDesPages ouvertures_des_pages(const std::filesystem::path& chemin);

// The filled share of each page's text area, to the thousandth: from the
// area's top down to the lowest text, path, image or form drawn wholly inside
// it (paths wider than 0.9 × the page are bands and frames and never count).
// The area spans the document's vertical margins, 4 pt wider each way: those
// of its render when this process wrote the file as it stands, the default
// margins for any other file. The engine's errors (missing or unreadable
// file) are returned as they are.
commun::Resultat<std::vector<double>> remplissage_des_pages(const std::filesystem::path& chemin);

// The same, with the text area of those margins whatever the file.
commun::Resultat<std::vector<double>> remplissage_des_pages(const std::filesystem::path& chemin,
                                                            const MargesVerticales& marges);

}  // namespace orvalin::documents::adapters
