/*
 * Lets a test drive the runtime front without a real agent behind it, then check what was asked
 * and what was written. Operations of the port and service fakes pass through
 * `JournalDesAppels::noter`, which records the call, runs a planned failure and picks the answer.
 * `ServiceAgentFactice` owns one journal and lends it to the fakes it holds, so service calls and
 * port calls share one order. Sign-in and watch passes stay open until the test ends them through
 * `finir_google` or `finir_la_passe`. `FluxEnMemoire` stands at the other end, giving back the
 * written output as lines or events and letting a test wait for them.
 */
#pragma once
// Fakes of the agent service and of each of its ports, shared by every test
// of the runtime front. Every call lands in one ordered log ("compte.etat",
// "service.envoyer", ...) with its arguments as JSON; each operation answers
// fields that the contract accepts, unless a test sets another answer or a
// failure. Safe to call from several threads.

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/api.hpp"
#include "support/attente.hpp"

namespace orvalin::soutien {

using api::Champs;

// --- Fields the contract accepts, one set per answering event ---------------

namespace exemples {

// Full rights of an owner. Empty lists in these samples are spelled `Champs::array()`, because a
// bare `{}` would give null and not an empty JSON list. Each sample function builds a new value,
// so a test can alter one without touching the next.
inline Champs droits() {
  return Champs{{"manage_members", true}, {"manage_roles", true},   {"manage_billing", true},
                {"manage_agents", true},  {"manage_library", true}, {"publish", true},
                {"use_agents", "*"},      {"library", "full"},      {"library_folders", Champs::array()},
                {"billing", "own"},       {"credit_cap_cents", nullptr}};
}
// Reused by `espaces`, `administration` and `fichiers_de_l_espace`, so the space they name is the
// same one: a change here shows in all three answers.
inline Champs espace() {
  return Champs{{"id", "personnel"}, {"kind", "personal"}, {"name", "Mon espace"}, {"color", "#6B7280"},
                {"role", "owner"}};
}
// A signed-out account. The sample is coherent with itself: the chosen model is the single entry
// of `models`, and the chosen effort is one of `efforts`. `CompteFactice::choix` and
// `pour_une_run` fall back on the same two values as literals, so change them together.
inline Champs compte() {
  return Champs{{"connected", false},
                {"email", nullptr},
                {"code_required", false},
                {"model", "gpt-5.6-luna"},
                {"effort", "medium"},
                {"mode", "copilot"},
                {"efforts", {"low", "medium", "high"}},
                {"models", {Champs{{"id", "gpt-5.6-luna"}, {"label", "GPT-5.6 Luna"}}}}};
}
inline Champs document() {
  return Champs{{"path", "/tmp/devis.pdf"}, {"pages", Champs::array()}, {"zones", Champs::array()}};
}
inline Champs memoire() {
  return Champs{{"entries", Champs::array()}, {"notebook", Champs{{"agent_id", nullptr}}}, {"notebooks", Champs::array()}};
}
inline Champs profil() {
  return Champs{{"profile", Champs::object()}, {"sections", Champs::object()}, {"files", Champs::array()},
                {"refused", Champs::array()}};
}
inline Champs ia_locale() {
  return Champs{{"model", Champs{{"id", "modele-local"}, {"label", "Modèle local"}, {"size", 0}, {"license", "apache-2.0"}}},
                {"installed", false},
                {"verdict", Champs{{"level", "confortable"}, {"reason", "Assez de mémoire."}}},
                {"now", Champs{{"possible", true}, {"reason", "Prêt."}, {"close", Champs::array()}}},
                {"download", Champs{{"state", "idle"}, {"received", 0}, {"total", 0}}},
                {"hardware", Champs{{"ram_total", 0}, {"ram_free", 0}, {"disk_free", 0}, {"gpus", Champs::array()}}},
                {"test", Champs{{"state", "idle"}}}};
}
// One page seen out of one: `page`, `page_count`, the length of `pages` and the page's `number`
// all agree on 1, and must still agree if a page is added.
inline Champs vue_de_fichier() {
  return Champs{{"path", "/tmp/plan.png"}, {"name", "plan.png"}, {"page", 1}, {"page_count", 1},
                {"pages", {Champs{{"number", 1}, {"width", 1}, {"height", 1}, {"png", ""}, {"media_type", "image/png"}}}}};
}
// The layout part of `settings`.
inline Champs mise_en_page() {
  return Champs{{"style", Champs::object()}, {"fonts", {"Arial"}}, {"templates", Champs::array()}};
}
// The sources match the values: the interface language is "fr" because the system's is, and the
// output language is "fr" because it follows the interface. Both are in `available`.
inline Champs langues() {
  return Champs{{"interface", "fr"}, {"interface_source", "system"}, {"output", "fr"},
                {"output_source", "interface"}, {"system", "fr"}, {"available", {"fr", "en"}}};
}
inline Champs apercu_de_style() { return Champs{{"pages", Champs::array()}, {"suggested_colors", Champs::array()}}; }
inline Champs mises_en_page() { return Champs{{"default_id", "modele:sobre"}, {"layouts", Champs::array()}}; }
inline Champs fichiers_de_conversation() {
  return Champs{{"conversation_id", "conv-1"}, {"files", Champs::array()}, {"refused", Champs::array()},
                {"warnings", Champs::array()}};
}
inline Champs fichiers_communs() {
  return Champs{{"files", Champs::array()}, {"missing", Champs::array()}, {"refused", Champs::array()},
                {"warnings", Champs::array()}};
}
inline Champs equipe() { return Champs{{"members", Champs::array()}, {"catalog", Champs::array()}}; }
// A team answer told apart from the default one by its catalogue.
inline Champs equipe_avec_la_fiche(const std::string& fiche) {
  return Champs{{"members", Champs::array()},
                {"catalog", {Champs{{"template", fiche}, {"name", fiche}, {"description", "fiche"}}}}};
}
// The view asked for is echoed in `view`, while the rest stays the same whatever the view: no
// items, and so a count of 0 for each of the four views. `prepared` is null here;
// `VeilleFactice::etat` fills it when it is handed a prepared notice.
inline Champs avis(const std::string& vue = "a_trier") {
  return Champs{{"view", vue},
                {"items", Champs::array()},
                {"counts", Champs{{"a_trier", 0}, {"suivis", 0}, {"ecartes", 0}, {"masques", 0}}},
                {"hidden_reasons", Champs::object()},
                {"watch", Champs{{"running", false}, {"last_run", nullptr}, {"new_since_last", 0}, {"sources", Champs::array()}}},
                {"criteria", Champs{{"departments", Champs::array()}, {"trades", Champs::array()},
                                    {"amount_min", nullptr}, {"amount_max", nullptr}, {"from_profile", true}}},
                {"trade_options", Champs::array()},
                {"prepared", nullptr}};
}
// The active space is also the single entry of `spaces`, so a reader that looks up the active one
// in the list finds it.
inline Champs espaces() {
  return Champs{{"active", espace()}, {"perms", droits()}, {"spaces", {espace()}},
                {"invitations", Champs::array()}, {"connected", false}};
}
inline Champs administration() {
  return Champs{{"space", espace()}, {"role", "owner"}, {"perms", droits()}, {"sections", Champs::array()}};
}
inline Champs fichiers_de_l_espace() {
  return Champs{{"space", espace()},           {"can_manage", true},       {"can_publish", true},
                {"folders", Champs::array()},  {"documents", Champs::array()}, {"shares", Champs::array()},
                {"refused", Champs::array()}};
}

}  // namespace exemples

// --- The call log ------------------------------------------------------------

struct Appel {
  std::string operation;
  // A JSON object keyed by field names for most operations, null for those logged with `{}`.
  Champs arguments;
};

// The memory shared by the fakes: past calls, planned answers and planned failures, all keyed by
// the operation's name and all under one mutex. Readers return copies, so a test can walk a result
// while other threads go on logging. An operation name is matched exactly, and a misspelt one is
// simply never found.
class JournalDesAppels {
 public:
  // A snapshot in the order the calls took the lock, which is the order across all fakes that
  // share this journal.
  std::vector<Appel> appels() const {
    std::lock_guard garde(verrou_);
    return appels_;
  }
  std::vector<std::string> operations() const {
    std::lock_guard garde(verrou_);
    std::vector<std::string> ops;
    for (const auto& a : appels_) ops.push_back(a.operation);
    return ops;
  }
  // The arguments of the last call of an operation (null when never called).
  Champs dernier(const std::string& operation) const {
    std::lock_guard garde(verrou_);
    for (auto it = appels_.rbegin(); it != appels_.rend(); ++it)
      if (it->operation == operation) return it->arguments;
    return nullptr;
  }
  std::size_t nombre(const std::string& operation) const {
    std::lock_guard garde(verrou_);
    std::size_t n = 0;
    // The comparison counts as 1 or 0, so the sum is the number of matches: for the log a, b, a,
    // asking for "a" gives 2.
    for (const auto& a : appels_) n += a.operation == operation;
    return n;
  }
  // Every later call of the operation answers these fields.
  void repondre(const std::string& operation, Champs champs) {
    std::lock_guard garde(verrou_);
    reponses_[operation] = std::move(champs);
  }
  // Every later call of the operation runs this first (to throw).
  void echouer(const std::string& operation, std::function<void()> action) {
    // The action runs on the thread that makes the call, at each call until `guerir`. One that
    // returns without throwing does not fail anything: the call then answers as usual, which makes
    // it usable as a plain hook.
    std::lock_guard garde(verrou_);
    echecs_[operation] = std::move(action);
  }
  // Lifts the failure planned by `echouer`; with none planned, nothing happens. Calls logged
  // meanwhile and answers set by `repondre` are kept.
  void guerir(const std::string& operation) {
    std::lock_guard garde(verrou_);
    echecs_.erase(operation);
  }

