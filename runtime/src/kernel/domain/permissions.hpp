#pragma once
// Folder permissions as pure rules: paths arrive as texts, already resolved when
// they need to be, and no rule here touches the disk.
//
// The rules speak two path dialects. The Windows form (drive letters, "\" and
// "/", case-insensitive keys, network shares, data streams, device names) is the
// one the agent's tools are described in; the POSIX form serves the same rules on
// Linux ("/" only, case-sensitive keys, a colon is an ordinary character).

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/domain/niveau.hpp"

namespace orvalin::kernel::domain {

enum class Dialecte { WINDOWS, POSIX };

// The dialect of the running system.
constexpr Dialecte dialecte_du_systeme() {
#ifdef _WIN32
  return Dialecte::WINDOWS;
#else
  return Dialecte::POSIX;
#endif
}

// The reason of a decision; its text is what the model reads.
enum class Motif {
  ACCORDE,
  CHEMIN_VIDE,
  CHEMIN_RELATIF,
  CHEMIN_SUSPECT,
  SECRET,
  HORS_DOSSIER,
  NIVEAU_INSUFFISANT,
  NON_ACCORDE_A_L_AGENT,
  PROGRAMME,
  // POSIX only: the user's own configuration, data and cache folders and login
  // files, where a write would change how the desktop and its programs (this
  // one included) behave.
  CONFIGURATION_PERSONNELLE,
  // The system's own trees (POSIX: /etc, /usr, /var…; Windows: the system folder).
  SYSTEME,
  // POSIX only: /proc, never read either (the runtime's environment is there).
  PROCESSUS,
};

constexpr std::string_view texte_de_motif(Motif m) {
  switch (m) {
    case Motif::ACCORDE: return "accordé";
    case Motif::CHEMIN_VIDE: return "chemin vide";
    case Motif::CHEMIN_RELATIF: return "chemin relatif : un chemin absolu est attendu";
    case Motif::CHEMIN_SUSPECT: return "chemin suspect (UNC, flux NTFS, périphérique, « ... »)";
    case Motif::SECRET: return "fichier de secrets : jamais accessible";
    case Motif::HORS_DOSSIER: return "hors des dossiers accordés";
    case Motif::NIVEAU_INSUFFISANT: return "dossier accordé à un niveau insuffisant";
    case Motif::NON_ACCORDE_A_L_AGENT:
      return "pièce non accordée à cet agent (réglée dans « Mon équipe »)";
    case Motif::PROGRAMME: return "dossier du programme Orvalin : jamais modifié par l'agent";
    case Motif::CONFIGURATION_PERSONNELLE:
      return "dossier de configuration de l'utilisateur : jamais modifié par l'agent";
    case Motif::SYSTEME: return "dossier du système : jamais modifié par l'agent";
    case Motif::PROCESSUS: return "dossier des processus du système (/proc) : jamais lu par l'agent";
  }
  return "hors des dossiers accordés";
}

// Motives that no grant can lift: the engine refuses them without asking the human.
constexpr bool est_refus_sans_demande(Motif m) {
  switch (m) {
    case Motif::CHEMIN_VIDE:
    case Motif::CHEMIN_RELATIF:
    case Motif::CHEMIN_SUSPECT:
    case Motif::SECRET:
    case Motif::NON_ACCORDE_A_L_AGENT:
    case Motif::PROGRAMME:
    case Motif::CONFIGURATION_PERSONNELLE:
    case Motif::SYSTEME:
    case Motif::PROCESSUS: return true;
    case Motif::ACCORDE:
    case Motif::HORS_DOSSIER:
    case Motif::NIVEAU_INSUFFISANT: return false;
  }
  return true;
}

// One granted folder (or file): its resolved form and the level granted.
struct DossierAutorise {
  std::string racine{};
  Niveau niveau = Niveau::LECTURE;

  bool operator==(const DossierAutorise&) const = default;
};

struct Decision {
  bool accordee = false;
  Motif motif = Motif::HORS_DOSSIER;
  // The granted folder that decided, when one did.
  std::optional<std::string> dossier{};

