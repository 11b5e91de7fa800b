/*
 * Serves the company profile from a local store, with optional hooks to a team's profile and an
 * optional captioning thread. Reads, and the end of each successful change, go through a refresh
 * from the hook and then one common reply built from the store. A write goes to the store first
 * and to the team second, and is undone locally if the team's side refuses it. Whether the
 * workspace is a team's is read from the hooks at each call, so a change in the shared
 * `ProfilDistant` takes effect at the next request.
 */
#include "api/assemblage/profil_du_poste.hpp"

#include "api/contrat/contrat_v1.hpp"

namespace orvalin::api {

namespace {

std::shared_ptr<spdlog::logger> journal() { return commun::journal("orvalin.api.profil"); }

// One image at a time, so that a stop is heard between two of them (the
// caption service takes seconds per image).
spaces::FilDeLegendes::Passe passe_de_legendes(std::shared_ptr<spaces::DepotProfil> depot, DecrireLesImages decrire) {
  return [depot = std::move(depot), decrire = std::move(decrire)](const std::function<bool()>& arrete) {
    const auto decrits = depot->decrire_images([&](const std::vector<std::filesystem::path>& images) {
      std::map<std::string, std::string> descriptions;
      for (const auto& image : images) {
        if (arrete()) break;
        descriptions.merge(decrire({image}));
      }
      return descriptions;
    });
    if (!decrits.empty()) journal()->info("{} image(s) du profil décrite(s)", decrits.size());
  };
}

}  // namespace

// A null `distant` becomes an empty set of hooks, so the methods below test the hooks without
// first testing `distant_`.
ProfilDuPoste::ProfilDuPoste(std::shared_ptr<spaces::DepotProfil> depot, std::shared_ptr<ProfilDistant> distant,
                             DecrireLesImages decrire)
    : depot_(std::move(depot)), distant_(distant ? std::move(distant) : std::make_shared<ProfilDistant>()) {
  if (decrire) {
    // `depot_` is copied, not moved: the pass and this object share the same store.
    legendes_ = std::make_unique<spaces::FilDeLegendes>(passe_de_legendes(depot_, std::move(decrire)));
  }
}

// Members are destroyed in reverse order of declaration, so `legendes_` goes first, while `depot_`
// is still held.
ProfilDuPoste::~ProfilDuPoste() = default;

bool ProfilDuPoste::arreter(std::chrono::steady_clock::time_point echeance) {
  // Without captioning there is nothing to wait for, which counts as stopped in time.
  return legendes_ ? legendes_->arreter(echeance) : true;
}

void ProfilDuPoste::legender_en_fond() {
  if (legendes_) legendes_->demander();
}

void ProfilDuPoste::rafraichir_profil() {
  if (!distant_->lire) return;
  try {
    depot_->remplacer(distant_->lire());
  } catch (const ErreurDeCommande& e) {
    journal()->info("profil de l'espace non relu : {}", e.message);
  } catch (const std::exception& e) {
    journal()->info("profil de l'espace non relu : {}", commun::texte_d_exception(e));
  }
}

Champs ProfilDuPoste::reponse(std::vector<std::string> refus) {
  Champs sections = Champs::object();
  for (const auto& s : spaces::SECTIONS) sections[std::string(s.cle)] = std::string(s.titre);
  Champs fichiers = Champs::array();
  for (const auto& p : depot_->pieces()) fichiers.push_back(Champs{{"name", p.name}, {"path", p.path}, {"size", p.size}});
  // The store hands out ordered JSON; writing it as text and parsing it again gives the `Champs`
  // type of the reply.
  return Champs{{"profile", Champs::parse(commun::ecrire_json(depot_->lire()))},
                {"sections", std::move(sections)},
                {"files", std::move(fichiers)},
                {"refused", std::move(refus)}};
}

Champs ProfilDuPoste::lire_profil() {
  rafraichir_profil();
  // Captions only in the personal workspace: a team's files are the team's.
  if (!distant_->lire) legender_en_fond();
  return reponse({});
}

Champs ProfilDuPoste::ecrire_profil(const Champs& profil) {
  const commun::JsonOrdonne avant = depot_->lire();
  try {
    const commun::JsonOrdonne ecrit = depot_->ecrire(profil);
    if (distant_->ecrire) {
      try {
        distant_->ecrire(Champs::parse(commun::ecrire_json(ecrit)));
      } catch (const ErreurDeCommande&) {
        // The store already holds the new profile at this point, so the old one is put back before
        // the same error goes on to the caller.
        depot_->remplacer(Champs::parse(commun::ecrire_json(avant)));
        throw;
      }
    }
  } catch (const spaces::ProfilInvalide& e) {
    // Turns the store's own refusal into the error type that callers of this port receive.
    throw ErreurDeCommande::commande_invalide(e.what());
  }
  return lire_profil();
}

Champs ProfilDuPoste::ajouter_pieces(const std::vector<std::string>& chemins) {
  // Refused files do not stop the request: they come back under `refused`, beside the files now in
  // the store.
  std::vector<std::string> refus = depot_->ajouter_pieces(chemins);
  // New pieces are captioned in any workspace (the request coalesces with the
  // one a read would make).
  legender_en_fond();
  rafraichir_profil();
  return reponse(std::move(refus));
}

Champs ProfilDuPoste::retirer_piece(const std::string& nom) {
  if (!depot_->retirer_piece(nom))
    throw ErreurDeCommande::de(CodeErreur::not_found, "aucune pièce « " + nom + " » dans le dossier de l'entreprise");
  return lire_profil();
}

std::vector<kernel::Message> ProfilDuPoste::contexte() const { return spaces::contexte_du_profil(*depot_); }

}  // namespace orvalin::api
