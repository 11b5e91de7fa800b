#include "api/poste/matiere_du_poste.hpp"

#include <utility>

#include "agents/agents.hpp"
#include "api/poste/matiere_du_poste_regles.hpp"

namespace orvalin::api {

namespace {
namespace matiere_du_poste_interne {

// The workshop reads the sorted JSON form; the order of keys is kept by the
// arrays, which is all a block list needs.
commun::Json en_json(const commun::JsonOrdonne& valeur) { return commun::Json::parse(commun::ecrire_json(valeur)); }

}  // namespace matiere_du_poste_interne
}  // namespace

MatiereDuPoste::MatiereDuPoste(LecteurDeGrille grille, LecteurDeProfil profil, ImagesDecrites images,
                               std::shared_ptr<documents::Atelier> atelier, AujourdHui aujourd_hui)
    : grille_(std::move(grille)),
      profil_(std::move(profil)),
      images_(std::move(images)),
      atelier_(std::move(atelier)),
      aujourd_hui_(aujourd_hui ? std::move(aujourd_hui) : AujourdHui(agents::jour_local)) {}

commun::JsonOrdonne MatiereDuPoste::grille(const std::string& conversation_id) const {
  return grille_(conversation_id);
}

std::vector<std::string> MatiereDuPoste::faits() const { return matiere_du_poste::faits_du_profil(profil_()); }

kernel::redaction::RolesDuProfil MatiereDuPoste::roles() const {
  return matiere_du_poste::roles_du_profil(profil_());
}

std::vector<kernel::redaction::Photo> MatiereDuPoste::photos() const {
  std::vector<kernel::redaction::Photo> photos;
  for (auto& [chemin, description] : images_()) photos.push_back({std::move(chemin), std::move(description)});
  return photos;
}

std::string MatiereDuPoste::emetteur() const {
  return matiere_du_poste::raison_sociale(profil_());
}

kernel::redaction::Registre MatiereDuPoste::emplacements(const std::string& conversation_id,
                                                         std::string_view acheteur,
                                                         const std::vector<std::string>& demandes,
                                                         std::string_view lot) const {
  return matiere_du_poste::emplacements(profil_(), grille_(conversation_id), acheteur, aujourd_hui_(), demandes,
                                        lot);
}

std::vector<kernel::redaction::LigneDeMoyens> MatiereDuPoste::moyens() const {
  return matiere_du_poste::moyens_du_profil(profil_());
}

kernel::ResultatOutil MatiereDuPoste::produire(const kernel::ContexteOutil& contexte,
                                               const std::filesystem::path& chemin, const std::string& titre,
                                               const kernel::redaction::Blocs& blocs,
                                               const commun::JsonOrdonne& couverture) const {
  using matiere_du_poste_interne::en_json;
  const commun::Json grille = en_json(grille_(contexte.conversation_id));
  const commun::Json profil = en_json(profil_());
  commun::Json blocs_json = commun::Json::array();
  for (const auto& b : blocs) blocs_json.push_back(en_json(b));
  return atelier_->produire_avec_garde(
      contexte, chemin, titre, blocs_json, en_json(couverture),
      [grille, profil](documents::domain::Composition composition) {
        return documents::application::avec_blocs_pour_l_acheteur(std::move(composition), grille, profil);
      });
}

}  // namespace orvalin::api
