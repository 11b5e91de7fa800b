#pragma once
// The runtime's only door: one contract command per line on the input, one
// event per line on the output. Every event, from whichever thread, leaves
// through one emit that validates, numbers and writes it whole under the
// output lock, the last lock taken on any path.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/contrat/contrat_v1.hpp"
#include "api/service/service_agent.hpp"
#include "api/session/flux.hpp"

namespace orvalin::api {

// An event that the contract refuses: it was not written and took no number.
class EvenementRefuse : public std::runtime_error {
 public:
  EvenementRefuse(const std::string& type, const std::string& raisons)
      : std::runtime_error("événement " + type + " refusé par le contrat : " + raisons) {}
};

// How many command ids the session remembers to execute each one once.
inline constexpr std::size_t MEMOIRE_DES_COMMANDES = 10'000;

class Session {
 public:
  // Hands the session's emit to the service (`brancher`) when there is one.
  Session(Flux& flux, ServiceAgent* service);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Writes the handshake, then calls the service's start hook.
  void ouvrir();
  // One received line (not blank): validated, de-duplicated, executed. Never
  // throws: every failure becomes an `error` event.
  void recevoir(std::string_view ligne);
  // A line longer than the contract allows, of which only the size is known.
  void refuser_une_ligne_trop_longue(std::size_t octets);
  // One event with its `type` and fields, without `seq`. Throws when the event
  // does not validate; it is then not written and takes no number.
  void emettre(const Champs& evenement);
  // The emit as the service and the facilities hold it; it stays harmless
  // after the session is gone (what it is given then is dropped).
  Emettre emetteur() const;
  // Closes the service (every run stopped and waited for) and the sign-in thread.
  void fermer();

  // The number the next event will take.
  std::int64_t seq() const;

 private:
  struct Sortie;
  struct Connexion;
  using Commande = CommandeValidee;
  using Gestionnaire = void (Session::*)(const Commande&);

  static const std::unordered_map<std::string_view, Gestionnaire>& table();

  void executer(const Commande& commande);
  void repondre(const Commande& commande, std::string_view type, Champs champs);
  void erreur(const std::string& code, const std::string& message, const std::string* id_commande);
  bool deja_executee(const std::string& id);
  void retenir(const std::string& id);

  ServiceAgent& service();
  Compte& compte();
  IALocale& ia_locale();
  Preferences& preferences();
  FaciliteDesEspaces& espaces();
  Champs reponse_reglages(const Champs& mise_en_page);
  void joindre_les_connexions(bool toutes);

  // The commands, one per contract type.
  void ping(const Commande& c);
  void send_message(const Commande& c);
  void stop(const Commande& c);
  void answer_confirmation(const Commande& c);
  void resume(const Commande& c);
  void open_document(const Commande& c);
  void set_document_layout(const Commande& c);
  void list_memory(const Commande& c);
  void delete_memory(const Commande& c);
  void login(const Commande& c);
  void login_code(const Commande& c);
  void logout(const Commande& c);
  void get_account(const Commande& c);
  void set_model(const Commande& c);
  void set_effort(const Commande& c);
  void set_mode(const Commande& c);
  void login_google(const Commande& c);
  void cancel_login(const Commande& c);
  void accept_conditions(const Commande& c);
  void get_profile(const Commande& c);
  void set_profile(const Commande& c);
  void add_profile_files(const Commande& c);
  void remove_profile_file(const Commande& c);
  void get_local_ai(const Commande& c);
  void enable_local_ai(const Commande& c);
  void stop_local_ai(const Commande& c);
  void test_local_ai(const Commande& c);
  void open_file(const Commande& c);
  void save_file_as(const Commande& c);
  void get_productions(const Commande& c);
  void view_file(const Commande& c);
  void set_language(const Commande& c);
  void get_settings(const Commande& c);
  void set_style(const Commande& c);
  void preview_style(const Commande& c);
  void manage_layouts(const Commande& c);
  void list_conversations(const Commande& c);
  void rename_conversation(const Commande& c);
  void open_conversation(const Commande& c);
  void add_conversation_files(const Commande& c);
  void remove_conversation_file(const Commande& c);
  void get_common_files(const Commande& c);
  void add_common_files(const Commande& c);
  void remove_common_file(const Commande& c);
  void get_team(const Commande& c);
  void recruit_agent(const Commande& c);
  void set_agent(const Commande& c);
  void set_agent_files(const Commande& c);
  void dismiss_agent(const Commande& c);
  void list_tenders(const Commande& c);
  void mark_tender(const Commande& c);
  void run_tender_watch(const Commande& c);
  void analyze_tender(const Commande& c);
  void get_spaces(const Commande& c);
  void switch_space(const Commande& c);
  void create_space(const Commande& c);
  void join_space(const Commande& c);
  void get_space_admin(const Commande& c);
  void manage_space(const Commande& c);
  void get_space_files(const Commande& c);
  void manage_space_files(const Commande& c);

  std::shared_ptr<Sortie> sortie_;
  ServiceAgent* service_;
  bool ferme_ = false;
  // Touched by the main thread only.
  std::deque<std::string> ids_dans_l_ordre_;
  std::unordered_set<std::string> ids_retenus_;
  std::vector<std::unique_ptr<Connexion>> connexions_;
};

// Serves one session until the input ends; returns the exit status, 0.
int servir(Entree& entree, Flux& flux, ServiceAgent* service);

// The same on the process's standard input and output. A reader that goes
// away (broken pipe) does not end the process.
int servir_les_flux_standard(ServiceAgent* service);

}  // namespace orvalin::api
