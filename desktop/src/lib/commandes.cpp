/*
 * Turns a call from the page, a command name with JSON arguments, into a call on the shell, and
 * hands the outcome to the callback as text. Arguments are looked up before the shell is touched,
 * and a shell answer becomes compact JSON or its error text. The table of relayed types is read
 * here only through type_accepte, which Coquille::envoyer_commande uses to refuse other types.
 */
#include "lib/commandes.hpp"

#include <algorithm>
#include <thread>

namespace orvalin::coquille::lib {
using commun::Json;

// The entries must fill the declared count, which the header repeats. A spare slot would hold an
// empty view, and a command without a type, which envoyer_commande looks up as empty text, would
// then be accepted.
const std::array<std::string_view, 62> TYPES_ACCEPTES = {
    "send_message",        "stop",
    "answer_confirmation", "resume",
    "open_document",       "list_memory",
    "delete_memory",       "login",
    "login_code",          "logout",
    "get_account",         "set_model",
    "set_effort",          "set_language",
    "set_mode",            "get_settings",
    "set_style",           "preview_style",
    "open_file",           "save_file_as",
    "set_document_layout", "get_productions",
    "view_file",           "login_google",
    "cancel_login",        "accept_conditions",
    "get_profile",         "set_profile",
    "add_profile_files",   "remove_profile_file",
    "list_conversations",  "open_conversation",
    "rename_conversation", "add_conversation_files",
    "remove_conversation_file", "get_common_files",
    "add_common_files",    "remove_common_file",
    "get_team",            "recruit_agent",
    "set_agent",           "set_agent_files",
    "dismiss_agent",       "get_onboarding",
    "onboarding_step",     "get_local_ai",
    "enable_local_ai",     "stop_local_ai",
    "test_local_ai",       "manage_layouts",
    "get_spaces",          "switch_space",
    "create_space",        "join_space",
    "get_space_admin",     "manage_space",
    "get_space_files",     "manage_space_files",
    "list_tenders",        "mark_tender",
    "run_tender_watch",    "analyze_tender"};

bool type_accepte(std::string_view type) {
  return std::find(TYPES_ACCEPTES.begin(), TYPES_ACCEPTES.end(), type) != TYPES_ACCEPTES.end();
}

namespace {

ReponseTexte en_texte(Reponse reponse) {
  if (!reponse.ok()) return {false, std::move(reponse).erreur()};
  return {true, commun::ecrire_json(reponse.valeur(), commun::FormeJson::compacte())};
}

// The pointer leads into `arguments` and lasts no longer than it. Null means a non-object or an
// absent key; a key present with a JSON null still gives a pointer.
const Json* argument(const Json& arguments, const char* nom) {
  if (!arguments.is_object()) return nullptr;
  auto it = arguments.find(nom);
  return it == arguments.end() ? nullptr : &*it;
}

ReponseTexte argument_manquant(std::string_view commande, std::string_view nom) {
  return {false, "commande " + std::string(commande) + " : argument « " + std::string(nom) + " » manquant ou invalide"};
}

}  // namespace

void invoquer(const std::shared_ptr<Coquille>& coquille, std::string_view nom, const Json& arguments,
              std::function<void(ReponseTexte)> rappel) {
  if (nom == "envoyer_commande") {
    const Json* commande = argument(arguments, "commande");
    // Only presence is checked here; envoyer_commande itself refuses a value that is not an
    // object.
    if (!commande) return rappel(argument_manquant(nom, "commande"));
    return rappel(en_texte(coquille->envoyer_commande(*commande)));
  }
  if (nom == "etat_runtime") return rappel(en_texte(coquille->etat_runtime()));
  if (nom == "maj_etat") return rappel(en_texte(coquille->maj_etat()));
  if (nom == "installer_maj") {
    // Holds its caller for the whole stop of the runtime: off the caller's thread.
    std::thread([coquille, rappel = std::move(rappel)] { rappel(en_texte(coquille->installer_maj())); }).detach();
    return;
  }
  if (nom == "ping") {
    const Json* texte = argument(arguments, "texte");
    if (!texte || !texte->is_string()) return rappel(argument_manquant(nom, "texte"));
    // ping blocks until the runtime answers or the wait runs out, hence the worker thread. The
    // text is copied into the closure because `arguments` belongs to the caller and may be gone by
    // then.
    std::thread([coquille, texte = texte->get<std::string>(), rappel = std::move(rappel)] {
      rappel(en_texte(coquille->ping(texte)));
    }).detach();
    return;
  }
  rappel({false, "commande " + std::string(nom) + " introuvable"});
}

}  // namespace orvalin::coquille::lib