  bool operator==(const Decision&) const = default;
};

// File-name patterns of secret files, matched against every component in lower case.
inline constexpr std::array<std::string_view, 17> MOTIFS_DE_SECRETS{
    ".env",   ".env.*",   ".git",         ".ssh",         ".aws",    ".gnupg",
    "*.key",  "*.pem",    "*.pfx",        "*.p12",        "id_rsa*", "id_ed25519*",
    ".npmrc", ".pypirc",  ".netrc",       ".mcp.json",    "credentials*"};

// Files counted before a search for nearby names stops walking a granted folder.
inline constexpr std::size_t FICHIERS_PARCOURUS_MAX = 20000;

// --- Path words -------------------------------------------------------------

bool est_separateur(char c, Dialecte d);
char separateur(Dialecte d);

// True for an empty text or one made only of white space.
bool est_blanc(std::string_view texte);

// Non-empty parts between separators, a run of separators counting as one.
std::vector<std::string> composantes(std::string_view chemin, Dialecte d);

// Windows: begins with a separator, or a drive as in C:\. POSIX: begins with "/".
bool est_absolu(std::string_view chemin, Dialecte d);

// The path without its trailing separators, under the dialect's case
// normalisation (Windows: lower case, "/" as "\"); only separators: itself.
std::string cle(std::string_view chemin, Dialecte d);

// The folder holding the path (textual; the root holds itself).
std::string parent(std::string_view chemin, Dialecte d);

// Lower case of a UTF-8 text, character by character (invalid bytes kept).
std::string minuscules(std::string_view texte);

// --- Rules ------------------------------------------------------------------

bool est_suspect(std::string_view chemin, Dialecte d = Dialecte::WINDOWS);
bool est_secret(std::string_view chemin, Dialecte d = Dialecte::WINDOWS);
bool contient(std::string_view racine, std::string_view chemin, Dialecte d = Dialecte::WINDOWS);

Decision decider(std::string_view demande, std::string_view resolu,
                 const std::vector<DossierAutorise>& dossiers, Niveau niveau,
                 Dialecte d = Dialecte::WINDOWS);

// What the running system keeps from the agent, read from its environment.
struct Protections {
  // Windows: the system folder, protected with everything below it.
  std::string dossier_systeme{};
  // Folders protected themselves only; their sub-folders can be granted.
  std::vector<std::string> dossiers_proteges{};
  // Folders and files never granted above read (POSIX: the user's
  // configuration folders and the shell's login files).
  std::vector<std::string> lecture_seule{};
  // POSIX: the user's own home folder, grantable even when it lies in a system
  // tree (root's home is /root).
  std::string maison{};
};

// What a sandbox of the agent's processes keeps from them whatever the grants,
// as resolved paths: the places that only the mounts can keep (a command's text
// is never read for them).
struct LieuxProteges {
  // Never visible: the runtime's secrets, data and logs, the program's folder,
  // the user's runtime folder (the session bus's socket).
  std::vector<std::string> caches{};
  // Never writable: the user's configuration folders and login files.
  std::vector<std::string> lecture_seule{};

  bool operator==(const LieuxProteges&) const = default;
};

// Windows: SYSTEMROOT (else C:\Windows), then ProgramFiles, ProgramFiles(x86),
// ProgramData, ProgramW6432 (each empty when unset). POSIX: "/", /home, /opt,
// /srv, /mnt, /media, and below the home folder .config, .local, .cache, .ssh,
// .gnupg (with the XDG folders when set elsewhere) and the login files
// (.bashrc, .profile…) as read-only.
Protections protections_du_poste(Dialecte d, const std::map<std::string, std::string>& environnement,
                                 std::string_view dossier_personnel);

// Windows: a drive root, the system folder or anything below it, a protected
// folder itself. POSIX: /etc, /usr, /bin, /sbin, /lib*, /boot, /dev, /proc,
// /sys, /run, /var, /root with everything below them, a protected folder itself.
bool est_racine_protegee(std::string_view chemin, std::string_view dossier_systeme,
                         const std::vector<std::string>& dossiers_proteges,
                         Dialecte d = Dialecte::WINDOWS, std::string_view maison = {});

// Windows: the system folder or anything below it. POSIX: anything below /etc,
// /usr, /bin, /sbin, /lib*, /boot, /dev, /proc, /sys, /run, /var, /root, except
// what lies in the user's own home (root's home is /root).
bool est_dans_le_systeme(std::string_view chemin, std::string_view dossier_systeme, Dialecte d,
                         std::string_view maison = {});

// POSIX: /proc or anything below it, where the runtime's own environment and
// every process's memory map and command line are read as files.
bool est_dans_les_processus(std::string_view chemin, Dialecte d);

// True when one of the read-only folders holds the path.
bool est_en_lecture_seule(std::string_view chemin, const std::vector<std::string>& lecture_seule,
                          Dialecte d);

// A refusal holds for a resolved path when the longest refusal containing it is
// longer (in characters) than the longest granted root containing it.
bool refus_tient(std::string_view resolu, const std::vector<std::string>& refus,
                 const std::vector<DossierAutorise>& dossiers, Dialecte d);

// Ratcliff/Obershelp similarity: twice the matching characters over the total
// length, on Unicode characters; 1 for two empty texts.
double ratio_de_similitude(std::string_view a, std::string_view b);

// The `n` candidates closest to `cible` with a ratio of at least `seuil`, best
// first, equal ratios ordered by the greater text first.
std::vector<std::string> les_plus_proches(std::string_view cible,
                                          const std::vector<std::string>& candidats,
                                          std::size_t n, double seuil);

}  // namespace orvalin::kernel::domain