  // Logs a call, fails when told to, and gives the answer set for it or the default.
  Champs noter(const std::string& operation, Champs arguments, Champs par_defaut = nullptr) {
    // Copied out so that it can run after the lock is released. The mutex is not recursive: an
    // action that looked at the journal while it was held would block its own thread, and an
    // action slow to return would hold up every other fake.
    std::function<void()> echec;
    {
      std::lock_guard garde(verrou_);
      appels_.push_back(Appel{operation, std::move(arguments)});
      if (auto it = echecs_.find(operation); it != echecs_.end()) echec = it->second;
      if (auto it = reponses_.find(operation); it != reponses_.end()) par_defaut = it->second;
    }
    if (echec) echec();
    return par_defaut;
  }

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex verrou_;
  std::vector<Appel> appels_;  // guarded by verrou_
  std::map<std::string, Champs> reponses_;  // guarded by verrou_
  std::map<std::string, std::function<void()>> echecs_;  // guarded by verrou_
};

// An absent value becomes null, while an empty string stays "". The log therefore keeps apart "not
// given" and "given but empty", and the key is present in both cases.
inline Champs optionnel(const std::optional<std::string>& v) { return v ? Champs(*v) : Champs(nullptr); }

// Keeps all six keys whatever the entry holds; an entry without a source has `"source": null`.
inline Champs en_json(const api::EntreeDeFichier& e) {
  return Champs{{"path", e.path}, {"name", e.name}, {"kind", e.kind}, {"size", e.size},
                {"source", optionnel(e.source)}, {"added_at", e.added_at}};
}

// --- The nine ports and the workspace facility ---------------------------------

class ConsultationFactice : public api::Consultation {
 public:
  explicit ConsultationFactice(JournalDesAppels& j) : j_(j) {}
  Champs apercu(const std::string& chemin) override {
    return j_.noter("consultation.apercu", {{"path", chemin}}, exemples::document());
  }
  Champs regler_document(const std::string& chemin, const Champs& mise_en_page) override {
    return j_.noter("consultation.regler_document", {{"path", chemin}, {"layout", mise_en_page}}, exemples::document());
  }
  // Defaults to a bare list, unlike `ServiceAgentFactice::memoire`, which defaults to an object
  // with `entries`, `notebook` and `notebooks`. An answer set for one does not fit the other, and
  // their log names differ too.
  Champs memoire(const std::optional<std::string>& membre) override {
    return j_.noter("consultation.memoire", {{"agent_id", optionnel(membre)}}, Champs::array());
  }
  // Says the note was erased unless the test sets `false` for "consultation.effacer_memoire"; an
  // answer that is not a boolean makes the conversion throw.
  bool effacer_memoire(const std::string& note, const std::optional<std::string>& membre) override {
    return j_.noter("consultation.effacer_memoire", {{"id", note}, {"agent_id", optionnel(membre)}}, true).get<bool>();
  }
  Champs carnets_du_poste() override { return j_.noter("consultation.carnets_du_poste", {}, Champs::array()); }

