/*
 * Keeps the workstation's settings in one JSON file, read again at each question so that no cached
 * copy can go stale. Reading is lenient: a missing file, a wrong type or an unlisted value falls
 * back to a default or to "no choice". Writing goes through `modifier`, which holds the lock while
 * it reads, changes and replaces the file. Layout requests go to the layout store when there is
 * one, and the default style is then copied back into the file.
 */
#include "api/poste/reglages.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "api/contrat/contrat_v1.hpp"
#include "api/poste/modeles.hpp"

namespace orvalin::api {

namespace {

using commun::Json;

std::shared_ptr<spdlog::logger> journal() { return commun::journal("orvalin.api.reglages"); }

constexpr const char* SANS_MISE_EN_PAGE = "ce runtime ne sert pas de mise en page";
constexpr const char* MISE_EN_PAGE_VISEE_MANQUE = "La mise en page visée manque (layout_id).";
constexpr const char* DOCUMENT_INTROUVABLE = "copy : le document à copier est introuvable (path).";

// Far above any settings file the runtime writes.
constexpr std::size_t OCTETS_MAX_DES_REGLAGES = 16 * 1024 * 1024;

// The keys `changer_choix_de_l_agent` looks for; any other key in a change is ignored.
const std::array<const char*, 5> CHOIX_D_UN_MEMBRE{"model", "effort", "trade", "color", "shape"};

std::optional<std::string> texte(const Json& objet, const char* cle) {
  auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Absent, mistyped and unlisted values all give nullopt, so callers need a single fallback. With
// "effort" stored as "max", `effort()` answers "low".
std::optional<std::string> texte_valide(const Json& objet, const char* cle, bool (*valide)(std::string_view)) {
  auto valeur = texte(objet, cle);
  if (valeur && valide(*valeur)) return valeur;
  return std::nullopt;
}

bool non_vide(std::string_view texte) { return !texte.empty(); }

// The settings file as one line of text of the stored form: UTF-8 as itself,
// one space of indentation.
std::string forme_du_fichier(const Json& objet) {
  return commun::ecrire_json(objet, commun::FormeJson{.trier_les_cles = false, .espaces = true, .indentation = 1});
}

// True when the file is there but does not hold a JSON object: the next write
// would replace the user's settings with the defaults.
bool est_abime(const std::filesystem::path& chemin) {
  const auto lu = commun::lire_fichier_entier(chemin, OCTETS_MAX_DES_REGLAGES);
  if (lu.etat != commun::EtatDuFichier::LU) return false;
  auto json = commun::lire_json(lu.contenu);
  return !json.ok() || !json->is_object();
}

// Moves a damaged settings file aside, under a dated name, so that the user
// (or support) can still recover what it held.
void mettre_de_cote(const std::filesystem::path& chemin) {
  auto cote = commun::mettre_de_cote(chemin);
  // Throwing here stops `modifier` before it writes, so a damaged file that could not be moved is
  // not overwritten.
  if (!cote.ok()) throw std::runtime_error(cote.erreur().message);
}

}  // namespace

Reglages::Reglages(std::filesystem::path chemin, LangueDuSysteme langue_du_systeme,
                   std::shared_ptr<MagasinDeMisesEnPage> mises_en_page)
    : chemin_(std::move(chemin)),
      langue_du_systeme_(std::move(langue_du_systeme)),
      mises_en_page_(std::move(mises_en_page)) {}

// Never reports a failure: whatever goes wrong gives an empty object, from which the getters
// derive their defaults. Code about to write must therefore check for damage first, as `modifier`
// does, since the result no longer shows it.
Json Reglages::lire() const {
  std::string contenu;
  try {
    std::ifstream flux(chemin_, std::ios::binary);
    if (!flux) return Json::object();
    contenu.assign(std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>());
    // A read that broke off midway is dropped rather than parsed as if it were complete.
    if (flux.bad()) return Json::object();
  } catch (const std::exception&) {
    // A folder in its place, a read error: unreadable, so empty.
    return Json::object();
  }
  auto lu = commun::lire_json(contenu);
  if (!lu.ok() || !lu->is_object()) return Json::object();
  return std::move(lu).valeur();
}

// A stored model that is no longer listed reads as the default, but the file keeps the old word
// until something changes it.
std::string Reglages::modele() const {
  return texte_valide(lire(), "modele", est_un_modele).value_or(std::string(MODELE_PAR_DEFAUT));
}

std::string Reglages::effort() const {
  return texte_valide(lire(), "effort", est_un_effort).value_or(std::string(EFFORT_PAR_DEFAUT));
}

std::string Reglages::mode() const {
  return texte_valide(lire(), "mode", est_un_mode).value_or(std::string(MODE_PAR_DEFAUT));
}

bool Reglages::autopilote() const { return mode() == "autopilot"; }

// Each level must be an object: the file, `agents`, then the member's entry. The entry is returned
// as a copy because the parsed file is local to this call.
std::optional<Json> Reglages::entree_de(const std::string& membre) const {
  const Json objet = lire();
  auto agents = objet.find("agents");
  if (agents == objet.end() || !agents->is_object()) return std::nullopt;
  auto entree = agents->find(membre);
  if (entree == agents->end() || !entree->is_object()) return std::nullopt;
  return *entree;
}

ChoixDeModele Reglages::choix_de_l_agent(const std::string& membre) const {
  auto entree = entree_de(membre);
  if (!entree) return {};
  // The two values are checked separately, so an unlisted model does not discard a valid effort.
  // No default is filled in: an empty field means the member has no choice of its own.
  return {texte_valide(*entree, "model", est_un_modele), texte_valide(*entree, "effort", est_un_effort)};
}

std::optional<std::string> Reglages::texte_de_l_agent(const std::string& membre, const char* cle) const {
  auto entree = entree_de(membre);
  if (!entree) return std::nullopt;
  // An empty text counts as no choice.
  return texte_valide(*entree, cle, non_vide);
}

std::optional<std::string> Reglages::corps_de_l_agent(const std::string& membre) const {
  return texte_de_l_agent(membre, "trade");
}

std::optional<std::string> Reglages::couleur_de_l_agent(const std::string& membre) const {
  return texte_de_l_agent(membre, "color");
}

std::optional<std::string> Reglages::forme_de_l_agent(const std::string& membre) const {
  auto entree = entree_de(membre);
  if (!entree) return std::nullopt;
  // A shape belongs to a closed list, unlike the trade and the colour, for which any text that is
  // not empty will do.
  return texte_valide(*entree, "shape", est_une_forme);
}

Champs Reglages::choix_propres(const std::string& membre) const {
  // The entry is returned as stored, without the checks the other getters apply, so a caller may
  // find unlisted values in it.
  return entree_de(membre).value_or(Json::object());
}

langues::Langues Reglages::resolues() const {
  std::optional<langues::Langue> systeme;
  try {
    // The callback may be empty, and calling an empty `std::function` throws. An absent callback
    // and one that fails both leave the system language unset, and the file's choices are still
    // resolved.
    if (langue_du_systeme_) systeme = langue_du_systeme_();
  } catch (const std::exception& e) {
    journal()->warn("langue du système illisible : {}", commun::texte_d_exception(e));
  }
  const Json objet = lire();
  std::optional<langues::Langue> interface;
  std::optional<langues::Langue> sortie;
  if (auto langue = objet.find("langue"); langue != objet.end() && langue->is_object()) {
    if (auto choix = texte(*langue, "interface")) interface = langues::langue_de(*choix);
    if (auto choix = texte(*langue, "output")) sortie = langues::langue_de(*choix);
  }
  return langues::resoudre(interface, sortie, systeme);
}

langues::Langue Reglages::langue_de_sortie() const { return resolues().sortie; }

Champs Reglages::langues() { return resolues().en_contrat(); }

Champs Reglages::style() const {
  // With a store, its default wins and the `style` kept in the file is not consulted.
  if (mises_en_page_) return mises_en_page_->style_par_defaut();
  // Without the layout store, the style an older runtime kept is the default.
  const Json objet = lire();
  auto style = objet.find("style");
  return style != objet.end() && style->is_object() ? *style : Json::object();
}

void Reglages::ecrire(const Json& objet) const {
  // The temporary name derives from the target: for a file called settings.json it starts with
  // "settings." and ends with ".tmp".
  const commun::NomTemporaire temporaire{chemin_.stem().string() + ".", ".tmp"};
  auto ecrit = commun::ecrire_atomiquement(chemin_, forme_du_fichier(objet), commun::AppelsFichier::du_systeme(),
                                           temporaire, commun::Droits::PRIVES);
  // A failed write must reach the caller, who would otherwise believe the change was kept.
  if (!ecrit.ok())
    throw std::runtime_error("écriture de " + chemin_.filename().string() + " : " + ecrit.erreur().message);
}

// The lock covers the whole sequence, so two changes made through the same object cannot overwrite
// each other. If `changement` throws, nothing is written.
void Reglages::modifier(const std::function<void(Json&)>& changement) {
  std::lock_guard verrou(verrou_);
  // This must come before `lire`, which turns a damaged file into an empty object that `ecrire`
  // would then save over the user's settings.
  if (est_abime(chemin_)) mettre_de_cote(chemin_);
  Json objet = lire();
  changement(objet);
  ecrire(objet);
}

void Reglages::changer(const std::string& cle, const Json& valeur) {
  modifier([&](Json& objet) { objet[cle] = valeur; });
}

// Each field has three states: absent leaves the stored value, nullopt removes it, a value
// replaces it. From model "local" and effort "high", a change with effort nullopt and shape "cube"
// leaves model "local" and shape "cube". Values are not checked here but when read.
void Reglages::changer_choix_de_l_agent(const std::string& membre, const ChoixDuMembre& champs) {
  modifier([&](Json& objet) {
    // An `agents` section or entry of the wrong type is replaced by an empty object, because
    // indexing it by key would throw.
    Json agents = objet.contains("agents") && objet["agents"].is_object() ? objet["agents"] : Json::object();
    Json entree = agents.contains(membre) && agents[membre].is_object() ? agents[membre] : Json::object();
    for (const char* cle : CHOIX_D_UN_MEMBRE) {
      auto champ = champs.find(cle);
      if (champ == champs.end()) continue;
      if (champ->second) {
        entree[cle] = *champ->second;
      } else {
        entree.erase(cle);
      }
    }
    // Nulls already in the file are removed too. `erase` returns the following element, so the
    // iterator advances only when nothing was erased.
    for (auto it = entree.begin(); it != entree.end();) it = it->is_null() ? entree.erase(it) : std::next(it);
    agents[membre] = std::move(entree);
    objet["agents"] = std::move(agents);
  });
}

void Reglages::oublier_l_agent(const std::string& membre) {
  {
    // This first look avoids rewriting the file for a member it does not hold.
    const Json objet = lire();
    auto agents = objet.find("agents");
    if (agents == objet.end() || !agents->is_object() || !agents->contains(membre)) return;
  }
  modifier([&](Json& objet) {
    // The section is tested again because the first look was taken outside the lock, and the file
    // may have changed since.
    if (objet.contains("agents") && objet["agents"].is_object()) objet["agents"].erase(membre);
  });
}

void Reglages::changer_langues(const Champs& champs) {
  // Anything but an object is ignored without touching the file.
  if (!champs.is_object()) return;
  modifier([&](Json& objet) {
    Json langue = objet.contains("langue") && objet["langue"].is_object() ? objet["langue"] : Json::object();
    for (const char* cle : {"interface", "output"}) {
      auto champ = champs.find(cle);
      if (champ == champs.end()) continue;
      // A JSON null plays the part nullopt has for a member's choices: it removes the language
      // choice, and a key left out keeps it. {"output": null} clears the output language and
      // leaves the interface one.
      if (champ->is_null()) {
        langue.erase(cle);
      } else {
        langue[cle] = *champ;
      }
    }
    for (auto it = langue.begin(); it != langue.end();) it = it->is_null() ? langue.erase(it) : std::next(it);
    objet["langue"] = std::move(langue);
  });
}

// The gate for operations that make no sense without a store: they fail with a command error
// instead of dereferencing a null pointer. `style` and `mise_en_page` test the pointer themselves
// because they can answer without one.
MagasinDeMisesEnPage& Reglages::magasin() const {
  if (!mises_en_page_) throw ErreurDeCommande::commande_invalide(SANS_MISE_EN_PAGE);
  return *mises_en_page_;
}

// Keeps the file's `style` in step with the store's default, for readers that have only the file,
// such as `style` when no store is given.
void Reglages::recopier_le_style() { changer("style", magasin().style_par_defaut()); }

Champs Reglages::mise_en_page() {
  if (!mises_en_page_) {
    // Without the layout store only values the contract always accepts are
    // served: the stored `style` of an older runtime is not checked here.
    return Json{{"style", Json::object()}, {"fonts", Json::array()}, {"templates", Json::array()}};
  }
  return Json{{"style", mises_en_page_->style_par_defaut()},
              {"fonts", mises_en_page_->polices()},
              {"templates", mises_en_page_->gabarits()}};
}

Champs Reglages::changer_mise_en_page(const Champs& style) {
  // The store goes first: if it refuses the change, the exception leaves the file's copy as it
  // was. The answer is built last so that it shows the new default.
  magasin().changer_le_defaut(style);
  recopier_le_style();
  return mise_en_page();
}

Champs Reglages::apercu_de_mise_en_page(const Champs& style) { return magasin().apercu(style); }

Champs Reglages::gerer_les_mises_en_page(const Champs& commande) {
  const std::string action = commande.value("action", std::string("list"));
  // "create" is not in this list because its `layout_id` is optional.
  const bool vise_une_mise_en_page = action == "update" || action == "rename" || action == "duplicate" ||
                                     action == "delete" || action == "set_default";
  if (vise_une_mise_en_page && !(commande.contains("layout_id") && commande["layout_id"].is_string()))
    throw ErreurDeCommande::commande_invalide(MISE_EN_PAGE_VISEE_MANQUE);
  if (action == "copy") {
    const std::string chemin = commande.contains("path") && commande["path"].is_string()
                                   ? commande["path"].get<std::string>()
                                   : std::string();
    std::error_code ec;
    const std::filesystem::path document(chemin);
    // A relative path would depend on the process's working directory, so it is refused. The
    // `error_code` overload returns false on a file system error instead of throwing, so an
    // unreachable document gives the same command error as a missing one.
    if (chemin.empty() || !document.is_absolute() || !std::filesystem::is_regular_file(document, ec))
      throw ErreurDeCommande::commande_invalide(DOCUMENT_INTROUVABLE);
  }
  Champs reponse = magasin().gerer(commande);
  // "set_default" changes which style is the default and "update" may change that style itself, so
  // the file's copy is refreshed after the store has accepted the command. A list changes nothing
  // and needs no write.
  if (action != "list" && action != "copy") recopier_le_style();
  return reponse;
}

}  // namespace orvalin::api
