#pragma once
// Delegation to sub-agents: the `agent` and `sequence` cards, the prompts of a
// child run and of a sequence step, and what a child's end gives back.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/domain/outils.hpp"
#include "kernel/domain/run.hpp"
#include "kernel/domain/sous_agents.hpp"

namespace orvalin::kernel::domain {

inline constexpr std::string_view AGENT = "agent";
inline constexpr std::string_view SEQUENCE = "sequence";
inline constexpr std::string_view OUTIL_DE_LECTURE = "read_file";
// Characters of range notes in a step's memory.
inline constexpr std::size_t MEMOIRE_MAX = 3000;
// Turn limit of a synthesis run.
inline constexpr std::int64_t TOURS_DE_SYNTHESE = 2;
// Child events copied into the parent's trace.
inline constexpr std::array<std::string_view, 4> RELAYES{"tool_call", "turn_usage", "tool_result",
                                                         "context_compacted"};
// Contract bounds of the marks of a relayed entry.
inline constexpr std::size_t SOUS_AGENT_MAX = 64;
inline constexpr std::size_t APPEL_PARENT_MAX = 128;
inline constexpr std::size_t ID_DE_RUN_FILLE_MAX = 64;

// A sub-agent's system prompt: the older variant answers in the task's language.
std::string systeme_sous_agent(bool mention_de_langue);
// A sequence step's system prompt.
std::string systeme_etape(bool mention_de_langue);

SpecOutil spec_agent(const std::vector<SousAgent>& cartes);
SpecOutil spec_sequence(const std::vector<SousAgent>& cartes);

// The opening message of a sequence step: the task, the memory of what came
// before (the newest range notes that fit MEMOIRE_MAX), the piece.
std::string message_d_etape(std::string_view prompt, std::string_view chemin, const std::vector<std::string>& notes,
                            const std::vector<std::string>& traitees);

std::string texte_synthese(std::string_view chemin, const std::vector<std::string>& notes);

// The report of a child run, `quoi` naming it when it gave nothing.
std::string rapport(const Fin& fin, std::string_view quoi);
IssueDeSousAgent issue(const Fin& fin);
std::string ligne_de_rapport_partiel(std::string_view raison);

}  // namespace orvalin::kernel::domain