 private:
  JournalDesAppels& j_;
};

// Every operation, reading or writing, answers the same sample: what `ecrire_profil` or
// `ajouter_pieces` receives is logged and not kept, so a later `lire_profil` does not show it
// unless the test sets that answer.
class ProfilFactice : public api::Profil {
 public:
  explicit ProfilFactice(JournalDesAppels& j) : j_(j) {}
  Champs lire_profil() override { return j_.noter("profil.lire_profil", {}, exemples::profil()); }
  Champs ecrire_profil(const Champs& profil) override {
    return j_.noter("profil.ecrire_profil", {{"profile", profil}}, exemples::profil());
  }
  Champs ajouter_pieces(const std::vector<std::string>& chemins) override {
    return j_.noter("profil.ajouter_pieces", {{"paths", chemins}}, exemples::profil());
  }
  Champs retirer_piece(const std::string& nom) override {
    return j_.noter("profil.retirer_piece", {{"name", nom}}, exemples::profil());
  }

 private:
  JournalDesAppels& j_;
};

// The file list does not come from the journal's answers but from `entrees_`, filled by the test.
// Adding and removing paths are logged and leave that list as it is, so a test that wants to see
// the effect changes `entrees_` itself.
class FichiersCommunsFactices : public api::FichiersCommuns {
 public:
  explicit FichiersCommunsFactices(JournalDesAppels& j) : j_(j) {}
  std::vector<api::EntreeDeFichier> entrees() override {
    j_.noter("fichiers_communs.entrees", {});
    return entrees_;
  }
  std::vector<api::EntreeDeFichier> presentes() override {
    j_.noter("fichiers_communs.presentes", {});
    return entrees_;
  }
  std::vector<std::string> introuvables() override {
    j_.noter("fichiers_communs.introuvables", {});
    return {};
  }
  // Accepts every path as given, duplicates included, and leaves the two other lists of the result
  // empty. Only a failure planned with `echouer` can make it go wrong.
  api::AjoutDeChemins ajouter_chemins(const std::vector<std::string>& chemins) override {
    j_.noter("fichiers_communs.ajouter_chemins", {{"paths", chemins}});
    return api::AjoutDeChemins{chemins, {}, {}};
  }
  bool retirer(const std::string& chemin) override {
    return j_.noter("fichiers_communs.retirer", {{"path", chemin}}, true).get<bool>();
  }
  // Treats every path as a present file, without looking at the disk. The path also serves as the
  // name, with size 0, no source and an empty date: "/tmp/a.txt" gives an entry whose path and
  // name are both "/tmp/a.txt". An empty list gives an empty result.
  api::ControleDeChemins controler(const std::vector<std::string>& chemins) override {
    j_.noter("fichiers_communs.controler", {{"paths", chemins}});
    api::ControleDeChemins c;
    for (const auto& p : chemins) c.entrees.push_back(api::EntreeDeFichier{p, p, "file", 0, std::nullopt, ""});
    return c;
  }
  // Only the sizes are logged, not the entries: two granted files and none of the member's own
  // give `{"granted": 2, "own": 0}`. The cast to a signed 64-bit integer fixes the JSON number
  // type, whatever `size()` returns.
  std::vector<kernel::Message> contexte(const std::vector<api::EntreeDeFichier>& accordees,
                                        const std::vector<api::EntreeDeFichier>& propres) override {
    j_.noter("fichiers_communs.contexte",
             {{"granted", static_cast<std::int64_t>(accordees.size())}, {"own", static_cast<std::int64_t>(propres.size())}});
    return {};
  }

  // Returned as a copy by both `entrees` and `presentes`. No lock covers it, so set it before
  // other threads use the fake.
  std::vector<api::EntreeDeFichier> entrees_;

