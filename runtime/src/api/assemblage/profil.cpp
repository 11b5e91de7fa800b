/*
 * Answers requests on the company profile: read it, write it, add pieces, remove one. The local
 * store serves them all; when `distant->lire` is set, the store's content is first replaced by
 * what that hook returns, and a write is also passed on through `distant->ecrire`. The successful
 * requests end in the same reply, built from the store after these steps, so it shows what was
 * kept and not what was sent. Image captions are only asked for here; they run in `legendes`,
 * which may be absent.
 */
#include "api/assemblage/assemblage.hpp"
#include "api/contrat/contrat_v1.hpp"

namespace orvalin::api {

namespace {

std::shared_ptr<spdlog::logger> journal() { return commun::journal("orvalin.api.profil"); }

}  // namespace

// The caption service takes seconds per image.
spaces::FilDeLegendes::Passe passe_de_legendes(std::shared_ptr<spaces::DepotProfil> depot, DecrireLesImages decrire) {
  // The pass owns the store and the describer, since it runs later, when this function's arguments
  // are gone.
  return [depot = std::move(depot), decrire = std::move(decrire)](const std::function<bool()>& arrete) {
    const auto decrits = depot->decrire_images([&](const std::vector<std::filesystem::path>& images) {
      std::map<std::string, std::string> descriptions;
      for (const auto& image : images) {
        // A stop keeps the work done: stopped after 2 of 5 images, the pass still hands over what
        // it got for those 2.
        if (arrete()) break;
        descriptions.merge(decrire({image}));
      }
      return descriptions;
    });
    if (!decrits.empty()) journal()->info("{} image(s) du profil décrite(s)", decrits.size());
  };
}

bool Assemblage::arreter(std::chrono::steady_clock::time_point echeance) {
  return legendes ? legendes->arreter(echeance) : true;
}

void Assemblage::legender_en_fond() {
  if (legendes) legendes->demander();
}

void Assemblage::rafraichir_profil() {
  if (!distant->lire) return;
  try {
    // If the hook throws, `remplacer` is never entered and the reply is served from the local
    // copy.
    profil->remplacer(distant->lire());
  } catch (const ErreurDeCommande& e) {
    journal()->info("profil de l'espace non relu : {}", e.message);
  } catch (const std::exception& e) {
    journal()->info("profil de l'espace non relu : {}", commun::texte_d_exception(e));
  }
}

Champs Assemblage::reponse_du_profil(std::vector<std::string> refus) {
  Champs sections = Champs::object();
  for (const auto& s : spaces::SECTIONS) sections[std::string(s.cle)] = std::string(s.titre);
  Champs fichiers = Champs::array();
  for (const auto& p : profil->pieces()) fichiers.push_back(Champs{{"name", p.name}, {"path", p.path}, {"size", p.size}});
  return Champs{{"profile", Champs::parse(commun::ecrire_json(profil->lire()))},
                {"sections", std::move(sections)},
                {"files", std::move(fichiers)},
                {"refused", std::move(refus)}};
}

Champs Assemblage::lire_profil() {
  rafraichir_profil();
  // Captions only in the personal workspace: a team's files are the team's.
  if (!distant->lire) legender_en_fond();
  return reponse_du_profil({});
}

Champs Assemblage::ecrire_profil(const Champs& donnees) {
  // Read before the write: it is the state to go back to if the remote write is refused.
  const commun::JsonOrdonne avant = profil->lire();
  try {
    const commun::JsonOrdonne ecrit = profil->ecrire(donnees);
    if (distant->ecrire) {
      try {
        // Sends what the store returned, not the raw request.
        distant->ecrire(Champs::parse(commun::ecrire_json(ecrit)));
      } catch (const ErreurDeCommande&) {
        profil->remplacer(Champs::parse(commun::ecrire_json(avant)));
        throw;
      }
    }
  } catch (const spaces::ProfilInvalide& e) {
    throw ErreurDeCommande::commande_invalide(e.what());
  }
  return lire_profil();
}

Champs Assemblage::ajouter_pieces(const std::vector<std::string>& chemins) {
  std::vector<std::string> refus = profil->ajouter_pieces(chemins);
  // New pieces are captioned in any workspace (the request coalesces with the
  // one a read would make).
  legender_en_fond();
  rafraichir_profil();
  return reponse_du_profil(std::move(refus));
}

Champs Assemblage::retirer_piece(const std::string& nom) {
  // Thrown before any refresh, so an unknown name leaves the profile as it was.
  if (!profil->retirer_piece(nom))
    throw ErreurDeCommande::de(CodeErreur::not_found, "aucune pièce « " + nom + " » dans le dossier de l'entreprise");
  return lire_profil();
}

std::vector<kernel::Message> Assemblage::contexte_du_profil() const { return spaces::contexte_du_profil(*profil); }

}  // namespace orvalin::api
