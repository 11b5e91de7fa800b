#include "platform/modules.hpp"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace orvalin::platform {
namespace fs = std::filesystem;

namespace {

using commun::Erreur;
using commun::Resultat;

// What the modules take from the program though the program itself may never
// call it: referenced here, where modules are loaded, so that every program
// that loads one carries and exports it (a lone object of a static library is
// otherwise left out). The lock over Cairo's text serves the documents' and
// the PDF engine's modules, and must be the process's one.
using VerrouDuProcessus = commun::VerrouActifRecursif& (*)();
[[gnu::used]] const VerrouDuProcessus GARDES_POUR_LES_MODULES[] = {&commun::verrou_des_glyphes_cairo};

// Entries already resolved, by module file path; guarded by the lock, which
// is also held across dlopen so that two threads never load one module twice.
std::mutex verrou_des_modules;
std::map<std::string, void*>& ports_charges() {
  static std::map<std::string, void*> ports;
  return ports;
}

Erreur indisponible(std::string_view nom, std::string_view raison) {
  return Erreur::de(std::string(MODULE_INDISPONIBLE),
                    "module " + fichier_du_module(nom) + " indisponible : " + std::string(raison));
}

// A module takes the project's own functions from the program that loads it,
// and a program links only what it calls: the side of each port that loads
// its module names them in a table kept by the linker, BESOINS_DU_MODULE.
// Every module logs through the program's loggers.
[[gnu::used]] const void* const BESOINS_DES_MODULES[] = {reinterpret_cast<const void*>(&commun::journal)};

std::string derniere_erreur_du_chargeur() {
  const char* texte = ::dlerror();
  return texte ? texte : "raison inconnue";
}

}  // namespace

std::string fichier_du_module(std::string_view nom) { return "orvalin-" + std::string(nom) + ".so"; }

fs::path dossier_des_modules() {
  std::error_code ec;
  const fs::path programme = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : programme.parent_path();
}

Resultat<void*> port_du_module(std::string_view nom, const fs::path& dossier) {
  const fs::path chemin = dossier / fichier_du_module(nom);
  std::lock_guard garde(verrou_des_modules);
  auto& ports = ports_charges();
  if (const auto it = ports.find(chemin.string()); it != ports.end()) return it->second;

  // dlopen names the file and the loader's own reason (no such file, wrong
  // ELF class, undefined symbol of a library it needs…). Its error state is
  // per thread, and the lock keeps this thread's message its own.
  ::dlerror();
  void* poignee = ::dlopen(chemin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!poignee) return indisponible(nom, derniere_erreur_du_chargeur());
  const std::string symbole = "orvalin_module_" + std::string(nom);
  void* entree = ::dlsym(poignee, symbole.c_str());
  if (!entree) {
    const std::string raison = derniere_erreur_du_chargeur();
    ::dlclose(poignee);
    return indisponible(nom, raison);
  }
  using Entree = void* (*)();
  void* port = reinterpret_cast<Entree>(entree)();
  if (!port) {
    ::dlclose(poignee);
    return indisponible(nom, symbole + " n'a rendu aucun port");
  }
  // Never closed: the port's code and objects live as long as the process.
  ports.emplace(chemin.string(), port);
  return port;
}

Resultat<void*> port_du_module(std::string_view nom) { return port_du_module(nom, dossier_des_modules()); }

}  // namespace orvalin::platform