 private:
  JournalDesAppels& j_;
};

class EquipeFactice : public api::Equipe {
 public:
  explicit EquipeFactice(JournalDesAppels& j) : j_(j) {}
  Champs etat() override { return j_.noter("equipe.etat", {}, exemples::equipe()); }
  // Logs the card and `from_agent` alone; `ServiceAgentFactice::recruter` is the one that logs the
  // name, instructions, colour and shape as well.
  Champs recruter(const std::string& carte, const api::OptionsDeRecrutement& o) override {
    return j_.noter("equipe.recruter", {{"template", carte}, {"from_agent", optionnel(o.from_agent)}}, exemples::equipe());
  }
  Champs mettre_en_tete(const std::string& membre) override {
    return j_.noter("equipe.mettre_en_tete", {{"agent_id", membre}}, exemples::equipe());
  }
  Champs renvoyer(const std::string& membre) override {
    return j_.noter("equipe.renvoyer", {{"agent_id", membre}}, exemples::equipe());
  }
  Champs personnaliser(const std::string& membre, const std::optional<std::string>& nom,
                       const std::optional<std::string>& instructions, const api::ChoixDuMembre& choix) override {
    // Starts as an object so that an empty set of choices is logged as `{}` and not as null. A
    // choice present without a value keeps its key with null, which tells "set back to nothing"
    // from "not mentioned".
    Champs c = Champs::object();
    for (const auto& [k, v] : choix) c[k] = optionnel(v);
    return j_.noter("equipe.personnaliser",
                    {{"agent_id", membre}, {"name", optionnel(nom)}, {"instructions", optionnel(instructions)}, {"choices", c}},
                    exemples::equipe());
  }
  api::ChoixDeModele choix_de(const std::string& membre) override {
    j_.noter("equipe.choix_de", {{"agent_id", membre}});
    return {};
  }
  bool connu(const std::string& membre) override {
    return j_.noter("equipe.connu", {{"agent_id", membre}}, true).get<bool>();
  }
  // By default a member or card resolves to itself, known or not, and no value resolves to
  // "assistant". A test that needs a card to become another identifier sets a string for
  // "equipe.resoudre".
  std::string resoudre(const std::optional<std::string>& membre_ou_carte) override {
    return j_.noter("equipe.resoudre", {{"agent_id", optionnel(membre_ou_carte)}}, membre_ou_carte.value_or("assistant"))
        .get<std::string>();
  }
  // Goes through JSON so that a test can replace the greeting; the answer it sets must hold both
  // `name` and `welcome` as strings, since `at` throws on a missing key.
  api::Accueil accueil() override {
    Champs a = j_.noter("equipe.accueil", {}, Champs{{"name", "Assistant"}, {"welcome", "Bonjour !"}});
    return api::Accueil{a.at("name").get<std::string>(), a.at("welcome").get<std::string>()};
  }
  std::map<std::string, std::vector<api::EntreeDeFichier>> pieces_des_membres() override {
    j_.noter("equipe.pieces_des_membres", {});
    return {};
  }
  std::vector<api::Refus> regler_fichiers(const std::string& membre, const std::vector<api::EntreeDeFichier>& a_ajouter,
                                          const std::vector<std::string>& a_retirer,
                                          const std::optional<std::string>& dossier) override {
    j_.noter("equipe.regler_fichiers", {{"agent_id", membre},
                                        {"add", static_cast<std::int64_t>(a_ajouter.size())},
                                        {"remove", a_retirer},
                                        {"work_folder", optionnel(dossier)}});
    return {};
  }

 private:
  JournalDesAppels& j_;
};

// The account. `connecter_google` waits like a browser until the test ends the
// sign-in (`finir_google`) or `annuler_connexion` cancels it.
class CompteFactice : public api::Compte {
 public:
  using IssueGoogle = std::function<std::optional<Champs>()>;

  explicit CompteFactice(JournalDesAppels& j) : j_(j) {}
  Champs etat() override { return j_.noter("compte.etat", {}, exemples::compte()); }
  Champs connecter(const std::string& email, const std::string& mot_de_passe) override {
    return j_.noter("compte.connecter", {{"email", email}, {"password", mot_de_passe}}, exemples::compte());
  }
  Champs valider_code(const std::string& code) override {
    return j_.noter("compte.valider_code", {{"code", code}}, exemples::compte());
  }
  // Blocks its thread until an outcome exists, then returns what that outcome gives. The order is:
  // log, mark as waiting, wait, take the outcome, run it. A failure planned for
  // "compte.connecter_google" throws at the log step, before `en_cours_` is set, so
  // `attendre_google` never sees that attempt. An answer set with `repondre` has no effect here,
  // as the result comes from the outcome.
  std::optional<Champs> connecter_google() override {
    // The thread's name is logged so that a test can check which thread the blocking call runs on.
    // Linux limits a name to 16 bytes with its final zero, the size of this buffer; the zeros it
    // starts with leave an empty string if the name can't be read.
    char nom[16] = {};
    ::pthread_getname_np(::pthread_self(), nom, sizeof nom);
    j_.noter("compte.connecter_google", {{"fil", std::string(nom)}});
    std::unique_lock garde(verrou_);
    en_cours_ = true;
    // Wakes `attendre_google`. The same condition variable serves both sides, one waiting for
    // `en_cours_` and the other for `issue_`, hence `notify_all`: waking a single thread could
    // pick the wrong waiter.
    signal_.notify_all();
    // The predicate covers spurious wake-ups, and also an outcome given in advance: if
    // `finir_google` ran first, `issue_` is already set and the call goes on at once.
    signal_.wait(garde, [this] { return issue_.has_value(); });
    IssueGoogle issue = std::move(*issue_);
    // An outcome serves one sign-in. Without the reset, the next one would end at once with the
    // state left by a moved-from function.
    issue_.reset();
    en_cours_ = false;
    // Released before the outcome runs, so that it may throw, take its time or call this fake
    // again without holding the lock.
    garde.unlock();
    return issue();
  }
  Champs annuler_connexion() override {
    Champs reponse = j_.noter("compte.annuler_connexion", {}, exemples::compte());
    std::lock_guard garde(verrou_);
    // Acts only on a sign-in that waits and has no outcome yet. Cancelling with none open thus
    // leaves nothing behind that would end the next one, and an outcome already given by
    // `finir_google` is not overwritten.
    if (en_cours_ && !issue_) {
      issue_ = [] { return std::optional<Champs>(); };
      signal_.notify_all();
    }
    return reponse;
  }
  Champs accepter_conditions() override { return j_.noter("compte.accepter_conditions", {}, exemples::compte()); }
  Champs deconnecter() override { return j_.noter("compte.deconnecter", {}, exemples::compte()); }
  Champs choisir_modele(const std::string& modele) override {
    return j_.noter("compte.choisir_modele", {{"model", modele}}, exemples::compte());
  }
  Champs choisir_effort(const std::string& effort) override {
    return j_.noter("compte.choisir_effort", {{"effort", effort}}, exemples::compte());
  }
  Champs choisir_mode(const std::string& mode) override {
    return j_.noter("compte.choisir_mode", {{"mode", mode}}, exemples::compte());
  }
  // Keeps what is given and fills what is missing: no model and effort "high" give "gpt-5.6-luna"
  // and "high". The journal's answer is not used, so `repondre` does not change the result;
  // `pour_une_run` works the same way under its own log name.
  api::ModeleEtEffort choix(const std::optional<std::string>& modele, const std::optional<std::string>& effort) override {
    j_.noter("compte.choix", {{"model", optionnel(modele)}, {"effort", optionnel(effort)}});
    return {modele.value_or("gpt-5.6-luna"), effort.value_or("medium")};
  }
  api::ModeleEtEffort pour_une_run(const std::optional<std::string>& modele,
                                   const std::optional<std::string>& effort) override {
    j_.noter("compte.pour_une_run", {{"model", optionnel(modele)}, {"effort", optionnel(effort)}});
    return {modele.value_or("gpt-5.6-luna"), effort.value_or("medium")};
  }

