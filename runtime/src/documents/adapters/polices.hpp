#pragma once
// Fonts: the families installed on the machine and those shipped with the
// runtime, the files of each family's faces, the font kept for a font name read
// in a document whose layout is copied, and the font files read into memory.
//
// A font file is read whole, once: FreeType and HarfBuzz work on those bytes,
// never on a mapping of the file, so a brand font truncated or replaced on disk
// while the runtime lives cannot bring the process down.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "platform/platform.hpp"

struct hb_font_t;

namespace orvalin::documents::adapters {

// The classes of fonts, each with its fallback in the font table.
inline constexpr std::array<std::string_view, 5> CLASSES_DE_POLICE{"lineale", "empattements", "etroite", "manuscrite",
                                                                    "chasse_fixe"};

// The files of one available family.
struct Faces {
  std::string famille;  // as the font declares it
  std::filesystem::path normale;
  std::filesystem::path grasse;
  std::filesystem::path italique;
  std::filesystem::path titres;  // the semi-bold face when the family has one

  bool operator==(const Faces&) const = default;
};

// What to use for one font name read in a document.
struct PoliceRetenue {
  std::string lue;                     // the family read
  std::optional<std::string> valeur;   // a family of the vocabulary or the path of a regular face
  bool remplacee = false;              // another font stands in for the family read
  std::string classe;

  bool operator==(const PoliceRetenue&) const = default;
};

// Family key to faces.
using Familles = std::map<std::string, Faces>;

// A missing or broken font table, or a shipped face the reader refuses: a packaging fault.
class PolicesIllisibles : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- Names --------------------------------------------------------------------

// The comparable key of a family name: no white space, "_" or "-", lower case.
std::string cle(std::string_view famille);

// The possible family names of a font name as read, longest first
// ("ABCDEF+TimesNewRomanPS-BoldMT": "Times New Roman PS", "Times New Roman", "Times New").
std::vector<std::string> familles_candidates(std::string_view nom);

// --- Font files -----------------------------------------------------------------

// The bytes of a font file: a regular file only (a folder or a FIFO named ".ttf"
// is refused without blocking), at most 64 MiB.
inline constexpr std::size_t TAILLE_MAX_D_UNE_POLICE = 64u << 20;
commun::Resultat<std::string> lire_le_fichier_de_police(const std::filesystem::path& chemin);

// What the name table says of a font, read with FreeType from its bytes (the
// first font of a collection).
struct NomsDePolice {
  std::string famille;
  std::string style;
};

// Refuses what cannot be drawn into a PDF: bytes FreeType does not read as a
// scalable SFNT font, a font whose tables run past its end, and a font whose
// embedding permissions (fsType) forbid embedding it or embedding a subset, or
// allow bitmaps only.
commun::Resultat<NomsDePolice> noms_de_police(std::string_view octets);

// --- Folders ----------------------------------------------------------------------

// The Windows form: `Fonts` under WINDIR (C:\Windows when not set) and, when
// LOCALAPPDATA is set, Microsoft/Windows/Fonts under it; a folder that does not
// exist is left out.
std::vector<std::filesystem::path> dossiers_des_polices_windows(const platform::Environnement& env);

// The machine's font folders: fontconfig's, in its order (the Windows form on Windows).
std::vector<std::filesystem::path> dossiers_des_polices();

// The folder `polices` of the documents data, and the font table beside it.
std::filesystem::path dossier_des_polices_livrees();
std::filesystem::path fichier_de_la_table_des_polices();

// The embeddable TrueType families of the ".ttf" files directly in the folders.
Familles familles_des_dossiers(const std::vector<std::filesystem::path>& dossiers);

// The shipped families, one folder each (PolicesIllisibles when a regular face is refused).
Familles familles_du_dossier_livre(const std::filesystem::path& dossier);

// The font table `polices.toml`.
struct TableDesPolices {
  std::map<std::string, std::string> replis;   // class to fallback, keys exact
  std::map<std::string, std::string> alias;    // family key to font
  std::map<std::string, std::string> classes;  // family key to class

