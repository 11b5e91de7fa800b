#pragma once
// What a run's model changes in its tools: the one place that knows the
// workstation tools, the document workshop and the guided documents, so that
// a local run gets its guided writer and the engine its imposed sequence.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agents/agents.hpp"
#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "spaces/spaces.hpp"

namespace orvalin::bootstrap {

struct OptionsSelonLeModele {
  bool local = false;
  // The run's frozen model: the guided tools ask it their steps.
  std::shared_ptr<kernel::PortLLM> llm{};
  // The user's Documents folder, whose files are never read as material.
  std::optional<std::filesystem::path> dossier_partage{};
  // The card writes guided documents (it has no drafting plan of its own).
  bool document_guide = false;
  // The brief form of compose_video, which a local model without a model
  // port gets in place of the online form.
  std::shared_ptr<kernel::Outil> composer_video_local{};
  // What make_video reads, each at its call: a conversation's user messages,
  // the company profile (null when nothing in it is filled), whether the
  // run's model sees images, a folder's AGENTS.md text, a folder's
  // inventory, the member's specialisation. None by default.
  std::function<std::vector<std::string>(const std::string& conversation_id)> demandes{};
  std::function<std::optional<commun::JsonOrdonne>()> profil{};
  std::function<bool()> voit{};
  std::function<std::optional<std::string>(const std::string& dossier)> instructions{};
  std::function<std::optional<spaces::Inventaire>(const std::filesystem::path& dossier)> inventaire{};
  std::function<std::optional<std::string>()> specialisation{};
  // The user's private folder for the working folders of videos asked in
  // the shared folder.
  std::filesystem::path dossier_des_conversations{};
  // The runtime's local folder, where a video project's root file is kept
  // while its calibration edits it.
  std::filesystem::path dossier_local{};
};

// The tools of a run for its model: unchanged on the hub; on a local model
// without the isolated script runner, which small local models misuse; with
// a model port, the guided make_video at the place of each online
// compose_video, and, `create_document` offered and a guided document asked,
// `write_document` appended over that `create_document`; without one,
// compose_video in its brief form at its place. The brief form already in
// the list stays, as do render_video and video_frame.
std::vector<std::shared_ptr<kernel::Outil>> outils_selon_le_modele(std::vector<std::shared_ptr<kernel::Outil>> outils,
                                                                   const OptionsSelonLeModele& options);

// The company profile as work material: null while nothing in it is filled,
// so that no flow takes the empty fields for the company's.
std::optional<commun::JsonOrdonne> profil_rempli(const spaces::DepotProfil& profil);

// A folder's inventory for the guided video: for the documents folder, the
// common files alone (null when they bring nothing); for any other folder,
// its own inventory with the common files' documents added.
std::optional<spaces::Inventaire> inventaire_du_dossier(const std::filesystem::path& dossier,
                                                        const std::filesystem::path& documents,
                                                        const std::vector<std::filesystem::path>& communs);

// The imposed step sequence of a card, or nothing: none without a card; for a
// card that plays a sequence of its own, that sequence's tool started from a
// known start (video.depart), its final step's tools and instruction after,
// and none for any other start; the guided document writer for a card
// without a sequence that offers `create_document` and has no drafting plan.
std::optional<kernel::DerouleImpose> deroule_impose(const agents::FicheAgent* fiche);

}  // namespace orvalin::bootstrap
