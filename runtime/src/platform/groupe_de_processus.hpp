#pragma once
// A control group of its own for one sandboxed command tree: at most so many
// processes and so much memory for the whole tree, where the kernel lets this
// process make one (the unified hierarchy, else the legacy `pids` and `memory`
// ones). A runtime running as root needs it: no process limit holds root.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace orvalin::platform {

class GroupeDeProcessus {
 public:
  enum class Borne { aucune, processus, memoire };

  // A new group bounded to `processus_max` processes and `memoire_max` bytes,
  // or nothing when none can be made here (no writable hierarchy).
  static std::optional<GroupeDeProcessus> creer(std::uint64_t processus_max, std::uint64_t memoire_max);

  GroupeDeProcessus(GroupeDeProcessus&& autre) noexcept;
  GroupeDeProcessus& operator=(GroupeDeProcessus&&) = delete;
  GroupeDeProcessus(const GroupeDeProcessus&) = delete;
  GroupeDeProcessus& operator=(const GroupeDeProcessus&) = delete;
  // Kills what is left in the group and removes it.
  ~GroupeDeProcessus();

  // The `cgroup.procs` files a child joins (OptionsProcessus::groupes).
  const std::vector<std::filesystem::path>& entrees() const { return entrees_; }
  // The first bound the tree ran into, memory first.
  Borne atteinte() const;
  // Kills every process of the group.
  void tuer() const;

 private:
  GroupeDeProcessus() = default;
  std::vector<std::filesystem::path> dossiers_;
  std::vector<std::filesystem::path> entrees_;
  std::optional<std::filesystem::path> pids_;
  std::optional<std::filesystem::path> memoire_;
  bool unifie_ = false;
};

}  // namespace orvalin::platform
