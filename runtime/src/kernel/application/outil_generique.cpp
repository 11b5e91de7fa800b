/*
 * Stands between the engine's raw JSON arguments and a tool's own code. Targets, approval reason
 * and execution each read the arguments through the model first, then pass the result to the
 * matching protected hook; when the read fails they stop there, and the hook is not called.
 */
#include "kernel/application/outil_generique.hpp"

#include <utility>

namespace orvalin::kernel::application {

OutilGenerique::OutilGenerique(std::string nom, std::string description, domain::Effet effet, Modele modele,
                               std::optional<std::string> avertissement)
    : modele_(std::move(modele)),
      spec_{std::move(nom), std::move(description), commun::JsonOrdonne::object(), effet, std::move(avertissement)} {}

// Works on a copy, so `spec_` keeps its empty schema and the model stays the one source of
// `parametres`.
SpecOutil OutilGenerique::spec() const {
  SpecOutil spec = spec_;
  spec.parametres = modele_.schema_offert();
  return spec;
}

std::optional<std::string> OutilGenerique::valider(const commun::Json& arguments) const {
  return modele_.valider(arguments);
}

std::vector<Cible> OutilGenerique::cibles(const commun::Json& arguments) const {
  auto lus = lire(arguments);
  if (!lus) return {};
  return cibles_avec(*lus);
}

std::optional<std::string> OutilGenerique::raison_d_accord(const commun::Json& arguments,
                                                           const ContexteOutil& contexte) const {
  auto lus = lire(arguments);
  if (!lus) return std::nullopt;
  return raison_d_accord_avec(*lus, contexte);
}

ResultatOutil OutilGenerique::executer(const commun::Json& arguments, const ContexteOutil& contexte) {
  auto lus = lire(arguments);
  if (!lus) {
    ResultatOutil refus;
    refus.contenu = "Arguments invalides pour " + nom() + " : " + lus.erreur().message;
    // The read failed before any hook ran, so nothing was changed and the result can say so.
    refus.mutation = false;
    return refus;
  }
  return executer_avec_l_appel(arguments, *lus, contexte);
}

ResultatOutil OutilGenerique::executer_avec_l_appel(const commun::Json&, const Arguments& arguments,
                                                    const ContexteOutil& contexte) {
  return executer_avec(arguments, contexte);
}

std::vector<Cible> OutilGenerique::cibles_avec(const Arguments&) const { return {}; }

std::optional<std::string> OutilGenerique::raison_d_accord_avec(const Arguments&, const ContexteOutil&) const {
  return std::nullopt;
}

// Unlike the refusal in `executer`, this does not set `mutation`, which keeps its default.
ResultatOutil OutilGenerique::echec(std::string_view texte) const {
  ResultatOutil r;
  r.contenu = nom() + " : " + std::string(texte);
  return r;
}

}  // namespace orvalin::kernel::application
