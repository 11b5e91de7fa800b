#pragma once
// One conversation's folder grants, the paths refused to its agent and the
// first-use warnings it has acknowledged. Shared by the conversation's runs and
// their sub-agents on several threads: every operation takes the object's lock.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/domain/niveau.hpp"
#include "kernel/domain/permissions.hpp"
#include "platform/platform.hpp"

namespace orvalin::kernel::application {

// From a path to its absolute real form (links and ".." followed).
using Resolveur = std::function<std::filesystem::path(const std::filesystem::path&)>;

// The runtime's own files, which no grant opens to the agent.
struct LieuxDuRuntime {
  // Never read nor written: the credential store, the logs and the local
  // model server's key beside them.
  std::vector<std::filesystem::path> secrets{};
  // Never above read, as the program's own folder: the settings,
  // conversations and other stores.
  std::vector<std::filesystem::path> donnees{};
};

// The system the rules protect. Tests give their own; the running system's is
// what the one-argument constructor takes.
struct CadreDesPermissions {
  domain::Dialecte dialecte = domain::dialecte_du_systeme();
  // Read at each grant, so that the protected folders follow the environment.
  std::function<platform::Environnement()> environnement = &platform::environnement_du_processus;
  // The program's own folder (resolved by the constructor): never above read.
  std::optional<std::filesystem::path> dossier_du_programme{};
  LieuxDuRuntime lieux{};
};

class Permissions {
 public:
  // The running system: its dialect, its environment, and the folder of the
  // running executable as the program's own folder.
  explicit Permissions(Resolveur resolveur, LieuxDuRuntime lieux = {});
  Permissions(Resolveur resolveur, CadreDesPermissions cadre);

  Permissions(const Permissions&) = delete;
  Permissions& operator=(const Permissions&) = delete;

  // The grants, in order.
  std::vector<domain::DossierAutorise> dossiers() const;

  // Grants a folder (or a file) at a level and returns its resolved root. Fails
  // with "dossier non accordable : {dossier}" or "dossier protégé, jamais
  // accordé : {resolu}". Only the tools that walk one folder pass
  // `verifier_racine` false.
  commun::Resultat<std::string> autoriser(std::string_view dossier, domain::Niveau niveau,
                                          bool verifier_racine = true);

  // True when a grant of that root was removed.
  bool retirer(std::string_view dossier);

  // A path refused to this agent whatever grant encloses it, unless a grant is
  // at least as precise (a file dropped in the conversation).
  void refuser(std::string_view chemin);
  void lever(std::string_view chemin);
  std::vector<std::string> refus() const;

  domain::Decision verifier(std::string_view chemin, domain::Niveau niveau) const;

  // The folder an "allow folder" answer would grant for that path.
  std::string dossier_a_proposer(std::string_view chemin) const;

  // At most 3 granted files whose names are close to the path's, best first.
  std::vector<std::string> proches(std::string_view chemin) const;

  // For a granted read of a file that does not exist: the text that helps the
  // model find the right one; nothing otherwise.
  std::optional<std::string> introuvable(std::string_view chemin, domain::Niveau niveau) const;

  // The one granted file that a miscopied read path stands for, or nothing.
  std::optional<std::string> redresse(std::string_view chemin, domain::Niveau niveau) const;

  // First-use warnings the conversation has acknowledged.
  std::set<std::string> outils_avertis() const;
  bool est_averti(std::string_view avertissement) const;
  void marquer_averti(std::string_view avertissement);

  std::optional<std::string> dossier_du_programme() const;
  // What no grant opens to a process the agent starts: the runtime's secrets
  // and data and the program's folder hidden, the user's configuration and
  // login files read-only.
  domain::LieuxProteges lieux_proteges() const;
  domain::Dialecte dialecte() const { return dialecte_; }

 private:
  // What `proches` walks, copied so that the walk holds no lock.
  struct Instantane {
    std::vector<domain::DossierAutorise> dossiers;
    std::vector<std::string> refus;
  };

  std::optional<std::string> resoudre(std::string_view chemin) const;
  // The resolved form for an absolute, unsuspicious path, the path itself
  // otherwise; nothing when the resolver failed.
  std::optional<std::string> forme_verifiee(std::string_view chemin) const;
  domain::Decision verifier_sans_verrou(std::string_view chemin, domain::Niveau niveau) const;
  // The motive that keeps the resolved path from the agent at that level
  // whatever the grants: the runtime's secrets, then above read the program's
  // folder, the user's configuration and the system's trees.
  std::optional<domain::Motif> motif_protege(const std::string& resolu, domain::Niveau niveau) const;
  bool est_secret_du_runtime(const std::string& resolu) const;
  std::vector<std::string> proches_dans(std::string_view chemin, const Instantane& etat) const;
  bool existe(const std::string& resolu) const;

  // Set once by the constructor, read without the lock.
  const Resolveur resolveur_;
  const domain::Dialecte dialecte_;
  const std::function<platform::Environnement()> environnement_;
  const std::optional<std::string> dossier_du_programme_;
  const std::vector<std::string> lecture_seule_;
  const std::vector<std::string> donnees_du_runtime_;
  const std::vector<std::string> secrets_;
  const std::string dossier_systeme_;
  const std::string maison_;

  mutable std::mutex verrou_;
  std::vector<domain::DossierAutorise> dossiers_;  // guarded by verrou_
  std::vector<std::string> refus_;                 // guarded by verrou_
  std::set<std::string, std::less<>> outils_avertis_;  // guarded by verrou_
};

}  // namespace orvalin::kernel::application
