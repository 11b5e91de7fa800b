/*
 * Runs update passes on a background thread and installs what they prepared. A pass asks for the
 * manifest, downloads a newer version, puts the installer in the reserve and its description in
 * the shared state, and publishes events along the way. InstallateurMaj later takes the installer
 * back out by version. A failed pass is only logged; the loop tries again after the interval.
 */
#include "maj/tache_maj.hpp"

#include <cstdio>

#include "commun/json.hpp"

namespace orvalin::coquille::maj {
namespace {

void publier(const ContexteMaj& c, std::string_view evenement, const lib::InfoMaj& info) {
  // Stored before it is sent: a page that answers the event with `maj_etat`
  // sees at least this information.
  c.etat.publier(info);
  if (c.emettre) c.emettre(evenement, info);
}

void diagnostiquer_echec(const commun::Erreur& erreur) {
  std::fprintf(stderr, "[coquille] mise à jour : %s\n", erreur.message.c_str());
}

}  // namespace

EmettreMaj emettre_par(lib::Emetteur& emetteur) {
  // The emitter is captured by reference and must outlive the returned function.
  return [&emetteur](std::string_view evenement, const lib::InfoMaj& info) {
    emetteur.emettre(lib::FENETRE_PRINCIPALE, evenement,
                     commun::ecrire_json(info.vers_json(), commun::FormeJson::compacte()));
  };
}

void executer_une_passe(const ContexteMaj& c, std::chrono::nanoseconds pas_de_progression) {
  auto programme = c.fabrique();
  if (!programme.ok()) return diagnostiquer_echec(programme.erreur());
  auto verification = programme->verifier();
  if (!verification.ok()) return diagnostiquer_echec(verification.erreur());
  if (!verification->has_value()) return;
  const DescriptionMaj description = **verification;
  // A version already prepared is neither announced nor downloaded again.
  if (c.etat.version_preparee() == description.version) return;

  lib::InfoMaj info{description.version, description.notes, false, 0, std::nullopt};
  publier(c, lib::EVENEMENT_MAJ_DISPONIBLE, info);
  auto derniere = std::chrono::steady_clock::now();
  auto telechargement =
      programme->telecharger(description, [&](std::size_t longueur, std::optional<std::uint64_t> total) {
        info.recus += longueur;
        const auto maintenant = std::chrono::steady_clock::now();
        // Bytes are counted even when no event is sent. With a 250 ms step, chunks at 100, 200 and
        // 300 ms give one event, at 300, carrying the sum of all three.
        if (maintenant - derniere < pas_de_progression) return;
        derniere = maintenant;
        info.total = total;
        publier(c, lib::EVENEMENT_MAJ_PROGRESSION, info);
      });
  if (!telechargement.ok()) {
    c.etat.effacer_info();
    return diagnostiquer_echec(telechargement.erreur());
  }
  // Read before the installer is moved out of the result.
  const std::uint64_t taille = telechargement->taille();
  // The installer first, then the description the core hands back to install it.
  c.reserve.fixer(MajPrete{description, std::move(telechargement).valeur()});
  c.etat.preparer(lib::MajPrete{
      lib::DescriptionMaj{description.version, description.notes, description.adresse, description.signature,
                          description.date},
      {}});
  std::fprintf(stderr, "[coquille] mise à jour %s prête\n", description.version.c_str());
  publier(c, lib::EVENEMENT_MAJ_PRETE, lib::InfoMaj{description.version, description.notes, true, taille, taille});
}

commun::Resultat<void, std::string> InstallateurMaj::installer(lib::MajPrete maj) {
  // This empties the reserve: a second request for the same version gets the error below unless
  // another pass refills it.
  auto prete = reserve_.prendre(maj.description.version);
  if (!prete) return std::string("coquille:maj_absente");
  auto programme = fabrique_();
  if (!programme.ok()) return programme.erreur().message;
  auto issue = programme->installer(std::move(*prete));
  if (!issue.ok()) return issue.erreur().message;
  return commun::Rien{};
}

TacheMaj::TacheMaj(ContexteMaj contexte, CadenceMaj cadence) : contexte_(std::move(contexte)), cadence_(cadence) {}

TacheMaj::~TacheMaj() {
  {
    std::lock_guard verrou(verrou_);
    // Set under the lock so that attendre cannot miss the stop between testing the flag and going
    // to sleep.
    arret_ = true;
  }
  signal_.notify_all();
  if (fil_.joinable()) fil_.join();
}

// To be called once: assigning over a thread that is still joinable terminates the program.
void TacheMaj::demarrer() { fil_ = std::thread([this] { boucle(); }); }

bool TacheMaj::attendre(std::chrono::milliseconds duree) {
  std::unique_lock verrou(verrou_);
  // wait_for returns the flag's value, so a timeout yields true and the loop goes on; spurious
  // wake-ups just resume the wait.
  return !signal_.wait_for(verrou, duree, [this] { return arret_; });
}

void TacheMaj::boucle() {
  if (!attendre(cadence_.premier_delai)) return;
  do {
    executer_une_passe(contexte_, cadence_.pas_de_progression);
  } while (attendre(cadence_.intervalle));
}

}  // namespace orvalin::coquille::maj
