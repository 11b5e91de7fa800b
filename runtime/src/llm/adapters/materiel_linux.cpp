/*
 * Builds a survey of the machine from /proc files, the output of a llama-server run and the Vulkan
 * loader. Memory and process figures go through one parser of "name: value" lines, which throws
 * when a file cannot be opened; its callers decide whether that ends the survey, skips one process
 * or becomes an empty list. The server's listing is taken before the loader is queried, because
 * the loader is needed only when the listing shows free card memory. No reading is cached: each
 * call probes again.
 */
#include "llm/adapters/materiel_linux.hpp"

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "commun/commun.hpp"
#include "llm/adapters/serveur_llama.hpp"
#include "platform/platform.hpp"

namespace orvalin::llm::adapters {

namespace fs = std::filesystem;

namespace {

std::shared_ptr<spdlog::logger> journal_materiel() { return commun::journal("orvalin.llm.materiel"); }

// The "Nom: valeur kB" fields of a /proc file, in bytes.
std::map<std::string, std::uint64_t> champs_en_ko(const fs::path& chemin) {
  std::ifstream flux(chemin);
  if (!flux) throw std::system_error(errno, std::generic_category(), chemin.string() + " illisible");
  std::map<std::string, std::uint64_t> champs;
  std::string ligne;
  while (std::getline(flux, ligne)) {
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string::npos) continue;
    std::istringstream valeur(ligne.substr(deux_points + 1));
    std::uint64_t n = 0;
    std::string unite;
    // Fields whose value does not start with a number, such as a process name, are left out of the
    // map.
    if (!(valeur >> n)) continue;
    valeur >> unite;
    // "VmRSS: 2048 kB" is stored as 2097152; a number without that unit is stored unchanged.
    champs[ligne.substr(0, deux_points)] = unite == "kB" ? n * 1024 : n;
  }
  return champs;
}

// Free space of the first existing folder among `dossier` and its parents.
std::uint64_t disque_libre(fs::path dossier) {
  std::error_code ec;
  // A relative path would run out of parents before reaching the root, so the climb starts from an
  // absolute one.
  dossier = fs::absolute(dossier, ec);
  for (;;) {
    if (fs::exists(dossier, ec)) {
      const auto s = fs::space(dossier, ec);
      return ec ? 0 : s.available;
    }
    // The root is its own parent, which is what ends the climb when nothing exists on the way.
    if (!dossier.has_parent_path() || dossier.parent_path() == dossier) return 0;
    dossier = dossier.parent_path();
  }
}

// The Vulkan entry points read through the loader, without its headers: the
// structures are given as raw words and bytes.
using FnCreateInstance = int (*)(const void*, const void*, void**);
using FnDestroyInstance = void (*)(void*, const void*);
using FnEnumeratePhysicalDevices = int (*)(void*, std::uint32_t*, void**);
using FnGetPhysicalDeviceProperties = void (*)(void*, void*);

std::string nom_du_processus(const fs::path& dossier) {
  std::error_code ec;
  auto exe = fs::read_symlink(dossier / "exe", ec);
  if (!ec) {
    auto nom = exe.filename().string();
    // A program replaced on disk while it runs.
    constexpr std::string_view SUPPRIME = " (deleted)";
    // "serveur (deleted)" becomes "serveur"; the strict comparison keeps the name from ending up
    // empty.
    if (nom.size() > SUPPRIME.size() && nom.ends_with(SUPPRIME)) nom.resize(nom.size() - SUPPRIME.size());
    return nom;
  }
  // The exe link of another user's process is often unreadable. The kernel's short name stands in
  // for it, cut to 15 characters.
  std::ifstream comm(dossier / "comm");
  std::string nom;
  std::getline(comm, nom);
  return nom;
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> ram() {
  const auto champs = champs_en_ko("/proc/meminfo");
  const auto total = champs.find("MemTotal");
  const auto libre = champs.find("MemAvailable");
  if (total == champs.end() || libre == champs.end()) throw std::runtime_error("/proc/meminfo illisible");
  return {total->second, libre->second};
}

std::map<std::string, bool> sonde_vulkan() {
  std::map<std::string, bool> cartes;
  void* bibliotheque = ::dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
  // A machine without the Vulkan loader gives an empty map, not an error.
  if (!bibliotheque) return cartes;
  const auto creer = reinterpret_cast<FnCreateInstance>(::dlsym(bibliotheque, "vkCreateInstance"));
  const auto detruire = reinterpret_cast<FnDestroyInstance>(::dlsym(bibliotheque, "vkDestroyInstance"));
  const auto enumerer = reinterpret_cast<FnEnumeratePhysicalDevices>(::dlsym(bibliotheque, "vkEnumeratePhysicalDevices"));
  const auto proprietes =
      reinterpret_cast<FnGetPhysicalDeviceProperties>(::dlsym(bibliotheque, "vkGetPhysicalDeviceProperties"));
  if (creer && detruire && enumerer && proprietes) {
    // VkInstanceCreateInfo: sType 1 (instance create info), everything else zero.
    std::array<std::uint64_t, 8> creation{};
    // Eight 64-bit words match the 64 bytes of the structure on a 64-bit platform; on a
    // little-endian one the type lands in the first four bytes, as the loader expects.
    creation[0] = 1;
    void* instance = nullptr;
    if (creer(creation.data(), nullptr, &instance) == 0 && instance) {
      std::uint32_t nombre = 0;
      // The first call, with a null array, only asks for the count; the second fills an array of
      // that size.
      if (enumerer(instance, &nombre, nullptr) == 0 && nombre > 0) {
        std::vector<void*> appareils(nombre);
        // Positive Vulkan codes are not failures: an incomplete list is still usable, and the
        // count then tells how many entries were written.
        if (enumerer(instance, &nombre, appareils.data()) >= 0) {
          for (std::uint32_t i = 0; i < nombre && i < appareils.size(); ++i) {
            // The driver writes the whole properties structure, limits included, so the buffer
            // must be larger than that structure and not just reach the name.
            alignas(8) std::array<unsigned char, 4096> p{};
            proprietes(appareils[i], p.data());
            std::uint32_t type = 0;
            // Four 32-bit fields precede the device type, hence offset 16; the name follows at 20
            // and takes at most 256 bytes.
            std::memcpy(&type, p.data() + 16, sizeof type);
            const char* debut = reinterpret_cast<const char*>(p.data() + 20);
            const std::string nom(debut, ::strnlen(debut, 256));
            // Device type 1 is an integrated GPU. The name is the key, so two cards of the same
            // name share one entry and the last one read wins.
            cartes[nom] = type == 1;
          }
        }
      }
      // The instance must go before the library is closed, while its code is still loaded.
      detruire(instance, nullptr);
    }
  }
  ::dlclose(bibliotheque);
  return cartes;
}

std::string lister_peripheriques(const fs::path& binaire) {
  std::error_code ec;
  if (!fs::is_regular_file(binaire, ec)) return {};
  try {
    const auto s = platform::executer_avec_delai({binaire.string(), "--list-devices"},
                                                 std::chrono::seconds(domain::DELAI_LIST_DEVICES_S));
    // No exit code means the time-out was reached; a non-zero code does not discard the output.
    if (!s.code) {
      journal_materiel()->warn("llama-server --list-devices : délai dépassé");
      return {};
    }
    return s.sortie + s.erreur;
  } catch (const std::exception& e) {
    journal_materiel()->warn("llama-server --list-devices : {}", e.what());
    return {};
  }
}

domain::Releve relever(const fs::path& binaire_vulkan, const fs::path& dossier_des_modeles) {
  domain::Releve r;
  // This reading comes first and its exception is not caught: without memory figures there is no
  // survey.
  std::tie(r.ram_totale, r.ram_libre) = ram();
  const auto liste = lister_peripheriques(binaire_vulkan);
  std::map<std::string, bool> integres;
  if (liste.find("MiB free") != std::string::npos) integres = sonde_vulkan();
  r.gpus = domain::lire_peripheriques(liste, integres);
  r.disque_libre = disque_libre(dossier_des_modeles);
  return r;
}

domain::Releve relever_le_poste(const fs::path& dossier) {
  const auto binaire = binaire_llama("vulkan");
  // Without a binary, a path that is no regular file makes the listing empty, so memory and disk
  // are still surveyed.
  return relever(binaire ? *binaire : fs::path("/nonexistent/llama-server"), dossier);
}

std::vector<ProcessusLu> processus() {
  std::vector<ProcessusLu> liste;
  for (const auto& entree : fs::directory_iterator("/proc")) {
    const auto nom = entree.path().filename().string();
    // Only the folders of /proc named entirely in digits are processes.
    if (nom.empty() || nom.find_first_not_of("0123456789") != std::string::npos) continue;
    try {
      const auto champs = champs_en_ko(entree.path() / "status");
      const auto rss = champs.find("VmRSS");
      if (rss == champs.end()) continue;  // a kernel thread
      auto programme = nom_du_processus(entree.path());
      if (programme.empty()) continue;
      liste.emplace_back(std::move(programme), rss->second);
    } catch (const std::exception&) {
      // The process ended meanwhile or cannot be read: left out.
    }
  }
  return liste;
}

std::vector<ProcessusLu> processus_lisibles() {
  try {
    return processus();
  } catch (const std::exception& e) {
    journal_materiel()->warn("liste des processus illisible : {}", e.what());
    return {};
  }
}

std::vector<domain::Programme> programmes_a_fermer() {
  try {
    return domain::plus_gros_programmes(processus());
  } catch (const std::exception& e) {
    journal_materiel()->warn("liste des programmes illisible : {}", e.what());
    return {};
  }
}

std::pair<std::uint64_t, std::uint64_t> memoire_du_processus(pid_t pid) {
  std::map<std::string, std::uint64_t> champs;
  try {
    champs = champs_en_ko(fs::path("/proc") / std::to_string(pid) / "status");
  } catch (const std::system_error& e) {
    // The error code is kept for the caller; only the message changes, to name the process instead
    // of the file.
    throw std::system_error(e.code(), "processus " + std::to_string(pid) + " illisible");
  }
  const auto rss = champs.find("VmRSS");
  if (rss == champs.end())
    throw std::system_error(ESRCH, std::generic_category(), "mémoire illisible pour " + std::to_string(pid));
  // The mapped model file counts in the resident set, not in the private
  // memory: anonymous pages, resident or swapped out, are what cannot be taken back.
  const auto anonyme = champs.count("RssAnon") ? champs.at("RssAnon") : 0;
  const auto echange = champs.count("VmSwap") ? champs.at("VmSwap") : 0;
  // With 5 GiB resident, 1 GiB of it anonymous, and 512 MiB swapped out, the pair is 5 GiB and 1.5
  // GiB. A field that is absent counts as zero.
  return {rss->second, anonyme + echange};
}

}  // namespace orvalin::llm::adapters
