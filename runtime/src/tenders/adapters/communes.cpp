#include "tenders/adapters/communes.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/platform.hpp"
#include "tenders/domain/tables.hpp"

namespace orvalin::tenders::adapters {

namespace fs = std::filesystem;
using commun::Erreur;
using commun::Json;
using commun::Resultat;

namespace {

constexpr std::size_t OCTETS_MAX_DES_COMMUNES = 64u << 20;

Erreur communes_illisibles(const std::string& raison) { return Erreur::de("communes_illisibles", raison); }

bool mot_commun(std::string_view nom) {
  return std::find(std::begin(MOTS_COMMUNS), std::end(MOTS_COMMUNS), nom) != std::end(MOTS_COMMUNS);
}

std::size_t nombre_de_mots(std::string_view nom) {
  return nom.empty() ? 0 : static_cast<std::size_t>(std::count(nom.begin(), nom.end(), ' ')) + 1;
}

}  // namespace

Resultat<TableDesCommunes> TableDesCommunes::depuis_json(std::string_view texte) {
  auto lu = commun::lire_json(texte);
  if (!lu) return communes_illisibles("communes.json n'est pas du JSON (" + lu.erreur().message + ")");
  const Json& racine = *lu;
  const auto deps = racine.is_object() ? racine.find("departements") : racine.end();
  if (!racine.is_object() || deps == racine.end() || !deps->is_object())
    return communes_illisibles("communes.json sans objet « departements »");
  TableDesCommunes table;
  for (const auto& [code, noms] : deps->items()) {
    if (!noms.is_array()) return communes_illisibles("communes.json : « " + code + " » n'est pas une liste");
    for (const auto& nom : noms) {
      if (!nom.is_string()) continue;
      // Written normalised already; normalised again so a stray capital or
      // accent still matches.
      std::string n = domain::en_mots(domain::normaliser(nom.get_ref<const std::string&>()));
      const std::size_t mots = nombre_de_mots(n);
      if (mots == 0 || (mots == 1 && mot_commun(n))) continue;
      auto& departements = table.index_[std::move(n)];
      if (std::find(departements.begin(), departements.end(), code) == departements.end())
        departements.push_back(code);
      table.mots_max_ = std::max(table.mots_max_, mots);
      ++table.noms_;
    }
  }
  return table;
}

Resultat<TableDesCommunes> TableDesCommunes::lire(const fs::path& chemin) {
  const auto fichier = commun::lire_fichier_entier(chemin, OCTETS_MAX_DES_COMMUNES);
  if (fichier.etat == commun::EtatDuFichier::ABSENT)
    return communes_illisibles("table des communes absente : " + chemin.string());
  if (fichier.etat == commun::EtatDuFichier::ILLISIBLE)
    return communes_illisibles("table des communes illisible : " + chemin.string() + " (" + fichier.raison + ")");
  auto table = depuis_json(fichier.contenu);
  if (!table) return communes_illisibles(table.erreur().message + " : " + chemin.string());
  return table;
}

std::vector<std::string> TableDesCommunes::communes_citees(std::string_view texte,
                                                           const std::vector<std::string>& couverture) const {
  std::string souligne(texte);
  std::replace(souligne.begin(), souligne.end(), '_', ' ');
  const std::string t = domain::en_mots(domain::normaliser(souligne));
  // Word starts; a run of words i..j is t's substring between them, since the
  // normalised text has exactly one space between words.
  std::vector<std::size_t> debuts;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (i == 0 || t[i - 1] == ' ') debuts.push_back(i);
  std::vector<bool> trouves(couverture.size(), false);
  const std::string_view vue(t);
  for (std::size_t i = 0; i < debuts.size(); ++i) {
    for (std::size_t n = 1; n <= mots_max_ && i + n <= debuts.size(); ++n) {
      const std::size_t fin = i + n < debuts.size() ? debuts[i + n] - 1 : t.size();
      const auto it = index_.find(vue.substr(debuts[i], fin - debuts[i]));
      if (it == index_.end()) continue;
      for (std::size_t k = 0; k < couverture.size(); ++k)
        if (!trouves[k] && std::find(it->second.begin(), it->second.end(), couverture[k]) != it->second.end())
          trouves[k] = true;
    }
  }
  std::vector<std::string> sortie;
  for (std::size_t k = 0; k < couverture.size(); ++k)
    if (trouves[k] && std::find(sortie.begin(), sortie.end(), couverture[k]) == sortie.end())
      sortie.push_back(couverture[k]);
  return sortie;
}

std::vector<std::string> defauts_des_communes(std::string_view texte, std::string_view fichier) {
  std::vector<std::string> defauts;
  const std::string f(fichier);
  auto lu = commun::lire_json(texte);
  if (!lu) return {f + " : pas du JSON (" + lu.erreur().message + ")"};
  const Json& racine = *lu;
  const auto deps = racine.is_object() ? racine.find("departements") : racine.end();
  if (!racine.is_object() || deps == racine.end() || !deps->is_object())
    return {f + " : departements : objet absent"};
  for (const auto& [code, noms] : deps->items()) {
    const std::string cle = f + " : departements." + code;
    if (domain::departement(code) == nullptr) defauts.push_back(cle + " : département hors des 101");
    if (!noms.is_array()) {
      defauts.push_back(cle + " : pas une liste de noms");
      continue;
    }
    for (std::size_t i = 0; i < noms.size(); ++i) {
      const std::string ou = cle + "[" + std::to_string(i) + "]";
      if (!noms[i].is_string()) {
        defauts.push_back(ou + " : pas un texte");
        continue;
      }
      const std::string& nom = noms[i].get_ref<const std::string&>();
      if (const std::string normal = domain::normaliser(nom); normal != nom || normal.empty())
        defauts.push_back(ou + " : « " + nom + " » n'est pas sous sa forme normalisée (« " + normal + " »)");
    }
  }
  return defauts;
}

fs::path chemin_des_communes() { return platform::dossier_des_donnees() / "tenders" / "communes.json"; }

const Resultat<TableDesCommunes>& table_des_communes(const fs::path& chemin) {
  static std::mutex verrou;
  static std::map<fs::path, std::unique_ptr<Resultat<TableDesCommunes>>> lues;  // guarded by verrou
  std::lock_guard garde(verrou);
  auto& entree = lues[chemin];
  if (!entree) entree = std::make_unique<Resultat<TableDesCommunes>>(TableDesCommunes::lire(chemin));
  return *entree;
}

}  // namespace orvalin::tenders::adapters