  // Ends the sign-in that waits (or the next one) with this outcome.
  void finir_google(IssueGoogle issue) {
    std::lock_guard garde(verrou_);
    issue_ = std::move(issue);
    signal_.notify_all();
  }
  // Whether a sign-in waits for the browser, after at most `delai`.
  bool attendre_google(std::chrono::milliseconds delai = std::chrono::seconds(5)) {
    // True at once if a sign-in already waits, false once `delai` has passed without one. A
    // sign-in that has found its outcome ready and gone on no longer counts as waiting.
    std::unique_lock garde(verrou_);
    return signal_.wait_for(garde, delai, [this] { return en_cours_; });
  }

 private:
  JournalDesAppels& j_;
  std::mutex verrou_;
  std::condition_variable signal_;
  bool en_cours_ = false;              // guarded by verrou_
  std::optional<IssueGoogle> issue_;   // guarded by verrou_
};

class IALocaleFactice : public api::IALocale {
 public:
  explicit IALocaleFactice(JournalDesAppels& j) : j_(j) {}
  // Logs first, so a planned failure leaves the previous emitter in place. The lock lets a test
  // read the emitter from another thread than the one that plugs it in.
  void brancher(api::Emettre emettre) override {
    j_.noter("ia_locale.brancher", {});
    std::lock_guard garde(verrou_);
    emettre_ = std::move(emettre);
  }
  Champs etat() override { return j_.noter("ia_locale.etat", {}, exemples::ia_locale()); }
  Champs activer() override { return j_.noter("ia_locale.activer", {}, exemples::ia_locale()); }
  Champs arreter() override { return j_.noter("ia_locale.arreter", {}, exemples::ia_locale()); }
  Champs tester() override { return j_.noter("ia_locale.tester", {}, exemples::ia_locale()); }

  // Gives a copy, so the caller emits without holding the lock. It is empty until `brancher` has
  // run, and must be tested or known to be set before it is called.
  api::Emettre emetteur() {
    std::lock_guard garde(verrou_);
    return emettre_;
  }

 private:
  JournalDesAppels& j_;
  std::mutex verrou_;
  api::Emettre emettre_;  // guarded by verrou_
};

class PreferencesFactices : public api::Preferences {
 public:
  explicit PreferencesFactices(JournalDesAppels& j) : j_(j) {}
  Champs langues() override { return j_.noter("preferences.langues", {}, exemples::langues()); }
  // The fields themselves are the logged arguments, with no key around them:
  // `dernier("preferences.changer_langues")` is exactly what was passed in. The style and layout
  // operations below log in the same way.
  void changer_langues(const Champs& champs) override { j_.noter("preferences.changer_langues", champs); }
  Champs mise_en_page() override { return j_.noter("preferences.mise_en_page", {}, exemples::mise_en_page()); }
  Champs changer_mise_en_page(const Champs& style) override {
    return j_.noter("preferences.changer_mise_en_page", style, exemples::mise_en_page());
  }
  Champs apercu_de_mise_en_page(const Champs& style) override {
    return j_.noter("preferences.apercu_de_mise_en_page", style, exemples::apercu_de_style());
  }
  Champs gerer_les_mises_en_page(const Champs& commande) override {
    return j_.noter("preferences.gerer_les_mises_en_page", commande, exemples::mises_en_page());
  }

 private:
  JournalDesAppels& j_;
};

// `actif`, `chemins_servis` and `contexte` always answer an empty result, whatever the test sets;
// the operations that return `Champs` can be given another answer.
class EspacesFactices : public api::FaciliteDesEspaces {
 public:
  explicit EspacesFactices(JournalDesAppels& j) : j_(j) {}
  api::EspaceActif actif() override {
    j_.noter("espaces.actif", {});
    return api::EspaceActif{};
  }
  std::vector<std::string> chemins_servis() override {
    j_.noter("espaces.chemins_servis", {});
    return {};
  }
  std::vector<kernel::Message> contexte() override {
    j_.noter("espaces.contexte", {});
    return {};
  }
  Champs etat() override { return j_.noter("espaces.etat", {}, exemples::espaces()); }
  Champs changer(const std::string& espace) override {
    return j_.noter("espaces.changer", {{"space_id", espace}}, exemples::espaces());
  }
  Champs creer(const std::string& nom, const std::string& couleur) override {
    return j_.noter("espaces.creer", {{"name", nom}, {"color", couleur}}, exemples::espaces());
  }
  Champs rejoindre(const std::string& invitation) override {
    return j_.noter("espaces.rejoindre", {{"invitation_id", invitation}}, exemples::espaces());
  }
  Champs administration(const std::optional<std::string>& avis) override {
    return j_.noter("espaces.administration", {{"notice", optionnel(avis)}}, exemples::administration());
  }
  Champs gerer(const std::string& action, const Champs& champs) override {
    return j_.noter("espaces.gerer", {{"action", action}, {"fields", champs}}, exemples::administration());
  }
  // Logs how many refusals came in, not which ones, and does not carry them into the answer:
  // `refused` stays the sample's empty list unless the test sets another.
  Champs fichiers(bool synchroniser, const std::vector<api::Refus>& refus, const std::optional<std::string>& avis) override {
    return j_.noter("espaces.fichiers",
                    {{"sync", synchroniser}, {"refused", static_cast<std::int64_t>(refus.size())}, {"notice", optionnel(avis)}},
                    exemples::fichiers_de_l_espace());
  }
  Champs gerer_fichiers(const std::string& action, const Champs& champs) override {
    return j_.noter("espaces.gerer_fichiers", {{"action", action}, {"fields", champs}}, exemples::fichiers_de_l_espace());
  }
  Champs profil_de(const std::string& espace) override {
    return j_.noter("espaces.profil_de", {{"space_id", espace}}, Champs::object());
  }
  void enregistrer_profil(const std::string& espace, const Champs& profil) override {
    j_.noter("espaces.enregistrer_profil", {{"space_id", espace}, {"profile", profil}});
  }

