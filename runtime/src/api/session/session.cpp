/*
 * Serves one client over a line protocol: command lines come in, numbered JSON event lines go out.
 * servir opens a Session, which sends its handshake first, then passes each complete, non-blank
 * line to recevoir, which validates it and drops repeated ids. executer then finds the handler in
 * a table, and the handler calls the ServiceAgent or one of its parts. A handler refuses by
 * throwing ErreurDeCommande, which executer turns into an error event. Commands run one at a time
 * on the reading thread, except the Google sign-in, which waits on its own thread. The session and
 * its emitters share one Sortie, whose lock orders both the writes and their numbers.
 */
#include "api/session/session.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "api/contrat/contrat_v1.hpp"
#include "api/version.hpp"
#include "commun/commun.hpp"

namespace orvalin::api {

namespace {

// These texts reach the client as the message of an error event. The SANS_ ones are used when the
// service pointer, or the part of the service a command needs, is null.
constexpr std::string_view SANS_SERVICE = "ce runtime ne sert pas d'agent";
constexpr std::string_view SANS_COMPTE = "ce runtime ne gère pas de compte";
constexpr std::string_view SANS_IA_LOCALE = "ce runtime ne gère pas d'IA locale";
constexpr std::string_view SANS_PREFERENCES = "ce runtime ne gère pas de mise en page";
constexpr std::string_view SANS_ESPACES = "ce runtime ne gère pas d'espaces";
constexpr std::string_view STOP_AMBIGU = "stop : une run (run_id) ou toutes (scope = all)";
constexpr std::string_view CONNEXION_GOOGLE_ECHOUEE = "La connexion Google a échoué. Réessayez.";
constexpr std::string_view ERREUR_INATTENDUE = "la commande n'a pas abouti : erreur inattendue du runtime";

// Characters of a refused line's reasons in its log line.
constexpr std::size_t RAISONS_JOURNALISEES_MAX = 1000;

// Linux keeps 15 bytes of a thread's name.
constexpr const char* NOM_DU_FIL_GOOGLE = "connexion-google";
// The longest wait for the Google sign-in thread once the input has ended.
constexpr auto DELAI_DU_FIL_GOOGLE = std::chrono::seconds(10);

std::shared_ptr<spdlog::logger> journal() { return commun::journal("orvalin.api.stdio"); }

// Built as a plain value because the sign-in thread has no session to call erreur on. The cause
// goes to the log, and the client gets the fixed text with the id of its command.
Champs echec_google(const std::string& id) {
  return Champs{{"type", "error"},
                {"code", "login_failed"},
                {"message", std::string(CONNEXION_GOOGLE_ECHOUEE)},
                {"command_id", id}};
}

// Being noreturn, it lets callers use a pointer or an optional right after the check, with no else
// branch. The exception is caught in executer, which sends it with its code.
[[noreturn]] void refuser(std::string_view message) {
  throw ErreurDeCommande::commande_invalide(std::string(message));
}

// Names the calling thread, so it has to be called from inside the new one. Linux refuses a longer
// name outright instead of shortening it, hence the cut: the 16 characters of "connexion-google"
// become "connexion-googl".
void nommer_le_fil(const char* nom) {
  // Thread names hold at most 15 bytes.
  const std::string court = std::string(nom).substr(0, 15);
  ::pthread_setname_np(::pthread_self(), court.c_str());
}

// --- Reading a validated command: absent and null mean "not given" unless
// the command says otherwise, which is why the raw object is kept. ---

bool donne(const commun::Json& c, std::string_view cle) {
  auto it = c.find(cle);
  return it != c.end() && !it->is_null();
}

// For fields the command must carry: an absent key, a null or a value that is not a string throws.
// In a handler that exception ends in executer as an unexpected error, not as a refusal with its
// own code.
std::string texte(const commun::Json& c, std::string_view cle) { return c.at(std::string(cle)).get<std::string>(); }

// An empty string counts as given and comes back as an empty string; absence and null give
// nullopt.
std::optional<std::string> texte_si_donne(const commun::Json& c, std::string_view cle) {
  if (!donne(c, cle)) return std::nullopt;
  return c.at(std::string(cle)).get<std::string>();
}

// Absent, null and an empty list all come back as an empty vector, so the callee cannot tell them
// apart.
std::vector<std::string> textes(const commun::Json& c, std::string_view cle) {
  if (!donne(c, cle)) return {};
  return c.at(std::string(cle)).get<std::vector<std::string>>();
}

// Every field given (not null) except those named.
commun::Json champs_donnes(const commun::Json& c, std::initializer_list<std::string_view> sauf) {
  // Starts as an object so that a command with nothing left to keep yields {} and not null.
  commun::Json resultat = commun::Json::object();
  // Looks at the top level alone: a null nested inside a kept value stays. With "type" and
  // "command_id" excluded, {"type":"t","command_id":"7","name":"A","color":null} gives
  // {"name":"A"}.
  for (auto it = c.begin(); it != c.end(); ++it) {
    if (it.value().is_null()) continue;
    bool exclu = false;
    for (std::string_view s : sauf) exclu = exclu || it.key() == s;
    if (!exclu) resultat[it.key()] = it.value();
  }
  return resultat;
}

}  // namespace

// --- Output --------------------------------------------------------------

namespace {

// An event's line written ahead with `seq` 0, cut where its number goes, so
// that only the number is written under the output lock. The contract puts
// `seq` right after `type`; a line of another shape is not cut.
struct LigneANumeroter {
  std::string tete;   // up to `"seq":`
  std::string queue;  // after the number, with the line feed

