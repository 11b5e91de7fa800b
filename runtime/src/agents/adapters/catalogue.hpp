#pragma once
// The agent cards shipped in the runtime's data folder, read once and served
// by id. One malformed card makes the whole catalogue unreadable, so the
// runtime never starts with a broken card.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/ordered_map.hpp>

#include "agents/domain/fiche.hpp"
#include "commun/commun.hpp"

namespace orvalin::agents::adapters {

// Cards by id, in catalogue order. A new map on every call: the caller may
// change it; the cards themselves are shared.
using CarteDesFiches = nlohmann::ordered_map<std::string, domain::FichePartagee>;

// Today's date in local time.
std::chrono::year_month_day jour_local();

// `texte` with every `{{nom}}` replaced by the legal amount of that name for
// `jour`. A name that is not served raises std::out_of_range "'nom'".
std::string avec_valeurs_servies(std::string_view texte, std::chrono::year_month_day jour);

// A data file of the runtime parsed as TOML, as JSON in key order (dates and
// times keep their TOML text form): the catalogue reads every card and
// reference so. std::runtime_error "<file>:<line>:<column>: <parser's message>"
// when it does not parse, std::filesystem::filesystem_error when it is missing.
commun::JsonOrdonne lire_toml_en_json(const std::filesystem::path& chemin);

// Failures reach the caller of every reading operation: std::runtime_error
// for a TOML file that does not parse (file, line, column and the parser's
// message), std::filesystem::filesystem_error for a missing reference file,
// domain::FicheInvalide for a malformed card. A failed reading is not kept:
// the next call reads the folder again.
class Catalogue {
 public:
  using Aujourdhui = std::function<std::chrono::year_month_day()>;

  // `donnees` is the runtime's data folder (cards under agents/fiches,
  // references under agents/references). The served values of specialisation
  // know-how are those of the day of the first reading.
  explicit Catalogue(std::filesystem::path donnees, Aujourdhui aujourd_hui = jour_local);

  // The recruitable cards (role other than "sous-agent").
  CarteDesFiches fiches() const;
  // The cards whose role is "sous-agent".
  CarteDesFiches sous_agents() const;
  // The card of any role; FicheInvalide "agent inconnu : {id}" when unknown.
  domain::FichePartagee fiche(std::string_view identifiant = domain::AGENT_PAR_DEFAUT) const;
  // The loaded frames of the card's drafting plan, empty without a plan.
  std::vector<commun::JsonOrdonne> trames(std::string_view identifiant = domain::AGENT_PAR_DEFAUT) const;
  // The know-how text `savoir_faire/<nom>.md` of a card, served values left as
  // written. Does not read the catalogue; a missing file is a filesystem error.
  std::string savoir_faire(std::string_view identifiant, std::string_view nom) const;

 private:
  struct Contenu;
  std::shared_ptr<const Contenu> contenu() const;

  const std::filesystem::path donnees_;
  const Aujourdhui aujourd_hui_;
  mutable std::mutex verrou_;
  mutable std::shared_ptr<const Contenu> contenu_;  // guarded by verrou_
};

// The process's catalogue, over platform::dossier_des_donnees().
const Catalogue& catalogue();

CarteDesFiches fiches();
CarteDesFiches sous_agents();
domain::FichePartagee fiche(std::string_view identifiant = domain::AGENT_PAR_DEFAUT);
std::vector<commun::JsonOrdonne> trames(std::string_view identifiant = domain::AGENT_PAR_DEFAUT);
std::string savoir_faire(std::string_view identifiant, std::string_view nom);

}  // namespace orvalin::agents::adapters
