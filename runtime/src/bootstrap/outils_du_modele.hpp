#pragma once
// What a run's model changes in its tools: the one place that knows the
// workstation tools, the document workshop and the guided documents, so that
// a local run gets its guided writer and the engine its imposed sequence.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "agents/agents.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::bootstrap {

struct OptionsSelonLeModele {
  bool local = false;
  // The run's frozen model: the guided tools ask it their steps.
  std::shared_ptr<kernel::PortLLM> llm{};
  // The user's Documents folder, whose files are never read as material.
  std::optional<std::filesystem::path> dossier_partage{};
  // The card writes guided documents (it has no drafting plan of its own).
  bool document_guide = false;
  // The brief form of compose_video, which a local model gets in place of
  // the online form.
  std::shared_ptr<kernel::Outil> composer_video_local{};
};

// The tools of a run for its model: unchanged on the hub; on a local model
// without the isolated script runner, which small local models misuse, with
// compose_video in its brief form at its place, and,
// with a model, `create_document` offered and a guided document asked,
// `write_document` appended over that `create_document`.
std::vector<std::shared_ptr<kernel::Outil>> outils_selon_le_modele(std::vector<std::shared_ptr<kernel::Outil>> outils,
                                                                   const OptionsSelonLeModele& options);

// The imposed step sequence of a card, or nothing: none without a card or for
// a card that plays a sequence of its own; the guided document writer for a
// card that offers `create_document` and has no drafting plan.
std::optional<kernel::DerouleImpose> deroule_impose(const agents::FicheAgent* fiche);

}  // namespace orvalin::bootstrap
