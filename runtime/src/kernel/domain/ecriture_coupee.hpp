#pragma once
// A write call cut by the model's output cap: what of it can still be saved.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/domain/outils.hpp"

namespace orvalin::kernel::domain {

inline constexpr std::string_view ECRITURE = "write_file";
inline constexpr std::string_view AJOUT = "append_file";
// The argument under which the model clients keep the unfinished JSON of a cut call.
inline constexpr std::string_view ILLISIBLES = "_arguments_illisibles";
// Characters an escape sequence may lose at the cut.
inline constexpr std::size_t ECHAPPEMENT_MAX = 6;

struct EcritureRecuperee {
  std::optional<std::string> chemin;
  std::string contenu;  // up to and including its last line feed
  std::int64_t lignes = 0;
};

// Lines of the salvaged content shown back to the model.
inline constexpr std::size_t LIGNES_DE_REPRISE = 3;
// Whole writes of one file from which the result carries a reminder.
inline constexpr std::int64_t ECRITURES_AVANT_RAPPEL = 3;

inline constexpr std::string_view CONSIGNE_D_AJOUT =
    " Pour un long fichier : write_file pour le début, puis append_file pour la suite. Donne path avant content.";

std::string texte_ecriture_coupee(std::string_view chemin, std::int64_t lignes, std::string_view fin);
std::string texte_deja_ecrit(std::string_view chemin, std::int64_t lignes);
std::string texte_reecriture_repetee(std::int64_t fois);
std::string texte_fichier_inacheve(std::string_view chemin, std::int64_t lignes);
std::string texte_fichier_restaure(std::string_view chemin);

bool est_ecriture_reprenable(std::string_view nom);

// The complete lines of a cut `write_file` or `append_file` call, or nothing
// when it holds no complete line.
std::optional<EcritureRecuperee> recuperer(const AppelOutil& appel);

// The last `n` lines of a text that ends with a line feed, joined by line feeds.
std::string dernieres_lignes(std::string_view texte, std::size_t n);

}  // namespace orvalin::kernel::domain
