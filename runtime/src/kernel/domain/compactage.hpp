#pragma once
// Lightening a conversation that no longer fits the model's context: old
// results give way to a line naming their call, old arguments shrink, and as a
// last resort old exchanges are forgotten behind one line.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/domain/messages.hpp"

namespace orvalin::kernel::domain {

inline constexpr double SEUIL_DE_COMPACTAGE = 0.6;
inline constexpr double CIBLE_DE_COMPACTAGE = 0.4;
inline constexpr std::size_t RESULTATS_GARDES = 2;
inline constexpr std::int64_t ARGUMENT_REDUIT_AU_DELA = 2000;
inline constexpr std::int64_t ARGUMENTS_GARDES_EN_ENTIER = 300;
inline constexpr std::int64_t PETIT_RESULTAT = 1000;
inline constexpr std::int64_t NOTES_AU_DELA = 2000;
inline constexpr std::size_t NOTES_MAX = 2500;
inline constexpr std::string_view ARGUMENT_EFFACE = "[effacé pour tenir le contexte";
inline constexpr std::string_view EFFACE = "[Résultat effacé pour tenir le contexte du modèle.";
inline constexpr std::string_view OUBLI = " échanges anciens retirés pour tenir le contexte du modèle ; ";
inline constexpr std::string_view NOTES_PRISES = "Notes prises avant l'effacement :";
inline constexpr std::string_view BLOC_VERIFIE = "[Vérifié par Orvalin]";

// Tokens of a request of so many characters.
using Estimateur = std::function<std::int64_t(std::int64_t caracteres)>;
// True for the name of a tool that reads.
using EstLecture = std::function<bool(const std::string& nom)>;
// Notes on a read result about to be erased (its call when known); may be empty.
using PreneurDeNotes = std::function<std::string(const Message& resultat, const AppelOutil* appel)>;

struct Compactage {
  std::vector<Message> messages;
  std::vector<AppelOutil> effaces;  // calls whose results were erased or forgotten
};

// The messages lightened until the estimate of `fixes` characters (system
// prompt and cards) plus theirs is at most `cible` tokens, or as far as they go.
Compactage compacter(std::vector<Message> messages, std::int64_t fixes, const Estimateur& estimer, double cible,
                     const EstLecture& est_lecture, const PreneurDeNotes& noter = {});

// True for the line that stands for forgotten exchanges.
bool ligne_d_oubli(const Message& message);

}  // namespace orvalin::kernel::domain
