#pragma once
// The trade and department tables, the normalised form every match is made
// in, and what is read from free texts: departments, post codes, CPV cover,
// the trades and criteria of a company profile.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tenders/domain/avis.hpp"

namespace orvalin::tenders::domain {

// The 20 trades and the general building trade, in table order.
extern const std::vector<Famille> FAMILLES;
// The trade of that id, or null.
const Famille* famille(std::string_view id);

// The 101 departments in table order: 01 to 19, 2A, 2B, 21 to 95, 971 to 974, 976.
extern const std::vector<Departement> DEPARTEMENTS;
// The department of that code, or null.
const Departement* departement(std::string_view code);
// NUTS 2021 level-3 code -> department code.
extern const std::map<std::string, std::string, std::less<>> PAR_NUTS3;

// NFD with the combining marks dropped, full case folding, "-", "'" and "’" as
// spaces, runs of white space as one, trimmed.
std::string normaliser(std::string_view texte);
// Whether the normalised phrase occurs in the normalised text with neither a
// letter a-z nor a digit touching it.
bool present(std::string_view texte_normalise, std::string_view phrase_normalisee);

// The words (runs of letters and digits) of a normalised text, joined by one
// space: a name of several words is then a plain substring.
std::string en_mots(std::string_view texte_normalise);

// The departments a zone written by the user names, in table order.
std::vector<std::string> departements_dans(std::string_view texte);
std::optional<std::string> departement_du_code_postal(std::string_view code);
// The first prefix, in the order given, that covers the code.
std::optional<std::string> cpv_dans(std::string_view code, const std::vector<std::string>& prefixes);
std::optional<std::string> cpv_dans(std::string_view code, const std::vector<std::string_view>& prefixes);

// The family's keywords in normalised form, in table order.
const std::vector<std::string>& mots_normalises(const Famille& famille);

// The trades a company profile names, in table order.
std::vector<std::string> familles_dans(const nlohmann::json& profil);
// Departments and families only.
Criteres criteres_du_profil(const nlohmann::json& profil);
// The criteria's keywords present in the subject, each once, as the table writes them.
std::vector<std::string> mots_du_metier(std::string_view objet, const Criteres& criteres);

}  // namespace orvalin::tenders::domain
