/*
 * Appends trace entries and copies them out under one recursive lock.
 */
#include "kernel/application/run.hpp"

namespace orvalin::kernel::application {

Run::Run(std::string id_, std::string conversation_id_, std::shared_ptr<Permissions> permissions_,
         domain::Trace::Horloge horloge)
    : id(std::move(id_)),
      conversation_id(std::move(conversation_id_)),
      permissions(std::move(permissions_)),
      trace(std::move(horloge)) {}

domain::EntreeTrace Run::noter(std::string_view type, const commun::Json& donnees) {
  std::lock_guard garde(verrou);
  domain::EntreeTrace entree = trace.ajouter(type, donnees);
  // Called before the lock is released, so another thread's entry cannot reach the callback first.
  // An empty callback is skipped and the entry stays in the trace.
  if (sur_entree) sur_entree(*this, entree);
  return entree;
}

std::vector<domain::EntreeTrace> Run::entrees() const {
  std::lock_guard garde(verrou);
  return trace.entrees();
}

}  // namespace orvalin::kernel::application
