#pragma once
// The user's team of agents, kept in one JSON file (equipe.json): members
// recruited from the catalogue, each with a stable id, a display name, the
// user's instructions and its own folders and files. Every operation reads the
// file again; one lock serialises them.

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapters/catalogue.hpp"
#include "commun/commun.hpp"

namespace orvalin::agents::adapters {

inline constexpr int VERSION_EQUIPE = 1;
inline constexpr std::size_t MEMBRES_MAX = 20;
inline constexpr std::size_t NOM_MAX = 60;
inline constexpr std::size_t CONSIGNES_MAX = 4000;
inline constexpr std::size_t PIECES_PROPRES_MAX = 100;

// Former default names of a card's members, replaced by the card's name on reading.
struct AnciensNoms {
  std::string_view fiche;
  std::vector<std::string_view> noms;
};
const std::vector<AnciensNoms>& anciens_noms();

// A change the team refuses; the message is for the user.
class EquipeInvalide : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// An id that is not a member of the team.
class MembreInconnu : public std::out_of_range {
 public:
  explicit MembreInconnu(std::string identifiant)
      : std::out_of_range("agent inconnu : " + identifiant), identifiant_(std::move(identifiant)) {}
  const std::string& identifiant() const { return identifiant_; }

 private:
  std::string identifiant_;
};

// The team file is there but cannot be read now, or a damaged one could not be
// set aside: the operation stops and the file is left as it is.
class EquipeIllisible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RefusDePiece {
  std::string name;
  std::string reason;

  bool operator==(const RefusDePiece&) const = default;
};

using Membre = commun::JsonOrdonne;

class DepotEquipe {
 public:
  // `cartes` serves the recruitable cards (the process's catalogue when none);
  // `appels` are the system calls of the writes.
  explicit DepotEquipe(std::filesystem::path fichier, std::string fiche_de_depart = std::string(domain::AGENT_PAR_DEFAUT),
                       const Catalogue* cartes = nullptr,
                       const commun::AppelsFichier& appels = commun::AppelsFichier::du_systeme());

  const std::filesystem::path& chemin() const { return fichier_; }

  std::vector<Membre> membres();
  Membre membre(const std::string& identifiant);
  std::string resoudre(const std::optional<std::string>& agent);
  Membre recruter(const std::string& modele, const std::optional<std::string>& nom = std::nullopt,
                  const std::optional<std::string>& consignes = std::nullopt,
                  const std::optional<std::string>& depuis = std::nullopt);
  void mettre_en_tete(const std::string& identifiant);
  void renvoyer(const std::string& identifiant);
  // Old card id to new card id; the ids of the members moved, in team order.
  std::vector<std::string> changer_de_fiche(const std::map<std::string, std::string>& anciennes);
  Membre personnaliser(const std::string& identifiant, const std::optional<std::string>& nom = std::nullopt,
                       const std::optional<std::string>& consignes = std::nullopt);
  std::map<std::string, std::vector<commun::JsonOrdonne>> pieces_des_membres();
  std::vector<RefusDePiece> regler_fichiers(const std::string& identifiant,
                                            const std::vector<commun::JsonOrdonne>& ajouter = {},
                                            const std::vector<std::string>& enlever = {},
                                            const std::optional<std::string>& dossier_de_travail = std::nullopt);
  std::size_t oublier_les_retraits();

 private:
  std::vector<Membre> lire();     // under verrou_
  void ecrire(const std::vector<Membre>& membres);  // under verrou_
  Membre nouveau_membre(const std::string& modele, const std::vector<Membre>& existants,
                        const std::optional<std::string>& nom_de_base);
  CarteDesFiches recrutables() const;

  const std::filesystem::path fichier_;
  const std::string fiche_de_depart_;
  const Catalogue* cartes_;
  const commun::AppelsFichier appels_;
  std::mutex verrou_;
};

// Copies of the object entries of the member's `own_files`; empty when absent.
std::vector<commun::JsonOrdonne> pieces_propres_du_membre(const Membre& membre);

// A name with white space runs collapsed and its ends stripped; EquipeInvalide
// when empty or longer than NOM_MAX.
std::string nom_verifie(std::string_view nom);
// Instructions stripped; EquipeInvalide over CONSIGNES_MAX before stripping.
std::string consignes_verifiees(std::string_view consignes);

}  // namespace orvalin::agents::adapters
