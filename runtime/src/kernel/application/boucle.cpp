// The run loop: turns, the model call and its recoveries, the forced
// conclusion and the end of a play.

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "commun/commun.hpp"
#include "kernel/application/dispatch.hpp"
#include "kernel/application/noyau.hpp"
#include "kernel/application/requete.hpp"
#include "kernel/domain/effet.hpp"

namespace orvalin::kernel::application {

using commun::Json;
using domain::Fin;
using domain::Message;
using domain::RaisonDeFin;
using domain::Role;
using domain::SpecOutil;

namespace {

auto journal_du_noyau() { return commun::journal("orvalin.kernel"); }

// _finir looks for this marker twice: in a tool's result, to find where the verified block starts,
// and in the answer, to avoid adding the block a second time.
constexpr std::string_view MARQUE_VERIFIEE = "[Vérifié par Orvalin]";

// An empty text counts as blank, since all_of holds over nothing; _inexploitable relies on it to
// reject an empty reply. Only these six ASCII characters are blank, so a non-breaking space counts
// as content.
bool est_blanc(std::string_view texte) {
  return std::all_of(texte.begin(), texte.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

std::string sans_blancs_finaux(std::string texte) {
  while (!texte.empty() && est_blanc(std::string_view(&texte.back(), 1))) texte.pop_back();
  return texte;
}

std::string sans_blancs_autour(std::string_view texte) {
  // For a text made only of blanks, debut reaches size(), where substr is still valid and gives an
  // empty text.
  std::size_t debut = 0;
  while (debut < texte.size() && est_blanc(texte.substr(debut, 1))) ++debut;
  return sans_blancs_finaux(std::string(texte.substr(debut)));
}

// The text, two line feeds, then the addition; the addition alone after a blank text.
std::string apres_le_texte(const std::string& texte, const std::string& ajout) {
  if (est_blanc(texte)) return ajout;
  // Trailing blanks go first so that exactly one empty line separates the parts: "Fini.\n" and
  // "note" give "Fini.\n\nnote".
  return sans_blancs_finaux(texte) + "\n\n" + ajout;
}

// A model failure that is no exception of the standard library still ends the run.
class ContexteToujoursDepasse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

// Three quarters of the model's context, capped by LIMITE_RESULTAT: a context of 8000 gives 6000
// unless the cap is lower.
std::int64_t Noyau::_limite_resultat() const {
  const domain::Capacites capacites = options_.capacites();
  return std::min<std::int64_t>(LIMITE_RESULTAT, capacites.contexte / 4 * 3);
}

// No list for the step means all the tools, whereas a list that is set but empty offers none. The
// order of specs_ is kept, and a listed name that specs_ lacks is silently ignored.
std::vector<SpecOutil> Noyau::_outils_du_tour(const Run& run) const {
  if (!run.outils_du_pas) return specs_;
  std::vector<SpecOutil> offerts;
  for (const SpecOutil& spec : specs_)
    if (std::find(run.outils_du_pas->begin(), run.outils_du_pas->end(), spec.nom) != run.outils_du_pas->end())
      offerts.push_back(spec);
  return offerts;
}

// A positive step limit replaces the general one, even when it is higher; zero or a negative value
// falls back to the options.
std::int64_t Noyau::_limite_du_tour(const Run& run) const {
  if (run.limite_du_pas && *run.limite_du_pas > 0) return *run.limite_du_pas;
  return options_.limite_de_tours;
}

void Noyau::_noter_texte(Run& run, const std::string& texte) {
  run.noter("text", Json{{"turn", run.tours}, {"text", texte}});
}

// A standard exception that leaves the loop becomes an end with ERREUR. The reason returned can
// still be TERMINEE, because _finir gives back an answer put aside earlier instead of the error.
Fin Noyau::executer(Run& run, const EvenementArret& arret) {
  try {
    return _boucle(run, arret);
  } catch (const std::exception& e) {
    journal_du_noyau()->error("run {} en échec : {}", run.id, texte_de_l_echec(e));
    // What the user reads; the type stays in the log line above.
    const std::string erreur = commun::phrase_d_exception(e);
    try {
      return _finir(run, RaisonDeFin::ERREUR, {}, erreur);
    } catch (const std::exception& encore) {
      // The trace itself cannot be written: the end is still given to the caller.
      journal_du_noyau()->error("run {} : fin non tracée : {}", run.id, texte_de_l_echec(encore));
      // The end is built by hand from the counters, under the lock that guards them, and replaces
      // any end _finir had stored before it threw.
      std::lock_guard garde(run.verrou);
      run.fin = Fin{.raison = RaisonDeFin::ERREUR,
                    .tours = run.tours,
                    .jetons_entree = run.jetons_entree,
                    .jetons_sortie = run.jetons_sortie,
                    .texte = {},
                    .erreur = erreur,
                    .jetons_du_cache = run.jetons_du_cache};
      return *run.fin;
    }
  } catch (...) {
    journal_du_noyau()->error("run {} en échec : exception inconnue", run.id);
    return _finir(run, RaisonDeFin::ERREUR, {}, std::string("exception inconnue"));
  }
}

// Progress is kept in run, not in locals, and every `continue` returns to step 1. Calls queued at
// step 13 are therefore answered before the stop signal, the limits and the next model call are
// looked at.
Fin Noyau::_boucle(Run& run, const EvenementArret& arret) {
  _amorcer(run);
  for (;;) {
    // 1. Queued calls are answered before anything else.
    if (!run.appels_restants.empty()) {
      // Looked up before _traiter_appels works on the queue, since the names may no longer be
      // there afterwards.
      bool imposee_parmi = false;
      if (run.deroule_en_attente)
        for (const auto& appel : run.appels_restants)
          if (appel.nom == run.deroule_en_attente->nom) imposee_parmi = true;
      if (auto fin = _traiter_appels(run, arret)) return *fin;
      // The pending call is tested again because handling the queue may have changed it.
      if (imposee_parmi && run.deroule_en_attente) _apres_le_deroule(run, run.tours);
      // The two turn values are reset when a turn starts, so they describe what the calls of the
      // current turn brought.
      run.surplace = run.surplace.apres_un_tour(run.tours, run.apport_du_tour, run.mutation_du_tour);
      if (run.surplace.atteint()) {
        // A pending call takes precedence over both the nudge and the conclusion: a stalled run
        // has it imposed first.
        if (run.deroule_en_attente) {
          _imposer_le_deroule(run);
          continue;
        }
        // The first stall earns one nudge and a fresh count, without which the old count could
        // report a stall again at once. The next stall ends the run with SURPLACE.
        if (run.relances_de_surplace == 0) {
          ++run.relances_de_surplace;
          run.surplace = domain::Surplace{};
          run.messages.push_back(Message{.role = Role::UTILISATEUR, .texte = std::string(RELANCE_DE_SURPLACE)});
          run.noter("loop_nudged", Json{{"turn", run.tours}});
        } else {
          return _conclure(run, RaisonDeFin::SURPLACE, arret);
        }
      }
    }
    // 2.
    if (arret.est_leve()) return _finir(run, RaisonDeFin::ARRETEE);
    // 3.
    _poster_la_consigne(run);
    // 4. and 5.
    const std::int64_t limite = _limite_du_tour(run);
    // Placed before the limit check so that a pending call is imposed rather than dropped by the
    // forced conclusion.
    if (run.deroule_en_attente && run.tours >= limite) {
      _imposer_le_deroule(run);
      continue;
    }
    bool budget_epuise = false;
    if (options_.budget_jetons) {
      std::lock_guard garde(run.verrou);
      // Input and output tokens count towards the budget; cached tokens are not added on top. The
      // bound is inclusive: with a budget of 1000, 600 in and 400 out end the run.
      budget_epuise = run.jetons_entree + run.jetons_sortie >= *options_.budget_jetons;
    }
    // The turn is not counted yet: with a limit of 3, turns 1 to 3 run here, then tours is 3 and
    // _conclure makes its call as turn 4.
    if (run.tours >= limite || budget_epuise) return _conclure(run, RaisonDeFin::LIMITE, arret);
    // 6.
    ++run.tours;
    run.apport_du_tour = 0;
    run.mutation_du_tour = false;
    run.noter("turn_started", Json{{"turn", run.tours}});
    // 7.
    const std::vector<SpecOutil> offerts = _outils_du_tour(run);
    ReponseLLM reponse = _completer(run, offerts, arret);
    reponse = _reprendre_l_ecriture_coupee(run, std::move(reponse), offerts);
    // 8.
    bool reessayer = false;
    if (auto fin = _inexploitable(run, reponse, offerts, arret, reessayer)) return *fin;
    // The rejected reply has not joined the messages, but its turn stays counted, so retries also
    // move the run towards its limit.
    if (reessayer) continue;
    // 9.
    std::vector<domain::AppelOutil> appels = reponse.appels;
    // Whatever arguments the model wrote for the pending call are replaced by the expected ones.
    // This is done before the message is stored, so that the history and the queue hold the same
    // calls.
    if (run.deroule_en_attente)
      for (auto& appel : appels)
        if (appel.nom == run.deroule_en_attente->nom) appel.arguments = run.deroule_en_attente->arguments;
    // 10.
    run.messages.push_back(Message{.role = Role::ASSISTANT, .texte = reponse.texte, .appels = appels});
    // 11.
    if (appels.empty() && run.deroule_en_attente && options_.demande_sans_livrable(run.demande))
      _rendre_la_main(run);
    // 12.
    if (!reponse.texte.empty() && (!appels.empty() || run.deroule_en_attente)) _noter_texte(run, reponse.texte);
    // 13.
    if (!appels.empty()) {
      run.appels_restants = std::move(appels);
      continue;
    }
    // 14.
    if (run.deroule_en_attente) {
      // A reply without calls does not end the run while a call is pending; it is imposed and the
      // loop goes on.
      _imposer_le_deroule(run);
      continue;
    }
    // 15.
    if (_relancer_la_cloture(run, reponse.texte)) continue;
    // 16.
    std::optional<std::string> texte = _controler(run, reponse.texte);
    // Nothing from _controler means the reply is not accepted as the end, and the run takes
    // another round.
    if (!texte) continue;
    // 17.
    if (!texte->empty()) {
      // This answer supersedes the one put aside. If that one were kept, _finir would bring it
      // back should the run fail or be stopped after this point.
      run.reponse_ecartee.clear();
      _noter_texte(run, *texte);
    }
    // 18.
    if (auto pause = _demander_le_differe(run)) return *pause;
    return _finir(run, RaisonDeFin::TERMINEE, *texte);
  }
}

// Makes one last model call, one turn past the count at which the loop stopped, then ends with the
// given reason whatever the reply holds, unless a stop comes first.
Fin Noyau::_conclure(Run& run, RaisonDeFin raison, const EvenementArret& arret) {
  if (arret.est_leve()) return _finir(run, RaisonDeFin::ARRETEE);
  run.messages.push_back(Message{.role = Role::UTILISATEUR, .texte = std::string(CONCLUSION_FORCEE)});
  ++run.tours;
  run.noter("turn_started", Json{{"turn", run.tours}});
  // No tool is offered, and any call in the reply is ignored, so nothing is queued that would need
  // another turn.
  const ReponseLLM reponse = _completer(run, {}, arret);
  // Checked again because the stop may have been raised while the model was answering.
  if (arret.est_leve() || reponse.interrompue) return _finir(run, RaisonDeFin::ARRETEE);
  // A refused text becomes an empty one instead of a new round, so the conclusion cannot loop. The
  // history then receives this text, not the raw reply.
  const std::string texte = _controler(run, reponse.texte, false).value_or(std::string());
  run.messages.push_back(Message{.role = Role::ASSISTANT, .texte = texte});
  if (!texte.empty()) {
    run.reponse_ecartee.clear();
    _noter_texte(run, texte);
  }
  return _finir(run, raison, texte);
}

// Calls the model and retries once if the context is exceeded; other exceptions go up to executer.
// The refused attempt adds nothing to the token counters, since _compter runs only after a call
// that succeeded.
ReponseLLM Noyau::_completer(Run& run, const std::vector<SpecOutil>& offerts, const EvenementArret& arret) {
  // An empty function stands in for an absent listener, because calling an empty std::function
  // would throw.
  const SurTexte sur_morceau = run.sur_morceau ? run.sur_morceau : SurTexte([](const std::string&) {});
  const SurEffacement& sur_effacement = run.sur_effacement ? run.sur_effacement : sans_effacement;
  std::int64_t mesure = 0;
  RequeteLLM requete = _requete(run, offerts, arret, mesure);
  ReponseLLM reponse;
  try {
    reponse = llm_->completer(requete, arret, sur_morceau, sur_effacement);
  } catch (const domain::ContexteDepasse& refus) {
    journal_du_noyau()->warn("run {} : {} ; compactage et nouvel essai", run.id, refus.what());
    // Avoids a division by zero when the request measures nothing.
    const auto n = std::max<std::int64_t>(1, mesure);
    // The refusal may raise the estimate but not lower it: 12000 tokens for 30000 characters give
    // 0.4, which replaces 0.25 but leaves 0.5 alone.
    run.jetons_par_caractere =
        std::max(run.jetons_par_caractere, static_cast<double>(refus.jetons_demandes) / static_cast<double>(n));
    if (refus.contexte > 0) run.contexte_du_serveur = refus.contexte;
    // Must follow the updates of the ratio and of the server's context, so that the new request is
    // built with them; mesure is passed again to match this request.
    requete = _requete(run, offerts, arret, mesure);
    try {
      reponse = llm_->completer(requete, arret, sur_morceau, sur_effacement);
    } catch (const domain::ContexteDepasse& encore) {
      throw ContexteToujoursDepasse(std::string("contexte du modèle dépassé malgré le compactage : ") +
                                    encore.what());
    }
  }
  _compter(run, mesure, reponse);
  return reponse;
}

void Noyau::_compter(Run& run, std::int64_t caracteres_de_la_requete, const ReponseLLM& reponse) {
  // Without an input count there is nothing to calibrate on, and the previous ratio is kept.
  // Otherwise the new one replaces it even when lower: 2000 tokens for 8000 characters give 0.25.
  if (reponse.jetons_entree > 0) {
    const auto n = std::max<std::int64_t>(1, caracteres_de_la_requete);
    run.jetons_par_caractere = static_cast<double>(reponse.jetons_entree) / static_cast<double>(n);
  }
  {
    // The lock covers only the counters, and is released before the trace is written.
    std::lock_guard garde(run.verrou);
    run.jetons_entree += reponse.jetons_entree;
    run.jetons_sortie += reponse.jetons_sortie;
    run.jetons_du_cache += reponse.jetons_du_cache;
  }
  run.noter("turn_usage", Json{{"turn", run.tours},
                               {"tokens_in", reponse.jetons_entree},
                               {"tokens_out", reponse.jetons_sortie},
                               {"tokens_cached", reponse.jetons_du_cache}});
}

// Has three outcomes: an end to return, nothing with reessayer true (a relaunch was posted, call
// again), or nothing with reessayer false (the reply is usable).
std::optional<Fin> Noyau::_inexploitable(Run& run, const ReponseLLM& reponse, const std::vector<SpecOutil>& offerts,
                                         const EvenementArret& arret, bool& reessayer) {
  reessayer = false;
  if (arret.est_leve() || reponse.interrompue) return _finir(run, RaisonDeFin::ARRETEE);
  // A cut reply is rejected even if it has text or calls, as they may be incomplete. An uncut one
  // needs only visible text or one call.
  if (!reponse.coupee && (!est_blanc(reponse.texte) || !reponse.appels.empty())) return std::nullopt;
  journal_du_noyau()->warn("run {} : réponse coupée ou vide au tour {}", run.id, run.tours);
  // Cuts add up over the run, and a good reply in between does not reset them here.
  // REPRISES_DE_COUPURE is the number of relaunches allowed; the next bad reply ends the run.
  if (run.coupures >= REPRISES_DE_COUPURE)
    return _finir(run, RaisonDeFin::ERREUR, {}, std::string("réponse du modèle coupée à plusieurs reprises"));
  ++run.coupures;
  if (run.sur_effacement) run.sur_effacement();
  std::string relance(RELANCE_DE_COUPURE);
  // The hint is added only if append_file is offered this turn, since a step may restrict the
  // tools.
  const bool ajout_offert =
      std::any_of(offerts.begin(), offerts.end(), [](const SpecOutil& s) { return s.nom == "append_file"; });
  if (ajout_offert) relance += _indice_apres_coupure(run);
  run.messages.push_back(Message{.role = Role::UTILISATEUR, .texte = std::move(relance)});
  reessayer = true;
  return std::nullopt;
}

// The order matters: the first steps may still change the text, the reason and the error, and only
// then are they frozen in run.fin and written to the trace.
Fin Noyau::_finir(Run& run, RaisonDeFin raison, std::string texte, std::optional<std::string> erreur,
                  std::optional<Json> questions) {
  // 1. The verified block of the last terminal result goes with the answer.
  if (raison == RaisonDeFin::TERMINEE || raison == RaisonDeFin::LIMITE || raison == RaisonDeFin::SURPLACE) {
    // Searched from the newest message, so the latest block wins; a verifying tool's result
    // without the marker is passed over for an older one.
    for (auto it = run.messages.rbegin(); it != run.messages.rend(); ++it) {
      if (it->role != Role::OUTIL || !it->nom_outil) continue;
      if (std::find(OUTILS_QUI_VERIFIENT.begin(), OUTILS_QUI_VERIFIENT.end(), *it->nom_outil) ==
          OUTILS_QUI_VERIFIENT.end())
        continue;
      const auto debut = it->texte.find(MARQUE_VERIFIEE);
      if (debut == std::string::npos) continue;
      // The block runs from the marker to the first empty line or the end of the text:
      // "ok\n\n[Vérifié par Orvalin] a\nb\n\nsuite" gives "[Vérifié par Orvalin] a\nb".
      const auto fin_du_bloc = it->texte.find("\n\n", debut);
      const std::string bloc = sans_blancs_autour(
          std::string_view(it->texte).substr(debut, fin_du_bloc == std::string::npos ? std::string::npos
                                                                                      : fin_du_bloc - debut));
      if (!bloc.empty() && texte.find(MARQUE_VERIFIEE) == std::string::npos) texte = apres_le_texte(texte, bloc);
      break;
    }
  }
  // 2. An answer put aside by a closing relaunch is not lost when the run fails.
  if ((raison == RaisonDeFin::ERREUR || raison == RaisonDeFin::ARRETEE) && !run.reponse_ecartee.empty()) {
    const std::string ecartee = std::move(run.reponse_ecartee);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    run.reponse_ecartee.clear();
    _noter_texte(run, ecartee);
    // A failed run ends as TERMINEE with the answer put aside, and its error goes only to the log.
    // A stopped run stays ARRETEE: the answer is noted in the trace but not returned as its text.
    if (raison == RaisonDeFin::ERREUR) {
      journal_du_noyau()->warn("run {} : relance en échec, réponse écartée rendue : {}", run.id,
                               erreur.value_or(std::string()));
      raison = RaisonDeFin::TERMINEE;
      texte = ecartee;
      erreur.reset();
    }
  }
  // 3.
  const bool pause = domain::est_en_attente(raison);
  // A pause leaves the writes open, as the run is due to resume; any other end closes them and
  // adds the resulting notes to the answer.
  if (!pause && !run.ecritures_ouvertes.empty()) {
    const std::vector<std::string> notes = _fermer_les_ecritures(run);
    if (!notes.empty()) {
      std::string jointes;
      for (const auto& note : notes) jointes += (jointes.empty() ? "" : "\n") + note;
      _noter_texte(run, jointes);
      texte = apres_le_texte(texte, jointes);
    }
  }
  // 4.
  Fin fin;
  {
    // Counters and end are handled under one lock, so another thread taking it sees totals that
    // match run.fin.
    std::lock_guard garde(run.verrou);
    fin = Fin{.raison = raison,
              .tours = run.tours,
              .jetons_entree = run.jetons_entree,
              .jetons_sortie = run.jetons_sortie,
              .texte = texte,
              .erreur = erreur,
              .jetons_du_cache = run.jetons_du_cache};
    run.fin = fin;
  }
  // 5.
  if (!pause) _finir_les_outils(run.id);
  // 6.
  Json donnees{{"reason", domain::code_de_raison(raison)},
               {"turns", fin.tours},
               {"tokens_in", fin.jetons_entree},
               {"tokens_out", fin.jetons_sortie},
               {"tokens_cached", fin.jetons_du_cache},
               {"text", fin.texte},
               {"error", erreur ? Json(*erreur) : Json(nullptr)}};
  // The key exists only when questions were given, unlike "error", which is written as null when
  // there is none.
  if (questions) donnees["questions"] = *questions;
  run.noter("run_finished", donnees);
  return fin;
}

// Goes through every tool, including those the run never called. Each is guarded separately, so
// that one failure neither keeps the others from being told nor changes how the run ends.
void Noyau::_finir_les_outils(const std::string& run_id) {
  for (const auto& outil : tous_) {
    try {
      outil->fin_de_run(run_id);
    } catch (const std::exception& e) {
      journal_du_noyau()->warn("fin de run : {} n'a pas pu arrêter ses processus ({})", outil->spec().nom,
                               texte_de_l_echec(e));
    } catch (...) {
      journal_du_noyau()->warn("fin de run : {} n'a pas pu arrêter ses processus", outil->spec().nom);
    }
  }
}

}  // namespace orvalin::kernel::application
