#pragma once
// Text rules the terminal applies to a shell command before and after running
// it: which commands need the user's approval and why, in words a
// non-developer reads; which install, uninstall, download or delete and so need
// it even in autopilot; which are proven to only read; which absolute paths a
// command names; how PowerShell's output is made readable; whether a command
// runs pytest. A match never blocks a command: it makes the engine ask the
// user, who sees the literal command. No rule reads the disk.
//
// The PowerShell tables hold for both dialects; on POSIX, tables of their own
// are tried first, so that a bash command is judged as carefully.

#include <array>
#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.hpp"

namespace orvalin::commun {
class Motif;
}

namespace orvalin::tools::domain {

using kernel::Dialecte;

// Something every match of a pattern holds, which one reading of the command
// finds: a whole word (a run of ASCII letters, digits and "_", bounded by
// anything else), an ASCII character, or a run of word characters anywhere
// inside a word. Words are read case-folded as the patterns compare them:
// ASCII letters in lower case, "ſ" as "s" and the Kelvin sign as "k".
struct Repere {
  enum class Genre { mot, caractere, dans_un_mot };
  Genre genre;
  std::string texte;  // lower case ASCII
};
// Every group must have one of its landmarks in the command.
using Exigences = std::vector<std::vector<Repere>>;

// One way a row matches: a start, and, when the row asks for something
// further on, what must follow it before one of `arrets` (a line feed ends a
// line; "|", ";", "&" and a line feed end a segment).
struct Forme {
  std::shared_ptr<const commun::Motif> debut;
  std::shared_ptr<const commun::Motif> suite;  // none: the start alone matches
  std::string_view arrets;
  // What a command holds whenever the form matches it; none: searched always.
  Exigences exigences;

  // `commande` must be valid UTF-8.
  bool correspond(std::string_view commande) const;
};

// One row of a rule table: the reason it gives, and the forms any of which matches.
struct Regle {
  std::string_view raison;
  std::vector<Forme> formes;

  // `commande` must be valid UTF-8.
  bool correspond(std::string_view commande) const;
};

using TableDeRegles = std::vector<Regle>;

// The landmarks a command holds, found in one reading, so that a form whose
// landmarks are absent is not searched.
class ReperesDeCommande {
 public:
  // `commande` must be valid UTF-8 and outlive this.
  explicit ReperesDeCommande(std::string_view commande);

  bool contient(const Repere& repere) const;
  // False only when the form cannot match the command.
  bool admet(const Forme& forme) const;
  bool satisfait(const Exigences& exigences) const;

  // At most this many distinct words are looked for.
  static constexpr std::size_t MOTS_CHERCHES = 512;

 private:
  std::string_view commande_;
  std::array<bool, 128> caracteres_{};
  std::bitset<MOTS_CHERCHES> mots_;
  mutable std::optional<std::string> repliee_;  // the command case-folded, made when first needed
};

// The tables, in the order they are tried; each pattern is compiled on first use, once.
const TableDeRegles& DESTRUCTEURS();
const TableDeRegles& HAUT_RISQUE();
const TableDeRegles& INSTALLER_OU_SUPPRIMER();
// POSIX shells: risks and installs or removals, tried before the tables above.
const TableDeRegles& RISQUES_POSIX();
const TableDeRegles& INSTALLER_OU_SUPPRIMER_POSIX();

// Command names that prove a read (lower case).
inline constexpr std::array<std::string_view, 40> LECTURES_PROUVEES{
    "cat",           "dir",          "echo",           "findstr",      "fl",         "format-list",
    "format-table",  "ft",           "gc",             "gci",          "get-childitem", "get-content",
    "get-date",      "get-filehash", "get-host",       "get-item",     "get-itemproperty", "get-location",
    "get-process",   "gi",           "group-object",   "join-path",    "ls",         "measure",
    "measure-object", "out-string",  "pwd",            "resolve-path", "select",     "select-object",
    "select-string", "sls",          "sort",           "sort-object",  "split-path", "test-path",
    "type",          "where",        "where-object",   "write-output"};
inline constexpr std::array<std::string_view, 12> LECTURES_PROUVEES_POSIX{
    "cat", "diff", "du", "echo", "find", "grep", "head", "ls", "pwd", "sort", "stat", "wc"};

// Signs that rule out the read-only proof.
inline constexpr std::array<std::string_view, 4> SIGNES_D_ECRITURE{">", "&", "$(", "`"};
// Signs of code run inside an argument (a PowerShell sub-expression or script
// block, a POSIX sub-shell or process substitution): `Get-ChildItem | where {
// $_.Delete() }` or `echo (Remove-Item x)` change files behind a reading name.
inline constexpr std::array<std::string_view, 2> SIGNES_DE_CODE{"(", "{"};
inline constexpr std::array<std::string_view, 1> SIGNES_DE_CODE_POSIX{"("};

// The reason to ask the user's approval, none for an ordinary command.
std::optional<std::string> classe_de_risque(std::string_view commande,
                                            Dialecte dialecte = kernel::dialecte_du_systeme());

// The reason `installe_ou_supprime` gives for an install.
inline constexpr std::string_view INSTALLATION = "Cette commande sert à installer un logiciel";

// The reason of an install, uninstall, installer, software download or
// deletion, which needs the user's approval even in autopilot.
std::optional<std::string> installe_ou_supprime(std::string_view commande,
                                                Dialecte dialecte = kernel::dialecte_du_systeme());

// True only when the command is proven to change nothing.
bool est_lecture_seule(std::string_view commande, Dialecte dialecte = kernel::dialecte_du_systeme());

// The absolute paths written in the command, in order, repeats included. On
// POSIX, "~", "$HOME" and "${HOME}" at the start of a path are written as
// `dossier_personnel`.
std::vector<std::string> chemins_absolus(std::string_view commande, Dialecte dialecte,
                                         std::string_view dossier_personnel);
// The same with the user's own home folder.
std::vector<std::string> chemins_absolus(std::string_view commande,
                                         Dialecte dialecte = kernel::dialecte_du_systeme());

// PowerShell output made readable: serialised error blocks turned into their
// text, line ends made "\n", trailing white space removed. The output is
// taken whole and reworked in its own buffer.
std::string nettoyer_sortie(std::string sortie);

// True when the command holds the whole word "pytest", in any case.
bool lance_pytest(std::string_view commande);

// The reason of a command that writes to a test file.
std::optional<std::string> atteinte_aux_tests(std::string_view commande,
                                              Dialecte dialecte = kernel::dialecte_du_systeme());

}  // namespace orvalin::tools::domain