  std::string avec(std::int64_t seq) const {
    std::string ligne;
    // 20 characters hold the longest 64-bit integer, sign included, so the three appends do not
    // have to grow the string.
    ligne.reserve(tete.size() + 20 + queue.size());
    ligne += tete;
    ligne += std::to_string(seq);
    ligne += queue;
    return ligne;
  }
};

// For type "pong", the line {"type":"pong","seq":0,"text":"a"} is cut into {"type":"pong","seq":
// and ,"text":"a"} plus a line feed; avec(12) then puts 12 between the two. nullopt tells the
// caller to write the whole line again with its real number.
std::optional<LigneANumeroter> couper_au_numero(const std::string& ligne, const std::string& type) {
  // The type goes through the JSON writer so that its quotes and escapes match those of the line
  // it is compared with.
  const std::string tete = "{\"type\":" + commun::Json(type).dump() + ",\"seq\":";
  if (!ligne.starts_with(tete) || ligne.size() <= tete.size() || ligne[tete.size()] != '0') return std::nullopt;
  // The zero must be the whole number. Followed by anything but a comma or a closing brace, as in
  // 0.5, it is not cut; '\0' stands for a line that stops right after the digit.
  const char suivant = ligne.size() > tete.size() + 1 ? ligne[tete.size() + 1] : '\0';
  if (suivant != ',' && suivant != '}') return std::nullopt;
  // The + 1 skips the placeholder zero. The line feed is added here, so the uncut path in emettre
  // has to add its own.
  return LigneANumeroter{tete, ligne.substr(tete.size() + 1) + "\n"};
}

}  // namespace

// The output end shared by the session and every emitter it handed out: the
// lock, the counter and the stream. Once the session is gone the stream is
// forgotten and late events are dropped.
struct Session::Sortie {
  // Held through the write and the flush as well as the numbering, so lines from several threads
  // neither mix nor leave out of order.
  commun::VerrouActif verrou;
  Flux* flux = nullptr;  // guarded by verrou
  std::int64_t seq = 0;  // guarded by verrou

  // The event is checked against the contract and written before the lock is
  // taken: under it, only its number is set and the line is written, so that
  // the runs writing at once wait for one another's writes alone.
  void emettre(const Champs& evenement) {
    std::optional<LigneANumeroter> preparee;
    // The 0 is a placeholder. A refusal here is not raised at once: preparee stays empty and the
    // second attempt under the lock raises it with its reasons.
    auto ecrit = ecrire_evenement(evenement, 0);
    if (ecrit) preparee = couper_au_numero(ecrit.valeur(), evenement.value("type", std::string()));
    std::lock_guard garde(verrou);
    // An event arriving after the session's end takes no number and raises nothing, even one the
    // contract would refuse, since this return comes before the throw below.
    if (flux == nullptr) {
      journal()->debug("événement {} après la fin de la session : ignoré",
                       evenement.value("type", std::string("?")));
      return;
    }
    std::string ligne;
    if (preparee) {
      ligne = preparee->avec(seq);
    } else {
      // Taken when the line could not be cut or the first writing was refused. The event is
      // written again with its real number, and a refusal throws before anything reaches the
      // stream.
      auto numerotee = ecrire_evenement(evenement, seq);
      if (!numerotee) throw EvenementRefuse(evenement.value("type", std::string("?")), numerotee.erreur().texte());
      ligne = std::move(numerotee.valeur());
      ligne.push_back('\n');
    }
    flux->write(ligne);
    // Flushed event by event, so the client does not wait for a buffer to fill before it sees an
    // answer.
    flux->flush();
    // Reached only once the write and the flush have returned. If either throws, the number is not
    // used up and goes to the next event.
    ++seq;
  }
};

// One Google sign-in thread and whether it has ended.
struct Session::Connexion {
  // Must be joined or detached before this record is destroyed: destroying a std::thread that is
  // still joinable ends the process. joindre_les_connexions sees to it.
  std::thread fil;
  std::mutex verrou;
  std::condition_variable fin;
  bool fini = false;  // guarded by verrou

