// The engine's set-up, the creation of a run, the starters, the imposed step
// sequence's transitions, and the human's answers to a paused run.

#include "kernel/application/noyau.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "kernel/adapters/horloge.hpp"
#include "kernel/application/dispatch.hpp"
#include "kernel/application/rappel_de_langue.hpp"
#include "kernel/domain/delegation.hpp"
#include "kernel/domain/questions.hpp"

namespace orvalin::kernel::application {

using commun::Json;
using domain::AppelOutil;
using domain::DecisionAccord;
using domain::DemandeAccord;
using domain::Fin;
using domain::Message;
using domain::Role;
using domain::SpecOutil;

namespace {

auto journal_du_noyau() { return commun::journal("orvalin.kernel"); }

constexpr std::string_view FLUX_DANS_LE_REGISTRE = "ask_user, agent et sequence sont des outils de flux du noyau";

std::string sans_blancs_autour(std::string_view texte) {
  // The range '\t' to '\r' takes in tab, newline, vertical tab, form feed and carriage return.
  // Bytes of accented UTF-8 letters fall outside it whether char is signed or not, so text is
  // never cut inside a character.
  const auto blanc = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!texte.empty() && blanc(texte.front())) texte.remove_prefix(1);
  while (!texte.empty() && blanc(texte.back())) texte.remove_suffix(1);
  return std::string(texte);
}

// "run-" and the first 16 hexadecimal digits of a version 4 UUID.
std::string nouvel_id_de_run() {
  std::string hex = commun::hex_aleatoire(8);
  // Index 12 is the thirteenth digit, where a UUID written without dashes holds its version.
  hex[12] = '4';
  return "run-" + hex;
}

}  // namespace

// An empty line gives the prompt back unchanged, with no trailing blank lines; otherwise "P" and
// "L" give "P", one blank line, then "L".
std::string avec_la_ligne_de_langue(std::string_view prompt, std::string_view ligne) {
  if (ligne.empty()) return std::string(prompt);
  return std::string(prompt) + "\n\n" + std::string(ligne);
}

// An empty text from the tool counts as no reason at all, so callers need only test whether the
// optional holds a value.
std::optional<std::string> accord_imperatif(const Outil& outil, const Json& arguments, const ContexteOutil& contexte) {
  auto texte = outil.accord_imperatif(arguments, contexte);
  if (texte && !texte->empty()) return texte;
  return std::nullopt;
}

// Checks come first and throw std::invalid_argument; defaults are filled next, because later lines
// call them. index_ maps a tool's name to its rank, shared by outils_ and specs_, so both vectors
// must grow together while tools are registered.
Noyau::Noyau(std::shared_ptr<PortLLM> llm, std::vector<std::shared_ptr<Outil>> outils, OptionsDuNoyau options)
    : options_(std::move(options)) {
  if (!llm) throw std::invalid_argument("noyau sans modèle");
  for (auto& outil : outils) {
    if (!outil) throw std::invalid_argument("outil absent du registre");
    SpecOutil spec = outil->spec();
    if (spec.nom == "ask_user" || spec.nom == "agent" || spec.nom == "sequence")
      throw std::invalid_argument(std::string(FLUX_DANS_LE_REGISTRE));
    // A later tool of the same name replaces the earlier one and keeps its rank: registering a, b,
    // then another a leaves the new a at rank 0 and b at rank 1.
    if (const auto it = index_.find(spec.nom); it != index_.end()) {
      outils_[it->second] = outil;
      specs_[it->second] = spec;
    } else {
      index_[spec.nom] = outils_.size();
      outils_.push_back(outil);
      specs_.push_back(spec);
    }
    // The move comes last because the branches above still copy spec.
    cartes_[spec.nom] = std::move(spec);
  }
  if (options_.deroule && !options_.deroule->arguments)
    throw std::invalid_argument("déroulé imposé sans fonction de départ");

  // From here on these functions can be called without testing them; capacites in particular is
  // called a few lines below to choose the delegation card.
  if (!options_.horloge) options_.horloge = [] { return adapters::maintenant(); };
  if (!options_.capacites) options_.capacites = [] { return domain::Capacites{}; };

  // Delegation comes after the tools: `sequence` on the local model, `agent` elsewhere.
  if (!options_.sous_agents.empty()) {
    carte_delegation_ = options_.capacites().local ? domain::spec_sequence(options_.sous_agents)
                                                   : domain::spec_agent(options_.sous_agents);
    // Cards appended after the loop go into specs_ alone. The ranks in index_ stay valid because
    // nothing is inserted before the tools.
    specs_.push_back(*carte_delegation_);
  }
  // The question card goes after every other card; a child run has nobody to ask.
  carte_ask_user_ = domain::carte_ask_user();
  if (options_.interactif) specs_.push_back(*carte_ask_user_);

  if (!options_.autopilote) options_.autopilote = [] { return false; };
  if (!options_.demande_sans_livrable) options_.demande_sans_livrable = [](const std::string&) { return false; };

  llm_ = avec_rappel_de_langue(std::move(llm), options_.rappel_de_langue);
  // A language line made only of blanks is trimmed to nothing and leaves the system prompt as it
  // was.
  systeme_ = avec_la_ligne_de_langue(options_.systeme, sans_blancs_autour(options_.ligne_de_langue));

  // A spec carries its whole schema: each tool's is asked once, and names are
  // compared through a set.
  tous_ = outils_;
  std::set<std::string> noms;
  for (const auto& [nom, rang] : index_) noms.insert(nom);
  for (const auto& outil : options_.reserve) {
    if (!outil) continue;
    // Here the first holder of a name wins, the reverse of the main list: a reserve tool named
    // like a registered one, or like an earlier reserve tool, is left out of tous_.
    if (noms.insert(outil->spec().nom).second) tous_.push_back(outil);
  }
}

