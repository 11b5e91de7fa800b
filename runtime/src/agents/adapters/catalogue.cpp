#include "agents/adapters/catalogue.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <system_error>

#include <toml++/toml.h>

#include "billing/billing.hpp"
#include "platform/platform.hpp"

namespace orvalin::agents::adapters {

namespace fs = std::filesystem;
using Json = commun::JsonOrdonne;
using domain::FicheAgent;
using domain::FicheInvalide;
using domain::FichePartagee;
using domain::Specialisation;

struct Catalogue::Contenu {
  CarteDesFiches fiches;  // every role, in catalogue order
};

namespace {

constexpr std::string_view BLANCS = " \t\n\r\f\v";

std::string sans_blancs(std::string_view texte) {
  const auto debut = texte.find_first_not_of(BLANCS);
  if (debut == std::string_view::npos) return {};
  return std::string(texte.substr(debut, texte.find_last_not_of(BLANCS) - debut + 1));
}

// A name that stays inside its folder once joined to a path.
bool nom_simple(std::string_view nom) {
  return !nom.empty() && nom != "." && nom != ".." && nom.find_first_of("/\\") == std::string_view::npos &&
         nom.find('\0') == std::string_view::npos;
}

// A text file as UTF-8 with line ends made "\n"; a missing file is a filesystem error.
std::string lire_texte(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux)
    throw fs::filesystem_error("lecture impossible", chemin, std::make_error_code(std::errc::no_such_file_or_directory));
  std::ostringstream tout;
  tout << flux.rdbuf();
  std::string texte = tout.str();
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] == '\r') {
      sortie += '\n';
      if (i + 1 < texte.size() && texte[i + 1] == '\n') ++i;
    } else {
      sortie += texte[i];
    }
  }
  return sortie;
}

toml::table lire_toml(const fs::path& chemin) {
  if (!fs::exists(chemin))
    throw fs::filesystem_error("fichier absent", chemin, std::make_error_code(std::errc::no_such_file_or_directory));
  try {
    return toml::parse_file(chemin.string());
  } catch (const toml::parse_error& e) {
    std::ostringstream message;
    message << chemin.string() << ':' << e.source().begin.line << ':' << e.source().begin.column << ": "
            << e.description();
    throw std::runtime_error(message.str());
  }
}

