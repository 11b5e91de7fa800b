#pragma once
// A guided step: one fresh model request without tools whose answer must be a
// single JSON object of a given schema. The schema goes with the request, where
// a local server enforces it through its grammar, and is also written out in the
// system prompt, since the grammar never shows the model the fields' meaning.
// Also here: the shaping of a step's schema and the cleaning of its answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/application/arguments.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/domain/deroule.hpp"
#include "kernel/domain/outils.hpp"

namespace orvalin::kernel::application {

using domain::NaturePas;

// A step's schema model: the argument models already list their fields with
// their constraints and export their JSON schema.
using ModeleDePas = Modele;

inline constexpr std::string_view ENTETE = "Answer with JSON only, with these fields:";

// System prompt: the instruction, a blank line, ENTETE and the schema as text;
// one user message with the material and the images; no tool; the schema as
// the answer's format; the nature for the client's sampling.
RequeteLLM requete_de_pas(std::string_view instruction, std::string_view matiere, const commun::JsonOrdonne& schema,
                          NaturePas nature, std::vector<domain::ImageVue> images = {});

// One line per property, in the schema's order: "- name: description".
std::string schema_en_texte(const commun::JsonOrdonne& schema);

// The model's JSON schema titled `titre`, every field required.
commun::JsonOrdonne schema_du_pas(const ModeleDePas& modele, std::string_view titre);

// The fields of `reponse` the model declares, in the answer's order, without
// null, empty texts or empty lists; texts the grammar stopped at their bound
// end on their last whole word.
commun::JsonOrdonne lu_du_pas(const commun::JsonOrdonne& reponse, const ModeleDePas& modele);

// The text shortened at a word boundary within `borne` characters.
std::string couper_au_mot(std::string_view texte, std::int64_t borne);

// A text that reaches its bound was stopped there by the grammar: its cut word,
// and a last word that happened to end exactly at the bound, are dropped.
std::string entier(std::string_view texte, std::optional<std::int64_t> borne);

// The field's maximum length (of a text; of a list, its number of elements), or nothing.
std::optional<std::int64_t> borne_du_champ(const ModeleDePas& modele, std::string_view champ);

// The maximum length of a list field's elements, or nothing.
std::optional<std::int64_t> borne_des_elements(const ModeleDePas& modele, std::string_view champ);

}  // namespace orvalin::kernel::application
