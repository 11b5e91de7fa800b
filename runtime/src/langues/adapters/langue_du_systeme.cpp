/*
 * Turns the language name the system reports into a shipped language. The display reader is tried
 * first and the process locale second, both through a wrapper that makes a thrown exception look
 * like a missing name. A name that was given but matches no shipped language still ends the
 * search, so the locale is not consulted in that case.
 */
#include "langues/adapters/langue_du_systeme.hpp"

#include <clocale>
#include <exception>

#include "commun/commun.hpp"
#include "platform/platform.hpp"

namespace orvalin::langues::adapters {

namespace {

// Folds A to Z only; other bytes, accented UTF-8 included, pass unchanged, whatever the process
// locale.
std::string minuscules(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Reads one name; a failure is logged and counts as none.
std::optional<std::string> lire(const LecteurDeLangue& lecteur, bool est_l_affichage) {
  try {
    // An empty function would throw when called, so it is tested first and counts as no name.
    return lecteur.lire ? lecteur.lire() : std::nullopt;
  } catch (const std::exception& e) {
    auto journal = commun::journal("orvalin.langues");
    if (est_l_affichage)
      journal->warn("API Windows de la langue illisible ; repli sur la locale");
    else
      journal->warn("langue du système illisible par {}", lecteur.nom);
    journal->debug("{}", commun::texte_d_exception(e));
    return std::nullopt;
  }
}

}  // namespace

LecteurDeLangue lecteur_d_affichage() {
  return {"la langue d'affichage", [] { return platform::langue_d_interface(); }};
}

LecteurDeLangue lecteur_de_locale() {
  return {"la locale du processus", []() -> std::optional<std::string> {
            // A null second argument queries the locale without changing it. The returned buffer
            // belongs to the C library and a later call may overwrite it, hence the copy below.
            const char* nom = std::setlocale(LC_MESSAGES, nullptr);
            if (!nom || !*nom) return std::nullopt;
            return std::string(nom);
          }};
}

std::optional<domain::Langue> langue_d_un_nom_systeme(const std::string& nom) {
  std::string n = nom;
  const auto souligne = n.find('_');
  const std::string tete = n.substr(0, souligne);
  // Heads of up to three characters are left as they are. "French_France" has the head "French",
  // so n becomes "fr_France"; "french.1252" becomes "fr.1252". "fr.UTF-8" also enters here, but
  // its "fr" matches no full name and n stays as given.
  if (tete.size() > 3) {
    // Full English names, as some systems write their locales.
    static const std::pair<const char*, const char*> NOMS_COMPLETS[] = {{"french", "fr"}, {"english", "en"}};
    const std::string t = minuscules(tete.substr(0, tete.find('.')));
    for (const auto& [complet, code] : NOMS_COMPLETS)
      if (t == complet) n = std::string(code) + n.substr(tete.substr(0, tete.find('.')).size());
  }
  return domain::langue_de(n);
}

std::optional<domain::Langue> langue_du_systeme(const LecteurDeLangue& affichage, const LecteurDeLangue& locale) {
  if (auto nom = lire(affichage, true)) return langue_d_un_nom_systeme(*nom);
  if (auto nom = lire(locale, false)) return langue_d_un_nom_systeme(*nom);
  return std::nullopt;
}

}  // namespace orvalin::langues::adapters
