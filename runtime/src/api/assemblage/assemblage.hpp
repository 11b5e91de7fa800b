#pragma once
// The run assembly: built once per process, the tools and stores that every
// run of every member shares, the company profile served to the interface and
// the consultation of notebooks outside runs.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "api/service/ports.hpp"
#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "memory/memory.hpp"
#include "provenance/provenance.hpp"
#include "spaces/spaces.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::application {
class Atelier;
class DepotDesMisesEnPage;
}  // namespace orvalin::documents::application

namespace orvalin::tenders::application {
class LecteurDeVeille;
}  // namespace orvalin::tenders::application

namespace orvalin::api {

// The hooks to a team workspace's profile; both unset in the personal workspace
// (the workspace wiring sets them when a team workspace becomes active).
struct ProfilDistant {
  std::function<Champs()> lire{};
  std::function<void(const Champs&)> ecrire{};
};

// Describes images: file name → description, for those it could describe.
using DecrireLesImages = spaces::DepotProfil::Decrire;

// Chooses the notebook `save_note` writes to for a conversation: what
// `choisir` gives, else the default notebook.
class AiguillageDuCarnet {
 public:
  using Choix = std::function<std::shared_ptr<memory::Carnet>(const std::string& conversation_id)>;

  explicit AiguillageDuCarnet(std::shared_ptr<memory::Carnet> carnet) : carnet_(std::move(carnet)) {}

  // Set once by the composition root, before any run.
  void brancher(Choix choisir);
  std::shared_ptr<memory::Carnet> operator()(const std::string& conversation_id) const;

 private:
  std::shared_ptr<memory::Carnet> carnet_;
  mutable std::mutex verrou_;
  Choix choisir_;  // guarded by verrou_
};

struct OptionsDAssemblage {
  bool web = true;
  // The one register of known web addresses and the pages read, shared with the agent service.
  std::shared_ptr<tools::AdressesConnues> adresses{};
  std::shared_ptr<tools::PagesLues> pages{};
  // DuckDuckGo where the settings put it; else at its production address.
  std::shared_ptr<const tools::web::MoteurDeRecherche> moteur{};
  // The names of the tools a card lists; none keeps every shared tool.
  std::optional<std::vector<std::string>> outils_de_la_fiche{};
  tools::adapters::DecrireImages decrire_images{};
  // The caption service for the profile's images; without it no captioning
  // ever starts.
  DecrireLesImages legender{};
  // The user's default layout (its stored form) and output language, asked
  // afresh at each production; the defaults without them.
  std::function<commun::Json()> style_par_defaut{};
  std::function<langues::Langue()> langue_de_sortie{};
  // The workshop's traced production: each value of a document judged
  // against the sources the conversation was served, its box kept beside the
  // document's state. Off unless asked.
  bool tracabilite = false;
  // The process's store of saved layouts; without it no `manage_layouts`.
  std::shared_ptr<documents::application::DepotDesMisesEnPage> mises_en_page{};
};

// Frozen once built; its members are shared objects with their own locks.
class Assemblage final : public Consultation, public Profil {
 public:
  // The shared tools, in the table's order.
  std::vector<std::shared_ptr<kernel::Outil>> outils;
  // The hooks of every run: the source register alone.
  std::vector<std::shared_ptr<kernel::Crochet>> crochets;
  std::shared_ptr<provenance::RegistreDesSources> registre;
  // The single notebook of older versions, the default notebook.
  std::shared_ptr<memory::Carnet> carnet;
  std::shared_ptr<memory::Carnets> carnets;
  std::shared_ptr<AiguillageDuCarnet> aiguillage;
  tools::adapters::DecrireImages decrire_images;
  // The company profile store of the active workspace.
  std::shared_ptr<spaces::DepotProfil> profil;
  std::shared_ptr<spaces::DepotFichiersCommuns> fichiers_communs;
  std::shared_ptr<ProfilDistant> distant;
  // The one `legendes` thread captioning the profile's images; none without
  // a caption service.
  std::shared_ptr<spaces::FilDeLegendes> legendes;
  // The one document workshop of the process, shared by the document tools.
  std::shared_ptr<documents::application::Atelier> atelier;
  // The store of saved layouts the assembly was given, or none.
  std::shared_ptr<documents::application::DepotDesMisesEnPage> mises_en_page;
  // The reader of `search_tenders`, bound once the watch service exists.
  std::shared_ptr<tenders::application::LecteurDeVeille> lecteur_de_veille;

  // The profile's start messages.
  std::vector<kernel::Message> contexte_du_profil() const;
  // The profile's context, then the default notebook's start context for the request.
  std::vector<kernel::Message> contexte_de_depart(const std::string& demande) const;
  // In a team workspace, the workspace's profile replaces the local copy (kept
  // when the service fails or sends an invalid profile).
  void rafraichir_profil();
  // Ends the captioning thread by `echeance`; true when it ended.
  bool arreter(std::chrono::steady_clock::time_point echeance);

  // --- Profil ---
  Champs lire_profil() override;
  Champs ecrire_profil(const Champs& donnees) override;
  Champs ajouter_pieces(const std::vector<std::string>& chemins) override;
  Champs retirer_piece(const std::string& nom) override;

  // --- Consultation ---
  // The preview of a produced document: its pages (the PDF, or its stored
  // composition rendered again when the PDF is gone) and the boxes of its
  // traceability record. A path without a stored state fails with a file
  // error, which the service answers `not_found`; a document whose pages
  // cannot be shown is refused with `not_found` and the reason.
  Champs apercu(const std::string& chemin) override;
  // A document's own settings are not served yet: every path reads as a
  // document without a stored state.
  Champs regler_document(const std::string& chemin, const Champs& mise_en_page) override;
  Champs memoire(const std::optional<std::string>& membre) override;
  bool effacer_memoire(const std::string& note, const std::optional<std::string>& membre) override;
  Champs carnets_du_poste() override;

 private:
  std::shared_ptr<memory::Carnet> carnet_de(const std::optional<std::string>& membre) const;
  Champs reponse_du_profil(std::vector<std::string> refus);
  void legender_en_fond();
};

class ServiceAgentDuPoste;

// A captioning pass over the store's undescribed images, one image per
// request so that a stop is heard between two of them.
spaces::FilDeLegendes::Passe passe_de_legendes(std::shared_ptr<spaces::DepotProfil> depot, DecrireLesImages decrire);

// The notebooks in the service: `save_note` writes to the notebook of the
// conversation's member, and a member's run starts with the profile's context
// then its notebook's notes; without a team, the single notebook serves both.
void brancher_les_carnets(const std::shared_ptr<ServiceAgentDuPoste>& service,
                          const std::shared_ptr<Assemblage>& assemblage);

// Builds the assembly on those locations (a folder: locations under it, with
// its `Orvalin` sub-folder as the documents folder).
std::shared_ptr<Assemblage> assembler(const std::variant<commun::Emplacements, std::filesystem::path>& racine,
                                      OptionsDAssemblage options = {});

}  // namespace orvalin::api
