#pragma once
// What the web means for one run of one card. A card that lists `web_search`
// or `fetch_url` gets web tools, any other none, whatever the model: on the hub
// the tools it lists with the citation control, on the local model the local
// research `web_research` in their place with the fact check. A factual
// request starts with a search the code imposes, and no query leaves with the
// company's data. One facility serves the process: the reader, the engine and
// the registers of addresses and pages are shared by every run.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agents.hpp"
#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"
#include "tools/tools.hpp"

namespace orvalin::api {

// Profile fields whose values, at any depth, are no company data for the query
// guard: what the firm publishes or what names no one.
inline constexpr std::array<std::string_view, 24> CHAMPS_PUBLICS{
    "path",      "role",       "annee",          "total",          "chemin",          "nature",
    "fichier",   "periode",    "qse_rse",        "version",        "assureur",        "methodes",
    "produits",  "quantite",   "validite",       "organisme",      "experience",      "mis_a_jour",
    "designation", "annee_creation", "qualifications", "forme_juridique", "moyens_materiels", "zone_intervention"};
// A profile text longer than this is a long text (a query copying six of its
// words would carry it); a shorter one is a short value.
inline constexpr std::size_t TEXTE_LONG = 120;

struct ValeursDuProfil {
  std::vector<std::string> courtes{};
  std::vector<std::string> longues{};
};

// The company's values in the profile, depth first in its own order: public
// fields skipped with everything under them; strings and whole numbers (never
// booleans) trimmed, then split by length.
ValeursDuProfil valeurs_du_profil(const commun::JsonOrdonne& profil);
// Every string and whole number of the profile, public fields included, as written.
std::vector<std::string> tout_le_profil(const commun::JsonOrdonne& profil);

using FichiersDeLaConversation = std::function<std::vector<std::string>(const std::string& conversation_id)>;

struct OptionsWebDuPoste {
  // The register of known addresses, shared with the plain web tools. Required.
  std::shared_ptr<tools::AdressesConnues> adresses{};
  // The guarded page reader. Required.
  std::shared_ptr<tools::web::Lecteur> lecteur{};
  // The hub search, falling back to DuckDuckGo. Required.
  std::shared_ptr<const tools::web::MoteurDeRecherche> moteur{};
  // The company profile as stored. Required.
  std::function<commun::JsonOrdonne()> profil{};
  // The short model of the reading work, asked at each use; nothing when signed out. Required.
  std::function<std::shared_ptr<kernel::PortLLM>()> court{};
  // The pages read per conversation; a new register when none.
  std::shared_ptr<tools::PagesLues> pages{};
  // A conversation's files: read in it, granted to it, produced in it.
  FichiersDeLaConversation pieces{};
  // The reader of those files; a new one when none.
  std::shared_ptr<knowledge::LecteurDePieces> lecteur_pieces{};
  // A conversation's user requests, in order.
  FichiersDeLaConversation demandes{};
  // The paths of the profile's pieces.
  std::function<std::vector<std::string>()> fichiers_du_profil{};
};

class WebDuPoste {
 public:
  // std::invalid_argument when a required member is missing.
  explicit WebDuPoste(OptionsWebDuPoste options);
  WebDuPoste(const WebDuPoste&) = delete;
  WebDuPoste& operator=(const WebDuPoste&) = delete;

  // The web tools of a run of this card on this model. A card whose `[web]`
  // section holds a count that is no whole number fails (std::invalid_argument):
  // its run is not built rather than built without the card's cap.
  std::vector<std::shared_ptr<kernel::Outil>> outils(const agents::FicheAgent& fiche,
                                                     std::shared_ptr<kernel::PortLLM> modele, bool local) const;
  std::vector<std::shared_ptr<kernel::ControleDeCloture>> controles(const agents::FicheAgent& fiche, bool local) const;
  // The same objects as the controls: they note what the run's tools returned.
  std::vector<std::shared_ptr<kernel::Crochet>> crochets(const agents::FicheAgent& fiche, bool local) const;
  std::vector<std::shared_ptr<kernel::Amorce>> amorces(const agents::FicheAgent& fiche, bool local) const;

  // The profile's short values.
  std::vector<std::string> sensibles() const;
  // The profile's long texts, then the text of each readable file of the conversation.
  std::vector<std::string> textes(const std::string& conversation_id) const;
  // The profile's pieces, then the conversation's files (a folder's direct files).
  std::vector<std::string> fichiers(const std::string& conversation_id) const;
  // What does not come from the web, as one text: every profile value, the
  // names and texts of the conversation's files, the user's requests.
  std::string appui_hors_web(const std::string& conversation_id) const;
  // The company value or six-word passage the query would carry, or nothing.
  std::optional<std::string> donnee(const std::string& requete, const std::string& conversation_id) const;

  const std::shared_ptr<kernel::ControleDesFaitsDuWeb>& faits_locaux() const { return faits_locaux_; }
  const std::shared_ptr<tools::ControleDesCitations>& citations() const { return citations_; }
  const std::shared_ptr<tools::PagesLues>& pages() const { return options_.pages; }

 private:
  std::vector<std::string> pieces_de(const std::string& conversation_id) const;

  OptionsWebDuPoste options_;
  std::shared_ptr<kernel::ControleDesFaitsDuWeb> faits_locaux_;
  std::shared_ptr<tools::ControleDesCitations> citations_;
};

}  // namespace orvalin::api
