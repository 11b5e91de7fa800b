#pragma once
// `edit_document`: changes a document `create_document` produced without the
// model writing it again. It shows the plan or the line-JSON source, replaces,
// inserts or removes one block, changes the layout, applies an exact
// replacement on the source, or moves the PDF and its DOCX. Every change goes
// through the workshop with the previous composition. Guards refuse the edits
// that lose content or misfile it; a refused edit changes nothing.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "documents/application/atelier.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::documents::application {

// `ArgsEditer`, the arguments of `edit_document`.
const kernel::Modele& args_editer();

class EditerDocument final : public kernel::OutilGenerique {
 public:
  explicit EditerDocument(std::shared_ptr<Atelier> atelier);

  Atelier& atelier() const { return *atelier_; }

  // The approval targets of a call; the layout tool asks them for its `apply`.
  std::vector<kernel::Cible> cibles(const commun::Json& arguments) const override;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;

 private:
  // How `move` moves one file; tests put a failing one in its place.
  using Deplaceur = std::function<commun::Resultat<void>(const std::filesystem::path&, const std::filesystem::path&)>;
  friend struct AccesAuDeplaceur;

  kernel::ResultatOutil deplacer(const std::filesystem::path& chemin, const kernel::Arguments& arguments,
                                 const std::optional<std::string>& export_);
  kernel::ResultatOutil editer_la_source(const std::filesystem::path& chemin, const kernel::Arguments& arguments,
                                         const domain::Composition& composition,
                                         const std::optional<std::string>& export_,
                                         const domain::StyleDocument& style, const kernel::ContexteOutil& contexte);

  std::shared_ptr<Atelier> atelier_;
  Deplaceur deplaceur_;
};

}  // namespace orvalin::documents::application
