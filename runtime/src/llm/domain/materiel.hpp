#pragma once
// What this PC allows for the local AI: pure rules over a survey of the
// workstation and a catalogue entry.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "langues/langues.hpp"
#include "llm/domain/modeles_locaux.hpp"

namespace orvalin::llm::domain {

struct Gpu {
  std::string nom;
  std::uint64_t vram_totale = 0;
  std::uint64_t vram_libre = 0;
  bool integre = false;
  bool operator==(const Gpu&) const = default;
};

struct Releve {
  std::uint64_t ram_totale = 0;
  std::uint64_t ram_libre = 0;
  std::vector<Gpu> gpus{};  // in the device listing's order
  std::uint64_t disque_libre = 0;
};

enum class Niveau { CONFORTABLE, LENTE, INSUFFISANTE };
// "confortable", "lente", "insuffisante".
std::string_view texte_du_niveau(Niveau niveau);

struct Verdict {
  Niveau niveau;
  std::string raison;
  bool operator==(const Verdict&) const = default;
};

struct Programme {
  std::string nom;  // executable file name
  std::uint64_t octets = 0;
  bool operator==(const Programme&) const = default;
};

struct Capacite {
  bool possible = false;
  std::string raison;
  bool sur_gpu = false;
  std::vector<Programme> a_fermer{};
};

inline constexpr std::uint64_t MARGE_FIT = GIO;
inline constexpr std::uint64_t SEUIL_RAM = 14 * GIO;
inline constexpr int RAM_MINIMALE_GO = 16;
inline constexpr std::uint64_t PROGRAMME_NOTABLE = 314572800ULL;
inline constexpr std::string_view MOTEUR_LOCAL = "llama-server";
inline constexpr double DEBIT_LISIBLE = 8.0;
inline constexpr double DEBIT_CONFORTABLE = 20.0;
inline constexpr std::uint64_t MIO = 1048576ULL;
inline constexpr int DELAI_LIST_DEVICES_S = 20;

// Programs never proposed for closing (compared in lower case): the system's
// own processes, the desktop session and the local AI itself.
inline constexpr std::array<std::string_view, 22> PROGRAMMES_SYSTEME{
    "systemd",        "init",           "kthreadd",     "systemd-journald", "systemd-logind", "dbus-daemon",
    "dbus-broker",    "Xorg",           "Xwayland",     "gnome-shell",      "kwin_wayland",   "kwin_x11",
    "plasmashell",    "pipewire",       "wireplumber",  "pulseaudio",       "NetworkManager", "gdm",
    "sddm",           "llama-server",   "orvalin-runtime", "orvalin"};

// The sentences below are the user's to read, in the interface's language.
using langues::Langue;

// Bytes in gigabytes for the reader: "7,1 Go", "16 Go"; "7.1 GB" in English.
std::string go(std::uint64_t octets, Langue langue = Langue::FR);

// The cards of the server's device listing; `integres` maps card names to the
// Vulkan probe's integrated flag.
std::vector<Gpu> lire_peripheriques(std::string_view texte, const std::map<std::string, bool>& integres = {});

Verdict verdict_du_pc(const Releve& releve, const ModeleLocal& modele, bool deja_telecharge = false,
                      Langue langue = Langue::FR);

Capacite capacite_a_l_instant(const Releve& releve, const ModeleLocal& modele,
                              const std::vector<Programme>& programmes = {}, Langue langue = Langue::FR);

Verdict corriger_verdict(const Verdict& verdict, double jetons_par_s, Langue langue = Langue::FR);

// The disk's refusal of a model: `besoin` to be free, `libre` left.
std::string place_insuffisante(std::uint64_t besoin, std::uint64_t libre, Langue langue = Langue::FR);

// How many local model servers run besides the `a_nous` of this runtime.
int autres_moteurs(const std::vector<std::pair<std::string, std::uint64_t>>& processus, int a_nous = 0);

// The biggest programs, memory added up by executable name.
std::vector<Programme> plus_gros_programmes(const std::vector<std::pair<std::string, std::uint64_t>>& processus,
                                            std::size_t nombre = 5);

}  // namespace orvalin::llm::domain