  // Returns true at once if the thread has already ended, even when its notification came before
  // this call, because the predicate is tested before waiting. After the delay it returns the
  // current value of fini.
  bool attendre(std::chrono::milliseconds delai) {
    std::unique_lock garde(verrou);
    return fin.wait_for(garde, delai, [this] { return fini; });
  }
  bool est_fini() {
    std::lock_guard garde(verrou);
    return fini;
  }
};

// sortie_ is built before brancher is called, since the emitter given to the service holds a share
// of it. flux is kept by address and must outlive the session. A null service is accepted: ping is
// then the one command served.
Session::Session(Flux& flux, ServiceAgent* service) : sortie_(std::make_shared<Sortie>()), service_(service) {
  sortie_->flux = &flux;
  if (service_ != nullptr) service_->brancher(emetteur());
}

// fermer runs while the stream is still attached, so events sent during the shutdown can go out.
// Taking the lock afterwards waits for a write in progress; emitters still held elsewhere then
// find a null stream.
Session::~Session() {
  fermer();
  std::lock_guard garde(sortie_->verrou);
  sortie_->flux = nullptr;
}

// Captures a shared pointer to the output and not the session, so the returned function may still
// be called once the session is destroyed.
Emettre Session::emetteur() const {
  return [sortie = sortie_](const Champs& evenement) { sortie->emettre(evenement); };
}

void Session::emettre(const Champs& evenement) { sortie_->emettre(evenement); }

// The number the next event will take, which is also the count of events written so far. It is
// read under the lock because other threads may be emitting.
std::int64_t Session::seq() const {
  std::lock_guard garde(sortie_->verrou);
  return sortie_->seq;
}

// The handshake goes out before the service starts, so whatever the service emits while starting
// comes after it. A start that throws is logged and the session still serves commands, whereas a
// handshake that cannot be written throws to the caller.
void Session::ouvrir() {
  emettre(Champs{{"type", "handshake"},
                 {"contract_version", std::string(VERSION_DU_CONTRAT)},
                 {"runtime_version", std::string(VERSION_DU_RUNTIME)}});
  if (service_ == nullptr) return;
  try {
    service_->au_demarrage();
  } catch (const std::exception& e) {
    journal()->error("démarrage du service : {}", commun::texte_d_exception(e));
  }
}

// servir calls this and the destructor calls it again, so the second call has to do nothing. The
// flag is set first, so a service that throws while closing is not closed twice, and the sign-in
// threads are dealt with even then.
void Session::fermer() {
  if (ferme_) return;
  ferme_ = true;
  if (service_ != nullptr) {
    try {
      service_->fermer();
    } catch (const std::exception& e) {
      journal()->error("fermeture du service : {}", commun::texte_d_exception(e));
    }
  }
  joindre_les_connexions(true);
}

// --- Receiving -------------------------------------------------------------

void Session::erreur(const std::string& code, const std::string& message, const std::string* id_commande) {
  // command_id stays in the event as null when no command could be identified, so the client finds
  // the key in both cases.
  Champs evenement{{"type", "error"}, {"code", code}, {"message", message}, {"command_id", nullptr}};
  if (id_commande != nullptr) evenement["command_id"] = *id_commande;
  emettre(evenement);
}

// Called by servir outside recevoir and its catch-all, hence its own try: a failed write here must
// not end the reading loop. Only the size is logged, and the client gets the same message as for
// an unreadable line.
void Session::refuser_une_ligne_trop_longue(std::size_t octets) {
  journal()->warn("commande invalide (1 erreur(s)) : ligne de {} octets, au-delà de {}", octets,
                  LONGUEUR_MAX_DE_LIGNE);
  try {
    erreur("invalid_command", std::string(MESSAGE_LIGNE_ILLISIBLE), nullptr);
  } catch (const std::exception& e) {
    journal()->error("réponse à une ligne trop longue non émise : {}", commun::texte_d_exception(e));
  }
}

bool Session::deja_executee(const std::string& id) { return ids_retenus_.count(id) != 0; }

// The set answers the lookup and the queue keeps the order of arrival; the two must change
// together. Past MEMOIRE_DES_COMMANDES ids the oldest is forgotten, and a command resent with that
// id would run again. The caller must have checked that the id is new: queued twice, it would
// leave the set while its second entry was still waiting.
void Session::retenir(const std::string& id) {
  ids_retenus_.insert(id);
  ids_dans_l_ordre_.push_back(id);
  if (ids_dans_l_ordre_.size() > MEMOIRE_DES_COMMANDES) {
    ids_retenus_.erase(ids_dans_l_ordre_.front());
    ids_dans_l_ordre_.pop_front();
  }
}

// Lets no exception out, so one bad line does not stop the lines after it. This includes the case
// where executer fails to write its own error event: the failure is then logged and the client
// hears nothing.
void Session::recevoir(std::string_view ligne) {
  try {
    auto validee = valider_commande(ligne);
    if (!validee) {
      // The reasons name the fields and the broken rules, never a value; a
      // hundred of them are cut to keep the line short.
      journal()->warn("commande invalide ({} erreur(s)) : {}", validee.erreur().nombre(),
                      commun::tronquer_utf8(validee.erreur().texte(), RAISONS_JOURNALISEES_MAX));
      erreur("invalid_command", std::string(MESSAGE_LIGNE_ILLISIBLE), nullptr);
      return;
    }
    const Commande& commande = validee.valeur();
    journal()->info("commande reçue : {} {}", commande.type, commande.command_id);
    // A repeated id gets no event at all, not even an error. A client that resends a command must
    // not expect a second answer.
    if (deja_executee(commande.command_id)) {
      journal()->info("commande {} déjà exécutée : ignorée", commande.command_id);
      return;
    }
    // Remembered before it runs: a command that fails is not run again either.
    retenir(commande.command_id);
    executer(commande);
  } catch (const std::exception& e) {
    journal()->error("ligne non traitée : {}", commun::texte_d_exception(e));
  } catch (...) {
    journal()->error("ligne non traitée : erreur inconnue");
  }
}

void Session::executer(const Commande& commande) {
  const std::string& type = commande.type;
  const std::string& id = commande.command_id;
  try {
    // Tested before the table lookup, so without a service an unknown type is refused for the
    // missing service and not as unserved.
    if (type != "ping" && service_ == nullptr) refuser(SANS_SERVICE);
    const auto& gestionnaires = table();
    auto it = gestionnaires.find(type);
    // Catches a type that passed validation but has no row in the table.
    if (it == gestionnaires.end()) refuser("commande non servie : " + type);
    (this->*(it->second))(commande);
  } catch (const ErreurDeCommande& e) {
    journal()->info("commande {} {} refusée : {} {}", type, id, nom_du_code(e.code), e.message);
    // A refusal keeps its own code and message, while the branches below send a fixed text and
    // leave the details to the log.
    erreur(std::string(nom_du_code(e.code)), e.message, &id);
  } catch (const std::exception& e) {
    // Not a refusal the contract names: the session goes on, the client learns
    // that the command did not go through.
    journal()->error("commande {} {} : erreur inattendue : {}", type, id, commun::texte_d_exception(e));
    erreur("invalid_command", std::string(ERREUR_INATTENDUE), &id);
  } catch (...) {
    journal()->error("commande {} {} : erreur inattendue d'un type inconnu", type, id);
    erreur("invalid_command", std::string(ERREUR_INATTENDUE), &id);
  }
}

// type and command_id are set last, so they replace keys of the same name coming from the service.
// A value that is not an object throws logic_error, which executer reports to the client as an
// unexpected error.
void Session::repondre(const Commande& commande, std::string_view type, Champs champs) {
  if (!champs.is_object()) throw std::logic_error("réponse " + std::string(type) + " : un objet est attendu");
  champs["type"] = type;
  champs["command_id"] = commande.command_id;
  emettre(champs);
}

// --- Facilities ------------------------------------------------------------

ServiceAgent& Session::service() {
  if (service_ == nullptr) refuser(SANS_SERVICE);
  return *service_;
}

// The part is asked of the service at each call and not kept by the session. Null means this
// runtime does not offer it, which becomes a refusal sent to the client; the three getters below
// follow the same rule.
Compte& Session::compte() {
  Compte* c = service().compte();
  if (c == nullptr) refuser(SANS_COMPTE);
  return *c;
}

IALocale& Session::ia_locale() {
  IALocale* i = service().ia_locale();
  if (i == nullptr) refuser(SANS_IA_LOCALE);
  return *i;
}

Preferences& Session::preferences() {
  Preferences* p = service().preferences();
  if (p == nullptr) refuser(SANS_PREFERENCES);
  return *p;
}

FaciliteDesEspaces& Session::espaces() {
  FaciliteDesEspaces* e = service().espaces();
  if (e == nullptr) refuser(SANS_ESPACES);
  return *e;
}

// --- The dispatch table ----------------------------------------------------

const std::unordered_map<std::string_view, Session::Gestionnaire>& Session::table() {
  // Built once, on the first call. The keys are views on string literals, which live as long as
  // the program; a key made from a temporary string would dangle. A new command needs its row
  // here, or executer refuses it.
  static const std::unordered_map<std::string_view, Gestionnaire> gestionnaires{
      {"ping", &Session::ping},
      {"send_message", &Session::send_message},
      {"stop", &Session::stop},
      {"answer_confirmation", &Session::answer_confirmation},
      {"resume", &Session::resume},
      {"open_document", &Session::open_document},
      {"set_document_layout", &Session::set_document_layout},
      {"list_memory", &Session::list_memory},
      {"delete_memory", &Session::delete_memory},
      {"login", &Session::login},
      {"login_code", &Session::login_code},
      {"logout", &Session::logout},
      {"get_account", &Session::get_account},
      {"set_model", &Session::set_model},
      {"set_effort", &Session::set_effort},
      {"set_mode", &Session::set_mode},
      {"login_google", &Session::login_google},
      {"cancel_login", &Session::cancel_login},
      {"accept_conditions", &Session::accept_conditions},
      {"get_profile", &Session::get_profile},
      {"set_profile", &Session::set_profile},
      {"add_profile_files", &Session::add_profile_files},
      {"remove_profile_file", &Session::remove_profile_file},
      {"get_local_ai", &Session::get_local_ai},
      {"enable_local_ai", &Session::enable_local_ai},
      {"stop_local_ai", &Session::stop_local_ai},
      {"test_local_ai", &Session::test_local_ai},
      {"open_file", &Session::open_file},
      {"save_file_as", &Session::save_file_as},
      {"get_productions", &Session::get_productions},
      {"view_file", &Session::view_file},
      {"set_language", &Session::set_language},
      {"get_settings", &Session::get_settings},
      {"set_style", &Session::set_style},
      {"preview_style", &Session::preview_style},
      {"manage_layouts", &Session::manage_layouts},
      {"list_conversations", &Session::list_conversations},
      {"rename_conversation", &Session::rename_conversation},
      {"open_conversation", &Session::open_conversation},
      {"add_conversation_files", &Session::add_conversation_files},
      {"remove_conversation_file", &Session::remove_conversation_file},
      {"get_common_files", &Session::get_common_files},
      {"add_common_files", &Session::add_common_files},
      {"remove_common_file", &Session::remove_common_file},
      {"get_team", &Session::get_team},
      {"recruit_agent", &Session::recruit_agent},
      {"set_agent", &Session::set_agent},
      {"set_agent_files", &Session::set_agent_files},
      {"dismiss_agent", &Session::dismiss_agent},
      {"list_tenders", &Session::list_tenders},
      {"mark_tender", &Session::mark_tender},
      {"run_tender_watch", &Session::run_tender_watch},
      {"analyze_tender", &Session::analyze_tender},
      {"get_spaces", &Session::get_spaces},
      {"switch_space", &Session::switch_space},
      {"create_space", &Session::create_space},
      {"join_space", &Session::join_space},
      {"get_space_admin", &Session::get_space_admin},
      {"manage_space", &Session::manage_space},
      {"get_space_files", &Session::get_space_files},
      {"manage_space_files", &Session::manage_space_files},
  };
  return gestionnaires;
}

// --- Control and runs --------------------------------------------------------

void Session::ping(const Commande& c) { repondre(c, "pong", Champs{{"text", c.champs.at("text")}}); }

void Session::send_message(const Commande& c) {
  // Folders are converted before anything is sent, so a single unknown access level refuses the
  // whole message.
  std::vector<DossierDuMessage> dossiers;
  if (donne(c.champs, "folders")) {
    for (const auto& f : c.champs.at("folders")) {
      auto niveau = kernel::domain::niveau_depuis_code(f.at("level").get<std::string>());
      if (!niveau) refuser("niveau d'accès inconnu : " + f.at("level").get<std::string>());
      dossiers.push_back(DossierDuMessage{f.at("path").get<std::string>(), *niveau});
    }
  }
  const std::string texte_du_message = texte(c.champs, "text");
  std::optional<kernel::Reponses> reponses;
  if (donne(c.champs, "answers")) {
    // An empty "answers" list still produces a Reponses, with the text and no answer in it, which
    // differs from the field being absent.
    kernel::Reponses r;
    r.texte = texte_du_message;
    for (const auto& a : c.champs.at("answers")) {
      kernel::ReponseAQuestion reponse;
      reponse.question = a.at("question").get<std::string>();
      reponse.choix = a.at("choices").get<std::vector<std::string>>();
      reponse.autre = texte_si_donne(a, "other");
      r.reponses.push_back(std::move(reponse));
    }
    reponses = std::move(r);
  }
  // No answer is written here: the command id goes to the service along with the message.
  service().envoyer(c.command_id, texte(c.champs, "conversation_id"), texte_du_message, dossiers,
                    texte_si_donne(c.champs, "agent_id"), texte_si_donne(c.champs, "model"), texte_si_donne(c.champs, "effort"),
                    reponses);
}

void Session::stop(const Commande& c) {
  const auto id_run = texte_si_donne(c.champs, "run_id");
  const bool toutes = donne(c.champs, "scope");
  // Equal means both or neither. With run_id and scope it compares true with true, with neither
  // false with false, and both are refused; run_id alone compares true with false and passes.
  if (id_run.has_value() == toutes) refuser(STOP_AMBIGU);
  service().stop(id_run, toutes, texte_si_donne(c.champs, "reason").value_or(RAISON_D_ARRET_PAR_DEFAUT));
}

// An unknown decision code is refused before the service is called, so the pending request is left
// untouched.
void Session::answer_confirmation(const Commande& c) {
  const std::string code = texte(c.champs, "decision");
  auto decision = kernel::decision_depuis_code(code);
  if (!decision) refuser("décision inconnue : " + code);
  service().confirmer(texte(c.champs, "run_id"), texte(c.champs, "request_id"), *decision);
}

void Session::resume(const Commande& c) {
  service().reprendre(texte(c.champs, "run_id"), c.champs.at("after_run_seq").get<std::int64_t>());
}

// --- Documents and notebooks -------------------------------------------------

void Session::open_document(const Commande& c) { repondre(c, "document", service().apercu(texte(c.champs, "path"))); }

void Session::set_document_layout(const Commande& c) {
  // Nulls in the layout are dropped, so here a null means "not given" and cannot be used to reset
  // a setting.
  repondre(c, "document", service().regler_document(texte(c.champs, "path"), champs_donnes(c.champs.at("layout"), {})));
}

void Session::list_memory(const Commande& c) {
  repondre(c, "memory", service().memoire(texte_si_donne(c.champs, "agent_id")));
}

void Session::delete_memory(const Commande& c) {
  // The same agent serves for the deletion and for the reading after it, so the answer shows the
  // memory that was just changed.
  const auto agent = texte_si_donne(c.champs, "agent_id");
  service().effacer_memoire(texte(c.champs, "id"), agent);
  repondre(c, "memory", service().memoire(agent));
}

// --- Account -------------------------------------------------------------------

void Session::login(const Commande& c) {
  repondre(c, "account", compte().connecter(texte(c.champs, "email"), texte(c.champs, "password")));
}
void Session::login_code(const Commande& c) { repondre(c, "account", compte().valider_code(texte(c.champs, "code"))); }
void Session::logout(const Commande& c) { repondre(c, "account", compte().deconnecter()); }
void Session::get_account(const Commande& c) { repondre(c, "account", compte().etat()); }
void Session::set_model(const Commande& c) { repondre(c, "account", compte().choisir_modele(texte(c.champs, "model"))); }
void Session::set_effort(const Commande& c) {
  repondre(c, "account", compte().choisir_effort(texte(c.champs, "effort")));
}
void Session::set_mode(const Commande& c) { repondre(c, "account", compte().choisir_mode(texte(c.champs, "mode"))); }
// This command can be read while a Google sign-in is waiting because connecter_google runs on its
// own thread; on the reading thread it would block the cancel that releases it.
void Session::cancel_login(const Commande& c) { repondre(c, "account", compte().annuler_connexion()); }
void Session::accept_conditions(const Commande& c) { repondre(c, "account", compte().accepter_conditions()); }

// Answers twice with the same command_id: at once with login_pending set to true, then from the
// thread with the outcome. The first answer is written before the thread exists, so it has the
// lower number.
void Session::login_google(const Commande& c) {
  Compte& le_compte = compte();
  Champs en_attente = le_compte.etat();
  en_attente["login_pending"] = true;
  repondre(c, "account", std::move(en_attente));

  // Clears the records of sign-ins already finished, without waiting for the others, so they do
  // not pile up from one attempt to the next.
  joindre_les_connexions(false);
  auto connexion = std::make_unique<Connexion>();
  // Stays valid when the unique_ptr moves into connexions_, since the record itself does not move.
  // It is destroyed only after the join, or left allocated if the thread is detached.
  Connexion* suivi = connexion.get();
  // The thread holds the shared output, never the session: it may end after it.
  connexion->fil = std::thread([suivi, sortie = sortie_, compte_ = &le_compte, id = c.command_id] {
    nommer_le_fil(NOM_DU_FIL_GOOGLE);
    // An exception leaving a thread's function ends the process, so a failed write is caught and
    // logged here, including when it happens inside one of the catch blocks below.
    auto emettre = [&sortie](const Champs& evenement) {
      try {
        sortie->emettre(evenement);
      } catch (const std::exception& e) {
        journal()->error("connexion Google : événement non émis : {}", commun::texte_d_exception(e));
      }
    };
    try {
      // An empty result means there is nothing to announce: the thread ends without a second
      // event.
      std::optional<Champs> issue = compte_->connecter_google();
      if (issue.has_value()) {
        Champs evenement = std::move(*issue);
        evenement["type"] = "account";
        evenement["command_id"] = id;
        emettre(evenement);
      }
    } catch (const ErreurDeCommande& e) {
      emettre(Champs{{"type", "error"}, {"code", nom_du_code(e.code)}, {"message", e.message}, {"command_id", id}});
    } catch (const std::exception& e) {
      journal()->error("connexion Google : erreur inattendue : {}", commun::texte_d_exception(e));
      emettre(echec_google(id));
    } catch (...) {
      journal()->error("connexion Google : erreur inattendue d'un type inconnu");
      emettre(echec_google(id));
    }
    // Done last, once the outcome has been emitted, so a thread seen as finished has almost
    // nothing left to run and joining it is quick.
    std::lock_guard garde(suivi->verrou);
    suivi->fini = true;
    suivi->fin.notify_all();
  });
  connexions_.push_back(std::move(connexion));
}

// With false, only the finished threads are joined and the others keep running. With true, the
// sign-ins are cancelled until they end or the delay runs out, and any still running is then
// abandoned, so the shutdown cannot hang on a browser.
void Session::joindre_les_connexions(bool toutes) {
  if (toutes) {
    // Nobody is left to read the outcome: the browser wait is released. A
    // thread may not have reached the account yet when the first cancel
    // comes, so the cancel is repeated until every thread is done.
    const auto limite = std::chrono::steady_clock::now() + DELAI_DU_FIL_GOOGLE;
    // Leaves as soon as no thread is running, so with no sign-in under way it costs nothing. The
    // limit uses the steady clock, which a change of the system time does not move.
    for (;;) {
      bool en_cours = false;
      for (auto& c : connexions_) en_cours = en_cours || !c->est_fini();
      if (!en_cours || std::chrono::steady_clock::now() >= limite) break;
      Compte* le_compte = service_ != nullptr ? service_->compte() : nullptr;
      if (le_compte != nullptr) {
        try {
          // A cancel that throws is logged and the loop goes on, so the next round tries again.
          le_compte->annuler_connexion();
        } catch (...) {
          journal()->warn("connexion Google non annulée à l'arrêt");
        }
      }
      // Each unfinished thread is waited for up to 50 ms and a finished one returns at once: with
      // two still running, a round lasts up to 100 ms before the next cancel.
      for (auto& c : connexions_) c->attendre(std::chrono::milliseconds(50));
    }
  }
  for (auto it = connexions_.begin(); it != connexions_.end();) {
    Connexion& c = **it;
    if (c.est_fini()) {
      // The join has to come before the erase, which destroys the record and the std::thread
      // inside it.
      c.fil.join();
      it = connexions_.erase(it);
    } else if (toutes) {
      journal()->warn("connexion Google toujours en cours à l'arrêt : abandonnée");
      c.fil.detach();
      // The thread still signals its end into this record: it is left alive.
      (void)it->release();
      // The pointer is empty after release, so the erase removes the slot without destroying the
      // record the thread still uses.
      it = connexions_.erase(it);
    } else {
      ++it;
    }
  }
}

// --- Profile -------------------------------------------------------------------

void Session::get_profile(const Commande& c) { repondre(c, "profile", service().le_profil().lire_profil()); }
void Session::set_profile(const Commande& c) {
  // The profile is passed whole, nulls included, unlike a document's layout, from which they are
  // removed.
  repondre(c, "profile", service().le_profil().ecrire_profil(c.champs.at("profile")));
}
void Session::add_profile_files(const Commande& c) {
  repondre(c, "profile", service().le_profil().ajouter_pieces(textes(c.champs, "paths")));
}
void Session::remove_profile_file(const Commande& c) {
  repondre(c, "profile", service().le_profil().retirer_piece(texte(c.champs, "name")));
}

// --- Local AI --------------------------------------------------------------------

void Session::get_local_ai(const Commande& c) { repondre(c, "local_ai", ia_locale().etat()); }
void Session::enable_local_ai(const Commande& c) { repondre(c, "local_ai", ia_locale().activer()); }
void Session::stop_local_ai(const Commande& c) { repondre(c, "local_ai", ia_locale().arreter()); }
void Session::test_local_ai(const Commande& c) { repondre(c, "local_ai", ia_locale().tester()); }

// --- Files ---------------------------------------------------------------------

void Session::open_file(const Commande& c) {
  // `page` is not used: the machine's application opens the file where it wants.
  if (c.champs.contains("reveal") && c.champs.at("reveal").is_boolean() && c.champs.at("reveal").get<bool>())
    service().montrer_fichier(texte(c.champs, "path"));
  else
    service().ouvrir_fichier(texte(c.champs, "path"));
}

void Session::save_file_as(const Commande& c) {
  // The path in the answer is the one the service returns, which need not be the destination as
  // the client wrote it.
  repondre(c, "file_saved", Champs{{"path", service().enregistrer_sous(texte(c.champs, "path"), texte(c.champs, "destination"))}});
}

void Session::get_productions(const Commande& c) {
  repondre(c, "productions", Champs{{"files", service().productions()}});
}

void Session::view_file(const Commande& c) {
  std::optional<std::int64_t> page;
  if (donne(c.champs, "page")) page = c.champs.at("page").get<std::int64_t>();
  repondre(c, "file_view", service().voir_fichier(texte(c.champs, "path"), page));
}

// --- Settings, languages, layouts ------------------------------------------------

Champs Session::reponse_reglages(const Champs& mise_en_page) {
  // The layout's keys are laid flat beside "agent" and not nested under a key of their own.
  // "language" is written after them, so a layout key of that name cannot replace it.
  const Accueil agent = service().agent_par_defaut();
  Champs reponse{{"agent", Champs{{"name", agent.name}, {"welcome", agent.welcome}}}};
  if (mise_en_page.is_object())
    for (auto it = mise_en_page.begin(); it != mise_en_page.end(); ++it) reponse[it.key()] = it.value();
  reponse["language"] = preferences().langues();
  return reponse;
}

void Session::set_language(const Commande& c) {
  // Fetched first, so a runtime without preferences refuses before anything is changed.
  Preferences& prefs = preferences();
  // Here absent and null differ: null returns a language to following its default.
  Champs changes = Champs::object();
  // contains is used instead of donne so that null gets through: {"interface":null} gives changes
  // {"interface":null}, and "output", being absent, is not in it.
  for (const char* cle : {"interface", "output"})
    if (c.champs.contains(cle)) changes[cle] = c.champs.at(cle);
  prefs.changer_langues(changes);
  repondre(c, "settings", reponse_reglages(prefs.mise_en_page()));
}

void Session::get_settings(const Commande& c) {
  repondre(c, "settings", reponse_reglages(preferences().mise_en_page()));
}

void Session::set_style(const Commande& c) {
  // The answer uses the layout returned by the change, so it is not read a second time.
  Champs mise_en_page = preferences().changer_mise_en_page(c.champs.at("style"));
  repondre(c, "settings", reponse_reglages(mise_en_page));
}

void Session::preview_style(const Commande& c) {
  repondre(c, "style_preview", preferences().apercu_de_mise_en_page(c.champs.at("style")));
}

void Session::manage_layouts(const Commande& c) {
  Preferences& prefs = preferences();
  // type and command_id belong to the envelope and are removed; the other fields that are not null
  // go to the preferences as one object.
  Champs commande = champs_donnes(c.champs, {"type", "command_id"});
  repondre(c, "layouts", prefs.gerer_les_mises_en_page(commande));
}

// --- Conversations ---------------------------------------------------------------

void Session::list_conversations(const Commande& c) {
  repondre(c, "conversations", Champs{{"conversations", service().conversations()}});
}

void Session::rename_conversation(const Commande& c) {
  // The list is read after the renaming, so the answer already carries the new title and the
  // client need not ask for it.
  service().renommer(texte(c.champs, "conversation_id"), texte(c.champs, "title"));
  repondre(c, "conversations", Champs{{"conversations", service().conversations()}});
}

void Session::open_conversation(const Commande& c) {
  // Nothing is answered here: the service receives the command id along with the conversation.
  service().ouvrir_conversation(c.command_id, texte(c.champs, "conversation_id"));
}

void Session::add_conversation_files(const Commande& c) {
  repondre(c, "conversation_files", service().deposer(texte(c.champs, "conversation_id"), textes(c.champs, "paths")));
}

void Session::remove_conversation_file(const Commande& c) {
  repondre(c, "conversation_files", service().retirer_fichier(texte(c.champs, "conversation_id"), texte(c.champs, "path")));
}

// --- Common files and team -------------------------------------------------------

void Session::get_common_files(const Commande& c) {
  repondre(c, "common_files", service().etat_des_fichiers_communs());
}
void Session::add_common_files(const Commande& c) {
  repondre(c, "common_files", service().ajouter_aux_fichiers_communs(textes(c.champs, "paths")));
}
void Session::remove_common_file(const Commande& c) {
  repondre(c, "common_files", service().retirer_des_fichiers_communs(texte(c.champs, "path")));
}

void Session::get_team(const Commande& c) { repondre(c, "team", service().etat_equipe()); }

void Session::recruit_agent(const Commande& c) {
  // Filled by position, so the order must follow the declaration of OptionsDeRecrutement. All five
  // values have the same type, and two of them swapped could still compile.
  OptionsDeRecrutement options{texte_si_donne(c.champs, "from_agent"), texte_si_donne(c.champs, "name"),
                               texte_si_donne(c.champs, "instructions"), texte_si_donne(c.champs, "color"),
                               texte_si_donne(c.champs, "shape")};
  repondre(c, "team", service().recruter(texte(c.champs, "template"), options));
}

void Session::set_agent(const Commande& c) {
  // For these five, a key given as null returns to the workstation's choice.
  ChoixDuMembre choix;
  // A null key is stored as nullopt and an absent key gets no entry, which lets the service tell
  // "reset" from "leave as is". name and instructions, passed apart, do not make that difference.
  for (const char* cle : {"model", "effort", "trade", "color", "shape"})
    if (c.champs.contains(cle)) choix[cle] = texte_si_donne(c.champs, cle);
  const std::string agent = texte(c.champs, "agent_id");
  Champs equipe =
      service().personnaliser(agent, texte_si_donne(c.champs, "name"), texte_si_donne(c.champs, "instructions"), choix);
  // Runs after the other changes and replaces their result, so the answer shows both. "default"
  // given as false does nothing: it does not take the first place away from an agent.
  if (donne(c.champs, "default") && c.champs.at("default").get<bool>()) equipe = service().mettre_en_tete(agent);
  repondre(c, "team", std::move(equipe));
}

void Session::set_agent_files(const Commande& c) {
  // Absent "add" or "remove" fields become empty lists, so a command may carry just one of them.
  repondre(c, "team", service().regler_les_fichiers_de(texte(c.champs, "agent_id"), textes(c.champs, "add"), textes(c.champs, "remove"),
                                                       texte_si_donne(c.champs, "work_folder")));
}

void Session::dismiss_agent(const Commande& c) { repondre(c, "team", service().renvoyer(texte(c.champs, "agent_id"))); }

// --- Tender watch ------------------------------------------------------------------

void Session::list_tenders(const Commande& c) {
  repondre(c, "tenders", service().veille_etat(texte_si_donne(c.champs, "view")));
}

void Session::mark_tender(const Commande& c) {
  repondre(c, "tenders",
           service().veille_marquer(texte(c.champs, "tender_id"), texte(c.champs, "action"), texte_si_donne(c.champs, "view")));
}

void Session::run_tender_watch(const Commande& c) {
  std::optional<Champs> criteres;
  // The criteria are passed as received, nulls inside included; absent or null as a whole, they
  // reach the service as nullopt.
  if (donne(c.champs, "criteria")) criteres = c.champs.at("criteria");
  repondre(c, "tenders", service().veille_lancer(criteres));
}

void Session::analyze_tender(const Commande& c) {
  repondre(c, "tenders", service().veille_preparer(texte(c.champs, "tender_id")));
}

// --- Workspaces --------------------------------------------------------------------

void Session::get_spaces(const Commande& c) { repondre(c, "spaces", espaces().etat()); }
void Session::switch_space(const Commande& c) { repondre(c, "spaces", espaces().changer(texte(c.champs, "space_id"))); }
void Session::create_space(const Commande& c) {
  repondre(c, "spaces", espaces().creer(texte(c.champs, "name"), texte(c.champs, "color")));
}
void Session::join_space(const Commande& c) {
  repondre(c, "spaces", espaces().rejoindre(texte(c.champs, "invitation_id")));
}
void Session::get_space_admin(const Commande& c) { repondre(c, "space_admin", espaces().administration()); }
void Session::manage_space(const Commande& c) {
  FaciliteDesEspaces& facilite = espaces();
  // The action travels as its own argument, so it is removed from the fields together with the
  // envelope: with action "x" and name "A", gerer receives "x" and {"name":"A"}.
  repondre(c, "space_admin", facilite.gerer(texte(c.champs, "action"), champs_donnes(c.champs, {"type", "action", "command_id"})));
}
void Session::get_space_files(const Commande& c) {
  // Absent, null and false all mean no synchronisation. donne is tested first because at throws on
  // a missing key.
  const bool synchroniser = donne(c.champs, "sync") && c.champs.at("sync").get<bool>();
  repondre(c, "space_files", espaces().fichiers(synchroniser));
}
void Session::manage_space_files(const Commande& c) {
  FaciliteDesEspaces& facilite = espaces();
  repondre(c, "space_files",
           facilite.gerer_fichiers(texte(c.champs, "action"), champs_donnes(c.champs, {"type", "action", "command_id"})));
}

// --- Serving -----------------------------------------------------------------------

namespace {

// An empty line counts as blank, and so does one holding only a carriage return.
bool est_blanche(std::string_view ligne) {
  for (char ch : ligne)
    if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\f' && ch != '\v') return false;
  return true;
}

}  // namespace

// Reads until suivante returns nothing, then closes and returns 0. entree and flux belong to the
// caller and must last for the whole call.
int servir(Entree& entree, Flux& flux, ServiceAgent* service) {
  Session session(flux, service);
  session.ouvrir();
  LecteurDeLignes lecteur(entree, LONGUEUR_MAX_DE_LIGNE);
  while (auto ligne = lecteur.suivante()) {
    // The line is answered with an error without being parsed, and reading goes on with the next
    // one.
    if (ligne->trop_longue) {
      session.refuser_une_ligne_trop_longue(ligne->octets);
      continue;
    }
    // Blank lines are skipped in silence; given to recevoir, they would go through validation as
    // commands.
    if (est_blanche(ligne->texte)) continue;
    session.recevoir(ligne->texte);
  }
  journal()->info("fin de l'entrée standard : arrêt");
  // Closed here, after the log line that announces the stop; the call made by the session's
  // destructor then finds the work done.
  session.fermer();
  return 0;
}

// Standard output carries the events, so anything else printed there would mix with the protocol.
// Ignoring SIGPIPE applies to the whole process and comes before the first write: writing to a
// closed pipe then fails with an error instead of killing the process.
int servir_les_flux_standard(ServiceAgent* service) {
  // A reader gone away must cost the writes, never the process.
  ::signal(SIGPIPE, SIG_IGN);
  EntreeDeFd entree(STDIN_FILENO);
  FluxDeFd flux(STDOUT_FILENO);
  return servir(entree, flux, service);
}

}  // namespace orvalin::api
