#include "platform/groupe_de_processus.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <mutex>
#include <set>
#include <linux/magic.h>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace orvalin::platform {
namespace {

namespace fs = std::filesystem;

const fs::path RACINE_DES_GROUPES = "/sys/fs/cgroup";
std::atomic<unsigned> groupes_faits{0};

bool ecrire_dans(const fs::path& fichier, const std::string& valeur) {
  std::ofstream flux(fichier);
  flux << valeur;
  flux.flush();
  return static_cast<bool>(flux);
}

std::string lire_tout(const fs::path& fichier) {
  std::ifstream flux(fichier);
  std::stringstream texte;
  texte << flux.rdbuf();
  return texte.str();
}

// The value of the "cle N" line of a control file of key-value lines (0 when absent).
std::uint64_t valeur_de(const std::string& texte, std::string_view cle) {
  std::istringstream lignes(texte);
  std::string nom;
  std::uint64_t n = 0;
  while (lignes >> nom >> n)
    if (nom == cle) return n;
  return 0;
}

// This process's place in the hierarchy that carries `controleur` (the
// unified one for an empty name), read from /proc/self/cgroup.
std::optional<std::string> place_propre(std::string_view controleur) {
  std::ifstream flux("/proc/self/cgroup");
  std::string ligne;
  while (std::getline(flux, ligne)) {
    const auto a = ligne.find(':');
    const auto b = a == std::string::npos ? std::string::npos : ligne.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controleurs = ligne.substr(a + 1, b - a - 1);
    const std::string chemin = ligne.substr(b + 1);
    if (controleur.empty()) {
      if (controleurs.empty()) return chemin;
      continue;
    }
    std::istringstream liste(controleurs);
    for (std::string c; std::getline(liste, c, ',');)
      if (c == controleur) return chemin;
  }
  return std::nullopt;
}

bool est_unifiee(const fs::path& p) {
  struct statfs s {};
  return ::statfs(p.c_str(), &s) == 0 && s.f_type == CGROUP2_SUPER_MAGIC;
}

// The groups of this process that were still in use when their command
// ended (a background process kept them busy).
std::mutex verrou_des_restes;
std::set<fs::path> restes;  // guarded by verrou_des_restes

// Removes the empty groups an earlier command left: this process's own once
// released, and those of a process that is gone. A group another command is
// setting up right now (in this process or another runtime) is empty too
// until its child joins, so it must never be taken for a leftover.
void balayer(const fs::path& parent) {
  std::error_code ec;
  const std::lock_guard garde(verrou_des_restes);
  for (const auto& entree : fs::directory_iterator(parent, ec)) {
    const std::string nom = entree.path().filename().string();
    if (!nom.starts_with("orvalin-")) continue;
    long proprietaire = 0;
    const char* debut = nom.c_str() + 8;
    const auto [fin, err] = std::from_chars(debut, nom.c_str() + nom.size(), proprietaire);
    if (err != std::errc{} || *fin != '-' || proprietaire <= 0) continue;
    if (proprietaire == ::getpid()) {
      if (restes.count(entree.path()) && ::rmdir(entree.path().c_str()) == 0) restes.erase(entree.path());
    } else if (::kill(static_cast<pid_t>(proprietaire), 0) != 0 && errno == ESRCH) {
      ::rmdir(entree.path().c_str());
    }
  }
}

fs::path nouveau_dossier(const fs::path& parent) {
  return parent / ("orvalin-" + std::to_string(::getpid()) + "-" + std::to_string(++groupes_faits));
}

void tuer_les_membres(const fs::path& procs) {
  // A process may fork while the list is read: a few passes take the newcomers.
  for (int passe = 0; passe < 20; ++passe) {
    std::istringstream liste(lire_tout(procs));
    bool vu = false;
    for (pid_t pid; liste >> pid;) {
      vu = true;
      ::kill(pid, SIGKILL);
    }
    if (!vu) return;
  }
}

}  // namespace

