// A final answer is held against what the run did before it is taken: each
// relaunch asks once for the whole answer again, then the closing controls of
// other domains examine it.

#include "kernel/domain/cloture.hpp"

#include <algorithm>
#include <set>

#include "kernel/application/noyau.hpp"
#include "kernel/domain/effet.hpp"
#include "kernel/domain/nombres.hpp"

namespace orvalin::kernel::application {

using commun::Json;
using domain::Message;
using domain::Role;

// Keeps the set-aside text in reponse_ecartee, where a later one overwrites it, then notes it in
// the trace under its reason. The erasure callback is optional, so a run without a live reader
// skips it.
void Noyau::_ecarter(Run& run, const std::string& texte, std::string_view raison) {
  run.reponse_ecartee = texte;
  run.noter("text_replaced", Json{{"turn", run.tours}, {"text", texte}, {"reason", raison}});
  if (run.sur_effacement) run.sur_effacement();
}

// Only the reminder joins the conversation here, as a user message. The answer it refers to is
// kept by _ecarter.
void Noyau::_relancer(Run& run, const std::string& texte, std::string_view raison, std::string message) {
  _ecarter(run, texte, raison);
  run.messages.push_back(Message{.role = Role::UTILISATEUR, .texte = std::move(message)});
}

// The tests run in order and the first that applies ends the call, so one answer gets one reminder
// at most. Each branch raises its own flag or counter before relaunching, which is what makes the
// relaunches run out. False means there is nothing left to ask.
bool Noyau::_relancer_la_cloture(Run& run, const std::string& texte) {
  if (!run.ecritures_ouvertes.empty() && !run.inacheve_relance) {
    run.inacheve_relance = true;
    std::vector<std::string> chemins;
    for (const auto& [cle, ouverte] : run.ecritures_ouvertes) chemins.push_back(ouverte.chemin);
    _relancer(run, texte, "check", domain::texte_fichier_inacheve_a_finir(chemins));
    return true;
  }
  if (run.action_tentee && !run.effet_produit && run.relances < domain::RELANCES_DE_CLOTURE) {
    ++run.relances;
    _relancer(run, texte, "no_effect", std::string(domain::RELANCE_SANS_EFFET));
    return true;
  }
  // The cited files are compared with the request, the gathered material and the context messages.
  // An ordinary message is left out of that view, so a path found only there does not enter the
  // comparison.
  if (!run.fichiers_rappeles) {
    std::string vue = run.demande;
    for (const auto& m : run.matiere) vue += "\n" + m;
    for (const auto& m : run.messages)
      if (m.contexte) vue += "\n" + m.texte;
    const auto cites =
        domain::fichiers_cites_sans_trace(texte, vue, options_.dossier_documents, run.permissions->dialecte());
    if (!cites.empty()) {
      // The flag goes up only when something was found. An answer that passes leaves it down, and
      // a later answer is examined again.
      run.fichiers_rappeles = true;
      _relancer(run, texte, "file_cited", domain::texte_fichiers_cites(cites));
      return true;
    }
  }
  if (options_.nombres_sources && !run.nombres_rappeles) {
    const auto absents = domain::nombres_sans_source(texte, _sources(run));
    if (!absents.empty()) {
      run.nombres_rappeles = true;
      _relancer(run, texte, "numbers", domain::texte_nombres_sans_source(absents));
      return true;
    }
  }
  // The tool list is computed last, once the cheaper conditions hold. If no offered tool writes,
  // the branch falls through with its flag still down.
  if (options_.autopilote() && !run.question_relancee && !run.effet_produit && !run.matiere.empty() &&
      !options_.demande_sans_livrable(run.demande)) {
    const auto offerts = _outils_du_tour(run);
    const bool ecriture_offerte = std::any_of(offerts.begin(), offerts.end(), [](const SpecOutil& s) {
      return s.effet == domain::Effet::ECRITURE;
    });
    if (ecriture_offerte) {
      run.question_relancee = true;
      _relancer(run, texte, "autopilot", std::string(domain::RELANCE_D_AUTOPILOTE));
      return true;
    }
  }
  return false;
}

// Runs the text through the controls in order, each reading what the one before it returned. An
// empty optional means a relaunch is already queued; otherwise the result is the text to keep,
// possibly rewritten.
std::optional<std::string> Noyau::_controler(Run& run, const std::string& texte, bool reparation) {
  std::string courant = texte;
  for (const auto& controle : options_.controles) {
    const Examen examen = controle->examiner(run.conversation_id, run.id, courant);
    // The repair count is shared by all controls of the run. At the limit, or when the caller
    // allows no repair, a requested repair is ignored and the control's own text is taken instead.
    if (reparation && examen.reparation && run.reparations < domain::REPARATIONS_DE_CLOTURE) {
      ++run.reparations;
      _relancer(run, courant, "check", std::string(domain::PREFIXE_NOYAU) + *examen.reparation);
      return std::nullopt;
    }
    // A reader who already received the text needs it erased and sent again whole. Both callbacks
    // are required, since erasing without resending would leave nothing on display.
    if (examen.texte != courant && run.sur_effacement && run.sur_morceau) {
      run.sur_effacement();
      run.sur_morceau(examen.texte);
    }
    courant = examen.texte;
  }
  return courant;
}

// Once compaction has set texts aside, the sources are rebuilt with them, so a number read before
// the compaction still has its source.
std::string Noyau::_sources(const Run& run) const {
  if (run.originaux.empty()) return domain::sources_des_messages(run.messages, run.permissions->dialecte());
  return domain::sources_des_messages(_pour_les_sources(run), run.permissions->dialecte());
}

// Works on copies and leaves the run as it is. With originals for a and b, and only a still in the
// messages, b is put at the front and a gets its full text back in place.
std::vector<Message> Noyau::_pour_les_sources(const Run& run) const {
  std::set<std::string> presents;
  for (const auto& m : run.messages)
    if (m.role == Role::OUTIL && m.id_appel) presents.insert(*m.id_appel);
  std::vector<Message> messages;
  messages.reserve(run.messages.size() + run.originaux.size());
  // Results compaction removed come first, then the messages with their texts before erasure.
  for (const auto& [id, texte] : run.originaux)
    if (!presents.contains(id)) messages.push_back(Message{.role = Role::OUTIL, .texte = texte, .id_appel = id});
  for (const auto& m : run.messages) {
    messages.push_back(m);
    if (m.role == Role::OUTIL && m.id_appel)
      if (const auto it = run.originaux.find(*m.id_appel); it != run.originaux.end()) messages.back().texte = it->second;
  }
  return messages;
}

// Both callbacks keep plain pointers to the run and to this object, so the context must not be
// used after either is gone. They take the run's lock themselves, because _sources and
// _pour_les_sources do not.
void Noyau::_fournir_sources_et_fil(Run& run, ContexteOutil& contexte) {
  // Built when a tool asks, from the run as it stands then.
  const Run* lue = &run;
  contexte.sources = [this, lue] {
    std::lock_guard garde(lue->verrou);
    return _sources(*lue);
  };
  contexte.fil = [this, lue] {
    std::lock_guard garde(lue->verrou);
    if (lue->originaux.empty()) return domain::fil_des_messages(lue->messages);
    return domain::fil_des_messages(_pour_les_sources(*lue));
  };
}

}  // namespace orvalin::kernel::application
