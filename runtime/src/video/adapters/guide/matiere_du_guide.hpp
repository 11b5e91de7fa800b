#pragma once
// The material of a guided video: the call's arguments, the working folder
// and the specialisation the flow acts under, the photos and how each was
// read, the folder's exploration (inventory, documents, image folder, logo,
// music, brand colour), its data file and the earlier episodes of a series.
// Everything the capabilities learn goes into the play's state as JSON; the
// readers below give it back as records to the other capabilities.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/agents.hpp"
#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "spaces/spaces.hpp"
#include "video/domain/series.hpp"

namespace orvalin::video::adapters::guide {

// --- Constants --------------------------------------------------------------------

inline constexpr std::size_t PHOTOS_MAX = 8;
// The inventory's text as a local / another model reads it, in characters.
inline constexpr std::size_t INVENTAIRE_LOCAL = 2200;
inline constexpr std::size_t INVENTAIRE_HUB = 6000;
// Documents the model may ask to read; read when it asks for none that exists.
inline constexpr std::size_t LUS_MAX = 3;
inline constexpr std::size_t LUS_PAR_DEFAUT = 2;
// The text kept of each document read, local / another model, in characters.
inline constexpr std::size_t LU_LOCAL = 4000;
inline constexpr std::size_t LU_HUB = 8000;
inline constexpr std::array<std::string_view, 5> MUSIQUES{".m4a", ".mp3", ".ogg", ".wav", ".flac"};
inline constexpr std::size_t EPISODES_SERVIS = 5;
// Letters of a word that names the subject.
inline constexpr std::size_t MOT_DU_SUJET_MIN = 4;
inline constexpr std::string_view MOTION_DESIGNER = "motion-designer";
inline constexpr std::string_view MOTION_DESIGN = "motion_design";
// The roles of a photo, in edit order; `discard` last.
inline constexpr std::array<std::string_view, 7> ROLES_PHOTO{"before", "detail", "team",   "result",
                                                             "after",  "screen", "discard"};
inline constexpr std::size_t LEGENDE_GUIDEE_MAX = 60;

// --- Section headers of the sources -----------------------------------------------

inline constexpr std::string_view INVENTAIRE =
    "## What the project folder contains (inventory made by the system; cite the [ids])";
inline constexpr std::string_view LUS =
    "## Documents read in the folder (the video says what they say; its title names the subject: the company, "
    "its product or offer, never the words of the request about the task, such as a test)";
inline constexpr std::string_view TABLEAU = "## A data file in the folder (its columns and first rows)";
inline constexpr std::string_view DONNEES =
    "## Figures read in the data file by the system (the only numbers the video may say)";
inline constexpr std::string_view EPISODES =
    "## Earlier episodes of this series (keep company, look and tone; tell a new story)";

// The reason `video.matiere` gives before the inventory's text, and after it.
inline constexpr std::string_view MATIERE_INSUFFISANTE =
    "matière insuffisante. Voici ce que j'ai trouvé dans le dossier :";
inline constexpr std::string_view IL_MANQUE =
    "Il me manque des photos, un logo ou un texte qui dise ce qu'est l'entreprise (un README, le profil "
    "d'entreprise ou la demande) pour faire une vidéo qui ait du sens.";
inline constexpr std::string_view COUPE = " [… coupé]";

// --- Records ----------------------------------------------------------------------

// The arguments of `make_video`: `path`, and `photos` (at most PHOTOS_MAX).
const kernel::Modele& ArgsFaire();
// What the model says of one photo: `caption`, `role`, `sharp`.
const kernel::Modele& PhotoGuidee();

// What the flow keeps of one photo. In the state: {"chemin", "legende", "role"}.
struct PhotoLue {
  std::string chemin;
  std::string legende;  // possibly empty
  std::string role;     // one of ROLES_PHOTO

  commun::JsonOrdonne json() const;
  // A state value read back; an item that is not such a mapping has no path
  // and the role `detail`.
  static PhotoLue depuis(const commun::JsonOrdonne& valeur);
  bool operator==(const PhotoLue&) const = default;
};

// --- The working folder and the specialisation ------------------------------------

// The folder whose material and series memory a video uses. The video's own
// folder, unless it is the shared productions folder: then the conversation's
// folder under `dossier_des_conversations` (the user's private folder), both
// created owner-only, so that two conversations never share their material
// and no other account can slip a folder in. With an empty
// `dossier_des_conversations` the video's folder serves. Throws
// std::runtime_error when a folder of that path is a link, not a folder, or
// not the user's.
std::filesystem::path dossier_de_travail(const std::filesystem::path& dossier_de_la_video,
                                         const std::optional<std::filesystem::path>& dossier_partage,
                                         std::string_view conversation_id,
                                         const std::filesystem::path& dossier_des_conversations);

// The conversation's id as a folder name: letters, digits, "-" and "_" kept,
// anything else "_"; "conversation" when nothing is left.
std::string nom_de_conversation(std::string_view conversation_id);

// The member's choice when the motion-designer card declares it, else the
// card's default specialisation, else MOTION_DESIGN.
std::string specialisation_retenue(std::optional<std::string> choix);
std::string specialisation_retenue(const agents::FicheAgent& fiche, const std::optional<std::string>& choix);

// The image files directly in `dossier` that the model can be shown, in path
// order; none when it is not a folder.
std::vector<std::filesystem::path> photos_a_la_racine(const std::filesystem::path& dossier);

// --- The state read back ----------------------------------------------------------

// `inventaire` as the exploration stored it, or null.
std::optional<spaces::Inventaire> inventaire_de_l_etat(const kernel::Etat& etat);
commun::JsonOrdonne json_de_l_inventaire(const spaces::Inventaire& inventaire);

// `lus`: the documents read, (path as the inventory writes it, text), in order.
std::vector<std::pair<std::string, std::string>> documents_lus(const kernel::Etat& etat);

// `tableau`: the data file's table, read once per play and kept in the state
// by `video.arguments`; looked for in the working folder when the state has
// no such key (never cached then).
std::optional<domain::series::Tableau> tableau_de_l_etat(const kernel::Etat& etat);
// The first of the folder's data files that reads as a table.
std::optional<domain::series::Tableau> tableau_du_dossier(const std::filesystem::path& dossier);
commun::JsonOrdonne json_du_tableau(const std::optional<domain::series::Tableau>& tableau);

// `serie`: the series of the chosen column, or null.
commun::JsonOrdonne json_de_la_serie(const domain::series::Serie& serie);
std::optional<domain::series::Serie> serie_de_l_etat(const kernel::Etat& etat);

// A document's text as the flow reads it: at most twice `borne` characters,
// UTF-8 with undecodable bytes replaced, HTML comments removed, trimmed, and
// past `borne` cut at a word and marked COUPE. Empty when it cannot be read.
std::string texte_du_document(const std::filesystem::path& chemin, std::size_t borne);

// The words that name the subject in `textes`: runs of letters, without
// accents and case-folded, of at least MOT_DU_SUJET_MIN letters.
std::vector<std::string> mots_du_sujet(const std::vector<std::string>& textes);
// Some word of `chemin` (any length) is one of `mots`.
bool nomme_le_sujet(std::string_view chemin, const std::vector<std::string>& mots);

}  // namespace orvalin::video::adapters::guide
