#pragma once
// The company profile the user fills in on the "Mon entreprise" screen: twelve
// fixed sections validated strictly (an unknown field is refused), the date of
// each section's last change, and a description of each of the company's files.
// Served at the head of every run as quoted data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commun/commun.hpp"

namespace orvalin::spaces::domain {

inline constexpr int VERSION = 1;
// The largest profil.json as written (UTF-8).
inline constexpr std::size_t OCTETS_MAX = 262144;
// The largest file added to the profile.
inline constexpr std::uintmax_t OCTETS_MAX_PAR_PIECE = 52428800;
// The most files the profile shows and accepts.
inline constexpr std::size_t PIECES_MAX = 500;
// Extensions (lower case) of the files treated as images.
inline constexpr std::array<std::string_view, 3> IMAGES = {".jpg", ".jpeg", ".png"};

struct Section {
  std::string_view cle;
  std::string_view titre;
};

inline constexpr std::array<Section, 12> SECTIONS = {{
    {"identite", "Identité"},
    {"effectifs", "Effectifs et encadrement"},
    {"equipe_affectee", "Équipe affectée au marché"},
    {"habilitations", "Habilitations et attestations"},
    {"chiffres", "Chiffres"},
    {"qualifications", "Qualifications et certifications"},
    {"assurances", "Assurances"},
    {"moyens_materiels", "Moyens matériels"},
    {"produits", "Produits et fournisseurs"},
    {"methodes", "Méthodes"},
    {"qse_rse", "Qualité, sécurité, environnement (QSE, RSE)"},
    {"references", "Références"},
}};

// An invalid profile: "profil refusé — " and the reasons.
class ProfilInvalide : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A validated profile: every field present, in the model's order, defaults
// filled in (`equipe_affectee` null when none is declared).
class ProfilEntreprise {
 public:
  // The empty profile.
  ProfilEntreprise();

  const commun::JsonOrdonne& champs() const { return champs_; }
  std::map<std::string, std::string> descriptions() const;
  std::map<std::string, std::string> mis_a_jour() const;

 private:
  explicit ProfilEntreprise(commun::JsonOrdonne champs) : champs_(std::move(champs)) {}
  friend ProfilEntreprise valider(const commun::Json& donnees);
  friend ProfilEntreprise avec(const ProfilEntreprise&, std::map<std::string, std::string>,
                               std::map<std::string, std::string>);

  commun::JsonOrdonne champs_;
};

// Validates any decoded JSON value; throws ProfilInvalide with the reasons of
// the first five problems.
ProfilEntreprise valider(const commun::Json& donnees);
// The same profile with other dates and descriptions.
ProfilEntreprise avec(const ProfilEntreprise& profil, std::map<std::string, std::string> mis_a_jour,
                      std::map<std::string, std::string> descriptions);

// The JSON form: every field in order, `equipe_affectee` left out when null.
commun::JsonOrdonne en_json(const ProfilEntreprise& profil);
// The text of profil.json: UTF-8 as itself, one space of indentation.
std::string texte_du_fichier(const ProfilEntreprise& profil);
// A section's value with every empty leaf removed (null when nothing is left).
commun::JsonOrdonne contenu_de(const ProfilEntreprise& profil, std::string_view section);
bool est_vide(const ProfilEntreprise& profil);
// The profile as text for the model: one block per filled section.
std::string texte_du_profil(const ProfilEntreprise& profil);

}  // namespace orvalin::spaces::domain
