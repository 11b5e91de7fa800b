#pragma once
// The workstation's settings, kept in clear in `reglages.json` (nothing secret
// is ever written there): model, effort and approval mode, the per-member
// choices of the team, the languages, and the document layout through the
// layout store of the document subsystem.
//
// Every read reads the file anew and forgives everything: a missing,
// unreadable or malformed file, or a value of the wrong kind, reads as its
// default. Writes rewrite the whole object under one lock, so keys this
// version does not know are carried over and two writes never lose each other.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/service/ports.hpp"
#include "commun/commun.hpp"
#include "langues/langues.hpp"

namespace orvalin::api {

// The layout store of the document subsystem as the settings reach it. It keeps
// its own gallery file beside `reglages.json`; its refusals are
// `ErreurDeCommande` (`invalid_command`) carrying its own sentence.
class MagasinDeMisesEnPage {
 public:
  virtual ~MagasinDeMisesEnPage() = default;
  // The default layout's style, in the contract's style form.
  virtual Champs style_par_defaut() = 0;
  // The names of the offered fonts.
  virtual Champs polices() = 0;
  // The built-in templates with their thumbnails.
  virtual Champs gabarits() = 0;
  // Changes the default layout by these style fields (a built-in default is
  // first copied into a saved layout).
  virtual void changer_le_defaut(const Champs& champs) = 0;
  // `style_preview` fields for the default style changed by these fields.
  virtual Champs apercu(const Champs& champs) = 0;
  // One `manage_layouts` action, its fields already checked: the `layouts`
  // fields (`layouts`, `default_id`, `changed_id`, `copy_report` after a copy).
  virtual Champs gerer(const Champs& commande) = 0;
};

// The system's language, or none. May throw.
using LangueDuSysteme = std::function<std::optional<langues::Langue>()>;
// The operating system's display language, read at each call.
inline LangueDuSysteme langue_de_l_affichage() {
  return [] { return langues::langue_du_systeme(); };
}

class Reglages final : public Preferences {
 public:
  explicit Reglages(std::filesystem::path chemin,
                    LangueDuSysteme langue_du_systeme = langue_de_l_affichage(),
                    std::shared_ptr<MagasinDeMisesEnPage> mises_en_page = nullptr);

  const std::filesystem::path& chemin() const { return chemin_; }

  // The whole stored object; an empty object when the file cannot be read as one.
  commun::Json lire() const;

  std::string modele() const;
  std::string effort() const;
  std::string mode() const;
  bool autopilote() const;

  // The member's model and effort, each only when validly stored.
  ChoixDeModele choix_de_l_agent(const std::string& membre) const;
  std::optional<std::string> corps_de_l_agent(const std::string& membre) const;
  std::optional<std::string> couleur_de_l_agent(const std::string& membre) const;
  std::optional<std::string> forme_de_l_agent(const std::string& membre) const;
  // Everything stored for the member, as stored (an empty object when nothing).
  Champs choix_propres(const std::string& membre) const;

  langues::Langues resolues() const;
  langues::Langue langue_de_sortie() const;

  // The default layout's style.
  Champs style() const;

  // The one write: sets one key of the stored object. A failed write throws
  // and leaves the file as it was.
  void changer(const std::string& cle, const commun::Json& valeur);

  // `model`, `effort`, `trade`, `color`, `shape`; a key given as null returns
  // the member to the workstation's value.
  void changer_choix_de_l_agent(const std::string& membre, const ChoixDuMembre& champs);
  // Written only when the member had stored choices.
  void oublier_l_agent(const std::string& membre);

  // Preferences
  Champs langues() override;
  void changer_langues(const Champs& champs) override;
  Champs mise_en_page() override;
  Champs changer_mise_en_page(const Champs& style) override;
  Champs apercu_de_mise_en_page(const Champs& style) override;
  Champs gerer_les_mises_en_page(const Champs& commande) override;

 private:
  // Reads, changes and writes the whole object under the lock.
  void modifier(const std::function<void(commun::Json&)>& changement);
  void ecrire(const commun::Json& objet) const;
  // The member's stored entry when it is an object.
  std::optional<commun::Json> entree_de(const std::string& membre) const;
  std::optional<std::string> texte_de_l_agent(const std::string& membre, const char* cle) const;
  // The layout store, or the refusal of a runtime composed without one.
  MagasinDeMisesEnPage& magasin() const;
  void recopier_le_style();

  const std::filesystem::path chemin_;
  const LangueDuSysteme langue_du_systeme_;
  const std::shared_ptr<MagasinDeMisesEnPage> mises_en_page_;
  std::mutex verrou_;
};

}  // namespace orvalin::api
