#pragma once
// How the workstation's drafting material is written from the company profile
// and the requirement grid: pure functions of their JSON, so that what the
// model may say about the company is fixed by code and testable without a
// store. A section, a list or a record of the wrong type reads as empty.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::api::matiere_du_poste {

// Characters on each side of a keyword where a delay is sought.
inline constexpr std::size_t FENETRE_DU_DELAI = 80;
// Characters of a trade or equipment word used as its root.
inline constexpr std::size_t RACINE_MATERIEL = 6;
inline constexpr std::string_view PREFIXE_EFFECTIF = "effectif_";
inline constexpr std::string_view PREFIXE_MATERIEL = "materiel_";

// The company name, for the cover.
std::string raison_sociale(const commun::JsonOrdonne& profil);
// The profile, one text per fact, in the order a reader expects them.
std::vector<std::string> faits_du_profil(const commun::JsonOrdonne& profil);
// Who does what, and the functions one person holds.
kernel::redaction::RolesDuProfil roles_du_profil(const commun::JsonOrdonne& profil);
// The means table's rows.
std::vector<kernel::redaction::LigneDeMoyens> moyens_du_profil(const commun::JsonOrdonne& profil);

// The site manager of the contract, read from the assigned team.
std::optional<std::string> equipe(const commun::JsonOrdonne& profil);
// One piece of equipment in words: « Nacelles ciseaux (hauteur 8 m) », "2" →
// « 2 nacelles ciseaux ».
std::string moyen_en_clair(std::string_view designation, std::string_view quantite);
// Every piece of equipment whose accent-free designation holds one of the word
// starts, in words, joined by " et "; "" when none does.
std::string moyen(const commun::JsonOrdonne& profil, const std::vector<std::string_view>& racines);
// A qualification title as a sentence names it.
std::string qualification_en_clair(std::string_view intitule);
// The assigned team's count for the trade of an `effectif_` slot, as typed.
std::optional<std::string> effectif_affecte(const commun::JsonOrdonne& profil, std::string_view emplacement);
// The buyer with the article French gives it: « Hôpital local » → « l'Hôpital local ».
std::string acheteur_avec_article(std::string_view acheteur);

// The named slots the profile fills.
kernel::redaction::Registre emplacements_du_profil(const commun::JsonOrdonne& profil);
// The named slots the grid fills for the lot, and the buyer's.
kernel::redaction::Registre emplacements_du_dce(const commun::JsonOrdonne& grille, std::string_view acheteur,
                                                std::string_view lot);
// The whole register: profile, then grid, then the day's date, then the
// `materiel_` and `effectif_` slots among those asked.
kernel::redaction::Registre emplacements(const commun::JsonOrdonne& profil, const commun::JsonOrdonne& grille,
                                         std::string_view acheteur, std::chrono::year_month_day aujourd_hui,
                                         const std::vector<std::string>& demandes, std::string_view lot);

}  // namespace orvalin::api::matiere_du_poste
