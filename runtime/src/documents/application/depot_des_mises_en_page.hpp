#pragma once
// The saved layouts of `mises_en_page.json`, beside the settings file. The store
// keeps nothing in memory: every operation reads the whole file under one
// re-entrant lock and every change writes it whole. On the first access the
// style the settings kept before saved layouts existed becomes "Ma mise en
// page", the default, so nothing the user chose is lost.
//
// A file that is there but cannot be read (held by another program, not a
// regular file, not UTF-8) is never written over: reads answer from a
// migration kept in memory and every change is refused, naming the file. A
// file that reads but is not the store's object is copied aside first (an
// earlier copy is kept; the later ones are dated) and only then replaced.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/domain/mises_en_page.hpp"
#include "documents/domain/style.hpp"

namespace orvalin::documents::application {

// The raw value under `style` in the settings file, or none. It must not go
// through the settings' own style, which asks this store back.
using StyleHerite = std::function<std::optional<commun::JsonOrdonne>()>;
// The current time, ISO 8601 UTC to the second with "+00:00".
using Horodateur = std::function<std::string()>;
// The built-in templates (may throw adapters::ModelesIllisibles).
using CatalogueDeModeles = std::function<const adapters::Modeles&()>;
// A fresh layout identifier: "mp-" and 8 lower-case hexadecimal digits.
using TirageDIdentifiant = std::function<std::string()>;

// A store file larger than this is treated as unreadable (never rewritten).
inline constexpr std::size_t TAILLE_MAX_DES_MISES_EN_PAGE = 16u << 20;

std::string heure_utc_a_la_seconde();
std::string identifiant_de_mise_en_page();

class DepotDesMisesEnPage {
 public:
  DepotDesMisesEnPage(std::filesystem::path fichier, StyleHerite herite, Horodateur horloge = heure_utc_a_la_seconde,
                      CatalogueDeModeles catalogue = adapters::modeles,
                      TirageDIdentifiant tirage = identifiant_de_mise_en_page);

  const std::filesystem::path& fichier() const { return fichier_; }

  // Every operation below throws domain::ErreurDeMiseEnPage and nothing else.
  std::vector<domain::MiseEnPageEnregistree> lister();
  std::string defaut();
  // Never throws: a default that cannot be found gives the default style.
  domain::StyleDocument style_par_defaut();
  std::string trouver(std::string_view reference);
  domain::StyleDocument style_de(std::string_view reference);
  std::string nom_de(std::string_view reference);
  domain::MiseEnPageEnregistree creer(std::string_view nom, const domain::StyleDocument& style);
  domain::MiseEnPageEnregistree modifier(std::string_view reference, const commun::JsonOrdonne& changements);
  domain::MiseEnPageEnregistree renommer(std::string_view reference, std::string_view nom);
  domain::MiseEnPageEnregistree dupliquer(std::string_view reference, const std::optional<std::string>& nom = {});
  domain::MiseEnPageEnregistree supprimer(std::string_view reference);
  std::string definir_par_defaut(std::string_view reference);
  domain::StyleDocument modifier_le_defaut(const commun::JsonOrdonne& changements);
  // The built-in templates, in catalogue order.
  const adapters::Modeles& catalogue() { return modeles(); }

 private:
  struct Contenu {
    commun::JsonOrdonne donnees;
    // Empty when the file may be written; else why it may not.
    std::string illisible;
  };
  // A reference found: a template's ("modele:<id>"), or a saved layout's
  // identifier with its rank in `layouts`.
  struct Trouve {
    std::string reference;
    std::optional<std::size_t> rang;
  };
  using Changement = std::function<void(commun::JsonOrdonne& donnees, std::size_t rang)>;

  Contenu lire();
  void ecrire(const Contenu& contenu);
  void exiger_inscriptible(const Contenu& contenu);
  void mettre_de_cote_la_copie(const std::string& texte, Contenu& contenu);
  commun::JsonOrdonne migration(const commun::JsonOrdonne& existant);
  std::string nouvel_identifiant(const commun::JsonOrdonne& donnees);
  const adapters::Modeles& modeles();
  const domain::Theme* modele(std::string_view id);
  Trouve trouver_dans(const commun::JsonOrdonne& donnees, std::string_view reference);
  std::string defaut_de(const commun::JsonOrdonne& donnees);
  domain::StyleDocument style_dans(const commun::JsonOrdonne& donnees, const Trouve& trouve);
  std::string nom_dans(const commun::JsonOrdonne& donnees, const Trouve& trouve);
  // Finds a saved layout (a template is refused as read-only), applies the
  // change, dates it and writes the file, all under the lock.
  domain::MiseEnPageEnregistree changer(std::string_view reference, const Changement& changement);

  std::filesystem::path fichier_;
  StyleHerite herite_;
  Horodateur horloge_;
  CatalogueDeModeles catalogue_;
  TirageDIdentifiant tirage_;
  std::recursive_mutex verrou_;
};

}  // namespace orvalin::documents::application
