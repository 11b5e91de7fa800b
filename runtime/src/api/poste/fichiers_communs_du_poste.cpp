/*
 * Converts file entries between the JSON objects the store holds and the typed form the ports use,
 * and puts dropped paths through the drop check. The class keeps no entries of its own: each
 * listing asks the store again and converts the answer. Adding runs in a fixed order, check,
 * conversion to JSON, store, and the refusals of both stages end up in one result.
 */
#include "api/poste/fichiers_communs_du_poste.hpp"
#include "api/poste/texte_d_entree.hpp"

#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::api {
namespace fs = std::filesystem;
using commun::JsonOrdonne;

namespace {

std::vector<EntreeDeFichier> en_entrees(const std::vector<JsonOrdonne>& stockees) {
  std::vector<EntreeDeFichier> entrees;
  entrees.reserve(stockees.size());
  for (const auto& e : stockees) entrees.push_back(entree_de_fichier(e));
  return entrees;
}

std::vector<JsonOrdonne> en_json(const std::vector<EntreeDeFichier>& entrees) {
  std::vector<JsonOrdonne> stockees;
  stockees.reserve(entrees.size());
  for (const auto& e : entrees) stockees.push_back(entree_stockee(e));
  return stockees;
}

}  // namespace

EntreeDeFichier entree_de_fichier(const JsonOrdonne& entree) {
  EntreeDeFichier e;
  e.path = texte_d_entree(entree, "path").value_or("");
  // The path has to be read first, since a missing name is derived from it: "/docs/plan.pdf" gives
  // "plan.pdf".
  e.name = texte_d_entree(entree, "name").value_or(fs::path(e.path).filename().string());
  e.kind = texte_d_entree(entree, "kind").value_or("file");
  // Only an integer is accepted: a size stored as 12.0 or "12" leaves the field at its default.
  if (entree.is_object())
    if (const auto it = entree.find("size"); it != entree.end() && it->is_number_integer())
      e.size = it->get<std::int64_t>();
  e.source = texte_d_entree(entree, "source");
  e.added_at = texte_d_entree(entree, "added_at").value_or("");
  return e;
}

JsonOrdonne entree_stockee(const EntreeDeFichier& e) {
  // An absent source is written as an explicit null, so the key is present in every stored entry.
  // Both branches are wrapped because a string and nullptr share no common type.
  return JsonOrdonne{{"path", e.path},
                     {"name", e.name},
                     {"kind", e.kind},
                     {"size", e.size},
                     {"source", e.source ? JsonOrdonne(*e.source) : JsonOrdonne(nullptr)},
                     {"added_at", e.added_at}};
}

ControleDeChemins controler_des_chemins(const std::vector<std::string>& chemins, const fs::path& extraits) {
  const knowledge::BilanDepot bilan = knowledge::controler_depots(chemins, extraits);
  ControleDeChemins controle;
  // Read once before the loop, so that all entries of one drop carry the same `added_at`.
  const std::string maintenant = kernel::maintenant();
  for (const auto& d : bilan.deposes)
    controle.entrees.push_back(EntreeDeFichier{.path = d.chemin,
                                               .name = d.nom,
                                               .kind = d.genre,
                                               .size = static_cast<std::int64_t>(d.taille),
                                               .source = d.source,
                                               .added_at = maintenant});
  for (const auto& r : bilan.refus) controle.refus.push_back(Refus{r.nom, r.motif});
  controle.avertissements = bilan.avertissements;
  return controle;
}

// `depot` must not be null: the listings, the addition and the removal dereference it unchecked.
FichiersCommunsDuPoste::FichiersCommunsDuPoste(std::shared_ptr<spaces::DepotFichiersCommuns> depot, fs::path extraits)
    : depot_(std::move(depot)), extraits_(std::move(extraits)) {}

std::vector<EntreeDeFichier> FichiersCommunsDuPoste::entrees() { return en_entrees(depot_->entrees()); }

std::vector<EntreeDeFichier> FichiersCommunsDuPoste::presentes() { return en_entrees(depot_->presentes()); }

std::vector<std::string> FichiersCommunsDuPoste::introuvables() { return depot_->introuvables(); }

AjoutDeChemins FichiersCommunsDuPoste::ajouter_chemins(const std::vector<std::string>& chemins) {
  // Not const, because its refusals and warnings are moved into the result below.
  ControleDeChemins controle = controler(chemins);
  const spaces::AjoutDeCommuns ajout = depot_->ajouter(en_json(controle.entrees));
  AjoutDeChemins resultat{.ajoutes = ajout.ajoutes,
                          .refus = std::move(controle.refus),
                          .avertissements = std::move(controle.avertissements)};
  // Store refusals follow those of the check: of three paths, one refused by the check and one by
  // the store, `refus` holds two, the check's first.
  for (const auto& r : ajout.refus) resultat.refus.push_back(Refus{r.name, r.reason});
  return resultat;
}

bool FichiersCommunsDuPoste::retirer(const std::string& chemin) { return depot_->retirer(chemin); }

// Leaves the store untouched, though the check still receives the extraction folder.
ControleDeChemins FichiersCommunsDuPoste::controler(const std::vector<std::string>& chemins) {
  return controler_des_chemins(chemins, extraits_);
}

std::vector<kernel::Message> FichiersCommunsDuPoste::contexte(const std::vector<EntreeDeFichier>& accordees,
                                                              const std::vector<EntreeDeFichier>& propres) {
  // Works from the two lists given, not from the store's current content.
  return spaces::contexte_des_fichiers_communs(en_json(accordees), en_json(propres));
}

}  // namespace orvalin::api
