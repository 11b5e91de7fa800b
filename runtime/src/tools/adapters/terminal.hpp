#pragma once
// `run_powershell`: one command of the agent's, run by bash (this system has
// no PowerShell) after a prelude that sends deletions to the Trash. Each
// command runs in a bubblewrap sandbox of its own: the system read-only but
// for the folders the conversation may write, the working folder, the Trash
// and a private temporary folder; its own pid namespace, which lasts while
// anything in it runs and belongs to the run's job, so that what the command
// leaves in the background ends with the run, or with the runtime.

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.hpp"
#include "platform/platform.hpp"
#include "tools/adapters/journal_des_tests.hpp"

namespace orvalin::tools::adapters {

inline constexpr std::int64_t TERMINAL_DELAI_PAR_DEFAUT_S = 120;
inline constexpr std::int64_t TERMINAL_DELAI_MAX_S = 600;
inline constexpr std::array<std::string_view, 13> EXTENSIONS_LIVRABLES{
    ".docx", ".gif", ".mov", ".mp3", ".mp4", ".odp", ".ods", ".odt", ".pdf", ".pptx", ".wav", ".webm", ".xlsx"};

// The bash prelude run before every command.
extern const std::string PRELUDE_BASH;

// The rules the terminal applies to a command's text and output.
struct ReglesDuTerminal {
  std::function<std::optional<std::string>(std::string_view)> classe_de_risque;
  std::function<std::optional<std::string>(std::string_view)> installe_ou_supprime;
  std::function<bool(std::string_view)> est_lecture_seule;
  std::function<std::vector<std::string>(std::string_view)> chemins_absolus;
  std::function<std::string(std::string)> nettoyer_sortie;
  std::function<bool(std::string_view)> lance_pytest;
};

// The command rules of the running system's shell.
ReglesDuTerminal regles_du_systeme();

struct OptionsTerminal {
  // The bubblewrap program; found on the usual paths when absent.
  std::optional<std::filesystem::path> bwrap{};
  // The reaper program, first process of each sandbox; the one beside the
  // running program when absent.
  std::optional<std::filesystem::path> faucheur{};
  ReglesDuTerminal regles = regles_du_systeme();
};

class Terminal final : public kernel::OutilGenerique {
 public:
  explicit Terminal(std::shared_ptr<JournalDesTests> journal = nullptr, OptionsTerminal options = {});

  std::optional<std::string> accord_imperatif(const commun::Json& arguments,
                                              const kernel::ContexteOutil& contexte) const override;
  // Ends what the run's commands left running.
  void fin_de_run(const std::string& run_id) override { travaux_.finir(run_id); }

  const std::shared_ptr<JournalDesTests>& journal() const { return journal_; }
  const platform::TravauxDesRuns& travaux() const { return travaux_; }

 protected:
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;
  std::optional<std::string> raison_d_accord_avec(const kernel::Arguments& arguments,
                                                  const kernel::ContexteOutil& contexte) const override;
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments, const kernel::ContexteOutil& contexte) override;

 private:
  std::shared_ptr<JournalDesTests> journal_;
  OptionsTerminal options_;
  platform::TravauxDesRuns travaux_;
};

// Files with a deliverable extension that the command names and that were
// written since one second before its start, by their resolved paths, once each.
std::vector<std::string> livrables_de_la_commande(std::string_view commande, const std::filesystem::path& cwd,
                                                  std::filesystem::file_time_type debut);

}  // namespace orvalin::tools::adapters
