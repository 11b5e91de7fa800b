#pragma once
// The model's choices for a video made inside the user's Remotion project:
// the notes a document gives to a proof card, the card itself and the three
// scenes. Each choice is asked through a closed schema whose enumerations hold
// only what the calibration and the documents offer, and each answer is then
// brought back by code to known identifiers and to the screen's bounds before
// anything is written. Nothing here fails: an answer of the wrong shape gives
// no notes, no card or no scenes, and the caller decides what to say.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "video/adapters/projet/elements_du_projet.hpp"

namespace orvalin::video::adapters::projet {

// The kinds of a note.
inline constexpr std::array<std::string_view, 2> GENRES_DE_NOTE{SOURCEE, A_VERIFIER};
// Notes kept from one document.
inline constexpr std::size_t NOTES_MAX = 3;
// Characters the model may write for a note's label or value.
inline constexpr std::size_t SAISIE_MAX = 48;
// Characters of a note's label and value once kept.
inline constexpr std::size_t LIBELLE_MAX = 22;
inline constexpr std::size_t VALEUR_MAX = 22;
// Characters of the card's title and of the mention under a line to check.
inline constexpr std::size_t TITRE_CARTE_MAX = 28;
inline constexpr std::size_t MENTION_MAX = 18;
// Scenes the model chooses. Named apart from the composition writer's
// `SCENES` (the scenes of an assembled video, the same three), which lives in
// this namespace too.
inline constexpr std::size_t SCENES_A_CHOISIR = 3;
// Text animations; the first is the default.
inline constexpr std::array<std::string_view, 3> ANIMATIONS{"monte", "apparait", "machine"};
// Characters the model may write for a title, and those the screen holds.
inline constexpr std::size_t SAISIE_TITRE = 80;
inline constexpr std::size_t TITRE_MAX = 48;
// Characters of a subtitle.
inline constexpr std::size_t SOUS_TITRE_MAX = 90;

// A note is an object with the texts `libelle` (what the figure is), `valeur`
// (the figure or fact), `genre` (SOURCEE or A_VERIFIER) and `source` (the
// document's file name, without its folder), in that order.

// The schema of one document's notes, titled "document_notes".
commun::JsonOrdonne schema_de_la_note();

// The notes kept from the model's answer about the document at `chemin`: at
// most NOTES_MAX, labels and values trimmed and shortened at a word, a kind
// that is neither of the two read as A_VERIFIER (nothing proved it).
std::vector<commun::JsonOrdonne> notes_du_document(const std::optional<commun::JsonOrdonne>& reponse,
                                                   const std::filesystem::path& chemin);

// The notes of every document, in order, from their lists one per document
// (items that are not lists, and notes that are not objects, passed over).
// The note of rank i (from 1) is named "N{i}".
std::vector<commun::JsonOrdonne> toutes_les_notes(const commun::JsonOrdonne& notes_par_document);

// The notes as the model reads them, one line each:
// "- N{i}: {libelle} — {valeur} ({genre}, {source})".
std::string liste_des_notes(const std::vector<commun::JsonOrdonne>& notes);

// The schema of the card over all the notes, titled "proof_card".
commun::JsonOrdonne schema_de_la_carte(const std::vector<commun::JsonOrdonne>& notes);

// The card the answer names over all the notes, with the default colours;
// nothing when fewer than two distinct notes are named.
std::optional<Carte> carte_valable(const commun::JsonOrdonne& reponse, const std::vector<commun::JsonOrdonne>& notes);

// The schema of the three scenes over the calibration, titled "project_scenes".
commun::JsonOrdonne schema_des_scenes(const Etalonnage& etalonnage);

// The three scenes of the answer brought back to the calibration (keys not
// read here pass along unchanged); nothing unless exactly three scene objects
// stand among the answer's first three items, or when the calibration has no
// background to give them.
std::optional<std::vector<commun::Json>> scenes_valables(const commun::JsonOrdonne& reponse,
                                                         const Etalonnage& etalonnage);

// Why the answer's titles cannot be shown (those of its first three scenes
// longer than TITRE_MAX once trimmed, with their lengths), or an empty text.
std::string titres_trop_longs(const commun::JsonOrdonne& reponse);

}  // namespace orvalin::video::adapters::projet
