#pragma once
// The fixed texts the engine gives the model in a tool's place, and the small
// rules of tool dispatch that need no run.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/domain/accords.hpp"
#include "kernel/domain/niveau.hpp"
#include "kernel/domain/outils.hpp"
#include "kernel/domain/permissions.hpp"

namespace orvalin::kernel::application {

// An identical call refused this many times is no longer examined.
inline constexpr std::int64_t REFUS_REPETES = 2;
// An identical call without effect is refused at this occurrence.
inline constexpr std::int64_t REFUS_A_PARTIR_DE = 3;
// Whole writes of one file after which another is refused.
inline constexpr std::int64_t ECRITURES_AVANT_REFUS = 4;
inline constexpr std::int64_t LIBELLE_MAX = 200;
inline constexpr std::size_t RESUME_MAX = 500;
// The approval recorded for a call the autopilot granted.
inline constexpr std::string_view AUTOPILOTE = "autopilote";
// Start of an argument compaction erased from the model's context.
inline constexpr std::string_view MARQUEUR_D_EFFACEMENT = "[effacé pour tenir le contexte";

inline constexpr std::string_view NE_REDEMANDE_PAS =
    "Ne redemande pas cette autorisation dans ce travail : continue sans, ou dis simplement à "
    "l'utilisateur ce que tu ne peux pas faire sans elle.";
inline constexpr std::string_view RAISON_SORTANTE = "effet sortant : chaque envoi exige l'accord de l'utilisateur";
inline constexpr std::string_view APPEL_REPETE_REFUSE = "Appel répété refusé : le même appel a déjà été fait.";
inline constexpr std::string_view MARQUEUR_REFUSE =
    "Refusé : ce texte est un marqueur du noyau pour un contenu effacé de ton contexte, pas le contenu "
    "du fichier. Rien n'a été écrit. Relis le fichier avec read_file si besoin, puis donne le vrai contenu.";
// Why arguments nested past domain::IMBRICATION_DES_ARGUMENTS are invalid.
inline constexpr std::string_view ARGUMENTS_TROP_PROFONDS =
    "objets et listes imbriqués sur plus de 24 niveaux ; redonne les arguments comme le schéma de l'outil les "
    "décrit";
static_assert(domain::IMBRICATION_DES_ARGUMENTS == 24, "the text names the bound");

std::string texte_outil_inconnu(std::string_view nom, std::string_view connus);
std::string texte_arguments_invalides(std::string_view nom, std::string_view erreur);
std::string texte_ecritures_repetees(std::int64_t fois);
std::string texte_refus_repetes(std::int64_t n);
std::string texte_deja_fait(std::int64_t tour);
std::string texte_refus_sans_demande(std::string_view chemin, std::string_view motif);
std::string texte_refuse_sans_redemander(std::string_view raison);
std::string texte_differe(std::string_view raison);
std::string texte_erreur_de_l_outil(std::string_view erreur);
std::string texte_chemin_redresse(std::string_view paires);

// The level as the refusal message writes it: lecture, écriture, exécution.
std::string_view niveau_lisible(domain::Niveau niveau);
// The level by its enumerator name, as authorisation keys carry it.
std::string_view nom_de_niveau(domain::Niveau niveau);

// What the human grants or denies: tool|folder|LEVEL when the request carries
// a folder and a level, else tool|reason.
std::string cle_d_autorisation(const domain::DemandeAccord& demande);

// The data of a `confirmation_request` entry.
commun::Json donnees_de_la_demande(const domain::DemandeAccord& demande);

// "acc-" and 12 lowercase hexadecimal digits.
std::string nouvel_id_d_accord();

// The key of a file among whole and open writes, under the paths' dialect
// (Windows: slashes as backslashes, case-folded; POSIX: as written).
std::string cle_d_ecriture(std::string_view chemin, domain::Dialecte dialecte);

// The arguments written as JSON and read back, so that only JSON values reach the trace.
commun::Json json_sur(const commun::Json& arguments);

// A text cut to `limite` characters, followed by the note of what was cut.
std::string tronquer_le_resultat(const std::string& texte, std::int64_t limite);

// "Type: message" of a failure, the type's name without its namespaces.
std::string texte_de_l_echec(const std::exception& e);

using domain::chaines_de;

}  // namespace orvalin::kernel::application
