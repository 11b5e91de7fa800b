/*
 * Turns a language or locale name into a shipped language and settles which languages the
 * interface and the output use. langue_de recognises a name by comparing its head with code() for
 * each entry of LANGUES_LIVREES, so a new language needs both a case in code() and an entry there.
 * resoudre settles the interface first, because the output may fall back on it.
 */
#include "langues/domain/langue.hpp"

#include <algorithm>

namespace orvalin::langues::domain {

std::string_view code(Langue langue) {
  switch (langue) {
    case Langue::FR: return "fr";
    case Langue::EN: return "en";
  }
  return "fr";
}

std::optional<Langue> langue_de(std::optional<std::string_view> nom) {
  if (!nom || nom->empty()) return std::nullopt;
  // Without a separator the position is npos and substr keeps the whole name; "en_GB.UTF-8" stops
  // at "_" and leaves "en".
  const auto fin = nom->find_first_of("-_.@");
  std::string tete(nom->substr(0, fin));
  std::transform(tete.begin(), tete.end(), tete.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  for (const Langue l : LANGUES_LIVREES)
    if (tete == code(l)) return l;
  return std::nullopt;
}

nlohmann::json Langues::en_contrat() const {
  nlohmann::json disponibles = nlohmann::json::array();
  for (const Langue l : LANGUES_LIVREES) disponibles.push_back(std::string(code(l)));
  return {
      {"interface", std::string(code(interface))},
      {"interface_source", source_interface},
      {"output", std::string(code(sortie))},
      {"output_source", source_sortie},
      {"system", systeme ? nlohmann::json(std::string(code(*systeme))) : nlohmann::json(nullptr)},
      {"available", std::move(disponibles)},
  };
}

Langues resoudre(std::optional<Langue> interface, std::optional<Langue> sortie, std::optional<Langue> systeme,
                 std::optional<Langue> espace) {
  // The sources start at their fallback values, so "system" is also reported when systeme is empty
  // and LANGUE_PAR_DEFAUT is used.
  Langues l{LANGUE_PAR_DEFAUT, "system", LANGUE_PAR_DEFAUT, "interface", systeme};
  if (interface) {
    l.interface = *interface;
    l.source_interface = "user";
  } else {
    l.interface = systeme.value_or(LANGUE_PAR_DEFAUT);
  }
  if (sortie) {
    l.sortie = *sortie;
    l.source_sortie = "user";
  } else if (espace) {
    l.sortie = *espace;
    l.source_sortie = "space";
  } else {
    l.sortie = l.interface;
  }
  return l;
}

}  // namespace orvalin::langues::domain
