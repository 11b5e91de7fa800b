#pragma once
// Template content written loosely by a model (synonyms for field names, lists
// written as bulleted text, key figures written as sentences, over-long texts,
// free words for closed values) reshaped into what a template accepts, each
// change told by a French note the tools pass on to the model. Also the text
// helpers the other video rules share. Pure: the input is never modified.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::video::domain {

// --- Vocabulary ---------------------------------------------------------------

inline constexpr std::array<std::string_view, 31> CHAMPS_DU_CONTENU{
    "title",  "subtitle",       "points",  "motifs",  "quote",      "count_from",  "intro",       "screens",
    "stops",  "series",         "figures", "images",  "before",     "after",       "closing",     "phone",
    "call_to_action", "logo",   "company", "place",   "since",      "style",       "title_font",  "title_look",
    "backdrop", "brand_color",  "destination", "format", "language", "theme",      "music"};

struct Alias {
  std::string_view nom;    // folded
  std::string_view champ;  // a field of CHAMPS_DU_CONTENU
};

// The folded names that stand for a field.
extern const std::array<Alias, 105> ALIAS;

struct Longueur {
  std::string_view champ;
  std::size_t limite;
};
// Text limits repaired with a note, in this order.
inline constexpr std::array<Longueur, 7> LONGUEURS{{{"title", 120},
                                                    {"subtitle", 140},
                                                    {"closing", 140},
                                                    {"phone", 50},
                                                    {"call_to_action", 30},
                                                    {"company", 60},
                                                    {"place", 60}}};

inline constexpr std::size_t POINT_MAX = 90;
inline constexpr std::size_t LIBELLE_MAX = 60;
inline constexpr std::size_t UNITE_MAX = 12;
inline constexpr std::size_t POINTS_GARDES = 8;
inline constexpr std::size_t IMAGES_GARDEES = 8;
inline constexpr std::size_t CHIFFRES_GARDES = 6;

// Units recognised after a number, tried in this order.
inline constexpr std::array<std::string_view, 13> UNITES{"sq ft", "ft²", "k€", "m²", "m2", "m³", "m3",
                                                         "ml",    "km",  "kg", "%",  "€",  "$"};
// Keys under which an object in a list gives its text, by preference.
inline constexpr std::array<std::string_view, 9> CLES_DU_TEXTE{"text",  "caption", "label",   "title",  "value",
                                                               "name",  "texte",   "legende", "libelle"};
// Keys under which an object gives a file path, by preference.
inline constexpr std::array<std::string_view, 6> CLES_DU_CHEMIN{"path", "file", "src", "image", "chemin", "url"};

// The folded keys of a figure object and the figure field each stands for.
extern const std::array<Alias, 27> CLES_DES_CHIFFRES;

inline constexpr std::array<std::string_view, 3> DESTINATIONS{"social", "web", "presentation"};
inline constexpr std::array<std::string_view, 3> FORMATS{"portrait", "landscape", "square"};

// Word beginnings that speak of social networks.
inline constexpr std::array<std::string_view, 11> MOTS_DES_RESEAUX{
    "social", "reseau", "instagram", "insta", "tiktok", "story", "stories", "reel", "facebook", "linkedin", "short"};

struct GabaritNomme {
  std::string_view mot;
  std::string_view gabarit;
};
// The free template words and the template each names.
extern const std::array<GabaritNomme, 28> GABARITS_PAR_MOT;

// --- Text helpers ---------------------------------------------------------------

// Full case folding, canonical decomposition, combining marks dropped.
std::string sans_accents(std::string_view texte);
// A field name as a key: trimmed, folded, each run of blanks, "-" or "/" one "_".
std::string cle_pliee(std::string_view nom);
// The text without Unicode white space at its ends.
std::string_view rogne(std::string_view texte);
// The text on one line: each run of Unicode white space one space, ends trimmed.
std::string blancs_en_un(std::string_view texte);
// The text cut at a word to at most `limite` characters (the engine's cut).
std::string court(std::string_view texte, std::int64_t limite);
// The items of a list written as text (lines, then ";"), bullets and end
// punctuation removed, none empty.
std::vector<std::string> morceaux(std::string_view texte);

// A number written as text, with its count of decimals (at most 2); nothing
// when unreadable. Three-digit groups after "." or "," are thousands.
struct NombreLu {
  double valeur = 0;
  int decimales = 0;
};
std::optional<NombreLu> nombre_du_texte(std::string_view texte);

// A figure {value, unit, label, decimals} read from the start of the text, or
// nothing when it does not begin with a readable number.
std::optional<commun::Json> chiffre_du_texte(std::string_view texte);

// The figures of a text or a list (a list's other elements kept for the
// validation to refuse); nothing for any other value.
std::optional<commun::Json> lire_chiffres(const commun::Json& valeur);
std::optional<commun::JsonOrdonne> lire_chiffres(const commun::JsonOrdonne& valeur);

// Removes, in place, pictograms outside ICONES from the figure mappings of the
// list, one note each; answers the same list.
commun::Json& icones_connues(commun::Json& chiffres, std::vector<std::string>& notes);
commun::JsonOrdonne& icones_connues(commun::JsonOrdonne& chiffres, std::vector<std::string>& notes);

// The template a free word names, or the value unchanged.
commun::Json nom_de_gabarit(const commun::Json& valeur);
commun::JsonOrdonne nom_de_gabarit(const commun::JsonOrdonne& valeur);

// Whether the text speaks of social networks.
bool parle_des_reseaux(std::string_view texte);

// A caption from a photo's file name; empty when the name says nothing (a
// camera name, numbers only).
std::string legende_du_fichier(std::string_view chemin);

struct LegendesDesPhotos {
  std::vector<std::string> legendes;  // one per photo
  std::vector<std::string> notes;
};
// One caption per photo from the points of the same position, cut to
// `limite`, else drawn from the file name.
LegendesDesPhotos legendes_des_photos(const std::vector<std::string>& points, const std::vector<std::string>& photos,
                                      std::int64_t limite);

// --- Repair ---------------------------------------------------------------------

template <typename J>
struct ContenuRepare {
  J contenu;
  std::vector<std::string> notes;
};

// The content reshaped for the templates and the notes of each change, in
// order. A value that is not a mapping comes back as it is, with no notes.
// Entries are taken in the mapping's own order (sorted keys for a Json).
ContenuRepare<commun::Json> normaliser_contenu(const commun::Json& donnees);
ContenuRepare<commun::JsonOrdonne> normaliser_contenu(const commun::JsonOrdonne& donnees);

}  // namespace orvalin::video::domain