 private:
  JournalDesAppels& j_;
};

class VeilleFactice : public api::Veille {
 public:
  explicit VeilleFactice(JournalDesAppels& j) : j_(j) {}
  // A prepared notice is laid over the answer last, so it wins even over a `prepared` in an answer
  // set by the test. The change touches this call's copy, not the stored answer. The notice is not
  // in the log, which holds the view alone.
  Champs etat(const std::string& vue, const std::optional<Champs>& preparee) override {
    Champs r = j_.noter("veille.etat", {{"view", vue}}, exemples::avis(vue));
    if (preparee) r["prepared"] = *preparee;
    return r;
  }
  bool marquer(const std::string& avis, const std::string& action) override {
    return j_.noter("veille.marquer", {{"tender_id", avis}, {"action", action}}, true).get<bool>();
  }
  // Keeps `fin` without calling it, so the pass stays open until `finir_la_passe`. It is stored
  // after the log step: a start made to fail leaves the callback of the previous pass in place,
  // and a successful one replaces it.
  Champs lancer(const std::optional<Champs>& criteres, api::FinDeVeille fin) override {
    Champs r = j_.noter("veille.lancer", {{"criteria", criteres ? *criteres : Champs(nullptr)}}, exemples::avis());
    std::lock_guard garde(verrou_);
    fin_ = std::move(fin);
    return r;
  }
  // The default is null, read as "nothing to prepare" and returned as no value. To get a prepared
  // notice, a test sets fields for "veille.preparer".
  std::optional<Champs> preparer(const std::string& avis) override {
    Champs r = j_.noter("veille.preparer", {{"tender_id", avis}}, nullptr);
    if (r.is_null()) return std::nullopt;
    return r;
  }
  // The end of the last pass started, as the watch thread would call it.
  void finir_la_passe(const Champs& champs) {
    api::FinDeVeille fin;
    {
      std::lock_guard garde(verrou_);
      fin = fin_;
    }
    if (fin) fin(champs);
  }

 private:
  JournalDesAppels& j_;
  std::mutex verrou_;
  api::FinDeVeille fin_;  // guarded by verrou_
};

// --- The agent service ---------------------------------------------------------

// Records every operation; holds one fake of each facility, any of which a
// test may take away (`sans_compte()`...).
class ServiceAgentFactice : public api::ServiceAgent {
 public:
  ServiceAgentFactice()
      : compte_(journal), ia_locale_(journal), preferences_(journal), espaces_(journal), profil_(journal) {}

  // Declared before the fakes, which keep a reference to it: members are built in this order and
  // destroyed in reverse, so the journal is there for the whole life of each fake.
  JournalDesAppels journal;
  CompteFactice& compte_factice() { return compte_; }
  IALocaleFactice& ia_locale_factice() { return ia_locale_; }
  PreferencesFactices& preferences_factices() { return preferences_; }
  EspacesFactices& espaces_factices() { return espaces_; }
  ProfilFactice& profil_factice() { return profil_; }

  // Takes the facility away from the front: `compte()` then answers null, while `compte_factice()`
  // still reaches the fake. These calls return the service, so they chain, as in
  // `sans_compte().sans_espaces()`. The flags have no lock: set them before other threads use the
  // service.
  ServiceAgentFactice& sans_compte() { avec_compte_ = false; return *this; }
  ServiceAgentFactice& sans_ia_locale() { avec_ia_locale_ = false; return *this; }
  ServiceAgentFactice& sans_preferences() { avec_preferences_ = false; return *this; }
  ServiceAgentFactice& sans_espaces() { avec_espaces_ = false; return *this; }
  ServiceAgentFactice& sans_profil() { avec_profil_ = false; return *this; }

  // The emit the session handed over, as a run thread would use it.
  api::Emettre emetteur() {
    std::lock_guard garde(verrou_);
    return emettre_;
  }

  // Runs when `au_demarrage` or `fermer` is called (to look at the output then).
  std::function<void()> sur_demarrage;
  std::function<void()> sur_fermeture;

  void brancher(api::Emettre emettre) override {
    journal.noter("service.brancher", {});
    {
      std::lock_guard garde(verrou_);
      // Copied here, since the emitter is moved into the local AI fake just below. With that
      // facility present, the log reads "service.brancher" then "ia_locale.brancher"; without it,
      // the first alone. The lock is released before the other fake is called.
      emettre_ = emettre;
    }
    if (avec_ia_locale_) ia_locale_.brancher(std::move(emettre));
  }
  void au_demarrage() override {
    journal.noter("service.au_demarrage", {});
    if (sur_demarrage) sur_demarrage();
  }
  // Logs the delay in milliseconds and returns at once, without waiting for it: a delay of 2 s is
  // logged as `"delai_ms": 2000`.
  void fermer(std::chrono::milliseconds delai) override {
    journal.noter("service.fermer", {{"delai_ms", static_cast<std::int64_t>(delai.count())}});
    if (sur_fermeture) sur_fermeture();
  }

