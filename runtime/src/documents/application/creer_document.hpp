#pragma once
// `create_document`: the tool through which an agent produces a document. It
// offers the strict composition schema, a genre, a title block, an optional
// DOCX export and an optional layout, and hands the composition with the
// resulting style to the workshop. The argument models of the title block and
// of a layout, and the approval targets of a production, are shared with
// `edit_document`.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "documents/application/atelier.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::documents::application {

// The form a colour of a layout's palette is written in.
inline constexpr std::string_view COULEUR_HEX = "^#[0-9A-Fa-f]{6}$";

// `EnTeteAccepte`: the title block given flat, every field optional.
const kernel::Modele& en_tete_accepte();
// `StyleAccepte`: a layout asked by the model, every field optional; the
// `modele` description lists the shipped templates.
const kernel::Modele& style_accepte();
// `ArgsCreer`, the arguments of `create_document`.
const kernel::Modele& args_creer();

// The non-null fields of an object read as `EnTeteAccepte` or `StyleAccepte`.
commun::JsonOrdonne valeurs(const commun::Json& objet);

// The paths an approval of a production must cover: the PDF and, with the
// `docx` export, its twin, both at write level; the image files the
// composition and the style embed (image blocks, `logo`, `photo`, font files)
// at read level; with `avec_sources`, every file cited by an absolute path in
// the top-level blocks' sources, at read level.
std::vector<kernel::Cible> cibles_de_production(const std::string& chemin, const std::optional<std::string>& export_,
                                                const commun::Json& composition, const commun::Json& style,
                                                bool avec_sources);

// The files a layout reads and embeds, at read level: its `logo`, `photo` and
// font files (`police`, `police_titres`) given by an absolute path.
std::vector<kernel::Cible> cibles_du_style(const commun::Json& style);

// The result with the note of the rejected fonts (`police`, `police_titres`)
// of the style values, when the production succeeded and some were rejected.
kernel::ResultatOutil avec_les_polices_ecartees(kernel::ResultatOutil resultat, const commun::Json& style);

// An absolute path in this system's dialect whose suffix is ".pdf" in any case:
// where a document is produced, and where `move` may take it.
bool chemin_de_pdf(std::string_view chemin);

class CreerDocument final : public kernel::OutilGenerique {
 public:
  explicit CreerDocument(std::shared_ptr<Atelier> atelier);

  Atelier& atelier() const { return *atelier_; }
  // The one workshop, for the tools that edit what this one produced.
  std::shared_ptr<Atelier> atelier_partage() const { return atelier_; }

  std::optional<std::string> valider(const commun::Json& arguments) const override;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  std::shared_ptr<Atelier> atelier_;
};

}  // namespace orvalin::documents::application
