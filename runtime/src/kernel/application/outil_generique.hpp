#pragma once
// The base most tools derive from: a tool declares its name, description, effect,
// argument model and optional first-use warning; the base offers the model's
// schema, validates the model's arguments against it, and hands the execution
// arguments already read as the model.
//
//   class LireFichier final : public OutilGenerique {
//    public:
//     LireFichier() : OutilGenerique("read_file", "Reads a file.", Effet::LECTURE, modele_lecture()) {}
//    protected:
//     ResultatOutil executer_avec(const Arguments& a, const ContexteOutil& c) override { ... }
//     std::vector<Cible> cibles_avec(const Arguments& a) const override { ... }
//   };

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/application/arguments.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/domain/outils.hpp"

namespace orvalin::kernel::application {

class OutilGenerique : public Outil {
 public:
  OutilGenerique(std::string nom, std::string description, domain::Effet effet, Modele modele,
                 std::optional<std::string> avertissement = std::nullopt);

  const std::string& nom() const { return spec_.nom; }
  const std::string& description() const { return spec_.description; }
  domain::Effet effet() const { return spec_.effet; }
  const Modele& modele() const { return modele_; }
  // The member above would hide the builder inside a tool's own code.
  static Modele modele(std::string nom) { return application::modele(std::move(nom)); }
  const std::optional<std::string>& avertissement() const { return spec_.avertissement; }

  // The offered schema is the model's, made at the first call rather than
  // when the tool is built: the runtime builds every tool before its
  // handshake, and the largest schemas take milliseconds each.
  SpecOutil spec() const override;
  std::optional<std::string> valider(const commun::Json& arguments) const override;
  // The targets of arguments that read as the model; none for arguments that do
  // not (the engine refuses those before anything needs a target).
  std::vector<Cible> cibles(const commun::Json& arguments) const override;
  std::optional<std::string> raison_d_accord(const commun::Json& arguments,
                                             const ContexteOutil& contexte) const override;
  // Reads the arguments, then executes with them. The engine only executes
  // arguments `valider` accepted; others are answered without execution.
  ResultatOutil executer(const commun::Json& arguments, const ContexteOutil& contexte) final;

  // The arguments read as the model, defaults filled in.
  commun::Resultat<Arguments> lire(const commun::Json& arguments) const { return modele_.lire(arguments); }

 protected:
  virtual ResultatOutil executer_avec(const Arguments& arguments, const ContexteOutil& contexte) = 0;
  // The execution given the arguments as the model wrote them beside the same
  // arguments read: for a tool whose model reshapes what it reads and whose
  // answer tells what was reshaped. By default, `executer_avec`.
  virtual ResultatOutil executer_avec_l_appel(const commun::Json& donnes, const Arguments& arguments,
                                              const ContexteOutil& contexte);
  // No target and no approval reason of the tool's own, unless a tool says otherwise.
  virtual std::vector<Cible> cibles_avec(const Arguments& arguments) const;
  virtual std::optional<std::string> raison_d_accord_avec(const Arguments& arguments,
                                                          const ContexteOutil& contexte) const;

  // A failed result whose text begins with the tool's name and " : ".
  ResultatOutil echec(std::string_view texte) const;

 private:
  Modele modele_;
  SpecOutil spec_;  // without its schema, which the model keeps
};

}  // namespace orvalin::kernel::application
