#pragma once
// What every step of a guided document shares: the step itself (a fresh,
// tool-less model request answered in JSON under a schema, measured), the
// numbered note through which every fact reaches the document, and the
// measures of one call.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::guided::application {

using commun::JsonOrdonne;

// Markers that stand in a note's file for what is not a file.
inline constexpr std::string_view REPONSE = "réponse";
inline constexpr std::string_view DECISION = "décision";
inline constexpr std::string_view LECTURE = "lecture";
inline constexpr std::string_view CALCUL = "compute_data";

// A note's text as a step reads it in a list.
inline constexpr std::size_t NOTE_AU_PLAN = 260;
inline constexpr std::size_t DECISION_AU_PLAN = 520;

// One fact the document may use. Notes are never changed in place:
// renumbering makes new ones.
struct Note {
  std::int64_t numero = 0;  // rank in the document's current list, from 1; 0 until numbered
  std::string texte{};
  std::string fichier{};  // file name without folder, or one of the markers above
  std::optional<std::int64_t> page{};
  std::string extrait{};   // what grounds an answer or a decision
  std::string question{};  // an answer's question

  // What a check compares with: the extract when there is one, else the text.
  const std::string& source() const { return extrait.empty() ? texte : extrait; }
};

// "[n] (place) text": the one way every step lists notes.
std::string ligne_au_plan(const Note& note);

// The notes numbered again in order, from `depuis`.
std::vector<Note> renumeroter(std::vector<Note> notes, std::int64_t depuis = 1);

struct MesureDePas {
  std::string nom{};
  std::int64_t lus = 0;     // input tokens
  std::int64_t ecrits = 0;  // output tokens
  double secondes = 0;
};

// The measures of one call.
struct Mesures {
  std::vector<MesureDePas> pas{};
  std::int64_t retirees = 0;  // sentences removed: a number without a note
  std::int64_t non_lues = 0;  // sentences removed by the check
  std::int64_t redites = 0;   // repeated sentences removed within a section
};

// "Passes guidées — …": one part per step name, in the order of first use,
// then the counts of removed sentences.
std::string resume_des_mesures(const Mesures& mesures);

// What one call's steps go through: the model port, the calling tool's
// context (stop event, images flag) and the call's measures.
struct Guide {
  kernel::PortLLM& llm;
  const kernel::ContexteOutil& contexte;
  Mesures& mesures;
};

// One step: the request built from the instruction, the material and the
// schema, sent with the run's stop event, measured under `nom`; the answer's
// object, or an empty object when the text is not one JSON object. A failure
// of the model call itself is not caught.
JsonOrdonne pas(Guide& guide, std::string_view nom, std::string_view consigne, std::string_view matiere,
                const JsonOrdonne& schema, kernel::NaturePas nature = kernel::NaturePas::EXTRAIRE);

// A step shown page images: measured as "vision" and sampled as an
// extraction; without images, the plain step.
JsonOrdonne pas_vu(Guide& guide, std::string_view nom, std::string_view consigne, std::string_view matiere,
                   const JsonOrdonne& schema, std::vector<kernel::ImageVue> images,
                   kernel::NaturePas nature = kernel::NaturePas::EXTRAIRE);

// Schema builders.
// An object whose listed properties are all required, in order.
JsonOrdonne schema_objet(std::vector<std::pair<std::string, JsonOrdonne>> proprietes);
// An array of `element` with `maxItems`, and `minItems` when not 0.
JsonOrdonne schema_liste(JsonOrdonne element, std::int64_t max, std::int64_t min = 0);
JsonOrdonne schema_texte(std::int64_t max);
// An integer, optionally bounded.
JsonOrdonne schema_entier(std::optional<std::int64_t> min = std::nullopt, std::optional<std::int64_t> max = std::nullopt);
// A choice step's answer: one required list `cle` of integers among 1..n.
JsonOrdonne schema_numeros(std::string_view cle, std::int64_t n, std::int64_t max, std::string_view description);

// The integers of `liste` that `permis` accepts, in the order given, repeats
// dropped, at most `max`; none when it is not a list.
std::vector<std::int64_t> numeros_de_la_liste(const JsonOrdonne& liste, const std::function<bool(std::int64_t)>& permis,
                                              std::size_t max);

// The integers of a choice answer's list that fall within 1..n, in the order
// given, repeats dropped, at most `max`; nothing when the field is not a list.
std::optional<std::vector<std::int64_t>> numeros_choisis(const JsonOrdonne& reponse, std::string_view cle,
                                                         std::int64_t n, std::size_t max);

// Logs "notes N [...]" at INFO under orvalin.tools.document.
void journaliser_les_notes(const std::vector<Note>& notes);

}  // namespace orvalin::guided::application