Json en_json(const toml::node& noeud) {
  if (const auto* t = noeud.as_table()) {
    Json objet = Json::object();
    for (const auto& [cle, valeur] : *t) objet[std::string(cle.str())] = en_json(valeur);
    return objet;
  }
  if (const auto* a = noeud.as_array()) {
    Json liste = Json::array();
    for (const auto& valeur : *a) liste.push_back(en_json(valeur));
    return liste;
  }
  if (const auto* s = noeud.as_string()) return s->get();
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

Json lire_toml_en_json(const fs::path& chemin) { return en_json(lire_toml(chemin)); }

namespace {

[[noreturn]] void incomplete(const std::string& erreur) {
  throw FicheInvalide("fiche d'agent incomplète : " + erreur);
}

std::string cite(std::string_view cle) { return "'" + std::string(cle) + "'"; }

// Reading of the card keys: a missing required key names the key, a value of
// the wrong kind says what was expected.
class LecteurDeFiche {
 public:
  explicit LecteurDeFiche(const toml::table& t) : t_(t) {}

  std::string texte(std::string_view cle) const {
    const auto* n = t_.get(cle);
    if (!n) incomplete(cite(cle));
    return en_texte(*n, cle);
  }
  std::string texte(std::string_view cle, std::string defaut) const {
    const auto* n = t_.get(cle);
    return n ? en_texte(*n, cle) : defaut;
  }
  std::vector<std::string> textes(std::string_view cle, bool requis) const {
    const auto* n = t_.get(cle);
    if (!n) {
      if (requis) incomplete(cite(cle));
      return {};
    }
    return en_textes(*n, cle);
  }
  std::optional<std::int64_t> entier(std::string_view cle) const {
    const auto* n = t_.get(cle);
    if (!n) return std::nullopt;
    if (!n->is_integer()) incomplete(cite(cle) + " doit être un nombre entier");
    return n->as_integer()->get();
  }
  // A copy of a table; any other value counts as absent.
  std::optional<Json> table(std::string_view cle) const {
    const auto* n = t_.get(cle);
    if (!n || !n->is_table()) return std::nullopt;
    return en_json(*n);
  }
  std::vector<const toml::table*> tables(std::string_view cle) const {
    const auto* n = t_.get(cle);
    if (!n) return {};
    const auto* a = n->as_array();
    if (!a) incomplete(cite(cle) + " doit être une liste de tables");
    std::vector<const toml::table*> resultat;
    for (const auto& item : *a) {
      if (!item.is_table()) incomplete(cite(cle) + " doit être une liste de tables");
      resultat.push_back(item.as_table());
    }
    return resultat;
  }

  static std::string en_texte(const toml::node& n, std::string_view cle) {
    if (!n.is_string()) incomplete(cite(cle) + " doit être un texte");
    return n.as_string()->get();
  }
  static std::vector<std::string> en_textes(const toml::node& n, std::string_view cle) {
    const auto* a = n.as_array();
    if (!a) incomplete(cite(cle) + " doit être une liste de textes");
    std::vector<std::string> resultat;
    for (const auto& item : *a) resultat.push_back(en_texte(item, cle));
    return resultat;
  }

 private:
  const toml::table& t_;
};

// The trades a drafting plan declares, checked with the card.
std::vector<std::string> metiers_du_plan(const Json& plan) {
  std::vector<std::string> metiers;
  if (plan.contains("trames")) {
    const Json& trames = plan["trames"];
    if (!trames.is_array()) incomplete("'trames' doit être une liste de textes");
    for (const auto& m : trames) {
      if (!m.is_string()) incomplete("'trames' doit être une liste de textes");
      if (!nom_simple(m.get<std::string>())) incomplete("métier de trame invalide " + cite(m.get<std::string>()));
      metiers.push_back(m.get<std::string>());
    }
  }
  return metiers;
}

// The drafting plan as the card writes it, with its references loaded.
Json plan_de_redaction(Json plan, const std::vector<std::string>& metiers, const fs::path& references) {
  Json trames_chargees = Json::array();
  Json bibliotheque = Json::array();
  Json liens = Json::array();
  for (const auto& metier : metiers) trames_chargees.push_back(lire_toml_en_json(references / "trames" / (metier + ".toml")));
  for (const auto& metier : metiers) {
    const fs::path dossier = references / "bibliotheque" / metier;
    if (!fs::is_directory(dossier)) continue;
    std::vector<fs::path> fichiers;
    for (const auto& entree : fs::directory_iterator(dossier))
      if (entree.path().filename().string().ends_with(".toml")) fichiers.push_back(entree.path());
    std::sort(fichiers.begin(), fichiers.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    for (const auto& f : fichiers) bibliotheque.push_back(lire_toml_en_json(f));
  }
  for (const auto& metier : metiers) {
    const fs::path fichier = references / "liens" / (metier + ".toml");
    if (fs::exists(fichier)) liens.push_back(lire_toml_en_json(fichier));
  }
  const fs::path engagements = references / "engagements.toml";
  plan["trames_chargees"] = std::move(trames_chargees);
  plan["bibliotheque_chargee"] = std::move(bibliotheque);
  plan["engagements_charges"] = fs::exists(engagements) ? lire_toml_en_json(engagements) : Json::object();
  plan["liens_charges"] = std::move(liens);
  return plan;
}

// The plan with its references read on a thread of its own, started now: the
// card is served meanwhile, and the plan's first use waits for the reading.
std::shared_ptr<const domain::PlanDeLaFiche> plan_en_lecture(Json plan, const fs::path& references) {
  auto metiers = metiers_du_plan(plan);
  auto lecture = std::async(std::launch::async, [plan = std::move(plan), metiers = std::move(metiers), references]() mutable {
    platform::fil_d_arriere_plan();
    return plan_de_redaction(std::move(plan), metiers, references);
  });
  return std::make_shared<const domain::PlanDeLaFiche>(lecture.share());
}

std::vector<Specialisation> specialisations(const LecteurDeFiche& lecteur, const std::string& id_de_fiche,
                                            const fs::path& references, std::chrono::year_month_day jour) {
  const auto tables = lecteur.tables("specialisations");
  std::vector<std::string> ids;
  for (const auto* t : tables) {
    const auto* n = t->get("id");
    const bool present = n && n->is_string() && !n->as_string()->get().empty();
    if (!present || std::find(ids.begin(), ids.end(), n->as_string()->get()) != ids.end())
      throw FicheInvalide("spécialisations de " + id_de_fiche + " : un id manque ou se répète.");
    ids.push_back(n->as_string()->get());
  }
  const auto par_defaut = std::count_if(tables.begin(), tables.end(), [](const toml::table* t) {
    const auto* n = t->get("defaut");
    return n && n->is_boolean() && n->as_boolean()->get();
  });
  if (par_defaut > 1) throw FicheInvalide("spécialisations de " + id_de_fiche + " : une seule par défaut.");

  std::vector<Specialisation> resultat;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const LecteurDeFiche s(*tables[i]);
    Specialisation spe;
    spe.id = ids[i];
    spe.nom = s.texte("nom", "");
    if (spe.nom.empty()) spe.nom = spe.id;
    const auto* d = tables[i]->get("defaut");
    spe.defaut = d && d->is_boolean() && d->as_boolean()->get();
    spe.outils = s.textes("outils", false);
    spe.controles = s.textes("controles", false);
    std::vector<std::string> inconnus;
    for (const auto& c : spe.controles)
      if (std::find(domain::CONTROLES_DE_SPECIALISATION.begin(), domain::CONTROLES_DE_SPECIALISATION.end(), c) ==
          domain::CONTROLES_DE_SPECIALISATION.end())
        inconnus.push_back(c);
    if (!inconnus.empty()) {
      std::sort(inconnus.begin(), inconnus.end());
      std::string noms;
      for (const auto& c : inconnus) noms += (noms.empty() ? "" : ", ") + cite(c);
      throw FicheInvalide("spécialisation " + spe.id + " : contrôle inconnu [" + noms + "].");
    }
    if (nom_simple(spe.id)) {
      const fs::path fichier = references / "specialisations" / (spe.id + ".md");
      if (fs::is_regular_file(fichier)) {
        try {
          spe.savoir = avec_valeurs_servies(lire_texte(fichier), jour);
        } catch (const std::out_of_range& e) {
          incomplete(e.what());
        }
      }
    }
    resultat.push_back(std::move(spe));
  }
  return resultat;
}

// A go/no-go heading without its id or title would reach no run: the card is
// refused when the catalogue loads.
void verifier_le_go_no_go(const Json& section, const std::string& id_de_fiche) {
  const auto rubriques = section.find("rubriques");
  if (rubriques == section.end()) return;
  if (!rubriques->is_array())
    throw FicheInvalide("go_no_go de " + id_de_fiche + " : « rubriques » est une liste de tables.");
  std::size_t rang = 0;
  for (const Json& r : *rubriques) {
    ++rang;
    for (const char* cle : {"id", "titre"}) {
      const auto v = r.is_object() ? r.find(cle) : r.end();
      if (!r.is_object() || v == r.end() || !v->is_string() || v->get<std::string>().empty())
        throw FicheInvalide("go_no_go de " + id_de_fiche + " : la rubrique " + std::to_string(rang) +
                            " n'a pas de texte « " + cle + " ».");
    }
  }
}

FichePartagee lire_fiche(const fs::path& fichier, const fs::path& racine_des_references,
                         std::chrono::year_month_day jour) {
  const toml::table t = lire_toml(fichier);
  const LecteurDeFiche lecteur(t);

  // A malformed sequence refuses the card now rather than a run later.
  const auto deroule_outil = lecteur.table("deroule_outil");
  Json deroule = Json::array();
  for (const auto* pas : lecteur.tables("deroule")) deroule.push_back(en_json(*pas));
  if (auto lu = kernel::deroule_depuis(deroule_outil, deroule); !lu) {
    const auto* id = t.get("id");
    const std::string nom = id && id->is_string() ? id->as_string()->get() : "(sans id)";
    throw FicheInvalide("déroulé de " + nom + " : " + lu.erreur().message);
  }

  auto fiche = std::make_shared<FicheAgent>();
  fiche->id = lecteur.texte("id");
  fiche->nom = lecteur.texte("nom");
  fiche->consignes = sans_blancs(lecteur.texte("consignes"));
  fiche->outils = lecteur.textes("outils", true);
  fiche->accueil = sans_blancs(lecteur.texte("accueil", ""));
  fiche->description = sans_blancs(lecteur.texte("description", ""));
  fiche->suggestions = lecteur.textes("suggestions", false);
  fiche->role = lecteur.texte("role", "agent");
  fiche->sous_agents = lecteur.textes("sous_agents", false);
  fiche->limite_de_tours = lecteur.entier("limite_de_tours").value_or(40);
  fiche->budget_jetons = lecteur.entier("budget_jetons");
  fiche->statut = lecteur.texte("statut", "stable");

  const fs::path references = racine_des_references / domain::dossier_de_references(fiche->id);
  if (auto plan = lecteur.table("redaction")) fiche->redaction = plan_en_lecture(std::move(*plan), references);
  fiche->web = lecteur.table("web");
  fiche->deroule_outil = deroule_outil;
  fiche->deroule = std::move(deroule);
  fiche->langue_des_consignes = lecteur.texte("langue_des_consignes", "fr");
  fiche->specialisations = specialisations(lecteur, fiche->id, references, jour);
  fiche->go_no_go = lecteur.table("go_no_go");
  if (fiche->go_no_go) verifier_le_go_no_go(*fiche->go_no_go, fiche->id);

  const auto& langues = domain::LANGUES_DES_CONSIGNES;
  if (std::find(langues.begin(), langues.end(), fiche->langue_des_consignes) == langues.end())
    throw FicheInvalide("langue_des_consignes inconnue : " + fiche->langue_des_consignes + " (connues : fr, en).");
  return fiche;
}

// Every `{{nom}}` of a text, a name of word characters (letters of any script).
class MotifDesValeurs {
 public:
  MotifDesValeurs() {
    int erreur = 0;
    PCRE2_SIZE position = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(R"(\{\{(\w+)\}\})"), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF | PCRE2_UCP, &erreur, &position, nullptr);
  }
  ~MotifDesValeurs() { pcre2_code_free(code_); }
  MotifDesValeurs(const MotifDesValeurs&) = delete;
  MotifDesValeurs& operator=(const MotifDesValeurs&) = delete;

  template <typename Remplacer>
  std::string remplacer(std::string_view texte, Remplacer&& par) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> donnees(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    std::string sortie;
    PCRE2_SIZE depart = 0;
    while (depart <= texte.size()) {
      const int n = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), depart, 0,
                                donnees.get(), nullptr);
      if (n < 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(donnees.get());
      sortie.append(texte.substr(depart, ov[0] - depart));
      sortie += par(std::string(texte.substr(ov[2], ov[3] - ov[2])));
      depart = ov[1];
    }
    if (depart < texte.size()) sortie.append(texte.substr(depart));
    return sortie;
  }

 private:
  pcre2_code* code_ = nullptr;
};

}  // namespace

