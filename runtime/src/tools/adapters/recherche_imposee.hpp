#pragma once
// The imposed search: a factual question is not left to the model's memory,
// which no citation control can hold to a source. Before the model's first
// turn the code itself calls the search tool with the question, or with a
// follow-up of a factual question and what it leaves unsaid.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel.hpp"

namespace orvalin::tools::adapters {

class RechercheImposee final : public kernel::Amorce {
 public:
  using PorteSurUnFait = std::function<bool(const std::string& texte)>;
  // The company datum a text carries for a conversation, or nothing.
  using Sensible =
      std::function<std::optional<std::string>(const std::string& texte, const std::string& conversation_id)>;
  using Fichiers = std::function<std::vector<std::string>(const std::string& conversation_id)>;

  // `sensible` empty: nothing is sensitive; `fichiers` empty: the user has no file.
  RechercheImposee(std::string outil, std::string argument, PorteSurUnFait porte_sur_un_fait, Sensible sensible = {},
                   Fichiers fichiers = {});

  bool suit_la_conversation() const override { return true; }
  // At most one call; `precedentes` are the earlier requests, oldest first.
  std::vector<kernel::AppelOutil> appels(const std::string& demande, const std::string& conversation_id,
                                         const std::vector<std::string>& precedentes) override;

 private:
  std::string outil_;
  std::string argument_;
  PorteSurUnFait porte_sur_un_fait_;
  Sensible sensible_;
  Fichiers fichiers_;
};

}  // namespace orvalin::tools::adapters
