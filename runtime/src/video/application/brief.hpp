#pragma once
// The local brief: a short flat record in which a small local model writes
// only the facts of the user's request. Everything after it is code: the
// loosely written arguments prepared, the gaps filled from the request and
// the company profile, the template settled, the composition built and closed,
// its length fitted, and the result checked against the brief both ways (no
// text on screen without a source, no fact of the brief left off). Pure: no
// file is read or written, and the inputs are never modified.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "video/application/gabarits.hpp"
#include "video/domain/composition.hpp"
#include "video/domain/reparation.hpp"

namespace orvalin::video::application {

// --- Vocabulary -------------------------------------------------------------------

// The five kinds a template builds, in this order.
inline constexpr std::array<std::string_view, 5> GENRES{"title", "company", "photo_story", "before_after",
                                                        "key_figures"};
// The kinds a brief may ask for: `auto` (code chooses), the templates, `motion`.
inline constexpr std::array<std::string_view, 7> GENRES_DU_BRIEF{
    "auto", "title", "company", "photo_story", "before_after", "key_figures", "motion"};

// The other names the preparation takes for a field, looked up folded.
extern const std::array<domain::Alias, 93> ALIAS_DU_BRIEF;

// The lengths to which the preparation cuts texts, at a word.
inline constexpr std::array<domain::Longueur, 6> LONGUEURS_DU_BRIEF{
    {{"company", 60}, {"city", 60}, {"contact", 50}, {"title", 80}, {"slogan", 90}, {"call_to_action", 30}}};

// Keys under which an object gives a caption or a point's text, by preference.
inline constexpr std::array<std::string_view, 8> CLES_DE_LEGENDE{"caption", "legende", "label",       "text",
                                                                 "texte",   "title",   "description", "alt"};

inline constexpr std::array<std::string_view, 2> MOTS_AVANT{"avant", "before"};
inline constexpr std::array<std::string_view, 2> MOTS_APRES{"apres", "after"};

// The bounds of a scene when a duration is fitted, in seconds.
inline constexpr double DUREE_DE_SCENE_MIN = 2.0;
inline constexpr double DUREE_DE_SCENE_MAX = 7.0;
// A point of a brief, cut at a word.
inline constexpr std::size_t POINT_DU_BRIEF_MAX = 60;

// The patterns the rules read, Unicode-aware.
const commun::Motif& TELEPHONE();             // a French phone number
const commun::Motif& ADRESSE_WEB();           // www.… (scheme optional) or an e-mail address
const commun::Motif& ANNEE();                 // 1800 to 2099, not part of a longer number
const commun::Motif& SECONDES();              // 30 s, 30s, 2,5 s
const commun::Motif& ETAPE();                 // 01 / 04
const commun::Motif& SEPARATEURS_DU_TITRE();  // " - ", " – ", " — ", " | ", ": ", ", "

// The flat form every comparison of the brief uses: folded without accents,
// each run of characters other than a–z and 0–9 one space, none at the ends
// (« Rénovation — Hall n°2 » gives « renovation hall n 2 »).
std::string forme_plate(std::string_view texte);

// --- Records ----------------------------------------------------------------------

// One photo of a brief: its path, a one-line caption, whether it is a screenshot.
const kernel::Modele& PhotoDuBrief();
// The brief, the arguments of the local video composer.
const kernel::Modele& ArgsBrief();

// --- Preparation ------------------------------------------------------------------

struct BriefPrepare {
  commun::Json arguments;  // the mapping to validate as ArgsBrief
  std::vector<std::string> notes;
};
// The model's arguments reshaped into a brief, with a note for each correction.
BriefPrepare preparer_brief(const commun::Json& arguments);

// No company, no title, no slogan, no photo, no figure and no point.
bool brief_vide(const kernel::Arguments& brief);

// The before and after photos' paths among the brief's photos (mappings with
// `path` and `caption`), told by their captions and file names.
struct PaireAvantApres {
  std::string avant;
  std::string apres;
};
std::optional<PaireAvantApres> paire_avant_apres(const commun::Json& photos);

// The template of a brief: its kind when it has the matter for it, else the
// one its matter calls for. Never `motion` unless asked.
std::string choisir_le_gabarit(const kernel::Arguments& brief);

// --- Construction -----------------------------------------------------------------

struct Construction {
  std::string gabarit;
  ContenuDeGabarit contenu;
  Composition composition;
  kernel::Arguments brief;  // as completed: fidelity is judged against it
  std::vector<std::string> notes;
};

// The year now, local time: a year of the request counts as seniority only
// before it.
int annee_en_cours();

// The composition of a brief, over the user's messages of the conversation
// and the company profile (or nothing). Fails with the template's refusal,
// or `contenu_invalide` with the content's validation text.
commun::Resultat<Construction, EchecDuGabarit> construire(const kernel::Arguments& brief,
                                                          const std::vector<std::string>& demandes,
                                                          const commun::Json* profil, const Photos& photos,
                                                          int annee = annee_en_cours());

// The duration a text asks for with the seconds symbol, 3 to 120 seconds.
std::optional<double> duree_du_texte(std::string_view texte);

// --- Shown texts and fidelity -----------------------------------------------------

// The texts one layer shows; every text of a composition, scene and layer order.
std::vector<std::string> textes_du_calque(const Calque& calque);
std::vector<std::string> textes_affiches(const Composition& composition);

struct Fidelite {
  std::vector<std::string> textes;  // as textes_affiches
  std::vector<std::string> ecarts;  // French sentences, in order
};
Fidelite controler_la_fidelite(const Composition& composition, const kernel::Arguments& brief);

}  // namespace orvalin::video::application