  void envoyer(const std::string& id_commande, const std::string& id_conversation, const std::string& texte,
               const std::vector<api::DossierDuMessage>& dossiers, const std::optional<std::string>& id_agent,
               const std::optional<std::string>& modele, const std::optional<std::string>& effort,
               const std::optional<kernel::Reponses>& reponses) override {
    // An array from the start, so that a message without folders is logged with `[]` and not null.
    // Each folder then adds its path and the text code of its level.
    Champs d = Champs::array();
    for (const auto& f : dossiers)
      d.push_back({{"path", f.chemin}, {"level", std::string(kernel::domain::code_de_niveau(f.niveau))}});
    // Null when the message carries no answers. When it does, even with an empty list, this
    // becomes an object with `text` and `answers`, so a test can tell the two apart. An answer
    // without free text has `"other": null`.
    Champs r = nullptr;
    if (reponses) {
      r = Champs{{"text", reponses->texte}, {"answers", Champs::array()}};
      for (const auto& a : reponses->reponses)
        r["answers"].push_back({{"question", a.question}, {"choices", a.choix}, {"other", optionnel(a.autre)}});
    }
    journal.noter("service.envoyer", {{"command_id", id_commande}, {"conversation_id", id_conversation},
                                      {"text", texte}, {"folders", d}, {"agent_id", optionnel(id_agent)},
                                      {"model", optionnel(modele)}, {"effort", optionnel(effort)}, {"answers", r}});
  }
  void stop(const std::optional<std::string>& id_run, bool toutes, const std::string& raison) override {
    journal.noter("service.stop", {{"run_id", optionnel(id_run)}, {"all", toutes}, {"reason", raison}});
  }
  // The decision is logged as its text code, so a test compares with that string and not with the
  // enum's number.
  void confirmer(const std::string& id_run, const std::string& id_demande, kernel::DecisionAccord decision) override {
    journal.noter("service.confirmer", {{"run_id", id_run}, {"request_id", id_demande},
                                        {"decision", std::string(kernel::code_de_decision(decision))}});
  }
  void reprendre(const std::string& id_run, std::int64_t apres) override {
    journal.noter("service.reprendre", {{"run_id", id_run}, {"after_run_seq", apres}});
  }
  void ouvrir_fichier(const std::string& chemin) override { journal.noter("service.ouvrir_fichier", {{"path", chemin}}); }
  void montrer_fichier(const std::string& chemin) override { journal.noter("service.montrer_fichier", {{"path", chemin}}); }
  // By default the file is said to be saved exactly where asked. A test sets another string to
  // play a destination changed on the way.
  std::string enregistrer_sous(const std::string& chemin, const std::string& destination) override {
    return journal.noter("service.enregistrer_sous", {{"path", chemin}, {"destination", destination}}, destination)
        .get<std::string>();
  }
  Champs voir_fichier(const std::string& chemin, const std::optional<std::int64_t>& page) override {
    return journal.noter("service.voir_fichier", {{"path", chemin}, {"page", page ? Champs(*page) : Champs(nullptr)}},
                         exemples::vue_de_fichier());
  }
  Champs productions() override { return journal.noter("service.productions", {}, Champs::array()); }
  Champs conversations() override { return journal.noter("service.conversations", {}, Champs::array()); }
  void renommer(const std::string& id_conversation, const std::string& titre) override {
    journal.noter("service.renommer", {{"conversation_id", id_conversation}, {"title", titre}});
  }
  void ouvrir_conversation(const std::string& id_commande, const std::string& id_conversation) override {
    journal.noter("service.ouvrir_conversation", {{"command_id", id_commande}, {"conversation_id", id_conversation}});
  }
  Champs apercu(const std::string& chemin) override {
    return journal.noter("service.apercu", {{"path", chemin}}, exemples::document());
  }
  Champs regler_document(const std::string& chemin, const Champs& mise_en_page) override {
    return journal.noter("service.regler_document", {{"path", chemin}, {"layout", mise_en_page}}, exemples::document());
  }
  // No agent is logged as a null `agent_id`; the sample answered is the same for every agent.
  Champs memoire(const std::optional<std::string>& id_agent) override {
    return journal.noter("service.memoire", {{"agent_id", optionnel(id_agent)}}, exemples::memoire());
  }
  void effacer_memoire(const std::string& id_note, const std::optional<std::string>& id_agent) override {
    journal.noter("service.effacer_memoire", {{"id", id_note}, {"agent_id", optionnel(id_agent)}});
  }
  // Throws when the profile is taken away, where the other facilities answer a null pointer. The
  // request is logged in both cases. The reference stays owned by this service, and what is done
  // through it is logged under "profil.*" in the same journal.
  api::Profil& le_profil() override {
    journal.noter("service.le_profil", {});
    if (!avec_profil_)
      throw api::ErreurDeCommande::commande_invalide("ce runtime ne sert pas de profil d'entreprise");
    return profil_;
  }
  Champs veille_etat(const std::optional<std::string>& vue) override {
    // The log keeps what was asked and the answer shows what is served: with no view, the log
    // holds `"view": null` while the answer has "a_trier". `veille_marquer` follows the same rule.
    return journal.noter("service.veille_etat", {{"view", optionnel(vue)}}, exemples::avis(vue.value_or("a_trier")));
  }
  Champs veille_marquer(const std::string& id_avis, const std::string& action,
                        const std::optional<std::string>& vue) override {
    return journal.noter("service.veille_marquer", {{"tender_id", id_avis}, {"action", action}, {"view", optionnel(vue)}},
                         exemples::avis(vue.value_or("a_trier")));
  }
  Champs veille_lancer(const std::optional<Champs>& criteres) override {
    return journal.noter("service.veille_lancer", {{"criteria", criteres ? *criteres : Champs(nullptr)}}, exemples::avis());
  }
  Champs veille_preparer(const std::string& id_avis) override {
    return journal.noter("service.veille_preparer", {{"tender_id", id_avis}}, exemples::avis());
  }
  Champs deposer(const std::string& id_conversation, const std::vector<std::string>& chemins) override {
    return journal.noter("service.deposer", {{"conversation_id", id_conversation}, {"paths", chemins}},
                         exemples::fichiers_de_conversation());
  }
  Champs retirer_fichier(const std::string& id_conversation, const std::string& chemin) override {
    return journal.noter("service.retirer_fichier", {{"conversation_id", id_conversation}, {"path", chemin}},
                         exemples::fichiers_de_conversation());
  }
  Champs etat_des_fichiers_communs() override {
    return journal.noter("service.etat_des_fichiers_communs", {}, exemples::fichiers_communs());
  }
  Champs ajouter_aux_fichiers_communs(const std::vector<std::string>& chemins) override {
    return journal.noter("service.ajouter_aux_fichiers_communs", {{"paths", chemins}}, exemples::fichiers_communs());
  }
  Champs retirer_des_fichiers_communs(const std::string& chemin) override {
    return journal.noter("service.retirer_des_fichiers_communs", {{"path", chemin}}, exemples::fichiers_communs());
  }
  Champs etat_equipe() override { return journal.noter("service.etat_equipe", {}, exemples::equipe()); }
  // Logs each option, given or not, so a test can check that one left out reaches the service as
  // null and not as an empty string.
  Champs recruter(const std::string& carte, const api::OptionsDeRecrutement& o) override {
    return journal.noter("service.recruter",
                         {{"template", carte}, {"from_agent", optionnel(o.from_agent)}, {"name", optionnel(o.name)},
                          {"instructions", optionnel(o.instructions)}, {"color", optionnel(o.color)},
                          {"shape", optionnel(o.shape)}},
                         exemples::equipe());
  }
  Champs mettre_en_tete(const std::string& id_agent) override {
    return journal.noter("service.mettre_en_tete", {{"agent_id", id_agent}}, exemples::equipe());
  }
  Champs renvoyer(const std::string& id_agent) override {
    return journal.noter("service.renvoyer", {{"agent_id", id_agent}}, exemples::equipe());
  }
  Champs personnaliser(const std::string& id_agent, const std::optional<std::string>& nom,
                       const std::optional<std::string>& instructions, const api::ChoixDuMembre& choix) override {
    Champs c = Champs::object();
    for (const auto& [k, v] : choix) c[k] = optionnel(v);
    return journal.noter("service.personnaliser",
                         {{"agent_id", id_agent}, {"name", optionnel(nom)}, {"instructions", optionnel(instructions)},
                          {"choices", c}},
                         exemples::equipe());
  }
  // Here `add` holds the paths themselves, whereas `EquipeFactice::regler_fichiers` logs only how
  // many entries were added.
  Champs regler_les_fichiers_de(const std::string& id_agent, const std::vector<std::string>& a_ajouter,
                                const std::vector<std::string>& a_retirer,
                                const std::optional<std::string>& dossier) override {
    return journal.noter("service.regler_les_fichiers_de",
                         {{"agent_id", id_agent}, {"add", a_ajouter}, {"remove", a_retirer},
                          {"work_folder", optionnel(dossier)}},
                         exemples::equipe());
  }
  api::Accueil agent_par_defaut() override {
    Champs a = journal.noter("service.agent_par_defaut", {}, Champs{{"name", "Assistant"}, {"welcome", "Bonjour !"}});
    return api::Accueil{a.at("name").get<std::string>(), a.at("welcome").get<std::string>()};
  }