  // PolicesIllisibles when the file or one of its three tables is missing.
  static TableDesPolices lire(const std::filesystem::path& fichier);
};

// The fonts known to one process: the installed families, the shipped ones and
// the table, each read at its first use and kept (a failed read keeps nothing).
// Safe to share between threads.
class CatalogueDesPolices {
 public:
  CatalogueDesPolices(std::vector<std::filesystem::path> dossiers_du_poste, std::filesystem::path dossier_livre,
                      std::filesystem::path table);

  const Familles& familles_du_poste();
  const Familles& familles_livrees();  // PolicesIllisibles
  // Both, a shipped family replacing an installed one of the same key.
  const Familles& familles_disponibles();
  const TableDesPolices& table();  // PolicesIllisibles

  // The family a file belongs to: the file must lie directly in a font folder
  // or in a folder directly under the shipped fonts folder.
  std::optional<Faces> faces_du_poste(const std::filesystem::path& chemin);
  std::string famille_lue(std::string_view nom);
  std::string classe_de(std::string_view famille, std::optional<std::string_view> suggeree = std::nullopt);
  PoliceRetenue police_retenue(std::string_view nom, std::optional<std::string_view> suggeree = std::nullopt);

 private:
  std::vector<std::filesystem::path> dossiers_du_poste_;
  std::filesystem::path dossier_livre_;
  std::filesystem::path fichier_table_;
  std::mutex verrou_;
  std::unique_ptr<const Familles> du_poste_;
  std::unique_ptr<const Familles> livrees_;
  std::unique_ptr<const Familles> disponibles_;
  std::unique_ptr<const TableDesPolices> table_;
};

// The catalogue of this process (fontconfig's folders, the shipped data).
CatalogueDesPolices& catalogue_des_polices();
const Familles& familles_du_poste();
const Familles& familles_livrees();
const Familles& familles_disponibles();
std::optional<Faces> faces_du_poste(const std::filesystem::path& chemin);
std::string famille_lue(std::string_view nom);
std::string classe_de(std::string_view famille, std::optional<std::string_view> suggeree = std::nullopt);
PoliceRetenue police_retenue(std::string_view nom, std::optional<std::string_view> suggeree = std::nullopt);

// --- Faces read into memory -------------------------------------------------------

// One font file read once and kept with its bytes; immutable, shared by all
// threads. Its HarfBuzz font uses the OpenType functions over those bytes, at
// a scale of one font unit.
class FaceChargee {
 public:
  static commun::Resultat<std::shared_ptr<const FaceChargee>> lire(const std::filesystem::path& chemin);
  ~FaceChargee();
  FaceChargee(const FaceChargee&) = delete;
  FaceChargee& operator=(const FaceChargee&) = delete;

  const std::filesystem::path& chemin() const { return chemin_; }  // the real path
  const std::string& nom() const { return nom_; }                  // a label: "Orvalin-" and the file's stem
  const std::string& famille() const { return noms_.famille; }
  const std::string& style() const { return noms_.style; }
  std::string_view octets() const { return octets_; }  // for FT_New_Memory_Face
  unsigned unites_par_em() const { return unites_par_em_; }
  hb_font_t* police_harfbuzz() const { return police_; }
  // Unique in the process, never reused.
  std::uint64_t numero() const { return numero_; }

 private:
  FaceChargee() = default;
  std::filesystem::path chemin_;
  std::string nom_;
  NomsDePolice noms_;
  std::string octets_;
  unsigned unites_par_em_ = 1000;
  hb_font_t* police_ = nullptr;
  std::uint64_t numero_ = 0;
};

// The faces read by one process, keyed by their file's real path: two charters'
// `Brand-Regular.ttf` in two folders are two faces. A face keeps its first
// reading for the life of the registry; a refused file is not remembered.
class RegistreDesFaces {
 public:
  commun::Resultat<std::shared_ptr<const FaceChargee>> face(const std::filesystem::path& chemin);
  std::size_t taille() const;

 private:
  mutable std::mutex verrou_;
  std::map<std::filesystem::path, std::shared_ptr<const FaceChargee>> faces_;
};

RegistreDesFaces& registre_des_faces();

}  // namespace orvalin::documents::adapters
