/*
 * Judges a dropped file by its extension and words the French sentences that explain a refusal or
 * a warning. extension_de produces the lower-cased form, dot included, which the list lookups and
 * conseil_pour compare exactly. The functions in motifs fill the limits and reasons they are given
 * into fixed sentences, and avertissement_de sums up a finished folder walk in one line.
 */
#include "knowledge/domain/depots.hpp"

#include <algorithm>
#include <cctype>

#include "commun/commun.hpp"

namespace orvalin::knowledge::domain {

namespace {

// Divisor for the sizes shown as "Mo". The division drops the remainder: 524'288'000 bytes give
// exactly 500, and a limit under 1'048'576 would show as 0.
constexpr std::uintmax_t MIO = 1'048'576;

// A template because std::array lists of different lengths are different types. The match is
// exact, so ".PDF" would not be found.
template <typename Liste>
bool dans(std::string_view extension, const Liste& liste) {
  return std::find(liste.begin(), liste.end(), extension) != liste.end();
}

}  // namespace

bool est_lisible_en_depot(std::string_view extension) {
  return dans(extension, FORMATS_LISIBLES) || dans(extension, FORMATS_TEXTE) || dans(extension, IMAGES_LISIBLES);
}

std::string extension_de(std::string_view nom) {
  // Only the last dot counts: "plan.tar.gz" gives ".gz", and a name that ends with a dot gives
  // ".".
  const auto point = nom.rfind('.');
  if (point == std::string_view::npos || point == 0) return {};
  std::string extension(nom.substr(point));
  // std::tolower is undefined for negative values other than EOF, which bytes of accented UTF-8
  // letters are where char is signed; hence the cast to unsigned char.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The returned views point to string literals, so they stay valid for the whole run.
std::optional<std::string_view> conseil_pour(std::string_view extension) {
  if (extension == ".doc") return "ancien format Word : ouvrez-le dans Word et enregistrez-le en .docx";
  if (extension == ".xls") return "ancien format Excel : ouvrez-le dans Excel et enregistrez-le en .xlsx";
  if (extension == ".ppt" || extension == ".pptx")
    return "présentation PowerPoint : enregistrez-la en PDF (Fichier > Exporter)";
  if (extension == ".odt") return "document LibreOffice : enregistrez-le en .docx ou en PDF";
  if (extension == ".ods") return "classeur LibreOffice : enregistrez-le en .xlsx";
  return std::nullopt;
}

// The most specific sentence wins: advice for a known office format, then the archive sentence,
// then the general one listing the formats read. Whether the extension is in fact readable is not
// checked here; est_lisible_en_depot answers that.
std::string motif_d_extension(std::string_view extension) {
  if (auto conseil = conseil_pour(extension)) return std::string(*conseil);
  if (dans(extension, AUTRES_ARCHIVES))
    return "dossier compressé au format " + std::string(extension) +
           " : l'app n'ouvre que les .zip ; décompressez-le (clic droit > Extraire tout) puis déposez le dossier";
  const std::string format = extension.empty() ? "sans extension" : std::string(extension);
  return "format " + format + " que l'agent ne sait pas lire (formats lus : " + std::string(FORMATS_DITS) + ")";
}

namespace motifs {
std::string trop_volumineux(std::uintmax_t octets_max) {
  return "trop volumineux pour être lu (plus de " + std::to_string(octets_max / MIO) + " Mo)";
}
std::string trop_d_entrees(std::uint64_t entrees_max) {
  return "trop de fichiers dans ce dossier compressé (plus de " + std::to_string(entrees_max) + ")";
}
// Begins with the text of TROP_DECOMPRESSE, so a change to that constant changes both wordings.
std::string trop_decompresse_annonce(std::uintmax_t octets_max) {
  return std::string(TROP_DECOMPRESSE) + " (plus de " + std::to_string(octets_max / MIO) + " Mo)";
}
std::string aucun_lisible() {
  return "ne contient aucun fichier que l'agent sait lire (formats lus : " + std::string(FORMATS_DITS) + ")";
}
std::string decompression_impossible(std::string_view raison) {
  return "décompression impossible (" + std::string(raison) + ")";
}
}  // namespace motifs

// Up to three remarks are gathered, joined with " ; " and placed after the name; with none, the
// result is empty rather than a bare name.
std::string avertissement_de(std::string_view nom, const Parcours& parcours, const BornesDeDepot& bornes) {
  std::vector<std::string> parties;
  if (parcours.interrompu)
    parties.push_back("dossier très vaste : seuls ses " + std::to_string(bornes.fichiers_parcourus) +
                      " premiers fichiers ont été examinés (l'agent peut lire le reste, mais déposez de préférence "
                      "le dossier du marché lui-même)");
  if (!parcours.zips.empty()) {
    // At most five archives are named: with seven, the first five are listed and " …" follows. The
    // minimum also keeps the end iterator inside a shorter list.
    const std::size_t montres = std::min<std::size_t>(parcours.zips.size(), 5);
    std::string liste = commun::joindre(std::vector<std::string>(parcours.zips.begin(),
                                                                 parcours.zips.begin() + static_cast<long>(montres)),
                                        ", ");
    if (parcours.zips.size() > 5) liste += " …";
    parties.push_back("dossiers compressés que l'agent n'ouvre pas ici (" + liste + ") : déposez-les à part");
  }
  if (parcours.illisibles > 0)
    parties.push_back(std::to_string(parcours.illisibles) + " fichier(s) que l'agent ne sait pas lire (" +
                      commun::joindre(parcours.extensions_illisibles, ", ") + "), ignorés");
  if (parties.empty()) return {};
  return std::string(nom) + " : " + commun::joindre(parties, " ; ");
}

}  // namespace orvalin::knowledge::domain
