// The engine's side of an imposed step sequence: a local run starts the card's
// sequence tool by itself, optionally after a reading phase, then keeps only
// the final step's tools for a few turns.

#include "kernel/application/noyau.hpp"

namespace orvalin::kernel::application {

using domain::AppelOutil;
using domain::Message;
using domain::Role;

void Noyau::_amorcer_le_deroule(Run& run, std::vector<AppelOutil>& appels) {
  if (!options_.deroule || !options_.capacites().local || !index_.contains(options_.deroule->outil)) return;
  const DerouleImpose& deroule = *options_.deroule;
  const std::string& dossier = run.dossier_de_travail.empty() ? options_.dossier_documents : run.dossier_de_travail;
  AppelOutil appel = deroule.appel(dossier, run.fichiers, run.demande);

  std::vector<std::string> lecture;
  for (const auto& nom : deroule.lecture)
    if (index_.contains(nom)) lecture.push_back(nom);
  if (!lecture.empty() && deroule.tours_de_lecture > 0) {
    lecture.push_back(deroule.outil);
    run.deroule_en_attente = std::move(appel);
    run.outils_du_pas = std::move(lecture);
    run.consigne_du_pas = deroule.consigne_de_lecture;
    run.limite_du_pas = deroule.tours_de_lecture;
    return;
  }
  appels.push_back(std::move(appel));
  _apres_le_deroule(run, 0);
}

void Noyau::_apres_le_deroule(Run& run, std::int64_t tours) {
  if (!options_.deroule) return;
  run.deroule_en_attente.reset();
  run.outils_du_pas = options_.deroule->outils_ensuite;
  run.consigne_du_pas = options_.deroule->consigne_ensuite;
  run.limite_du_pas = tours + options_.deroule->tours_ensuite;
}

void Noyau::_poster_la_consigne(Run& run) {
  if (run.consigne_du_pas.empty()) return;
  run.messages.push_back(
      Message{.role = Role::UTILISATEUR, .texte = std::string(domain::PREFIXE_NOYAU) + run.consigne_du_pas});
  run.consigne_du_pas.clear();
}

}  // namespace orvalin::kernel::application
