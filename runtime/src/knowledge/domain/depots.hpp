#pragma once
// What a drop check decides: the bounds of one check, the accepted items, the
// refusals with the French sentence that says why and what to do, and the
// sentences themselves. No I/O here.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/domain/pages.hpp"

namespace orvalin::knowledge::domain {

struct BornesDeDepot {
  std::uintmax_t octets_par_fichier = OCTETS_MAX;
  std::uintmax_t octets_decompresses = 524'288'000;
  std::uint64_t entrees_max = 5'000;
  std::uint64_t taux_max = 100;
  std::uint64_t fichiers_parcourus = 20'000;
};

// Entries this small may compress as well as they like.
inline constexpr std::uint64_t TAUX_A_PARTIR_DE_DEPOT = 1'048'576;

struct Depose {
  std::string chemin;  // the dropped path, or the folder an archive was unpacked into
  std::string nom;
  std::string genre;   // "file" or "folder"
  std::uintmax_t taille = 0;
  std::optional<std::string> source{};  // the archive, for an unpacked one

  bool operator==(const Depose&) const = default;
};

struct Refus {
  std::string nom;
  std::string motif;

  bool operator==(const Refus&) const = default;
};

struct BilanDepot {
  std::vector<Depose> deposes;
  std::vector<Refus> refus;
  std::vector<std::string> avertissements;
};

// Raised inside the archive steps; its message is the refusal sentence.
class ArchiveRefusee : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

inline constexpr std::array<std::string_view, 3> IMAGES_LISIBLES{".jpg", ".jpeg", ".png"};
inline constexpr std::array<std::string_view, 7> AUTRES_ARCHIVES{".7z", ".gz", ".xz", ".bz2", ".rar", ".tar", ".tgz"};
inline constexpr std::string_view FORMATS_DITS =
    "PDF, Word (.docx), Excel (.xlsx), mails (.eml, .msg), texte et images (.png, .jpg)";
inline constexpr std::string_view MARQUE_COMPLETE = ".extraction-complete";

// Readable by the agent: the reader's formats, its text formats and the images.
// `extension` is lower-cased, with its dot.
bool est_lisible_en_depot(std::string_view extension);

// The lower-cased extension of a file name, with its dot; empty without one
// (a name starting with its only dot has none).
std::string extension_de(std::string_view nom);

// The advice for an old or foreign office format, when there is one.
std::optional<std::string_view> conseil_pour(std::string_view extension);

// The refusal sentence of a file whose extension the agent does not read.
std::string motif_d_extension(std::string_view extension);

namespace motifs {
inline constexpr std::string_view INTROUVABLE = "introuvable (déplacé ou supprimé ?)";
inline constexpr std::string_view DISQUE_ENTIER = "un disque entier ne se dépose pas : déposez le dossier du marché";
inline constexpr std::string_view NI_FICHIER_NI_DOSSIER = "ni un fichier ni un dossier";
inline constexpr std::string_view CHEMINS_SORTANTS = "ce dossier compressé contient des chemins qui sortent du dossier : refusé";
inline constexpr std::string_view TROP_DECOMPRESSE = "trop volumineux une fois décompressé";
inline constexpr std::string_view MOT_DE_PASSE =
    "ce dossier compressé est protégé par un mot de passe : décompressez-le vous-même";
inline constexpr std::string_view TAUX_ANORMAL = "taux de compression anormal (archive piégée ?) : refusé";
inline constexpr std::string_view ABIME =
    "ce dossier compressé est abîmé et ne s'ouvre pas (téléchargement interrompu ?) ; téléchargez-le de nouveau, "
    "ou décompressez-le vous-même puis déposez le dossier";
std::string trop_volumineux(std::uintmax_t octets_max);
std::string trop_d_entrees(std::uint64_t entrees_max);
std::string trop_decompresse_annonce(std::uintmax_t octets_max);
std::string aucun_lisible();
std::string decompression_impossible(std::string_view raison);
}  // namespace motifs

// What a folder walk met, and the warning it earns (empty when none).
struct Parcours {
  std::uintmax_t taille_lisible = 0;
  std::size_t lisibles = 0;
  std::vector<std::string> zips;
  std::size_t illisibles = 0;
  std::vector<std::string> extensions_illisibles;  // sorted, distinct
  bool interrompu = false;

  bool rien_trouve() const { return lisibles == 0 && zips.empty() && illisibles == 0 && !interrompu; }
};
std::string avertissement_de(std::string_view nom, const Parcours& parcours, const BornesDeDepot& bornes);

}  // namespace orvalin::knowledge::domain
