#include "tenders/adapters/go_no_go.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "documents/documents.hpp"
#include "knowledge/knowledge.hpp"
#include "langues/langues.hpp"
#include "tenders/application/veille.hpp"
#include "tenders/domain/noms.hpp"

namespace orvalin::tenders::adapters::go_no_go {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;

namespace {

constexpr std::int64_t ETAPES = 4;
constexpr std::size_t NOM_MAX = 80;

std::vector<std::string> pages_du_poste(const std::string& chemin) { return knowledge::lire_pages(chemin).textes(); }

bool liste_de_textes(const Json& arguments) {
  if (!arguments.is_object()) return false;
  const auto f = arguments.find("files");
  return f != arguments.end() && f->is_array() && !f->empty() &&
         std::all_of(f->begin(), f->end(), [](const Json& v) { return v.is_string(); });
}

std::vector<std::string> fichiers_de(const Json& arguments) {
  std::vector<std::string> fichiers;
  if (!arguments.is_object()) return fichiers;
  const auto f = arguments.find("files");
  if (f == arguments.end() || !f->is_array()) return fichiers;
  for (const auto& v : *f)
    if (v.is_string()) fichiers.push_back(v.get<std::string>());
  return fichiers;
}

}  // namespace

std::string nom_de_fiche(std::string_view titre) {
  std::string nom = commun::tronquer_utf8(domain::garde_pour_un_nom(titre), NOM_MAX);
  if (nom.empty()) nom = "dossier";
  return "Go no go - " + nom + ".pdf";
}

int rendre_fiche(const AnalyseGoNoGo& analyse, const std::vector<Rubrique>& rubriques, const fs::path& chemin,
                 std::string_view titre) {
  auto composee = documents::composition_depuis(application::go_no_go::composition(analyse, rubriques, titre));
  if (!composee) throw std::logic_error("fiche go / no go non composée : " + composee.erreur().texte);
  auto rendu =
      documents::application::moteur_du_module()->rendre(*composee, chemin, std::nullopt, langues::Langue::FR, {});
  if (!rendu) throw std::runtime_error(rendu.erreur().message);
  return rendu->pages;
}

GoNoGo::GoNoGo(Options options) : o_(std::move(options)) {
  if (!o_.lire) o_.lire = pages_du_poste;
  if (!o_.aujourd_hui) o_.aujourd_hui = application::jour_local;
  if (!o_.profil) o_.profil = [] { return Json::object(); };
}

kernel::SpecOutil GoNoGo::spec() const {
  JsonOrdonne parametres = JsonOrdonne::object();
  parametres["type"] = "object";
  parametres["properties"] = JsonOrdonne::object();
  parametres["properties"]["files"] = {{"type", "array"},
                                       {"items", {{"type", "string"}}},
                                       {"minItems", 1},
                                       {"description", "Chemins absolus des pièces du dossier (RC d'abord)."}};
  parametres["properties"]["title"] = {{"type", "string"},
                                       {"description", "Le marché et le lot, pour le titre de la fiche."}};
  parametres["required"] = {"files", "title"};
  parametres["additionalProperties"] = false;
  return kernel::SpecOutil{.nom = std::string(GO_NO_GO),
                           .description = std::string(DESCRIPTION),
                           .parametres = std::move(parametres),
                           .effet = kernel::Effet::ECRITURE};
}

std::optional<std::string> GoNoGo::valider(const Json& arguments) const {
  if (!liste_de_textes(arguments)) return "files : une liste non vide de chemins absolus";
  const auto t = arguments.find("title");
  if (t == arguments.end() || !t->is_string() || domain::go_no_go::sans_blancs(t->get<std::string>()).empty())
    return "title : le marché et le lot";
  return std::nullopt;
}

std::vector<kernel::Cible> GoNoGo::cibles(const Json& arguments) const {
  std::vector<kernel::Cible> cibles;
  for (auto& f : fichiers_de(arguments)) cibles.push_back({.chemin = std::move(f), .niveau = kernel::Niveau::LECTURE});
  cibles.push_back({.chemin = o_.dossier.string(), .niveau = kernel::Niveau::ECRITURE});
  return cibles;
}

std::optional<std::string> GoNoGo::raison_d_accord(const Json&, const kernel::ContexteOutil&) const {
  return std::nullopt;
}

kernel::ResultatOutil GoNoGo::executer(const Json& arguments, const kernel::ContexteOutil& contexte) {
  const std::vector<std::string> fichiers = fichiers_de(arguments);
  const std::string titre = domain::go_no_go::sans_blancs(arguments.value("title", std::string()));

  contexte.avancer(1, ETAPES, "lecture des pièces");
  application::go_no_go::Pieces pieces;
  std::vector<std::string> illisibles;
  for (const auto& fichier : fichiers) {
    const std::string nom = knowledge::nom_de_fichier(fichier);
    try {
      pieces[nom] = o_.lire(fichier);
    } catch (const fs::filesystem_error& e) {
      illisibles.push_back(nom + " (" + e.code().message() + ")");
    } catch (const std::invalid_argument& e) {
      illisibles.push_back(nom + " (" + e.what() + ")");
    }
  }
  if (pieces.empty())
    return kernel::ResultatOutil{.ok = false,
                                 .contenu = "aucune pièce lisible : " + commun::joindre(illisibles, " ; ")};

  const auto analyse = application::go_no_go::analyser(
      pieces, o_.profil(), o_.rubriques, *o_.llm, contexte.arret, o_.aujourd_hui(), o_.consigne,
      [&](int etape, const std::string& libelle) { contexte.avancer(1 + etape, ETAPES, libelle); });

  contexte.avancer(4, ETAPES, "fiche");
  const fs::path chemin = o_.dossier / nom_de_fiche(titre);
  const int pages = rendre_fiche(analyse, o_.rubriques, chemin, titre);

  std::string texte = application::go_no_go::en_texte(analyse, o_.rubriques) + "\nFiche : " + chemin.string() + " (" +
                      std::to_string(pages) + " page(s))";
  if (!illisibles.empty()) texte += "\nPièces illisibles : " + commun::joindre(illisibles, " ; ");
  return kernel::ResultatOutil{
      .ok = true, .contenu = std::move(texte), .mutation = true, .tiers = true, .fichiers_produits = {chemin.string()}};
}

}  // namespace orvalin::tenders::adapters::go_no_go
