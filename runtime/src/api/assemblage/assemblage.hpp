#pragma once
// The run assembly: built once per process, the tools and stores that every
// run of every member shares, and the consultation of notebooks outside runs.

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
#include "tools/tools.hpp"

namespace orvalin::api {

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
  // The names of the tools a card lists; none keeps every shared tool.
  std::optional<std::vector<std::string>> outils_de_la_fiche{};
  tools::adapters::DecrireImages decrire_images{};
};

// Frozen once built; its members are shared objects with their own locks.
class Assemblage final : public Consultation {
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
  // Not assembled here yet: the company profile store (on `profil`), its
  // remote hooks `ProfilDistant` and the captioning of its pieces, and the
  // common-files store (on `fichiers_communs`). The start context then holds
  // no profile, and the service answers the profile commands as unserved.

  // The default notebook's start context for the request (the profile's
  // context goes first once the profile store is assembled).
  std::vector<kernel::Message> contexte_de_depart(const std::string& demande) const;

  // --- Consultation ---
  // No document tool is assembled yet: every path is a document without a
  // stored state, which the service answers `not_found`.
  Champs apercu(const std::string& chemin) override;
  Champs regler_document(const std::string& chemin, const Champs& mise_en_page) override;
  Champs memoire(const std::optional<std::string>& membre) override;
  bool effacer_memoire(const std::string& note, const std::optional<std::string>& membre) override;
  Champs carnets_du_poste() override;

 private:
  std::shared_ptr<memory::Carnet> carnet_de(const std::optional<std::string>& membre) const;
};

class ServiceAgentDuPoste;

// The notebooks in the service: `save_note` writes to the notebook of the
// conversation's member, and a member's run starts with its notebook's notes;
// without a team, the single notebook serves both.
void brancher_les_carnets(const std::shared_ptr<ServiceAgentDuPoste>& service,
                          const std::shared_ptr<Assemblage>& assemblage);

// Builds the assembly on those locations (a folder: locations under it, with
// its `Orvalin` sub-folder as the documents folder).
std::shared_ptr<Assemblage> assembler(const std::variant<commun::Emplacements, std::filesystem::path>& racine,
                                      OptionsDAssemblage options = {});

}  // namespace orvalin::api
