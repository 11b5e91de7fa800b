#pragma once
// The shipped languages, the rule that resolves the workstation's interface and
// output languages, and the reading of a language or locale name.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvalin::langues::domain {

// A shipped language; its value is a BCP-47 code without region.
enum class Langue { FR, EN };

inline constexpr std::array<Langue, 2> LANGUES_LIVREES{Langue::FR, Langue::EN};

// The interface language when neither the user nor the system gives a shipped one.
inline constexpr Langue LANGUE_PAR_DEFAUT = Langue::EN;
// The market and source language, kept when a text's language cannot be told.
inline constexpr Langue LANGUE_DU_MARCHE = Langue::FR;

// "fr", "en".
std::string_view code(Langue langue);

// The shipped language of a language or locale name ("fr-FR", "en_GB.UTF-8",
// "fr"): the part before the first "-", "_", "." or "@", lower-cased, when it
// is a shipped code; null otherwise, and for an empty or absent name.
std::optional<Langue> langue_de(std::optional<std::string_view> nom);

// The resolved languages of the workstation.
struct Langues {
  Langue interface;
  std::string source_interface;  // "user" or "system"
  Langue sortie;
  std::string source_sortie;  // "user", "space" or "interface"
  std::optional<Langue> systeme;

  // The settings contract's language object.
  nlohmann::json en_contrat() const;

  bool operator==(const Langues&) const = default;
};

// Interface: the user's choice, else the system's language, else English.
// Output: the user's choice, else the workspace's, else the interface's.
Langues resoudre(std::optional<Langue> interface, std::optional<Langue> sortie,
                 std::optional<Langue> systeme, std::optional<Langue> espace = std::nullopt);

}  // namespace orvalin::langues::domain
