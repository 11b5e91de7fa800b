#pragma once
// The three tools that change text files on the user's disk. Each writes the
// whole file through one atomic write (UTF-8, no byte-order mark, line ends as
// given), notes the first text of a test file in the shared test journal, and
// hands the engine the test guard's approval reasons.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel.hpp"
#include "tools/adapters/journal_des_tests.hpp"

namespace orvalin::tools::adapters {

// Lines compared to tell a content that starts the file again.
inline constexpr std::size_t LIGNES_D_UNE_REPRISE = 3;
// Least number of characters for a repeated passage to count.
inline constexpr std::size_t REDITE_MIN = 20;
// Longest overlap searched between the file's end and the new content, in lines.
inline constexpr std::size_t REDITE_LIGNES_MAX = 50;

// What the three writing tools share: the test journal their guard keeps, and
// the one path they write to.
class OutilDEcriture : public kernel::OutilGenerique {
 public:
  const std::shared_ptr<JournalDesTests>& journal() const { return journal_; }

 protected:
  // Without a shared journal, the tool keeps one of its own.
  OutilDEcriture(std::string nom, std::string description, kernel::Modele modele,
                 std::shared_ptr<JournalDesTests> journal);
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  std::shared_ptr<JournalDesTests> journal_;
};

// `write_file`: creates or replaces a whole file.
class EcrireFichier final : public OutilDEcriture {
 public:
  explicit EcrireFichier(std::shared_ptr<JournalDesTests> journal = nullptr);

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments, const kernel::ContexteOutil& contexte) override;
  std::optional<std::string> raison_d_accord_avec(const kernel::Arguments& arguments,
                                                  const kernel::ContexteOutil& contexte) const override;
};

// `append_file`: adds to the end of an existing file, so that a long file is
// written in several calls; a content that repeats what the file holds is refused or trimmed.
class AjouterAuFichier final : public OutilDEcriture {
 public:
  explicit AjouterAuFichier(std::shared_ptr<JournalDesTests> journal = nullptr);

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments, const kernel::ContexteOutil& contexte) override;
  std::optional<std::string> raison_d_accord_avec(const kernel::Arguments& arguments,
                                                  const kernel::ContexteOutil& contexte) const override;
};

// `edit_file`: replaces an exact piece of text; a test removed, disabled or
// emptied out of the user's sight is refused.
class EditerFichier final : public OutilDEcriture {
 public:
  explicit EditerFichier(std::shared_ptr<JournalDesTests> journal = nullptr);

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments, const kernel::ContexteOutil& contexte) override;
  std::optional<std::string> raison_d_accord_avec(const kernel::Arguments& arguments,
                                                  const kernel::ContexteOutil& contexte) const override;
};

// A file's text as the file tools read it (UTF-8, else Windows-1252, else
// UTF-8 with replacements); fails (std::runtime_error) when it cannot be read.
std::string lire_le_texte(const std::string& chemin);

// Writes a file's whole text atomically beside the real target the engine
// checked; fails (std::runtime_error) on any input-output error.
void ecrire_le_texte(const std::string& chemin, const std::string& texte);

}  // namespace orvalin::tools::adapters