std::shared_ptr<Run> Noyau::nouvelle_run(const std::string& conversation_id, const std::string& demande,
                                         OptionsDeRun options) {
  if (!options.permissions) throw std::invalid_argument("une run demande les permissions de sa conversation");
  auto run = std::make_shared<Run>(options.run_id.value_or(nouvel_id_de_run()), conversation_id,
                                   std::move(options.permissions), options_.horloge);
  // Calls the history left unanswered are closed before the new request is appended, so the
  // request stays the last message; _amorcer relies on that position.
  run->messages = domain::cloturer_appels_orphelins(options.historique);
  run->messages.push_back(Message{.role = Role::UTILISATEUR, .texte = demande});
  run->sur_entree = std::move(options.sur_entree);
  run->demande = demande;
  run->dossier_de_travail = std::move(options.dossier_de_travail);
  run->fichiers = std::move(options.fichiers);
  Json donnees{{"conversation_id", conversation_id}, {"text", demande}};
  // Labels add to the event but cannot override it: a label named "text" or "conversation_id" is
  // dropped.
  if (options.etiquettes.is_object())
    for (const auto& [cle, valeur] : options.etiquettes.items())
      if (!donnees.contains(cle)) donnees[cle] = valeur;
  run->noter("run_started", donnees);
  return run;
}

void Noyau::_amorcer(Run& run) {
  // Starters play once, before the first turn, and not while calls are still queued, since the
  // assignment at the end would overwrite that queue.
  if (run.amorcee || run.tours > 0 || !run.appels_restants.empty()) return;
  run.amorcee = true;
  std::vector<std::string> precedentes;
  // Stops before the last message, the current request: with three messages, only indices 0 and 1
  // are read. Writing i + 1 also avoids unsigned wrap-around on an empty list.
  for (std::size_t i = 0; i + 1 < run.messages.size(); ++i) {
    const Message& m = run.messages[i];
    if (m.role == Role::UTILISATEUR && !m.contexte && !m.texte.empty() && !m.texte.starts_with("[Noyau]"))
      precedentes.push_back(m.texte);
  }
  std::vector<AppelOutil> appels;
  for (const auto& amorce : options_.amorces) {
    const bool suit = amorce->suit_la_conversation();
    // Starter calls naming a tool absent from index_ are dropped, which includes tools held only
    // in the reserve.
    for (auto& appel : amorce->appels(run.demande, run.conversation_id, suit ? precedentes : std::vector<std::string>{}))
      if (index_.contains(appel.nom)) appels.push_back(std::move(appel));
  }
  _amorcer_le_deroule(run, appels);
  if (appels.empty()) return;
  // The message takes a copy and the queue then takes the original; swapping the two lines would
  // leave the message without calls.
  run.messages.push_back(Message{.role = Role::ASSISTANT, .texte = {}, .appels = appels});
  run.appels_restants = std::move(appels);
}

// Puts the waiting call both in an assistant message and in the queue, as _amorcer does, so that
// its result answers a call present in the conversation. The waiting call itself is kept;
// _rendre_la_main clears it.
void Noyau::_imposer_le_deroule(Run& run) {
  if (!run.deroule_en_attente) return;
  run.messages.push_back(Message{.role = Role::ASSISTANT, .texte = {}, .appels = {*run.deroule_en_attente}});
  run.appels_restants = {*run.deroule_en_attente};
}

void Noyau::_rendre_la_main(Run& run) {
  run.deroule_en_attente.reset();
  run.outils_du_pas.reset();
  run.consigne_du_pas.clear();
  run.limite_du_pas.reset();
}

