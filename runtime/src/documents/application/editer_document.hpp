#pragma once
// `edit_document`: changes a document `create_document` produced without the
// model writing it again. It shows the plan or the line-JSON source, replaces,
// inserts or removes one block, changes the layout, applies an exact
// replacement on the source, or moves the PDF and its DOCX. Every change goes
// through the workshop with the previous composition. Guards refuse the edits
// that lose content or misfile it; a refused edit changes nothing.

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
  std::shared_ptr<Atelier> atelier_;
};

}  // namespace orvalin::documents::application
