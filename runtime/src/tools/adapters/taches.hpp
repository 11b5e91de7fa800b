#pragma once
// `todo_write`, the agent's task list for a multi-step piece of work, held per
// conversation in memory, and the closing control that sends the agent back
// once when its final answer leaves tasks unfinished.

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/kernel.hpp"

namespace orvalin::tools::adapters {

// Status and its mark in the list shown back to the model.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> STATUTS{
    {{"completed", "[x]"}, {"in_progress", "[>]"}, {"pending", "[ ]"}}};
inline constexpr std::size_t CONVERSATIONS_MAX = 50;

struct Tache {
  std::string contenu;
  std::string statut;
  bool operator==(const Tache&) const = default;
};

// `todo_write`. One instance serves every run of the process.
class ListeDeTaches final : public kernel::OutilGenerique {
 public:
  ListeDeTaches();

  // The conversation's list, empty when it has none.
  std::vector<Tache> taches(const std::string& conversation_id) const;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;

 private:
  mutable std::mutex verrou_;
  // Least recently written first; guarded by verrou_.
  std::vector<std::pair<std::string, std::vector<Tache>>> listes_;
};

// Sends the agent back once when its list still has unfinished tasks.
class ControleDesTaches final : public kernel::ControleDeCloture {
 public:
  explicit ControleDesTaches(std::shared_ptr<const ListeDeTaches> liste) : liste_(std::move(liste)) {}

  kernel::Examen examiner(const std::string& conversation_id, const std::string& run_id,
                          const std::string& texte) override;

 private:
  std::shared_ptr<const ListeDeTaches> liste_;
};

}  // namespace orvalin::tools::adapters
