/*
 * Keeps the updater's published information and its prepared installer in two slots, each under
 * its own mutex, and writes the information as JSON. Reads hand out copies, so no caller holds a
 * reference to guarded data once the lock is released.
 */
#include "lib/etat.hpp"

namespace orvalin::coquille::lib {

commun::JsonOrdonne InfoMaj::vers_json() const {
  commun::JsonOrdonne j = commun::JsonOrdonne::object();
  j["version"] = version;
  // Absent notes or total are written as null, so the five keys are present in each answer.
  j["notes"] = notes ? commun::JsonOrdonne(*notes) : commun::JsonOrdonne(nullptr);
  j["prete"] = prete;
  j["recus"] = recus;
  j["total"] = total ? commun::JsonOrdonne(*total) : commun::JsonOrdonne(nullptr);
  return j;
}

void EtatMaj::publier(InfoMaj info) {
  std::lock_guard verrou(verrou_info_);
  info_ = std::move(info);
}

void EtatMaj::effacer_info() {
  std::lock_guard verrou(verrou_info_);
  info_.reset();
}

std::optional<InfoMaj> EtatMaj::info() const {
  std::lock_guard verrou(verrou_info_);
  return info_;
}

void EtatMaj::preparer(MajPrete maj) {
  std::optional<MajPrete> ancienne;
  {
    std::lock_guard verrou(verrou_maj_prete_);
    ancienne = std::exchange(maj_prete_, std::move(maj));
  }
  // The old installer bytes are freed outside the lock.
}

std::optional<std::string> EtatMaj::version_preparee() const {
  std::lock_guard verrou(verrou_maj_prete_);
  if (!maj_prete_) return std::nullopt;
  return maj_prete_->description.version;
}

std::optional<MajPrete> EtatMaj::prendre_maj_prete() {
  std::lock_guard verrou(verrou_maj_prete_);
  // The exchange empties the slot under the lock, so a second call gets none rather than a
  // moved-from update.
  return std::exchange(maj_prete_, std::nullopt);
}

}  // namespace orvalin::coquille::lib
