// Delegation: `agent` hands tasks to sub-agents that play runs of their own,
// side by side on a small pool; `sequence` serves large files range by range
// to step runs. Children are never interactive: their approval requests climb
// to the first interactive run through its counter.

#include "kernel/domain/delegation.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <iterator>
#include <set>
#include <thread>

#include "commun/commun.hpp"
#include "kernel/application/dispatch.hpp"
#include "kernel/application/noyau.hpp"
#include "kernel/domain/permissions.hpp"

namespace orvalin::kernel::application {

using commun::Json;
using domain::AppelOutil;
using domain::DecisionAccord;
using domain::DemandeAccord;
using domain::Fin;
using domain::Message;
using domain::Niveau;
using domain::Role;

namespace {

auto journal_de_la_delegation() { return commun::journal("orvalin.kernel"); }

bool est_tout_blanc(std::string_view texte) { return texte.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::string rogner(std::string_view texte) {
  const auto debut = texte.find_first_not_of(" \t\r\n\f\v");
  if (debut == std::string_view::npos) return {};
  const auto fin = texte.find_last_not_of(" \t\r\n\f\v");
  return std::string(texte.substr(debut, fin - debut + 1));
}

// Arguments come from the model, so a value that is not an object, a missing key and a value of
// another type all give an empty string instead of an exception.
std::string chaine(const Json& arguments, const char* cle) {
  if (!arguments.is_object()) return {};
  const auto it = arguments.find(cle);
  return it != arguments.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Builds a refusal the calling model can read as a result. The failed state goes with the text, so
// the outcome does not have to be guessed from the wording.
ResultatOutil echec(std::string texte) {
  return ResultatOutil{.ok = false,
                       .contenu = std::move(texte),
                       .mutation = false,
                       .issue = domain::IssueDeSousAgent{.etat = domain::EtatDeSousAgent::ECHOUE}};
}

// Puts the parent's id first, then cuts to the limit: r1 and a7 give r1-a7.
std::string id_de_run_fille(const std::string& parent, const std::string& suite) {
  return std::string(commun::premiers_points(parent + "-" + suite, domain::ID_DE_RUN_FILLE_MAX));
}

// The start of an absolute path in a prompt, up to a line feed or a character no path holds.
const commun::Motif& debut_de_chemin() {
  // Matches a drive letter followed by a slash or backslash, or a slash that starts a word. The
  // slash in "and/or" is preceded by a letter and the one in "./src" by a dot, so neither matches.
  // Spaces are allowed inside, which means a match can run on into the sentence; chemin_existant
  // then shortens it.
  static const commun::Motif motif(
      "(?:[A-Za-z]:[\\\\/]|(?<![\\p{L}\\p{N}_.])/(?=[\\p{L}\\p{N}_]))[^\\n\"«»<>|*?]*");
  return motif;
}

// The error code overload turns a file system error into false, so an odd path in a prompt cannot
// throw from here.
bool existe(const std::string& chemin) {
  std::error_code erreur;
  return std::filesystem::exists(std::filesystem::path(chemin), erreur);
}

// The longest prefix of whole words of a run that, without its trailing
// punctuation, exists on the disk.
std::optional<std::string> chemin_existant(std::string_view course) {
  // Tries the longest candidate first because a path may contain spaces. For "/data/a b.txt, puis
  // résume" it tries the whole text, then "/data/a b.txt, puis", then "/data/a b.txt", which is
  // returned if it exists. The shorter "/data/a" is reached only if that fails.
  const std::string net = rogner(course);
  std::vector<std::size_t> fins;
  for (std::size_t i = 0; i < net.size(); ++i)
    if (net[i] == ' ') fins.push_back(i);
  fins.push_back(net.size());
  for (auto it = fins.rbegin(); it != fins.rend(); ++it) {
    std::string candidat = net.substr(0, *it);
    // Punctuation that closes a sentence is removed before the disk is asked, so a file named at
    // the end of a sentence is still found.
    while (!candidat.empty() && std::string_view(" ,;:.)").find(candidat.back()) != std::string_view::npos)
      candidat.pop_back();
    if (candidat.ends_with("»")) candidat.resize(candidat.size() - std::string_view("»").size());
    while (!candidat.empty() && candidat.back() == ' ') candidat.pop_back();
    if (!candidat.empty() && existe(candidat)) return candidat;
  }
  return std::nullopt;
}

// Names a pool thread so that it reads as a sub-agent's in a debugger or `top`.
void nommer_le_fil(std::size_t rang) {
  // Linux limits a thread name to 15 bytes and refuses a longer one outright, hence the cut. The
  // prefix takes 11 of them, which leaves room for a rank of four digits.
  const std::string nom = "sous-agent-" + std::to_string(rang);
  pthread_setname_np(pthread_self(), nom.substr(0, 15).c_str());
}

}  // namespace

// The absolute paths a delegation names: its `files`, then the paths its prompt writes.
std::vector<std::string> chemins_nommes(const Json& arguments) {
  // The set drops repeated paths while the vector keeps the order of first appearance. That order
  // decides which path _accord_de_delegation asks about first.
  std::vector<std::string> chemins;
  std::set<std::string> vus;
  const auto ajouter = [&](std::string chemin) {
    if (vus.insert(chemin).second) chemins.push_back(std::move(chemin));
  };
  if (arguments.is_object())
    if (const auto fichiers = arguments.find("files"); fichiers != arguments.end() && fichiers->is_array())
      for (const auto& f : *fichiers)
        if (f.is_string() && !est_tout_blanc(f.get_ref<const std::string&>())) ajouter(f.get<std::string>());
  // Paths from the prompt are kept only if they exist on the disk, since free text is full of near
  // matches. Entries of `files` were named on purpose and are kept without that test.
  const std::string prompt = chaine(arguments, "prompt");
  for (const auto& c : debut_de_chemin().toutes(prompt))
    if (auto chemin = chemin_existant(std::string_view(prompt).substr(c.debut, c.fin - c.debut)))
      ajouter(std::move(*chemin));
  return chemins;
}

// The pointer leads into the options' own list: the caller does not own it, and it lasts as long
// as that list is unchanged. An unknown name gives null, which both delegation methods turn into a
// failed result.
const domain::SousAgent* Noyau::_carte(const std::string& nom) const {
  const auto it = std::find_if(options_.sous_agents.begin(), options_.sous_agents.end(),
                               [&](const domain::SousAgent& c) { return c.nom == nom; });
  return it == options_.sous_agents.end() ? nullptr : &*it;
}

// Keeps the card's order and shares the tools with this object rather than copying them. A name on
// the card that matches no tool is skipped without an error.
std::vector<std::shared_ptr<Outil>> Noyau::_outils_de_la_carte(const domain::SousAgent& carte) const {
  std::vector<std::shared_ptr<Outil>> outils;
  for (const auto& nom : carte.outils)
    for (const auto& outil : tous_)
      if (outil->spec().nom == nom) {
        outils.push_back(outil);
        break;
      }
  return outils;
}

// Finds the first path the sub-agent could not read and builds one request for it. It gives
// nothing when this object is not interactive, because a child's requests climb through its own
// counter, nor when the same call, by name and arguments, already holds a one-off approval. That
// second test lets an approved call go through when the group is played again.
std::optional<DemandeAccord> Noyau::_accord_de_delegation(Run& run, const AppelOutil& appel) {
  if (!options_.interactif) return std::nullopt;
  if (run.accords_ponctuels.contains(domain::empreinte_d_appel(appel.nom, appel.arguments))) return std::nullopt;
  for (const auto& chemin : chemins_nommes(appel.arguments)) {
    const domain::Decision decision = run.permissions->verifier(chemin, Niveau::LECTURE);
    // Some refusals are not open to a request. They are passed over here without granting
    // anything.
    if (decision.accordee || domain::est_refus_sans_demande(decision.motif)) continue;
    // The request carries the folder to open rather than the file, taken from the decision if it
    // names one and otherwise proposed by the permissions.
    return DemandeAccord{
        .id = nouvel_id_d_accord(),
        .appel = appel,
        .effet = domain::Effet::LECTURE,
        .raison = "le sous-agent doit lire " + chemin + " : " + std::string(domain::texte_de_motif(decision.motif)),
        .dossier = decision.dossier ? *decision.dossier : run.permissions->dossier_a_proposer(chemin),
        .niveau = Niveau::LECTURE,
        .arguments = appel.arguments,
        .motifs = {domain::MotifDAccord{.code = decision.motif == domain::Motif::NIVEAU_INSUFFISANT
                                                   ? domain::CodeDeMotif::NIVEAU_INSUFFISANT
                                                   : domain::CodeDeMotif::HORS_DOSSIERS,
                                        .cible = chemin}}};
  }
  return std::nullopt;
}

namespace {

// Folders granted for the time of a group, and what stood before each: a
// withdrawal puts the earlier grant back, and leaves alone a folder whose
// grant changed meanwhile (an `allow_folder` given during the group).
class Ponctuels {
 public:
  explicit Ponctuels(Permissions& permissions) : permissions_(permissions) {}
  // Copying is forbidden because two copies would each withdraw the same grants on destruction.
  Ponctuels(const Ponctuels&) = delete;
  Ponctuels& operator=(const Ponctuels&) = delete;

  // Raises a folder to the given level and remembers what to restore. If the folder already has
  // that level or more, nothing is recorded and the destructor leaves it alone. Levels are
  // compared as integers, so the order of the enumerators carries meaning.
  void poser(const std::string& dossier, Niveau niveau) {
    const auto avant = niveau_de(dossier);
    if (avant && static_cast<int>(*avant) >= static_cast<int>(niveau)) return;
    auto accorde = permissions_.autoriser(dossier, niveau);
    if (!accorde) {
      journal_de_la_delegation()->warn("accord ponctuel non posé : {}", accorde.erreur().message);
      return;
    }
    // Recorded only after the grant succeeded, so a grant that failed is not withdrawn later.
    poses_.push_back(Pose{.dossier = dossier, .niveau = niveau, .avant = avant});
  }

  // Undoes the grants last first, which matters when one folder was raised twice. From nothing to
  // read, then to a higher level, the last step goes back to read, and the first then finds read
  // and withdraws it. In the other order the first step would see the higher level, take it for an
  // outside change and leave read access behind.
  ~Ponctuels() {
    for (auto it = poses_.rbegin(); it != poses_.rend(); ++it) {
      // An exception leaving a destructor ends the process, so each withdrawal catches its own.
      // One failure does not stop the next folder from being handled.
      try {
        if (niveau_de(it->dossier) != it->niveau) continue;  // changed meanwhile: kept
        permissions_.retirer(it->dossier);
        if (it->avant) {
          auto remis = permissions_.autoriser(it->dossier, *it->avant);
          if (!remis) journal_de_la_delegation()->warn("accord d'avant non remis : {}", remis.erreur().message);
        }
      } catch (const std::exception& e) {
        journal_de_la_delegation()->error("accord ponctuel non retiré : {} ({})", it->dossier, e.what());
      }
    }
  }

 private:
  struct Pose {
    std::string dossier;
    Niveau niveau;
    std::optional<Niveau> avant;
  };

  // Folders are compared by their key under the permissions' dialect and not as raw strings. No
  // value means the folder has no grant of its own in the list.
  std::optional<Niveau> niveau_de(const std::string& dossier) const {
    const std::string cle = domain::cle(dossier, permissions_.dialecte());
    for (const auto& d : permissions_.dossiers())
      if (domain::cle(d.racine, permissions_.dialecte()) == cle) return d.niveau;
    return std::nullopt;
  }

  Permissions& permissions_;
  std::vector<Pose> poses_;
};

}  // namespace

// Plays the leading delegations of the queue, which must not be empty. It returns an end only when
// it pauses for an approval, with the queue still complete; otherwise the group has been run,
// recorded and taken off the queue.
std::optional<Fin> Noyau::_deleguer(Run& run, const EvenementArret& arret) {
  // Either delegation name is answered, whichever card the engine offers.
  const SpecOutil& carte = *carte_delegation_;
  // A group is the unbroken series of calls with the same name at the head. For agent, agent,
  // sequence, agent it holds the first two, and the others wait for a later pass, so the order the
  // model chose is kept.
  const std::string nom = run.appels_restants.front().nom;
  std::vector<AppelOutil> groupe;
  for (const auto& appel : run.appels_restants) {
    if (appel.nom != nom) break;
    groupe.push_back(appel);
  }
  for (const auto& appel : groupe) _noter_l_appel(run, appel, &carte);

  // Approvals come before anything starts: a pause leaves the whole group
  // queued, the call it asks about at its head, where the answer is applied.
  for (std::size_t i = 0; i < groupe.size(); ++i) {
    const AppelOutil& appel = groupe[i];
    auto demande = _accord_de_delegation(run, appel);
    if (!demande) continue;
    // A request already refused is not put again. The call stays in the group and runs without the
    // grant.
    if (run.autorisations_refusees.contains(cle_d_autorisation(*demande))) continue;
    // An automatic approval is stored under the call's fingerprint like a user's answer, so the
    // collecting loop below picks up both in the same way.
    if (_accorder_d_office(run, *demande)) {
      run.accords_ponctuels[domain::empreinte_d_appel(appel.nom, appel.arguments)] = std::string(AUTOPILOTE);
      continue;
    }
    // Moves the call in question to the head and keeps the order of the others: with i at 2, a b c
    // d becomes c a b d. Nothing has started yet, so the whole group can be taken up again after
    // the answer.
    const auto debut = run.appels_restants.begin();
    std::rotate(debut, debut + static_cast<std::ptrdiff_t>(i), debut + static_cast<std::ptrdiff_t>(i) + 1);
    return _demander_l_accord(run, *demande);
  }

  std::vector<std::optional<std::string>> accords(groupe.size());
  // Declared before the work starts so that its destructor runs on the way out, whether by return
  // or by exception. The folders thus stay open while the children run and no longer.
  Ponctuels ponctuels(*run.permissions);
  // Approvals are erased as they are collected, so each serves one call. Of two identical calls in
  // a group, the first takes the approval and the second records none. A folder grant goes into
  // the permissions the children share, so it holds for the whole group.
  for (std::size_t i = 0; i < groupe.size(); ++i) {
    const std::string empreinte = domain::empreinte_d_appel(groupe[i].nom, groupe[i].arguments);
    if (const auto it = run.accords_ponctuels.find(empreinte); it != run.accords_ponctuels.end()) {
      accords[i] = it->second;
      run.accords_ponctuels.erase(it);
    }
    if (const auto it = run.dossiers_ponctuels.find(empreinte); it != run.dossiers_ponctuels.end()) {
      ponctuels.poser(it->second.first, it->second.second);
      run.dossiers_ponctuels.erase(it);
    }
  }

  std::vector<ResultatOutil> resultats(groupe.size());
  if (nom == domain::SEQUENCE) {
    // Sequences of a group run one after the other on the current thread; only `agent` calls use
    // the pool.
    for (std::size_t i = 0; i < groupe.size(); ++i) resultats[i] = _sequencer(run, groupe[i], arret);
  } else {
    // A capacity of zero or less still gives one thread, and there are no more threads than calls:
    // a capacity of 4 with 2 calls starts 2, and with 9 calls it starts 4.
    const auto paralleles = static_cast<std::size_t>(std::max<std::int64_t>(1, options_.capacites().paralleles));
    const std::size_t fils = std::min(paralleles, groupe.size());
    // The shared counter hands each index to a single thread, which takes another as soon as it is
    // free. Each call writes to its own slot of the results and errors, so those vectors need no
    // lock but must not be resized while the pool runs.
    std::atomic<std::size_t> suivant{0};
    std::vector<std::exception_ptr> echecs(groupe.size());
    std::vector<std::thread> pool;
    pool.reserve(fils);
    for (std::size_t rang = 0; rang < fils; ++rang)
      pool.emplace_back([&, rang] {
        nommer_le_fil(rang + 1);
        for (std::size_t i = suivant++; i < groupe.size(); i = suivant++) {
          // An exception that escapes a thread ends the process. It is kept in the call's slot
          // instead, and the thread goes on to the next call.
          try {
            resultats[i] = _run_fille(run, groupe[i], arret);
          } catch (...) {
            echecs[i] = std::current_exception();
          }
        }
      });
    // All threads are joined before any error is looked at, because they use this function's
    // locals by reference. The first error in call order is then thrown again, in which case no
    // result is recorded and the queue keeps the group.
    for (auto& fil : pool) fil.join();
    for (const auto& e : echecs)
      if (e) std::rethrow_exception(e);
  }
  // Results are recorded in the order of the calls, whichever child finished first. The queue is
  // shortened only once the whole group is recorded.
  for (std::size_t i = 0; i < groupe.size(); ++i) _enregistrer(run, groupe[i], &carte, resultats[i], accords[i]);
  run.appels_restants.erase(run.appels_restants.begin(),
                            run.appels_restants.begin() + static_cast<std::ptrdiff_t>(groupe.size()));
  return std::nullopt;
}

// Joins the parts that are not blank with an empty line between them. The sub-agent role must stay
// first and unchanged, because _sequencer cuts it off by its length to put the step role in its
// place.
std::string Noyau::_systeme_de_la_fille(const Run& run, const domain::SousAgent& carte) const {
  std::vector<std::string> parties{domain::systeme_sous_agent(options_.mention_de_langue)};
  if (const std::string environnement = rogner(options_.environnement); !environnement.empty())
    parties.push_back(environnement);
  // Read when the child is prepared, after the folders of the group were opened, so the list shown
  // to the child includes them.
  const auto dossiers = run.permissions->dossiers();
  if (!dossiers.empty()) {
    std::string bloc = "Dossiers accordés à cette tâche :";
    for (const auto& d : dossiers) bloc += "\n- " + d.racine + " (" + std::string(domain::code_de_niveau(d.niveau)) + ")";
    parties.push_back(std::move(bloc));
  }
  if (!est_tout_blanc(carte.consignes)) parties.push_back(carte.consignes);
  return avec_la_ligne_de_langue(commun::joindre(parties, "\n\n"), rogner(options_.ligne_de_langue));
}

// A child gets no cards, so it has no sub-agent of its own to call, and no closing controls. It is
// not interactive and reaches the user through the given requester. The system prompt is left
// empty here and must be filled in by the caller. Turn and token limits come from the card, while
// hooks, clock, capacities and autopilot follow the parent.
OptionsDuNoyau Noyau::_options_de_la_fille(Run& /*run*/, const domain::SousAgent& carte, Demandeur demandeur) const {
  return OptionsDuNoyau{.crochets = options_.crochets,
                        .horloge = options_.horloge,
                        .systeme = {},
                        .limite_de_tours = carte.limite_de_tours,
                        .sous_agents = {},
                        .reserve = {},
                        .capacites = options_.capacites,
                        .interactif = false,
                        .budget_jetons = carte.budget_jetons,
                        .environnement = {},
                        .controles = {},
                        .amorces = {},
                        .demandeur = std::move(demandeur),
                        .autopilote = options_.autopilote};
}

// Runs one child from start to end on the calling thread. An unknown card or a blank prompt comes
// back as a failed result whose text tells the model how to correct its call.
ResultatOutil Noyau::_run_fille(Run& run, const AppelOutil& appel, const EvenementArret& arret) {
  const std::string nom = chaine(appel.arguments, "subagent_type");
  const domain::SousAgent* carte = _carte(nom);
  if (carte == nullptr) {
    std::vector<std::string> connus;
    for (const auto& c : options_.sous_agents) connus.push_back(c.nom);
    return echec("Sous-agent inconnu : " + nom + ". Sous-agents disponibles : " + commun::joindre(connus, ", ") + ".");
  }
  const std::string prompt = chaine(appel.arguments, "prompt");
  // The failure names the task by its description when there is one, so the model can tell which
  // of several parallel delegations to repeat.
  if (est_tout_blanc(prompt)) {
    const std::string description = chaine(appel.arguments, "description");
    return echec("agent « " + (est_tout_blanc(description) ? nom : description) +
                 " » : `prompt` (la tâche, en texte) est requis ; cette délégation n'a pas été faite. Relance-la, "
                 "avec son prompt complet (chemin, pages, ce que tu attends).");
  }
  // Call ids from different children may coincide. The prefix keeps them apart in the parent's
  // trace: c1 inside call a7 becomes a7/c1.
  const std::string prefixe = appel.id + "/";
  OptionsDuNoyau options = _options_de_la_fille(run, *carte, _demandeur_de_la_fille(run, nom, appel.id, prefixe, arret));
  options.systeme = _systeme_de_la_fille(run, *carte);
  Noyau fille(llm_, _outils_de_la_carte(*carte), std::move(options));
  // The child starts with an empty history, so the prompt is all it knows of the conversation. It
  // shares the parent's permissions object, so a folder allowed during its run is open to the
  // parent and the other children too.
  auto run_fille = fille.nouvelle_run(run.conversation_id, prompt,
                                      OptionsDeRun{.historique = {},
                                                   .permissions = run.permissions,
                                                   .sur_entree = _relais(run, nom, appel.id, prefixe),
                                                   .run_id = id_de_run_fille(run.id, appel.id)});
  // The parent's own stop is passed down, so stopping the parent also reaches the child.
  const Fin fin = fille.executer(*run_fille, arret);
  // Only an end in error makes the result a failure. Other ends count as a report, and the issue
  // field tells them apart.
  return ResultatOutil{.ok = fin.raison != domain::RaisonDeFin::ERREUR,
                       .contenu = domain::rapport(fin, "le sous-agent"),
                       .mutation = false,
                       .provenance = "sous-agent " + nom,
                       .tiers = true,
                       .issue = domain::issue(fin)};
}

// Reads each file in ranges, with a fresh run per range, so that no single context has to hold the
// file. What passes from one run to the next is the notes, and a last run merges them when there
// are several.
ResultatOutil Noyau::_sequencer(Run& run, const AppelOutil& appel, const EvenementArret& arret) {
  const std::string nom = chaine(appel.arguments, "subagent_type");
  const domain::SousAgent* carte = _carte(nom);
  // The reading tool is looked up among this object's tools and not on the card, as the steps
  // depend on it whatever the card lists.
  const auto lecture = std::find_if(tous_.begin(), tous_.end(), [](const std::shared_ptr<Outil>& o) {
    return o->spec().nom == domain::OUTIL_DE_LECTURE;
  });
  if (carte == nullptr || lecture == tous_.end()) {
    std::vector<std::string> connus;
    for (const auto& c : options_.sous_agents) connus.push_back(c.nom);
    return echec("sequence : fiche ou lecture inconnue (" + commun::joindre(connus, ", ") + ").");
  }
  // For arguments that are not an object, the end iterator stands for "absent", so the single test
  // below covers that case as well.
  const auto prompt = appel.arguments.is_object() ? appel.arguments.find("prompt") : appel.arguments.end();
  const auto fichiers = appel.arguments.is_object() ? appel.arguments.find("files") : appel.arguments.end();
  if (prompt == appel.arguments.end() || !prompt->is_string() || fichiers == appel.arguments.end() ||
      !fichiers->is_array() || fichiers->empty())
    return echec("sequence : `prompt` et `files` (chemins) sont requis.");

  // The steps keep one way to read, the reading tool placed first. Other tools of the card join
  // only if their effect is not reading, so a step cannot pull in more text than the range it was
  // served through another reader.
  std::vector<std::shared_ptr<Outil>> outils_d_etape{*lecture};
  for (const auto& outil : _outils_de_la_carte(*carte)) {
    const SpecOutil spec = outil->spec();
    if (spec.nom != domain::OUTIL_DE_LECTURE && spec.effet != domain::Effet::LECTURE) outils_d_etape.push_back(outil);
  }
  // The step prompt in place of the sub-agent's role, the rest of the child prompt kept.
  std::string systeme = _systeme_de_la_fille(run, *carte);
  const std::string sous_agent = domain::systeme_sous_agent(options_.mention_de_langue);
  // The cut relies on _systeme_de_la_fille putting the role first. If the role is R and the prompt
  // is R, environment, folders, the result is the step role, environment, folders.
  systeme = domain::systeme_etape(options_.mention_de_langue) + systeme.substr(sous_agent.size());

  const std::string prefixe_de_l_appel = appel.id + "/";
  OptionsDuNoyau options_d_etape =
      _options_de_la_fille(run, *carte, _demandeur_de_la_fille(run, nom, appel.id, prefixe_de_l_appel, arret));
  options_d_etape.systeme = systeme;
  // Copied before the step options are moved away. The synthesis gets its own turn limit and no
  // tools, since its material is already in the notes.
  OptionsDuNoyau options_de_synthese = options_d_etape;
  options_de_synthese.limite_de_tours = domain::TOURS_DE_SYNTHESE;
  Noyau etape(llm_, outils_d_etape, std::move(options_d_etape));
  Noyau synthese(llm_, {}, std::move(options_de_synthese));

  const std::string tache = prompt->get<std::string>();
  std::int64_t n = 0;
  std::vector<std::string> fiches;
  std::vector<std::string> traitees;
  // Plays one run and returns its end, together with the arguments of the next range if the served
  // read left any. A synthesis passes no read and so gets no continuation.
  const auto jouer = [&](Noyau& noyau, const std::string& demande, std::optional<AppelOutil> lecture_servie) {
    // The number runs over the whole call and not per file, which keeps ids distinct. The third
    // run of call a7 in run r1 has the prefix a7/3/, the run id r1-a7-3 and the read id lecture-3.
    ++n;
    const std::string prefixe = appel.id + "/" + std::to_string(n) + "/";
    auto fille = noyau.nouvelle_run(run.conversation_id, demande,
                                    OptionsDeRun{.historique = {},
                                                 .permissions = run.permissions,
                                                 .sur_entree = _relais(run, nom, appel.id, prefixe),
                                                 .run_id = id_de_run_fille(run.id, appel.id + "-" + std::to_string(n))});
    // The read is set up as if the assistant had asked for it. The message gives the result a call
    // to answer, the queue makes the run execute it first, and both must bear the same id.
    if (lecture_servie) {
      lecture_servie->id = "lecture-" + std::to_string(n);
      fille->messages.push_back(Message{.role = Role::ASSISTANT, .texte = {}, .appels = {*lecture_servie}});
      fille->appels_restants = {*lecture_servie};
    }
    const Fin fin = noyau.executer(*fille, arret);
    // Looked up by the id given to the served read, so a continuation left by another call of the
    // same run is not followed. Finding none ends the file.
    std::optional<Json> suite;
    if (lecture_servie)
      if (const auto it = fille->suites.find(lecture_servie->id); it != fille->suites.end()) suite = it->second;
    return std::pair{fin, suite};
  };

  for (const auto& element : *fichiers) {
    // An element that is not a string is taken as its JSON text, so the number 12 becomes the path
    // "12" and goes through the read like any other.
    const std::string chemin = element.is_string() ? element.get<std::string>() : element.dump();
    std::vector<std::string> notes;
    // The first range names just the path. The following ones reuse the arguments the read handed
    // back, unchanged.
    std::optional<Json> plage = Json{{"path", chemin}};
    // A file in three ranges plays steps 1, 2 and 3, the third leaves no continuation, and run 4
    // is the synthesis. The stop is tested before each range, so once it is raised the remaining
    // files go through the outer loop without starting a run.
    while (plage && !arret.est_leve()) {
      const std::size_t rang = notes.size() + 1;
      // Each step receives the notes taken so far on this file and the names of the files already
      // done, which stand in for the history it does not have.
      auto [fin, suite] = jouer(etape, domain::message_d_etape(tache, chemin, notes, traitees),
                                AppelOutil{.id = {}, .nom = std::string(domain::OUTIL_DE_LECTURE), .arguments = *plage});
      notes.push_back(domain::rapport(fin, chemin + ", plage " + std::to_string(rang)));
      plage = std::move(suite);
    }
    // A single note is already the whole account of its file and is used directly, which spares a
    // model call.
    if (notes.size() > 1 && !arret.est_leve()) {
      const Fin fin = jouer(synthese, domain::texte_synthese(chemin, notes), std::nullopt).first;
      fiches.push_back("## " + chemin + "\n" + domain::rapport(fin, chemin));
    } else if (notes.size() == 1) {
      fiches.push_back("## " + chemin + "\n" + notes.front());
    }
    traitees.push_back(chemin);
  }
  std::string texte = fiches.empty() ? std::string("(aucune pièce traitée)") : commun::joindre(fiches, "\n\n");
  domain::IssueDeSousAgent issue{.etat = domain::EtatDeSousAgent::TERMINE, .partiel = false};
  // A stop still gives a successful result, so what was gathered reaches the caller. The line
  // placed in front and the partial state mark it as incomplete.
  if (arret.est_leve()) {
    texte = domain::ligne_de_rapport_partiel("arrêt demandé") + texte;
    issue = domain::IssueDeSousAgent{.etat = domain::EtatDeSousAgent::ARRETE, .partiel = true};
  }
  return ResultatOutil{.ok = true,
                       .contenu = std::move(texte),
                       .mutation = false,
                       .provenance = "lecture séquencée " + nom,
                       .tiers = true,
                       .issue = issue};
}

// Returns the callback that copies a child's trace entries into the parent's. It keeps a plain
// pointer to the parent, which must therefore outlive the child's run; _deleguer sees to this by
// joining its threads before it returns.
SurEntree Noyau::_relais(Run& run, const std::string& nom, const std::string& id_parent, const std::string& prefixe) {
  Run* parent = &run;
  // Bounded where made: a journalled entry that fails the contract breaks every replay.
  const Json sous_agent = Json(commun::tronquer_utf8(nom, domain::SOUS_AGENT_MAX));
  const Json appel_parent =
      id_parent.empty() ? Json(nullptr) : Json(commun::tronquer_utf8(id_parent, domain::APPEL_PARENT_MAX));
  return [parent, sous_agent, appel_parent, prefixe](Run& /*fille*/, const domain::EntreeTrace& entree) {
    // Types outside the relayed list stay in the child's own trace.
    if (std::find(domain::RELAYES.begin(), domain::RELAYES.end(), entree.type) == domain::RELAYES.end()) return;
    // Read once, and the strings gathered before the marks: the parent's lock
    // is held only for what changes the parent.
    Json donnees = entree.donnees();
    std::vector<std::string> chaines;
    // What a child's tools were asked and what they answered becomes material of the parent. The
    // closing check on cited files therefore knows a path that only a sub-agent met. The marks are
    // added afterwards so that they do not count as material.
    if (entree.type == "tool_call" || entree.type == "tool_result") chaines_de(donnees, chaines);
    donnees["subagent"] = sous_agent.get<std::string>().empty() ? Json(nullptr) : sous_agent;
    donnees["subagent_call"] = appel_parent;
    if (donnees.contains("call_id") && donnees["call_id"].is_string())
      donnees["call_id"] = prefixe + donnees["call_id"].get<std::string>();
    // Children of one group relay from several threads at once into the same parent, so its
    // material, counters and trace are changed under its lock.
    std::lock_guard garde(parent->verrou);
    parent->matiere.insert(parent->matiere.end(), std::make_move_iterator(chaines.begin()),
                           std::make_move_iterator(chaines.end()));
    // A child counts turns from its own start, so its number is replaced by the parent's current
    // turn. Its tokens are added to the parent's totals, a missing count being zero.
    if (entree.type == "turn_usage") {
      donnees["turn"] = parent->tours;
      parent->jetons_entree += donnees.value("tokens_in", std::int64_t{0});
      parent->jetons_sortie += donnees.value("tokens_out", std::int64_t{0});
      parent->jetons_du_cache += donnees.value("tokens_cached", std::int64_t{0});
    }
    parent->noter(entree.type, donnees);
  };
}

// Builds the function through which a child asks for an approval. Here the request waits at the
// counter of the interactive run and is written to that run's trace with the child's marks.
Demandeur Noyau::_demandeur_de_la_fille(Run& run, const std::string& nom, const std::string& id_parent,
                                        const std::string& prefixe, const EvenementArret& arret) {
  // A child of a child: its requests climb to the first interactive run.
  if (!options_.interactif) return options_.demandeur;
  Run* parent = &run;
  const Json sous_agent = Json(commun::tronquer_utf8(nom, domain::SOUS_AGENT_MAX));
  const Json appel_parent =
      id_parent.empty() ? Json(nullptr) : Json(commun::tronquer_utf8(id_parent, domain::APPEL_PARENT_MAX));
  return [parent, sous_agent, appel_parent, prefixe, arret](const DemandeAccord& demande) {
    const auto marquer = [&](Json donnees) {
      donnees["call_id"] = prefixe + demande.appel.id;
      donnees["subagent"] = sous_agent;
      donnees["subagent_call"] = appel_parent;
      return donnees;
    };
    // The counter calls the function below when it puts the request forward. If it returns without
    // doing so, neither entry is written, so no answer appears in the trace without its request.
    bool publiee = false;
    const auto decision = parent->guichet.attendre(
        demande,
        [&] {
          publiee = true;
          parent->noter("confirmation_request", marquer(donnees_de_la_demande(demande)));
        },
        arret);
    if (publiee) {
      // Waiting may end without a decision. The trace then shows a refusal with stop, while the
      // caller still receives the empty value.
      const DecisionAccord donnee = decision.value_or(DecisionAccord::REFUSER_ET_ARRETER);
      parent->noter("confirmation_answer", marquer(Json{{"request_id", demande.id},
                                                        {"decision", domain::code_de_decision(donnee)}}));
    }
    // This answer ends more than the one call: it raises the stop the child was started with. An
    // empty decision does not match here and raises nothing.
    if (decision == DecisionAccord::REFUSER_ET_ARRETER) arret.lever();
    return decision;
  };
}

// Settles an approval for a run that cannot ask by itself. It returns the request's id when the
// call may go ahead; otherwise the refusal is already recorded as the call's failed result and
// nothing is returned.
std::optional<std::string> Noyau::_relayer(Run& run, const AppelOutil& appel, const DemandeAccord& demande) {
  // Without a requester the decision stays empty and the call takes the refusal path.
  const std::optional<DecisionAccord> decision = options_.demandeur ? options_.demandeur(demande) : std::nullopt;
  const auto carte = cartes_.find(appel.nom);
  const SpecOutil* spec = carte == cartes_.end() ? nullptr : &carte->second;
  if (decision == DecisionAccord::AUTORISER_UNE_FOIS || decision == DecisionAccord::AUTORISER_DOSSIER) {
    // The folder is opened for good only if the request names both a folder and a level. Lacking
    // either, the answer is worth a single approval.
    if (decision == DecisionAccord::AUTORISER_DOSSIER && demande.dossier && demande.niveau) {
      auto accorde = run.permissions->autoriser(*demande.dossier, *demande.niveau);
      if (!accorde) journal_de_la_delegation()->warn("dossier non accordé : {}", accorde.erreur().message);
    }
    // Marked only once the call is approved, so a refusal does not use up the warning.
    if (spec && spec->avertissement) run.permissions->marquer_averti(*spec->avertissement);
    return demande.id;
  }
  std::string texte;
  // The two texts tell the model whether anybody was asked. The refusal is remembered only when
  // there was a requester, because without one no decision was made about this authorization.
  if (!options_.demandeur) {
    texte = "Refusé sans demande : un sous-agent ne demande pas l'accord de l'utilisateur (" + demande.raison +
            "). Dis-le dans ton rapport.";
  } else {
    texte = "Refusé par l'utilisateur : cet appel n'a pas été exécuté (" + demande.raison +
            "). Continue sans, et dis-le dans ton rapport.";
    run.autorisations_refusees.insert(cle_d_autorisation(demande));
  }
  // Both kinds of refusal are counted under the call's name and arguments, so a model repeating
  // the same call adds to one count.
  _compter_le_refus(run, domain::empreinte_d_appel(appel.nom, appel.arguments));
  _echec(run, appel, spec, std::move(texte));
  return std::nullopt;
}

}  // namespace orvalin::kernel::application
