#pragma once
// Questions the model puts to the user through `ask_user`: the card, the
// reading of its arguments, and the rendering of the user's answers.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/domain/accords.hpp"
#include "kernel/domain/outils.hpp"

namespace orvalin::kernel::domain {

inline constexpr std::size_t QUESTIONS_MAX = 4;
inline constexpr std::size_t OPTIONS_MIN = 2;
inline constexpr std::size_t OPTIONS_MAX = 4;
inline constexpr std::size_t ENTETE_MAX = 12;
inline constexpr std::size_t QUESTION_MAX = 1000;
inline constexpr std::size_t LABEL_MAX = 200;
inline constexpr std::size_t DESCRIPTION_MAX = 1000;
inline constexpr std::string_view RECOMMANDE = "(Recommandé)";

inline constexpr std::string_view AUTOPILOTE_DEJA_REPONDU =
    "Autopilote : l'utilisateur a déjà répondu à tes questions et ne sera pas interrogé de nouveau dans ce "
    "travail. Prends l'option recommandée, ou ce qu'un professionnel choisirait, et continue jusqu'au livrable.";

// The card of `ask_user`, offered last by an interactive engine.
SpecOutil carte_ask_user();

// A call read as questions: the readable text and the normalised questions
// (none for an open question).
struct QuestionsNormalisees {
  std::string texte;
  std::vector<commun::JsonOrdonne> questions;
};

// The arguments of an `ask_user` call read as questions, or the text that
// tells the model what is wrong with them.
std::variant<QuestionsNormalisees, std::string> normaliser(const commun::Json& arguments);

// The label without its recommendation suffix.
std::string libelle(std::string_view label);

// The result the model reads for an answer to these questions.
std::string rendre(const std::vector<commun::JsonOrdonne>& questions, const Reponses& reponses);
std::string rendre(const std::vector<commun::JsonOrdonne>& questions, const std::string& reponse_libre);

// The answers as the `question_answer` event carries them.
commun::Json en_contrat(const Reponses& reponses);

}  // namespace orvalin::kernel::domain
