/*
 * Turns a folder of TOML files into the themes documents are drawn with. Each file is parsed,
 * converted to ordered JSON and handed to Theme::depuis, and the list is then rearranged so that
 * the default template leads it. CatalogueDesModeles keeps that list behind a mutex; theme_de
 * finds a style's template in it, applies the style's overrides, then the slides settings. The
 * free functions at the end delegate to one catalogue shared by the process. An unreadable folder
 * or file travels as ModelesIllisibles, which modeles() logs and rethrows and precharger() turns
 * into false.
 */
#include "documents/adapters/modeles.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <toml++/toml.h>

#include "platform/platform.hpp"

namespace orvalin::documents::adapters {

namespace fs = std::filesystem;
using JsonDesModeles = commun::JsonOrdonne;
using domain::StyleDocument;
using domain::Theme;

namespace {

// Recurses through tables and arrays; scalars end the descent.
JsonDesModeles en_json(const toml::node& noeud) {
  if (const auto* t = noeud.as_table()) {
    JsonDesModeles objet = JsonDesModeles::object();
    for (const auto& [cle, valeur] : *t) objet[std::string(cle.str())] = en_json(valeur);
    return objet;
  }
  if (const auto* a = noeud.as_array()) {
    JsonDesModeles liste = JsonDesModeles::array();
    for (const auto& valeur : *a) liste.push_back(en_json(valeur));
    return liste;
  }
  if (const auto* s = noeud.as_string()) return s->get();
  // Integers and floats stay distinct: `14` becomes a JSON integer, `14.0` a floating-point
  // number.
  if (const auto* i = noeud.as_integer()) return i->get();
  if (const auto* f = noeud.as_floating_point()) return f->get();
  if (const auto* b = noeud.as_boolean()) return b->get();
  // Dates and times keep their TOML text form.
  std::ostringstream texte;
  if (const auto* d = noeud.as_date()) texte << d->get();
  else if (const auto* h = noeud.as_time()) texte << h->get();
  else if (const auto* dh = noeud.as_date_time()) texte << dh->get();
  return texte.str();
}

}  // namespace

JsonDesModeles toml_en_json(const fs::path& fichier) {
  std::ifstream flux(fichier, std::ios::binary);
  if (!flux) throw ModelesIllisibles("modèle illisible : " + fichier.string() + " (fichier absent ou fermé)");
  std::ostringstream contenu;
  contenu << flux.rdbuf();
  try {
    // The path given to the parser only labels the source; the text comes from memory.
    return en_json(toml::parse(contenu.str(), fichier.string()));
  } catch (const toml::parse_error& e) {
    std::ostringstream raison;
    raison << "modèle illisible : " << fichier.string() << ':' << e.source().begin.line << ':'
           << e.source().begin.column << " (" << e.description() << ")";
    throw ModelesIllisibles(raison.str());
  }
}

Modeles lire_les_modeles(const fs::path& dossier) {
  std::vector<fs::path> fichiers;
  std::error_code erreur;
  // The error_code overloads do not throw. A failure also ends the loop, so erreur must be tested
  // after it to tell a broken folder from a finished one.
  for (fs::directory_iterator it(dossier, erreur), fin; !erreur && it != fin; it.increment(erreur)) {
    const std::string nom = it->path().filename().string();
    // The size test drops a file named just ".toml" (5 characters), while "a.toml" (6) passes.
    if (nom.size() > 5 && nom.ends_with(".toml")) fichiers.push_back(it->path());
  }
  if (erreur) throw ModelesIllisibles("dossier des modèles illisible : " + dossier.string() + " (" + erreur.message() + ")");
  // Directory iteration has no specified order. Sorting by name makes both the catalogue's order
  // and the winner among duplicate ids repeatable.
  std::sort(fichiers.begin(), fichiers.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  Modeles lus;
  for (const auto& fichier : fichiers) {
    Theme theme = Theme::depuis(toml_en_json(fichier));
    const auto meme = std::find_if(lus.begin(), lus.end(), [&](const auto& m) { return m.first == theme.id; });
    // The replaced theme keeps the slot of the first file that had this id.
    if (meme != lus.end()) meme->second = std::move(theme);  // a later file with the same id wins
    else lus.emplace_back(theme.id, std::move(theme));
  }
  Modeles catalogue;
  const std::string standard(domain::MODELE_PAR_DEFAUT);
  const auto it = std::find_if(lus.begin(), lus.end(), [&](const auto& m) { return m.first == standard; });
  // Without a `standard` file a default Theme stands in, so the catalogue has at least one entry
  // and theme_de may call front() on it.
  catalogue.emplace_back(standard, it != lus.end() ? it->second : Theme{});
  for (auto& m : lus)
    if (m.first != standard) catalogue.push_back(std::move(m));
  commun::journal("orvalin.documents")->debug("{} modèles de mise en page lus dans {}", catalogue.size(), dossier.string());
  return catalogue;
}

CatalogueDesModeles::CatalogueDesModeles(fs::path dossier) : dossier_(std::move(dossier)) {}

// The reference outlives the lock: contenu_ is const and, once set, is not replaced while the
// catalogue lives.
const Modeles& CatalogueDesModeles::modeles() {
  std::lock_guard verrou(verrou_);
  if (!contenu_) {
    try {
      contenu_ = std::make_unique<const Modeles>(lire_les_modeles(dossier_));
    } catch (const ModelesIllisibles& e) {
      // Nothing is kept: the next use reads the folder again.
      commun::journal("orvalin.documents")->error("{}", e.what());
      throw;
    }
  }
  return *contenu_;
}

// Holds the lock during the whole read, so a concurrent modeles() waits for it instead of reading
// the folder a second time.
bool CatalogueDesModeles::precharger() noexcept {
  std::lock_guard verrou(verrou_);
  if (contenu_) return true;
  try {
    contenu_ = std::make_unique<const Modeles>(lire_les_modeles(dossier_));
  } catch (...) {
    return false;
  }
  return true;
}

Theme CatalogueDesModeles::theme_de(const StyleDocument& style) {
  const Modeles& catalogue = modeles();
  const auto it = std::find_if(catalogue.begin(), catalogue.end(), [&](const auto& m) { return m.first == style.modele; });
  Theme theme = style.appliquer(it != catalogue.end() ? it->second : catalogue.front().second);
  // Set after appliquer, so these three values replace what the style chose: a slides style asking
  // for another body size still gets 14.
  if (style.genre == "slides") {
    theme.taille_corps = TAILLE_DES_DIAPOSITIVES;
    theme.titres = "bandeau";
    theme.colonne = "centree";
  }
  return theme;
}

fs::path dossier_des_modeles() { return platform::dossier_des_donnees() / "documents" / "modeles"; }

namespace {
CatalogueDesModeles& catalogue_du_processus() {
  // Built on the first call; C++ makes this initialisation run once even when several threads
  // arrive together.
  static CatalogueDesModeles catalogue(dossier_des_modeles());
  return catalogue;
}
}  // namespace

const Modeles& modeles() { return catalogue_du_processus().modeles(); }

bool precharger_les_modeles() noexcept { return catalogue_du_processus().precharger(); }

Theme theme_de(const StyleDocument& style) { return catalogue_du_processus().theme_de(style); }

}  // namespace orvalin::documents::adapters