// Resumes a paused run with the human's answer. A run that is not waiting, or an answer of the
// wrong kind, returns an error and leaves the run untouched, so the caller may try again.
commun::Resultat<Fin> Noyau::repondre(Run& run, const ReponseHumaine& reponse, const EvenementArret& arret) {
  if (!run.en_pause() || run.appels_restants.empty())
    return commun::Erreur::de("run_sans_attente", "cette run n'attend rien");
  const bool question = std::holds_alternative<domain::Question>(run.en_attente);
  // Equality means a mismatch: a question met by a decision (true, true), or an approval request
  // met by something other than a decision (false, false).
  if (question == std::holds_alternative<DecisionAccord>(reponse))
    return commun::Erreur::de("reponse_inadaptee", question ? "cette run attend une réponse à sa question"
                                                             : "cette run attend une décision d'accord");

  // A copy, because the queue's front is erased below while the call is still needed.
  const AppelOutil appel = run.appels_restants.front();
  const Attente attente = std::move(run.en_attente);
  // A moved-from variant keeps its old alternative, so the wait must be reset explicitly before
  // the run resumes.
  run.en_attente = std::monostate{};

  try {
    if (const auto* enquete = std::get_if<domain::Question>(&attente)) {
      const auto* structurees = std::get_if<domain::Reponses>(&reponse);
      const std::string texte = structurees ? structurees->texte : std::get<std::string>(reponse);
      Json donnees{{"call_id", appel.id}, {"text", texte}};
      if (structurees) donnees["answers"] = domain::en_contrat(*structurees);
      run.noter("question_answer", donnees);
      ++run.questions_repondues;
      const std::string contenu = enquete->questions.empty() ? "Réponse de l'utilisateur : " + texte
                                                             : _rendre_les_reponses(*enquete, reponse);
      _enregistrer(run, appel, carte_ask_user_ ? &*carte_ask_user_ : nullptr,
                   ResultatOutil{.ok = true, .contenu = contenu}, std::nullopt);
      run.appels_restants.erase(run.appels_restants.begin());
      return executer(run, arret);
    }

    const DemandeAccord& demande = std::get<DemandeAccord>(attente);
    const DecisionAccord decision = std::get<DecisionAccord>(reponse);
    run.noter("confirmation_answer", Json{{"request_id", demande.id},
                                          {"call_id", appel.id},
                                          {"decision", domain::code_de_decision(decision)}});
    const bool delegation = appel.nom == "agent" || appel.nom == "sequence";
    const SpecOutil* carte = nullptr;
    // The delegation card is not in cartes_, hence this separate branch. carte stays null when
    // neither lookup succeeds.
    if (delegation && carte_delegation_) {
      carte = &*carte_delegation_;
    } else if (const auto it = cartes_.find(appel.nom); it != cartes_.end()) {
      carte = &it->second;
    }
    // The request holds the call as it was examined, paths repaired: the
    // grant and the refusal bind to that exact call.
    const std::string empreinte = domain::empreinte_d_appel(demande.appel.nom, demande.appel.arguments);

    if (decision == DecisionAccord::REFUSER || decision == DecisionAccord::REFUSER_ET_ARRETER) {
      ResultatOutil refus{.ok = false, .contenu = _message_de_refus(demande, run)};
      if (delegation) refus.issue = domain::IssueDeSousAgent{.etat = domain::EtatDeSousAgent::REFUSE};
      _enregistrer(run, appel, carte, refus, std::nullopt);
      _compter_le_refus(run, empreinte);
      run.autorisations_refusees.insert(cle_d_autorisation(demande));
      run.appels_restants.erase(run.appels_restants.begin());
      // Both refusals record a failed result for the call and remove it. A plain refusal goes on
      // with the remaining calls; this one drops them and ends the run.
      if (decision == DecisionAccord::REFUSER_ET_ARRETER) {
        run.appels_restants.clear();
        return _finir(run, domain::RaisonDeFin::ARRETEE);
      }
      return executer(run, arret);
    }

    // A folder grant goes to the permissions object. If that fails, only a warning is logged, and
    // the call is still approved once below.
    if (decision == DecisionAccord::AUTORISER_DOSSIER && demande.dossier && demande.niveau) {
      auto accorde = run.permissions->autoriser(*demande.dossier, *demande.niveau);
      if (!accorde) journal_du_noyau()->warn("dossier non accordé : {}", accorde.erreur().message);
    } else if (delegation && demande.dossier && demande.niveau) {
      // Any other approval of a delegation ties the folder and level to this call's fingerprint
      // alone.
      run.dossiers_ponctuels[empreinte] = {*demande.dossier, *demande.niveau};
    }
    if (carte && carte->avertissement) run.permissions->marquer_averti(*carte->avertissement);
    // Unlike a refusal, an approval leaves the call at the front of the queue: executer takes it
    // up again, with the grant recorded under its fingerprint.
    run.accords_ponctuels[empreinte] = demande.id;
    return executer(run, arret);
  } catch (const std::exception& e) {
    // Applying the answer failed (a trace that cannot be written): the run ends
    // as a failure of its play would.
    journal_du_noyau()->error("run {} en échec : {}", run.id, texte_de_l_echec(e));
    return _finir(run, domain::RaisonDeFin::ERREUR, {}, commun::phrase_d_exception(e));
  }
}

}  // namespace orvalin::kernel::application
