#pragma once
// Heavy outside libraries (PDF engine, images, the embedded interpreter, GLib
// and the Secret Service, e-mail formats) live in modules of their own, shared
// objects beside the program, loaded once at their first use: the runtime
// starts without mapping or relocating them.
//
// A module `nom` is the file "orvalin-<nom>.so"; it exports one C function
// "orvalin_module_<nom>" taking nothing and returning the address of the port
// it implements (an object that lives as long as the process). The entry
// must not load another module: loading holds the loader's lock.

#include <filesystem>
#include <string>
#include <string_view>

#include "commun/commun.hpp"

namespace orvalin::platform {

// Error code of a module that cannot be loaded or lacks its entry point.
inline constexpr std::string_view MODULE_INDISPONIBLE = "module_indisponible";

// "orvalin-<nom>.so"
std::string fichier_du_module(std::string_view nom);

// The folder of the running program, where its modules sit.
std::filesystem::path dossier_des_modules();

// The port of module `nom`, loaded (RTLD_NOW | RTLD_LOCAL) on the first call
// from `dossier` and kept for the life of the process; any thread may call,
// and threads asking at once share one loading. A missing, unreadable or
// foreign file, or a missing entry point, fails with MODULE_INDISPONIBLE,
// "module orvalin-<nom>.so indisponible : <reason>"; a later call tries again.
commun::Resultat<void*> port_du_module(std::string_view nom, const std::filesystem::path& dossier);
commun::Resultat<void*> port_du_module(std::string_view nom);

// The same, typed: the module's entry returns a `Port*`.
template <class Port>
commun::Resultat<Port*> module(std::string_view nom) {
  auto port = port_du_module(nom);
  if (!port) return std::move(port).erreur();
  return static_cast<Port*>(*port);
}

}  // namespace orvalin::platform