std::optional<GroupeDeProcessus> GroupeDeProcessus::creer(std::uint64_t processus_max, std::uint64_t memoire_max) {
  GroupeDeProcessus g;
  if (est_unifiee(RACINE_DES_GROUPES)) {
    const auto place = place_propre("");
    if (!place) return std::nullopt;
    const fs::path parent = RACINE_DES_GROUPES / fs::path(*place).relative_path();
    balayer(parent);
    // Controllers are handed down only where no process lives: the root of a
    // container's namespace, or a group delegated empty.
    if (!ecrire_dans(parent / "cgroup.subtree_control", "+pids +memory")) return std::nullopt;
    const fs::path dossier = nouveau_dossier(parent);
    if (::mkdir(dossier.c_str(), 0755) != 0) return std::nullopt;
    g.dossiers_.push_back(dossier);
    g.unifie_ = true;
    if (!ecrire_dans(dossier / "pids.max", std::to_string(processus_max)) ||
        !ecrire_dans(dossier / "memory.max", std::to_string(memoire_max)))
      return std::nullopt;
    ecrire_dans(dossier / "memory.swap.max", "0");
    g.pids_ = g.memoire_ = dossier;
    g.entrees_.push_back(dossier / "cgroup.procs");
    return g;
  }
  const auto pids = place_propre("pids");
  if (!pids) return std::nullopt;
  const fs::path parent_pids = RACINE_DES_GROUPES / "pids" / fs::path(*pids).relative_path();
  balayer(parent_pids);
  const fs::path dossier_pids = nouveau_dossier(parent_pids);
  if (::mkdir(dossier_pids.c_str(), 0755) != 0) return std::nullopt;
  g.dossiers_.push_back(dossier_pids);
  if (!ecrire_dans(dossier_pids / "pids.max", std::to_string(processus_max))) return std::nullopt;
  g.pids_ = dossier_pids;
  g.entrees_.push_back(dossier_pids / "cgroup.procs");
  if (const auto memoire = place_propre("memory")) {
    const fs::path parent = RACINE_DES_GROUPES / "memory" / fs::path(*memoire).relative_path();
    balayer(parent);
    const fs::path dossier = nouveau_dossier(parent);
    if (::mkdir(dossier.c_str(), 0755) == 0) {
      g.dossiers_.push_back(dossier);
      if (!ecrire_dans(dossier / "memory.limit_in_bytes", std::to_string(memoire_max))) return std::nullopt;
      ecrire_dans(dossier / "memory.memsw.limit_in_bytes", std::to_string(memoire_max));
      g.memoire_ = dossier;
      g.entrees_.push_back(dossier / "cgroup.procs");
    }
  }
  return g;
}

GroupeDeProcessus::GroupeDeProcessus(GroupeDeProcessus&& autre) noexcept
    : dossiers_(std::move(autre.dossiers_)),
      entrees_(std::move(autre.entrees_)),
      pids_(std::move(autre.pids_)),
      memoire_(std::move(autre.memoire_)),
      unifie_(autre.unifie_) {
  autre.dossiers_.clear();
}

GroupeDeProcessus::~GroupeDeProcessus() {
  // A group still in use (a process the command left in the background, which
  // ends with the run) stays; the next group made sweeps it once empty.
  for (auto it = dossiers_.rbegin(); it != dossiers_.rend(); ++it) {
    if (::rmdir(it->c_str()) == 0 || errno == ENOENT) continue;
    const std::lock_guard garde(verrou_des_restes);
    restes.insert(*it);
  }
}

GroupeDeProcessus::Borne GroupeDeProcessus::atteinte() const {
  if (memoire_) {
    const std::uint64_t tues = unifie_ ? valeur_de(lire_tout(*memoire_ / "memory.events"), "oom_kill")
                                       : valeur_de(lire_tout(*memoire_ / "memory.oom_control"), "oom_kill");
    if (tues > 0) return Borne::memoire;
  }
  if (pids_ && valeur_de(lire_tout(*pids_ / "pids.events"), "max") > 0) return Borne::processus;
  return Borne::aucune;
}

void GroupeDeProcessus::tuer() const {
  if (unifie_ && pids_ && ecrire_dans(*pids_ / "cgroup.kill", "1")) return;
  for (const auto& entree : entrees_) tuer_les_membres(entree);
}

}  // namespace orvalin::platform
