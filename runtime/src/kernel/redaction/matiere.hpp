#pragma once
// What the runtime serves the drafting tool: the conversation's requirement
// grid, the company profile turned into facts, roles, means rows and named
// values, the described photos, the company name, and the production of the
// finished document. Everything the model may state about the company comes
// through here, written by code.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/redaction/enregistrements.hpp"

namespace orvalin::kernel::redaction {

// Who does what: one line per person, and the functions held by one person only.
struct RolesDuProfil {
  std::string texte{};
  std::vector<RoleExclusif> exclusifs{};
};

class MatiereDeRedaction {
 public:
  virtual ~MatiereDeRedaction() = default;

  // The grid's records in its file's form (`id`, `text`, `quote`, `file`,
  // `page`, `section`, `criterion`…); an absent grid is an empty array.
  virtual commun::JsonOrdonne grille(const std::string& conversation_id) const = 0;
  // The company profile, one text per fact.
  virtual std::vector<std::string> faits() const = 0;
  virtual RolesDuProfil roles() const = 0;
  virtual std::vector<Photo> photos() const = 0;
  // The company name, for the cover.
  virtual std::string emetteur() const = 0;
  // The register of named slots from the profile, the grid and today's date;
  // `demandes` are slot names the library uses, `lot` the lot object.
  virtual Registre emplacements(const std::string& conversation_id, std::string_view acheteur,
                                const std::vector<std::string>& demandes, std::string_view lot) const = 0;
  // The means table's rows, built from the profile.
  virtual std::vector<LigneDeMoyens> moyens() const = 0;
  // The document produced from the blocks, with cover page, table of contents
  // and numbering set by code; the cover from `couverture` (`emetteur`,
  // `sous_titre`, optional `destinataire`).
  virtual application::ResultatOutil produire(const application::ContexteOutil& contexte,
                                              const std::filesystem::path& chemin, const std::string& titre,
                                              const Blocs& blocs, const commun::JsonOrdonne& couverture) const = 0;
};

}  // namespace orvalin::kernel::redaction
