#pragma once
// The operating system's display language, read as a shipped language.

#include <functional>
#include <optional>
#include <string>

#include "langues/domain/langue.hpp"

namespace orvalin::langues::adapters {

// Reads a language name; nullopt when it has none. May throw (system_error,
// runtime_error, invalid_argument) when the facility cannot be read.
struct LecteurDeLangue {
  std::string nom;  // for the log
  std::function<std::optional<std::string>()> lire;
};

// The user's interface language as the platform gives it (on Linux LC_ALL,
// LC_MESSAGES then LANG).
LecteurDeLangue lecteur_d_affichage();
// The process's messages locale.
LecteurDeLangue lecteur_de_locale();

// The display reader's name alone decides when it gives one; otherwise the
// process locale is read. Failures are logged and count as no language.
std::optional<domain::Langue> langue_du_systeme(const LecteurDeLangue& affichage = lecteur_d_affichage(),
                                                const LecteurDeLangue& locale = lecteur_de_locale());

// "French_France" → "fr", "English_United States" → "en", then `langue_de`.
std::optional<domain::Langue> langue_d_un_nom_systeme(const std::string& nom);

}  // namespace orvalin::langues::adapters
