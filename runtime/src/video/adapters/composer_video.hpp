#pragma once
// `compose_video`: the composition of a short video written to a `.json`
// file, in two forms under one name. The online form takes a whole
// composition, or a ready template and its fields, repairs loosely written
// arguments before it reads them, and answers a template that lacks its
// matter with the exact call to make again; the local form takes a flat brief
// and leaves every choice to code. Both write the file, lay it out once
// through the video engine and tell the model what does not fit, what code
// corrected and what the video shows. They hold no state: one instance serves
// every run.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "video/adapters/moteur_video.hpp"
#include "video/adapters/photos_du_poste.hpp"
#include "video/application/gabarits.hpp"
#include "video/domain/composition.hpp"
#include "video/domain/reparation.hpp"

namespace orvalin::video::adapters {

inline constexpr std::string_view NOM_DE_L_OUTIL_COMPOSITION = "compose_video";

// The five templates a model may name here; `motion` is reached only through
// a brief.
inline constexpr std::array<std::string_view, 5> GABARITS_EN_LIGNE{"title", "company", "before_after",
                                                                   "key_figures", "photo_story"};

// An argument name the preparation renames to one of the four fields.
struct AliasDArgument {
  std::string_view nom;    // matched exactly: no case or accent folding
  std::string_view champ;  // path, template or content
};
inline constexpr std::array<AliasDArgument, 17> ALIAS_DES_ARGUMENTS{{{"contenu", "content"},
                                                                    {"fields", "content"},
                                                                    {"data", "content"},
                                                                    {"params", "content"},
                                                                    {"parameters", "content"},
                                                                    {"champs", "content"},
                                                                    {"template_content", "content"},
                                                                    {"gabarit", "template"},
                                                                    {"template_name", "template"},
                                                                    {"type", "template"},
                                                                    {"modele", "template"},
                                                                    {"file", "path"},
                                                                    {"fichier", "path"},
                                                                    {"chemin", "path"},
                                                                    {"output", "path"},
                                                                    {"output_path", "path"},
                                                                    {"file_path", "path"}}};

// The fields a composition sent beside a template may give to its content.
inline constexpr std::array<std::string_view, 4> CHAMPS_DU_SQUELETTE{"format", "destination", "language", "music"};

// The placeholder, in capitals, that a call to make again writes for each
// missing field; `figures.label` writes the figures' label into each
// unlabelled figure.
struct ARemplir {
  std::string_view champ;
  commun::JsonOrdonne valeur;
};
const std::vector<ARemplir>& A_REMPLIR();
inline constexpr std::string_view LIBELLE_A_REMPLIR = "CE QUE LE CHIFFRE MESURE";

// The brief shown to a local model as an example, keys in order.
const commun::JsonOrdonne& EXEMPLE_DE_BRIEF();
// The example as one line of JSON, its `path` replaced when one is given.
std::string exemple_de_brief(const std::optional<std::string>& chemin = std::nullopt);

// `ArgsComposer`, the strict arguments of the online form.
const kernel::Modele& ArgsComposer();

// The online arguments prepared for reading: aliases renamed (the first value
// of a field wins), objects sent as JSON text read, the template's canonical
// name, stray fields moved into the content, a composition beside a template
// dropped after lending its skeleton fields; with the notes of what was
// corrected. Pure: the model's mapping is never modified. A `JsonOrdonne`
// keeps the call's order; a `Json` takes its members sorted.
template <typename J>
struct ArgumentsPrepares {
  J arguments;
  std::vector<std::string> notes;
};
ArgumentsPrepares<commun::Json> preparer(const commun::Json& arguments);
ArgumentsPrepares<commun::JsonOrdonne> preparer(const commun::JsonOrdonne& arguments);

// The text of the call to make again from prepared arguments: their content
// repaired, each missing field written with its placeholder.
std::string appel_a_refaire(const commun::Json& prepares, const std::vector<std::string>& manquants = {});
std::string appel_a_refaire(const commun::JsonOrdonne& prepares, const std::vector<std::string>& manquants = {});

// One line per scene: its duration, its transition and what it shows.
std::string resume(const domain::Composition& composition);

class ComposerVideo final : public kernel::OutilGenerique {
 public:
  explicit ComposerVideo(std::shared_ptr<MoteurVideo> moteur = moteur_video_du_module(),
                         const application::Photos& photos = photos_du_poste());

  std::optional<std::string> valider(const commun::Json& arguments) const override;
  std::vector<kernel::Cible> cibles(const commun::Json& arguments) const override;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  kernel::ResultatOutil executer_avec_l_appel(const commun::Json& donnes, const kernel::Arguments& arguments,
                                              const kernel::ContexteOutil& contexte) override;

 private:
  kernel::ResultatOutil composer(const ArgumentsPrepares<commun::Json>& prepares, const kernel::Arguments& arguments,
                                 const kernel::ContexteOutil& contexte);

  std::shared_ptr<MoteurVideo> moteur_;
  const application::Photos* photos_;
};

class ComposerVideoLocale final : public kernel::OutilGenerique {
 public:
  // The user's messages of a conversation, in order.
  using Demandes = std::function<std::vector<std::string>(const std::string& conversation_id)>;
  // The company profile of the active workspace, null when there is none.
  using Profil = kernel::LireProfil;
  using Annee = std::function<int()>;

  // Without `demandes`, no message; without `profil`, no profile; without
  // `annee`, the year of the clock.
  explicit ComposerVideoLocale(Demandes demandes = {}, Profil profil = {},
                               std::shared_ptr<MoteurVideo> moteur = moteur_video_du_module(),
                               const application::Photos& photos = photos_du_poste(), Annee annee = {});

  std::optional<std::string> valider(const commun::Json& arguments) const override;
  std::vector<kernel::Cible> cibles(const commun::Json& arguments) const override;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  kernel::ResultatOutil executer_avec_l_appel(const commun::Json& donnes, const kernel::Arguments& arguments,
                                              const kernel::ContexteOutil& contexte) override;

 private:
  kernel::ResultatOutil composer(const std::vector<std::string>& notes, const kernel::Arguments& brief,
                                 const kernel::ContexteOutil& contexte);

  Demandes demandes_;
  Profil profil_;
  std::shared_ptr<MoteurVideo> moteur_;
  const application::Photos* photos_;
  Annee annee_;
};

}  // namespace orvalin::video::adapters
