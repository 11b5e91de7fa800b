#pragma once
// What a final answer is held against before the run ends: the files it cites
// that nothing produced or read, the run's sources and its thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/domain/messages.hpp"
#include "kernel/domain/permissions.hpp"

namespace orvalin::kernel::domain {

inline constexpr std::int64_t RELANCES_DE_CLOTURE = 1;
inline constexpr std::int64_t REPARATIONS_DE_CLOTURE = 1;

// The relaunch texts of a final answer.
std::string texte_fichier_inacheve_a_finir(const std::vector<std::string>& chemins);
inline constexpr std::string_view RELANCE_SANS_EFFET =
    "[Noyau] Tu clôtures alors qu'aucune des actions tentées n'a produit d'effet (lecture seule, échec ou rien de "
    "modifié). Vérifie, réessaie autrement si c'est possible, ou dis honnêtement ce qui n'a pas été fait. Puis "
    "redonne ta réponse entière : elle remplace la précédente, que l'utilisateur ne voit plus.";
std::string texte_fichiers_cites(const std::vector<std::string>& cites);
std::string texte_nombres_sans_source(const std::vector<std::string>& nombres);
inline constexpr std::string_view RELANCE_D_AUTOPILOTE =
    "[Noyau] Autopilote : tu finis sans rien produire. L'utilisateur a répondu d'avance à tes questions — prends "
    "l'option recommandée, ou ce qu'un professionnel choisirait : si sa demande appelle un livrable (document, "
    "fichier), produis-le maintenant ; sinon, redonne ta réponse entière. Si sa réponse est vraiment "
    "indispensable, pose la question avec ask_user.";

// The cited files of a text that the seen material does not show: names of
// PDF and Word files, and, when a documents folder is given, absolute paths
// under it that are not PDF or Word files. Compared under the paths' dialect
// (Windows: slashes as backslashes, case-folded; POSIX: as written).
std::vector<std::string> fichiers_cites_sans_trace(std::string_view texte, std::string_view matiere,
                                                   std::string_view dossier_documents = {},
                                                   Dialecte dialecte = dialecte_du_systeme());

// The source text of messages: every message that is not the model's, except
// the results of re-reads of files the run wrote, joined by line feeds.
std::string sources_des_messages(const std::vector<Message>& messages, Dialecte dialecte = dialecte_du_systeme());

// The thread of messages: (true, the model's text and its calls' strings) or
// (false, any other text); the forgetting line is left out.
std::vector<std::pair<bool, std::string>> fil_des_messages(const std::vector<Message>& messages);

}  // namespace orvalin::kernel::domain