  // The four pointers belong to this service and are valid as long as it lives; null means the
  // facility was taken away. Asking for one is not logged, so the journal shows only what is then
  // done with it.
  api::Compte* compte() override { return avec_compte_ ? &compte_ : nullptr; }
  api::IALocale* ia_locale() override { return avec_ia_locale_ ? &ia_locale_ : nullptr; }
  api::Preferences* preferences() override { return avec_preferences_ ? &preferences_ : nullptr; }
  api::FaciliteDesEspaces* espaces() override { return avec_espaces_ ? &espaces_ : nullptr; }

 private:
  CompteFactice compte_;
  IALocaleFactice ia_locale_;
  PreferencesFactices preferences_;
  EspacesFactices espaces_;
  ProfilFactice profil_;
  bool avec_compte_ = true;
  bool avec_ia_locale_ = true;
  bool avec_preferences_ = true;
  bool avec_espaces_ = true;
  bool avec_profil_ = true;
  std::mutex verrou_;
  api::Emettre emettre_;  // guarded by verrou_
};

// --- The output, captured ------------------------------------------------------

// Keeps every byte written; counts flushes. Safe from several threads.
class FluxEnMemoire : public api::Flux {
 public:
  std::size_t write(std::string_view texte) override {
    {
      std::lock_guard garde(verrou_);
      texte_.append(texte);
    }
    // Rung after the lock is released, and after the text is in place: the thread woken up calls
    // `evenements`, which takes the same lock and must find the new bytes.
    ecrit_.sonner();
    return texte.size();
  }
  // Counts and nothing more: the text is readable as soon as it is written, and a flush does not
  // wake `attendre_que`.
  void flush() override {
    std::lock_guard garde(verrou_);
    ++vidages_;
  }
  std::string texte() const {
    std::lock_guard garde(verrou_);
    return texte_;
  }
  // Each line as written, without its "\n".
  std::vector<std::string> lignes() const {
    std::vector<std::string> resultat;
    const std::string t = texte();
    std::size_t debut = 0;
    for (std::size_t fin; (fin = t.find('\n', debut)) != std::string::npos; debut = fin + 1)
      resultat.push_back(t.substr(debut, fin - debut));
    return resultat;
  }
  // Each line read back as JSON, keys in written order.
  std::vector<commun::JsonOrdonne> evenements() const {
    std::vector<commun::JsonOrdonne> resultat;
    for (const auto& l : lignes()) resultat.push_back(commun::JsonOrdonne::parse(l));
    return resultat;
  }
  std::size_t vidages() const {
    std::lock_guard garde(verrou_);
    return vidages_;
  }
  // Blocks until `condition(evenements())` holds, woken by each write; false
  // only after a hang's delay.
  template <class Condition>
  bool attendre_que(Condition&& condition, std::chrono::milliseconds delai = tests::DELAI_DE_BLOCAGE) {
    return ecrit_.attendre_que([&] { return condition(evenements()); }, delai);
  }

 private:
  tests::Sonnette ecrit_;
  // Held by `texte` for the time of the copy only, so parsing and the test's condition run without
  // blocking writers.
  mutable std::mutex verrou_;
  std::string texte_;        // guarded by verrou_
  std::size_t vidages_ = 0;  // guarded by verrou_
};

}  // namespace orvalin::soutien
