// Tool dispatch: each queued call is answered once, either by the engine's
// fixed text (invalid, repeated, refused, deferred) or by the tool, after the
// folder grants and the human's approval say it may run.

#include "kernel/application/dispatch.hpp"

#include "commun/commun.hpp"

#include <algorithm>
#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "kernel/application/noyau.hpp"
#include "kernel/domain/effet.hpp"
#include "kernel/domain/permissions.hpp"

namespace orvalin::kernel::application {

using commun::Json;
using domain::AppelOutil;
using domain::Cible;
using domain::CodeDeMotif;
using domain::DemandeAccord;
using domain::Effet;
using domain::Fin;
using domain::Message;
using domain::MotifDAccord;
using domain::Niveau;
using domain::Role;
using domain::SpecOutil;

namespace {

// A progress label as every consumer accepts it: 1 to 200 characters. An
// entry is journalled before it is emitted, so it is bounded here, where it is
// made, never after.
std::string libelle_d_avancement(const std::string& libelle) {
  // An empty or all-blank label gives npos here and takes the fixed text, which keeps the lower
  // bound of one character.
  const bool vide = libelle.find_first_not_of(" \t\r\n") == std::string::npos;
  return vide ? std::string("en cours") : commun::tronquer_utf8(libelle, LIBELLE_MAX);
}

auto journal_du_dispatch() { return commun::journal("orvalin.kernel"); }

using commun::joindre;

// Tests space and the ASCII codes 9 to 13 directly, so the locale plays no part; an empty text
// counts as blank because all_of holds on an empty range.
bool est_blanc(std::string_view texte) {
  return std::all_of(texte.begin(), texte.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The first of these arguments that is a string not blank.
std::optional<std::string> premiere_chaine(const Json& arguments, std::initializer_list<std::string_view> noms) {
  if (!arguments.is_object()) return std::nullopt;
  // The order of the names is their priority: a blank or non-string value under the first name
  // falls through to the next one.
  for (std::string_view nom : noms) {
    const auto it = arguments.find(std::string(nom));
    if (it != arguments.end() && it->is_string() && !est_blanc(it->get_ref<const std::string&>()))
      return it->get<std::string>();
  }
  return std::nullopt;
}

// Every string equal to `faux`, at any depth, becomes `juste`.
void remplacer_les_chaines(Json& valeur, const std::string& faux, const std::string& juste) {
  if (valeur.is_string()) {
    // The whole value must match: with `faux` set to "a/b", the string "a/b/c" stays as it is.
    if (valeur.get_ref<const std::string&>() == faux) valeur = juste;
  } else if (valeur.is_structured()) {
    // Iterating over an object gives its values, so the keys are left alone.
    for (auto& element : valeur) remplacer_les_chaines(element, faux, juste);
  }
}

// A call to an unknown tool has no card; its effect class is then written as null and the entry
// keeps the same keys.
Json donnees_de_l_appel(const AppelOutil& appel, const SpecOutil* carte) {
  return Json{{"call_id", appel.id},
              {"tool", appel.nom},
              {"arguments", json_sur(appel.arguments)},
              {"effect_class", carte ? Json(domain::code_d_effet(carte->effet)) : Json(nullptr)}};
}

}  // namespace

// --- Texts and small rules ---------------------------------------------------

std::string texte_outil_inconnu(std::string_view nom, std::string_view connus) {
  return "Outil inconnu : " + std::string(nom) + ". Outils disponibles : " + std::string(connus) + ".";
}

std::string texte_arguments_invalides(std::string_view nom, std::string_view erreur) {
  return "Arguments invalides pour " + std::string(nom) + " : " + std::string(erreur);
}

std::string texte_ecritures_repetees(std::int64_t fois) {
  return "Refusé : ce fichier a déjà été écrit " + std::to_string(fois) +
         " fois en entier, rien n'a été écrit cette fois. Corrige-le avec edit_file, ou conclus.";
}

std::string texte_refus_repetes(std::int64_t n) {
  return "Cet appel identique a déjà été refusé " + std::to_string(n) +
         " fois : il n'est plus exécuté. Change d'approche (autre chemin, autre outil) ou dis le blocage à "
         "l'utilisateur.";
}

std::string texte_deja_fait(std::int64_t tour) {
  return "Cet appel identique a déjà été fait au tour " + std::to_string(tour) + " ; son résultat est plus haut.";
}

std::string texte_refus_sans_demande(std::string_view chemin, std::string_view motif) {
  return "Refusé : " + std::string(chemin) + " — " + std::string(motif) + ".";
}

std::string texte_refuse_sans_redemander(std::string_view raison) {
  return "Refusé sans redemander : l'utilisateur a déjà refusé cette autorisation dans ce travail (" +
         std::string(raison) + "). " + std::string(NE_REDEMANDE_PAS);
}

// Goes back to the model as the answer to the call, so it has to say both that nothing ran and
// that the call must not be sent again.
std::string texte_differe(std::string_view raison) {
  return "En attente de l'accord de l'utilisateur (" + std::string(raison) +
         ") : rien n'a été exécuté. L'accord lui sera demandé à la fin du travail. Continue tout ce qui ne "
         "dépend pas de cette action, ne relance pas cet appel, et dis dans ta réponse ce qui attend son "
         "accord.";
}

std::string texte_erreur_de_l_outil(std::string_view erreur) { return "Erreur de l'outil : " + std::string(erreur); }

// Starts with a line break because it is appended to the tool's own result.
std::string texte_chemin_redresse(std::string_view paires) {
  return "\n(Chemin redressé vers le fichier accordé : " + std::string(paires) + ".)";
}

std::string_view niveau_lisible(Niveau niveau) {
  switch (niveau) {
    case Niveau::LECTURE: return "lecture";
    case Niveau::ECRITURE: return "écriture";
    case Niveau::EXECUTION: return "exécution";
  }
  // Reached only by a value outside the enumerators; leaving out a default case lets compilers
  // warn when a new level is not handled above.
  return "lecture";
}

// Unlike the accented wording above, which is shown in messages, these names go into the
// authorization key, where a change would stop earlier refusals from matching.
std::string_view nom_de_niveau(Niveau niveau) {
  switch (niveau) {
    case Niveau::LECTURE: return "LECTURE";
    case Niveau::ECRITURE: return "ECRITURE";
    case Niveau::EXECUTION: return "EXECUTION";
  }
  return "LECTURE";
}

// With a folder and a level the key ignores the file: after a refusal under
// "write_file|/a|ECRITURE", another file of /a at that level gives the same key and is not asked
// again. Without them the reason text takes their place, so only the same reason matches.
std::string cle_d_autorisation(const DemandeAccord& demande) {
  if (demande.dossier && demande.niveau)
    return demande.appel.nom + "|" + *demande.dossier + "|" + std::string(nom_de_niveau(*demande.niveau));
  return demande.appel.nom + "|" + demande.raison;
}

// An absent target, folder or level is written as null rather than left out, so readers of the
// entry find the same keys each time.
Json donnees_de_la_demande(const DemandeAccord& demande) {
  Json motifs = Json::array();
  for (const auto& motif : demande.motifs)
    motifs.push_back(Json{{"code", domain::code_de_motif(motif.code)},
                          {"target", motif.cible ? Json(*motif.cible) : Json(nullptr)}});
  return Json{{"request_id", demande.id},
              {"call_id", demande.appel.id},
              {"tool", demande.appel.nom},
              {"arguments", json_sur(demande.arguments)},
              {"effect_class", domain::code_d_effet(demande.effet)},
              {"reason", demande.raison},
              {"folder", demande.dossier ? Json(*demande.dossier) : Json(nullptr)},
              {"level", demande.niveau ? Json(domain::code_de_niveau(*demande.niveau)) : Json(nullptr)},
              {"motives", motifs}};
}

std::string nouvel_id_d_accord() { return "acc-" + commun::hex_aleatoire(6); }

std::string cle_d_ecriture(std::string_view chemin, domain::Dialecte dialecte) { return domain::cle(chemin, dialecte); }

// The arguments are written out and read back; if that text does not parse, the text itself is
// kept as a JSON string, so the entry still shows what was sent.
Json json_sur(const Json& arguments) {
  auto relu = commun::lire_json(commun::ecrire_json(arguments));
  return relu ? std::move(relu).valeur() : Json(commun::ecrire_json(arguments));
}

// The limit applies to the kept text, and the notice comes on top of it. With a limit of 100 and a
// text of 130 characters, the notice reports 30 missing.
std::string tronquer_le_resultat(const std::string& texte, std::int64_t limite) {
  const auto longueur = static_cast<std::int64_t>(commun::longueur_utf8(texte));
  if (longueur <= limite) return texte;
  return commun::tronquer_utf8(texte, static_cast<std::size_t>(limite)) + "\n[… tronqué : " +
         std::to_string(longueur - limite) + " caractères manquants ; relis par morceaux]";
}

std::string texte_de_l_echec(const std::exception& e) {
  // std::exception is polymorphic, so typeid gives the type actually thrown, not the base class of
  // the parameter.
  const char* brut = typeid(e).name();
  int statut = 0;
  char* lisible = abi::__cxa_demangle(brut, nullptr, nullptr, &statut);
  std::string type = (statut == 0 && lisible) ? lisible : brut;
  // __cxa_demangle allocates its result with malloc, and the text was copied into `type` just
  // above; on failure the pointer is null, which free accepts.
  std::free(lisible);
  // The last component outside template arguments.
  int profondeur = 0;
  // Start of the name to keep. For "a::B<c::D>", the "::" at index 1 moves it to 3, the one
  // between the angle brackets is skipped since the depth is 1, and "B<c::D>" remains.
  std::size_t debut = 0;
  for (std::size_t i = 0; i < type.size(); ++i) {
    if (type[i] == '<') ++profondeur;
    else if (type[i] == '>') --profondeur;
    else if (profondeur == 0 && type[i] == ':' && i + 1 < type.size() && type[i + 1] == ':') debut = i + 2;
  }
  return type.substr(debut) + ": " + e.what();
}


// --- Dispatch ------------------------------------------------------------------

Outil* Noyau::_outil(const std::string& nom) const {
  // index_ holds positions in outils_, which keeps ownership: the caller gets a borrowed pointer,
  // null when the name is unknown.
  const auto it = index_.find(nom);
  return it == index_.end() ? nullptr : outils_[it->second].get();
}

// Empties the queue from the front and returns an end only when the run must stop or pause;
// nullopt means that the queue is empty. The stop event is read between calls, so one raised
// during a call takes effect here before the next call.
std::optional<Fin> Noyau::_traiter_appels(Run& run, const EvenementArret& arret) {
  while (!run.appels_restants.empty()) {
    if (arret.est_leve()) return _finir(run, domain::RaisonDeFin::ARRETEE);
    // Copied, so that the call stays valid whatever happens to the queue while it is handled.
    const AppelOutil appel = run.appels_restants.front();
    if (carte_delegation_ && (appel.nom == "agent" || appel.nom == "sequence")) {
      // The delegation answers its group and takes it off the queue.
      if (auto fin = _deleguer(run, arret)) return fin;
      // Skips the erase below, which would drop a call that has not been answered yet.
      continue;
    }
    // On an end, such as a request for approval, this loop leaves the call at the head of the
    // queue; it is erased only once it has been dealt with.
    if (auto fin = _traiter_un(run, appel, arret)) return fin;
    run.appels_restants.erase(run.appels_restants.begin());
  }
  return std::nullopt;
}

void Noyau::_noter_l_appel(Run& run, const AppelOutil& appel, const SpecOutil* carte) {
  // A call can come through more than once, for example when _demander_le_differe has already
  // noted it before queueing it. The set of ids keeps its journal entry single.
  if (!run.appels_traces.insert(appel.id).second) return;
  run.noter("tool_call", donnees_de_l_appel(appel, carte));
}

ContexteOutil Noyau::_contexte(Run& run, const EvenementArret& arret) {
  ContexteOutil contexte;
  contexte.conversation_id = run.conversation_id;
  contexte.run_id = run.id;
  contexte.arret = arret;
  contexte.tour = run.tours;
  contexte.caracteres_max = _limite_resultat();
  // The progress function holds a plain pointer to the run, so the context and its copies must not
  // be used after the run is gone.
  Run* cible = &run;
  contexte.avancer = [cible](std::int64_t etape, std::int64_t total, const std::string& libelle) {
    // Both numbers are raised to at least 1: step 0 of 0 is journalled as 1 of 1.
    cible->noter("progress", Json{{"step", std::max<std::int64_t>(1, etape)},
                                  {"total", std::max<std::int64_t>(1, total)},
                                  {"label", libelle_d_avancement(libelle)}});
  };
  const domain::Capacites capacites = options_.capacites();
  contexte.voit_les_images = capacites.vision;
  contexte.local = capacites.local;
  // The functions below share ownership of the permissions and query them when called, so they see
  // a folder granted after the context was built.
  std::shared_ptr<Permissions> permissions = run.permissions;
  contexte.lisible = [permissions](const std::string& chemin) {
    return permissions->verifier(chemin, Niveau::LECTURE).accordee;
  };
  contexte.dossiers_accordes = [permissions] { return permissions->dossiers(); };
  contexte.lieux_proteges = [permissions] { return permissions->lieux_proteges(); };
  _fournir_sources_et_fil(run, contexte);
  contexte.demande = run.demande;
  return contexte;
}

std::optional<Fin> Noyau::_traiter_un(Run& run, const AppelOutil& appel, const EvenementArret& arret) {
  // Without its card, ask_user is treated like the other names and looked up among the tools.
  const bool question = appel.nom == "ask_user" && carte_ask_user_.has_value();
  const SpecOutil* carte = nullptr;
  if (question) {
    carte = &*carte_ask_user_;
  } else if (const auto it = cartes_.find(appel.nom); it != cartes_.end()) {
    carte = &it->second;
  }
  // Noted before the lookup, so a call to an unknown tool also leaves its trace before its answer.
  _noter_l_appel(run, appel, carte);
  if (question) return _poser_la_question(run, appel);
  Outil* outil = _outil(appel.nom);
  if (outil == nullptr) {
    std::vector<std::string> connus;
    for (const auto& spec : specs_) connus.push_back(spec.nom);
    // An unknown name is answered with the list of known ones and the run goes on, which lets the
    // model correct itself.
    _echec(run, appel, nullptr, texte_outil_inconnu(appel.nom, joindre(connus, ", ")));
    return std::nullopt;
  }
  ContexteOutil contexte = _contexte(run, arret);
  return _traiter_outil(run, appel, *outil, contexte);
}

// Takes one call through its stages: path correction, answers that need no execution, approval,
// execution, hooks, record. An end is returned only when a human must be asked; the other exits
// return nullopt and let the queue advance.
std::optional<Fin> Noyau::_traiter_outil(Run& run, const AppelOutil& demande, Outil& outil, ContexteOutil& contexte) {
  // at() throws when the name has no card, so a tool found in index_ must also be in cartes_.
  const SpecOutil& carte = cartes_.at(demande.nom);

  // A read path miscopied by the model is turned to the one granted file it stands for.
  AppelOutil appel = demande;
  std::vector<std::pair<std::string, std::string>> redresses;
  try {
    // The targets are read from the original request while the replacements go into the copy, so
    // one correction does not alter the paths still to be examined.
    for (const Cible& cible : outil.cibles(demande.arguments)) {
      const auto juste = run.permissions->redresse(cible.chemin, cible.niveau);
      if (!juste || *juste == cible.chemin) continue;
      const std::pair<std::string, std::string> paire{cible.chemin, *juste};
      // A file listed twice among the targets is corrected once, since the replacement already
      // covers the whole argument tree, and is mentioned once in the note.
      if (std::find(redresses.begin(), redresses.end(), paire) != redresses.end()) continue;
      redresses.push_back(paire);
      remplacer_les_chaines(appel.arguments, paire.first, paire.second);
    }
  } catch (const std::exception& e) {
    journal_du_dispatch()->debug("run {} : cibles de {} illisibles, pas de redressement : {}", run.id, appel.nom,
                                 e.what());
    // Drops corrections made before the exception: the call goes on with the arguments as
    // received, and no note claims otherwise.
    appel = demande;
    redresses.clear();
  }
  // Taken after the correction, so a miscopied path and the right one count as the same call for
  // refusals, repeated reads and one-time approvals.
  const std::string empreinte = domain::empreinte_d_appel(appel.nom, appel.arguments);

  if (auto reponse = _prealable(run, appel, outil, carte, empreinte, contexte)) {
    _enregistrer(run, appel, &carte, *reponse, std::nullopt);
    return std::nullopt;
  }

  std::optional<std::string> accord;
  // A one-time approval is tied to the fingerprint, hence to these exact arguments, and replaces
  // the whole approval check. It is erased before execution, so the same call sent again needs a
  // new one. The checks of _prealable have already applied.
  if (const auto ponctuel = run.accords_ponctuels.find(empreinte); ponctuel != run.accords_ponctuels.end()) {
    accord = ponctuel->second;
    run.accords_ponctuels.erase(ponctuel);
  } else {
    const Besoin besoin = _besoin_d_accord(run, outil, carte, appel, contexte);
    // The text alternative is a refusal that no approval could lift; it is counted, so that
    // repeats end up stopped in _prealable.
    if (const auto* refus = std::get_if<std::string>(&besoin)) {
      _compter_le_refus(run, empreinte);
      _echec(run, appel, &carte, *refus);
      return std::nullopt;
    }
    const auto* requete = std::get_if<DemandeAccord>(&besoin);
    if (requete && run.autorisations_refusees.contains(cle_d_autorisation(*requete))) {
      _compter_le_refus(run, empreinte);
      _echec(run, appel, &carte, texte_refuse_sans_redemander(requete->raison));
      return std::nullopt;
    }
    // Must come before the automatic grant, which would otherwise let through an action whose
    // approval is imperative.
    if (options_.autopilote() && _differer(run, appel, outil, carte, besoin, contexte)) return std::nullopt;
    if (requete) {
      // Two levels of optional: the outer one is empty when autopilot is off, the inner one holds
      // the refusal text, or nothing when the grant is given.
      if (const auto office = _accorder_d_office(run, *requete)) {
        if (const auto& refus = *office) {
          _compter_le_refus(run, empreinte);
          _echec(run, appel, &carte, *refus);
          return std::nullopt;
        }
        accord = std::string(AUTOPILOTE);
      } else if (!options_.interactif) {
        // Without an interactive user the request is relayed. If no approval comes back, the tool
        // is not run and the queue moves on.
        accord = _relayer(run, appel, *requete);
        if (!accord) return std::nullopt;
      } else {
        // The only exit of this method that ends the run: the tool has not been executed and
        // nothing is recorded as its result.
        return _demander_l_accord(run, *requete);
      }
    }
  }

  ResultatOutil resultat;
  // An exception becomes a failed result, so a faulty tool costs one answer and not the run. The
  // log keeps the exception type, while the model gets a phrase made from it.
  try {
    resultat = outil.executer(appel.arguments, contexte);
  } catch (const std::exception& e) {
    journal_du_dispatch()->warn("run {} : l'outil {} a échoué : {}", run.id, appel.nom, texte_de_l_echec(e));
    resultat = ResultatOutil{.ok = false, .contenu = texte_erreur_de_l_outil(commun::phrase_d_exception(e))};
  } catch (...) {
    journal_du_dispatch()->warn("run {} : l'outil {} a échoué sans exception standard", run.id, appel.nom);
    resultat = ResultatOutil{.ok = false, .contenu = texte_erreur_de_l_outil("exception inconnue")};
  }
  // The hooks form a chain: each receives what the previous one returned, failed results included,
  // so their order matters.
  for (const auto& crochet : options_.crochets) resultat = crochet->apres(appel, std::move(resultat), contexte);
  resultat = _suivre_l_ecriture(run, appel, std::move(resultat));
  // Added after the hooks, so they see the tool's result without it; the model learns which path
  // was really used.
  if (!redresses.empty()) {
    std::vector<std::string> paires;
    for (const auto& [faux, juste] : redresses) paires.push_back(faux + " → " + juste);
    resultat.contenu += texte_chemin_redresse(joindre(paires, " ; "));
  }
  const bool action = !domain::est_sans_effet(carte.effet);
  // A result marked `libere` does not count as an attempted action.
  if (action && !resultat.libere) run.action_tentee = true;
  _enregistrer(run, appel, &carte, resultat, accord);
  if (resultat.suite) run.suites[appel.id] = *resultat.suite;
  // Remembers the turn of a successful read for the repeat check in _prealable. A failed read is
  // not stored, so it may be tried again.
  if (!action && resultat.ok) run.lectures_faites[empreinte] = {run.tours};
  // An action that may have changed something clears the refusal counts, since calls refused
  // before may now succeed. An unset mutation counts as a possible change: only an explicit false,
  // or a result still pending, keeps the counts.
  if (action && resultat.mutation != std::optional<bool>(false) && !resultat.en_attente) run.refus.clear();
  return std::nullopt;
}

// Gives the answer of a call that must not reach the tool, or nullopt to let it go on. The caller
// records the answer; nothing here asks the human.
std::optional<ResultatOutil> Noyau::_prealable(Run& run, const AppelOutil& appel, const Outil& outil,
                                               const SpecOutil& carte, const std::string& empreinte,
                                               const ContexteOutil& contexte) {
  auto echec = [](std::string texte, std::optional<bool> mutation = std::nullopt) {
    return ResultatOutil{.ok = false, .contenu = std::move(texte), .mutation = mutation};
  };
  // Before the tool's own rules, which all walk the arguments.
  if (commun::imbrication(appel.arguments) > domain::IMBRICATION_DES_ARGUMENTS)
    return echec(texte_arguments_invalides(appel.nom, ARGUMENTS_TROP_PROFONDS));
  if (auto erreur = outil.valider(appel.arguments)) return echec(texte_arguments_invalides(appel.nom, *erreur));

  if (appel.nom == "write_file") {
    if (auto chemin = premiere_chaine(appel.arguments, {"path"})) {
      // The count belongs to the file, not to the content, so a new version of the text is refused
      // too once the threshold is reached. The refusal carries mutation false to state that
      // nothing was written.
      const auto it = run.ecritures_entieres.find(cle_d_ecriture(*chemin, run.permissions->dialecte()));
      if (it != run.ecritures_entieres.end() && it->second >= ECRITURES_AVANT_REFUS)
        return echec(texte_ecritures_repetees(it->second), false);
    }
  }

  // Looks at top-level strings and at their beginning only, so a text that quotes the marker
  // further on is accepted.
  if (carte.effet == Effet::ECRITURE && appel.arguments.is_object()) {
    for (const auto& [nom, valeur] : appel.arguments.items())
      if (valeur.is_string() && valeur.get_ref<const std::string&>().starts_with(MARQUEUR_D_EFFACEMENT))
        return echec(std::string(MARQUEUR_REFUSE), false);
  }

  // This answer does not raise the count, so the number it quotes stays put until an action in
  // _traiter_outil clears the counts.
  if (const auto it = run.refus.find(empreinte); it != run.refus.end() && it->second >= REFUS_REPETES)
    return echec(texte_refus_repetes(it->second));

  if (domain::est_sans_effet(carte.effet)) {
    if (const auto it = run.lectures_faites.find(empreinte); it != run.lectures_faites.end()) {
      // The repeat is added before the size is tested, and the first read counts too. A read made
      // in turn 3 and repeated in turn 5 gives {3, 5}, size 2; below the threshold the answer
      // points to turn 3, where the result is.
      it->second.push_back(run.tours);
      if (static_cast<std::int64_t>(it->second.size()) >= REFUS_A_PARTIR_DE)
        return echec(std::string(APPEL_REPETE_REFUSE));
      return ResultatOutil{.ok = true, .contenu = texte_deja_fait(it->second.front()), .mutation = false};
    }
  }

  // The hooks come last and see only calls that passed the rules above. The first refusal wins
  // and, unlike the answers above, is counted for this fingerprint.
  for (const auto& crochet : options_.crochets) {
    if (auto refus = crochet->avant(appel, contexte)) {
      _compter_le_refus(run, empreinte);
      return echec(std::move(*refus));
    }
  }
  return std::nullopt;
}

// Three outcomes: monostate lets the call run, a text refuses it without asking, a DemandeAccord
// needs approval. The reasons are gathered into one request, so the human answers once per call.
Noyau::Besoin Noyau::_besoin_d_accord(Run& run, const Outil& outil, const SpecOutil& carte, const AppelOutil& appel,
                                      const ContexteOutil& contexte) {
  Permissions& permissions = *run.permissions;
  std::vector<std::string> raisons;
  std::vector<MotifDAccord> motifs;
  std::optional<std::string> dossier;
  std::optional<Niveau> niveau;

  for (const Cible& cible : outil.cibles(appel.arguments)) {
    const domain::Decision decision = permissions.verifier(cible.chemin, cible.niveau);
    if (decision.accordee) {
      // Reading a granted path that cannot be found is answered at once, since there is nothing to
      // approve.
      if (cible.niveau == Niveau::LECTURE)
        if (auto absent = permissions.introuvable(cible.chemin, cible.niveau)) return *absent;
      continue;
    }
    const std::string motif(domain::texte_de_motif(decision.motif));
    if (domain::est_refus_sans_demande(decision.motif)) return texte_refus_sans_demande(cible.chemin, motif);
    // The first ungranted target sets the folder to propose.
    if (!dossier) dossier = decision.dossier ? *decision.dossier : permissions.dossier_a_proposer(cible.chemin);
    // Keeps the highest level asked: a target to read followed by one to write gives ECRITURE. The
    // comparison relies on the enumerators being declared from the weakest to the strongest.
    if (!niveau || static_cast<int>(cible.niveau) > static_cast<int>(*niveau)) niveau = cible.niveau;
    std::string indice;
    if (cible.niveau == Niveau::LECTURE) {
      const std::vector<std::string> proches = permissions.proches(cible.chemin);
      if (!proches.empty()) indice = " (fichiers accordés proches : " + joindre(proches, " ; ") + ")";
    }
    raisons.push_back(cible.chemin + " : " + motif + indice);
    motifs.push_back(MotifDAccord{.code = decision.motif == domain::Motif::NIVEAU_INSUFFISANT
                                              ? CodeDeMotif::NIVEAU_INSUFFISANT
                                              : CodeDeMotif::HORS_DOSSIERS,
                                  .cible = cible.chemin});
  }

  // An outgoing tool has at least this reason, so it cannot come out of here without a request.
  if (carte.effet == Effet::SORTANT) {
    raisons.emplace_back(RAISON_SORTANTE);
    motifs.push_back(MotifDAccord{.code = CodeDeMotif::SORTANT, .cible = std::nullopt});
  }
  bool raison_propre = false;
  if (auto raison = outil.raison_d_accord(appel.arguments, contexte); raison && !raison->empty()) {
    raisons.push_back(*raison);
    raison_propre = true;
  }
  // The imperative reason may be the very text the tool has just given; comparing texts avoids
  // showing it twice.
  if (auto imperatif = accord_imperatif(outil, appel.arguments, contexte);
      imperatif && std::find(raisons.begin(), raisons.end(), *imperatif) == raisons.end()) {
    raisons.push_back(*imperatif);
    raison_propre = true;
  }
  // A reason given by the tool itself also needs a code: COMMANDE for an execution, SORTANT
  // otherwise. For a write tool it stays in the text alone.
  if (raison_propre && carte.effet != Effet::ECRITURE) {
    const MotifDAccord motif =
        carte.effet == Effet::EXECUTION
            ? MotifDAccord{.code = CodeDeMotif::COMMANDE, .cible = premiere_chaine(appel.arguments, {"command"})}
            : MotifDAccord{.code = CodeDeMotif::SORTANT, .cible = premiere_chaine(appel.arguments, {"url", "query"})};
    // Compared by code only: an outgoing tool already carries SORTANT from the step above and gets
    // no second one.
    const bool deja = std::any_of(motifs.begin(), motifs.end(), [&](const MotifDAccord& m) { return m.code == motif.code; });
    if (!deja) motifs.push_back(motif);
  }
  // The card's warning is one more reason until the permissions mark it as given, so it does not
  // come back with later calls.
  if (carte.avertissement && !permissions.est_averti(*carte.avertissement)) raisons.push_back(*carte.avertissement);

  if (raisons.empty()) return std::monostate{};
  return DemandeAccord{.id = nouvel_id_d_accord(),
                       .appel = appel,
                       .effet = carte.effet,
                       .raison = joindre(raisons, "; "),
                       .dossier = dossier,
                       .niveau = niveau,
                       .arguments = appel.arguments,
                       .motifs = std::move(motifs)};
}

std::optional<std::optional<std::string>> Noyau::_accorder_d_office(Run& run, const DemandeAccord& demande) {
  if (!options_.autopilote()) return std::nullopt;
  if (demande.dossier && demande.niveau) {
    // No human stands behind this grant: a folder that cannot be granted
    // (a protected root) means the call does not run at all.
    auto accorde = run.permissions->autoriser(*demande.dossier, *demande.niveau);
    if (!accorde) {
      journal_du_dispatch()->warn("dossier non accordé : {}", accorde.erreur().message);
      // The refusal names the first target among the motives, which the model recognises from its
      // call; the folder serves only when no motive has one.
      std::string chemin = *demande.dossier;
      for (const MotifDAccord& motif : demande.motifs)
        if (motif.cible) {
          chemin = *motif.cible;
          break;
        }
      return std::optional<std::string>(texte_refus_sans_demande(chemin, accorde.erreur().message));
    }
  }
  if (const auto it = cartes_.find(demande.appel.nom); it != cartes_.end() && it->second.avertissement)
    run.permissions->marquer_averti(*it->second.avertissement);
  // An engaged outer optional around an empty inner one, which means granted. std::nullopt here
  // would tell the caller that autopilot had not decided.
  return std::optional<std::string>();
}

// Sets aside a call whose approval is imperative and answers it at once, so the rest of the work
// can go on. Returns false, with nothing recorded, when the call has no such reason.
bool Noyau::_differer(Run& run, const AppelOutil& appel, const Outil& outil, const SpecOutil& carte,
                      const Besoin& besoin, const ContexteOutil& contexte) {
  const auto imperatif = accord_imperatif(outil, appel.arguments, contexte);
  if (!imperatif) return false;
  DemandeAccord demande;
  // An existing request is reused because it also holds the folder, the level and the other
  // reasons. The refusal text was handled by the caller, so the other branch is for a call that
  // needed nothing else.
  if (const auto* requete = std::get_if<DemandeAccord>(&besoin)) {
    demande = *requete;
  } else {
    demande = DemandeAccord{
        .id = nouvel_id_d_accord(),
        .appel = appel,
        .effet = Effet::EXECUTION,
        .raison = *imperatif,
        .dossier = std::nullopt,
        .niveau = std::nullopt,
        .arguments = appel.arguments,
        .motifs = {MotifDAccord{.code = CodeDeMotif::COMMANDE, .cible = premiere_chaine(appel.arguments, {"command"})}}};
  }
  run.accords_differes.push_back(demande);
  // Answered as a failure but not counted as a refusal, since the human has not decided yet.
  _echec(run, appel, &carte, texte_differe(demande.raison));
  return true;
}

// Takes the oldest deferred request and pauses the run on it, one per call of this method. Outside
// interactive mode the requests stay in the list.
std::optional<Fin> Noyau::_demander_le_differe(Run& run) {
  if (!options_.interactif || run.accords_differes.empty()) return std::nullopt;
  DemandeAccord demande = run.accords_differes.front();
  run.accords_differes.erase(run.accords_differes.begin());
  // The original id already has its answer, the deferral text, so the call returns under a new
  // one: "c7" becomes "c7-accord". With the old id _noter_l_appel would also stay silent.
  const AppelOutil appel{.id = demande.appel.id + "-accord", .nom = demande.appel.nom, .arguments = demande.appel.arguments};
  // A tool's answer has to follow an assistant message that carries its call. The last message is
  // used if it is the assistant's and has no calls; otherwise an empty one is added.
  if (!run.messages.empty() && run.messages.back().role == Role::ASSISTANT && run.messages.back().appels.empty())
    run.messages.back().appels = {appel};
  else
    run.messages.push_back(Message{.role = Role::ASSISTANT, .texte = {}, .appels = {appel}});
  // Replaces the whole queue, so this must run only when no other call is waiting there.
  run.appels_restants = {appel};
  const auto carte = cartes_.find(appel.nom);
  _noter_l_appel(run, appel, carte == cartes_.end() ? nullptr : &carte->second);
  // The request must refer to the new id, so that its journal entry matches the call just noted.
  demande.appel = appel;
  return _demander_l_accord(run, demande);
}

Fin Noyau::_demander_l_accord(Run& run, const DemandeAccord& demande) {
  // The request is stored and journalled before the run is ended, so that whoever handles the
  // pause finds it in place.
  run.en_attente = demande;
  run.noter("confirmation_request", donnees_de_la_demande(demande));
  return _finir(run, domain::RaisonDeFin::ACCORD);
}

// Turns a result into the tool message for the model, the journal entry and the run's counters.
// Refusals pass here as well as executions, which gives a call its answer whether or not the tool
// ran.
void Noyau::_enregistrer(Run& run, const AppelOutil& appel, const SpecOutil* carte, const ResultatOutil& resultat,
                         std::optional<std::string> accord) {
  const bool effet = carte != nullptr && domain::a_produit_un_effet(*carte, resultat);
  const bool mutation = carte != nullptr && domain::a_produit_une_mutation(*carte, resultat);
  if (resultat.libere) _rendre_la_main(run);

  {
    // The lock covers the additions to `matiere` and is released at the end of the block, before
    // the message and the journal entry are built.
    std::lock_guard garde(run.verrou);
    chaines_de(appel.arguments, run.matiere);
    // The full content is kept here, before the cut made for the model below.
    run.matiere.push_back(resultat.contenu);
    run.matiere.insert(run.matiere.end(), resultat.fichiers_produits.begin(), resultat.fichiers_produits.end());
  }

  // Cut first, wrapped second: the other way round, the limit could remove the end of the marking
  // around third-party text.
  std::string texte = tronquer_le_resultat(resultat.contenu, _limite_resultat());
  if (resultat.tiers) texte = domain::donnee_citee(texte, resultat.provenance.value_or(std::string()));
  run.messages.push_back(Message{.role = Role::OUTIL,
                                 .texte = std::move(texte),
                                 .appels = {},
                                 .id_appel = appel.id,
                                 .nom_outil = appel.nom,
                                 .contexte = false,
                                 .images = resultat.images});

  // The summary comes from the uncut content with its own bound, so it carries neither the
  // truncation notice nor the third-party marking.
  Json donnees{{"call_id", appel.id},
               {"tool", appel.nom},
               {"ok", resultat.ok},
               {"summary", commun::tronquer_utf8(resultat.contenu, RESUME_MAX)},
               {"effect", effet},
               {"mutation", resultat.mutation ? Json(*resultat.mutation) : Json(nullptr)},
               {"approval", accord ? Json(*accord) : Json(nullptr)},
               {"produced_files", resultat.fichiers_produits}};
  if (resultat.issue)
    donnees["outcome"] = Json{{"state", domain::code_d_etat(resultat.issue->etat)}, {"partial", resultat.issue->partiel}};
  run.noter("tool_result", donnees);

  // Only new content counts towards the turn's gain: two successful results with the same 500
  // characters add 500 once. The test on `ok` comes first, so a failed result is not remembered as
  // seen.
  if (resultat.ok && run.contenus_vus.insert(commun::sha256_hex(resultat.contenu)).second)
    run.apport_du_tour += static_cast<std::int64_t>(commun::longueur_utf8(resultat.contenu));
  // The mutation flag concerns the turn, the effect flag the run; nothing here sets either back to
  // false.
  if (mutation) run.mutation_du_tour = true;
  if (effet) run.effet_produit = true;
}

void Noyau::_echec(Run& run, const AppelOutil& appel, const SpecOutil* carte, std::string texte,
                   std::optional<bool> mutation) {
  _enregistrer(run, appel, carte, ResultatOutil{.ok = false, .contenu = std::move(texte), .mutation = mutation},
               std::nullopt);
}

// The subscript creates a missing count at zero, so the first refusal gives 1.
void Noyau::_compter_le_refus(Run& run, const std::string& empreinte) { ++run.refus[empreinte]; }

std::string Noyau::_message_de_refus(const DemandeAccord& demande, const Run& run) const {
  std::string message = "Refusé par l'utilisateur : l'appel n'a pas été exécuté (" + demande.raison + "). " +
                        std::string(NE_REDEMANDE_PAS);
  // Without a folder in the request, the refusal was not about access, and listing the granted
  // folders would not help the model.
  if (!demande.dossier) return message;
  const auto dossiers = run.permissions->dossiers();
  // With no folder granted there is nowhere to send the model, so it is told to ask for the
  // documents.
  if (dossiers.empty()) return message + " Aucun dossier n'est accordé : demande à l'utilisateur de déposer les pièces.";
  std::vector<std::string> accordes;
  for (const auto& d : dossiers) accordes.push_back(d.racine + " (" + std::string(niveau_lisible(d.niveau)) + ")");
  return message + " Dossiers accordés à la conversation : " + joindre(accordes, " ; ") +
         ". Travaille dans ces dossiers, ou demande autre chose à l'utilisateur (ask_user).";
}

}  // namespace orvalin::kernel::application