std::chrono::year_month_day jour_local() {
  const std::time_t maintenant = std::time(nullptr);
  std::tm local{};
  localtime_r(&maintenant, &local);
  return std::chrono::year{local.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
         std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

std::string avec_valeurs_servies(std::string_view texte, std::chrono::year_month_day jour) {
  static const MotifDesValeurs motif;
  const auto montants = billing::montants_legaux(jour);
  return motif.remplacer(texte, [&](const std::string& nom) -> std::string {
    const auto trouve = montants.find(nom);
    if (trouve == montants.end()) throw std::out_of_range(cite(nom));
    return trouve->second;
  });
}

Catalogue::Catalogue(fs::path donnees, Aujourdhui aujourd_hui)
    : donnees_(std::move(donnees)), aujourd_hui_(std::move(aujourd_hui)) {}

std::shared_ptr<const Catalogue::Contenu> Catalogue::contenu() const {
  std::lock_guard verrou(verrou_);
  if (contenu_) return contenu_;

  const fs::path dossier = donnees_ / "agents" / "fiches";
  const fs::path references = donnees_ / "agents" / "references";
  // Name order, so that two cards with one id resolve the same way on every disk.
  std::vector<fs::path> fichiers;
  for (const auto& entree : fs::directory_iterator(dossier))
    if (entree.path().filename().string().ends_with(".toml")) fichiers.push_back(entree.path());
  std::sort(fichiers.begin(), fichiers.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });

  const auto jour = aujourd_hui_();
  auto lu = std::make_shared<Contenu>();
  for (const auto& fichier : fichiers) {
    auto fiche = lire_fiche(fichier, references, jour);
    const std::string id = fiche->id;
    lu->fiches[id] = std::move(fiche);
  }
  contenu_ = std::move(lu);
  return contenu_;
}

CarteDesFiches Catalogue::fiches() const {
  CarteDesFiches resultat;
  for (const auto& [id, f] : contenu()->fiches)
    if (f->role != domain::SOUS_AGENT) resultat.emplace(id, FichePartagee(f));
  return resultat;
}

CarteDesFiches Catalogue::sous_agents() const {
  CarteDesFiches resultat;
  for (const auto& [id, f] : contenu()->fiches)
    if (f->role == domain::SOUS_AGENT) resultat.emplace(id, FichePartagee(f));
  return resultat;
}

FichePartagee Catalogue::fiche(std::string_view identifiant) const {
  const auto lu = contenu();
  const auto trouvee = lu->fiches.find(std::string(identifiant));
  if (trouvee == lu->fiches.end()) throw FicheInvalide("agent inconnu : " + std::string(identifiant));
  return trouvee->second;
}

std::vector<Json> Catalogue::trames(std::string_view identifiant) const {
  const auto f = fiche(identifiant);
  if (!f->redaction) return {};
  const auto& chargees = f->redaction->table().at("trames_chargees");
  return {chargees.begin(), chargees.end()};
}

std::string Catalogue::savoir_faire(std::string_view identifiant, std::string_view nom) const {
  // Both names come from card data; neither may lead out of the references.
  if (!nom_simple(identifiant) || !nom_simple(nom))
    throw std::invalid_argument("savoir-faire invalide : " + std::string(identifiant) + "/" + std::string(nom));
  return lire_texte(donnees_ / "agents" / "references" / domain::dossier_de_references(identifiant) /
                    "savoir_faire" / (std::string(nom) + ".md"));
}

const Catalogue& catalogue() {
  static const Catalogue du_processus(platform::dossier_des_donnees());
  return du_processus;
}

CarteDesFiches fiches() { return catalogue().fiches(); }
CarteDesFiches sous_agents() { return catalogue().sous_agents(); }
FichePartagee fiche(std::string_view identifiant) { return catalogue().fiche(identifiant); }
std::vector<Json> trames(std::string_view identifiant) { return catalogue().trames(identifiant); }
std::string savoir_faire(std::string_view identifiant, std::string_view nom) {
  return catalogue().savoir_faire(identifiant, nom);
}

}  // namespace orvalin::agents::adapters
