#include "bootstrap/composition.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>

#include "agents/agents.hpp"
#include "api/api.hpp"
#include "bootstrap/bootstrap.hpp"
#include "bootstrap/migrations_de_donnees.hpp"
#include "bootstrap/outils_du_modele.hpp"
#include "conversations/conversations.hpp"
#include "documents/documents.hpp"
#include "knowledge/knowledge.hpp"
#include "langues/langues.hpp"
#include "llm/llm.hpp"
#include "memory/memory.hpp"
#include "spaces/spaces.hpp"
#include "tenders/tenders.hpp"
#include "tools/tools.hpp"
#include "video/video.hpp"

namespace orvalin::bootstrap {
namespace fs = std::filesystem;

namespace {

constexpr const char* AUTHENTIFICATION_DU_POSTE = "https://compte.orvalin.fr/api/v1/auth";
constexpr const char* HUB_DU_POSTE = "https://hub.orvalin.fr";
constexpr const char* STORE_DU_POSTE = "https://store.orvalin.fr/api/v1";
constexpr const char* CONDITIONS_DU_POSTE = "https://orvalin.fr/conditions";
constexpr const char* HOTE_GOOGLE = "accounts.google.com";
// The hub model of the web tools' own reading work.
constexpr std::string_view MODELE_COURT = "gpt-5.6-luna";
constexpr std::string_view EFFORT_COURT = "low";

bool est_une_adresse_web(std::string_view valeur) {
  return valeur.starts_with("https://") || valeur.starts_with("http://");
}

std::string adresse(const platform::Environnement& env, const char* variable, const char* defaut) {
  const std::string valeur = platform::variable(env, variable).value_or("");
  return est_une_adresse_web(valeur) ? valeur : std::string(defaut);
}

commun::Emplacements resoudre_les_emplacements(const OptionsDeComposition& options) {
  if (options.emplacements) return *options.emplacements;
  if (options.dossier) {
    const fs::path documents = options.documents.value_or(dossier_documents_du_poste() / "Orvalin");
    return commun::Emplacements::sous(*options.dossier, documents);
  }
  commun::Emplacements emplacements = emplacements_du_poste(platform::environnement_du_processus(), options.documents);
  migrer_l_ancien_dossier(ancien_dossier(), emplacements);
  return emplacements;
}

// The test bench's local model: one catalogue entry read from a JSON file.
// Returns its id.
std::string inscrire_le_modele_d_essai(const fs::path& chemin) {
  std::ifstream flux(chemin);
  const commun::Json entree = commun::Json::parse(flux);
  llm::ModeleLocal modele;
  modele.id = entree.at("id").get<std::string>();
  modele.depot_hf = entree.value("depot_hf", "essai/essai");
  modele.fichier = entree.at("fichier").get<std::string>();
  modele.sha256 = entree.at("sha256").get<std::string>();
  modele.octets = entree.at("octets").get<std::uint64_t>();
  modele.nom = entree.value("nom", modele.id);
  modele.licence = entree.value("licence", "");
  modele.ram_requise = entree.value("ram_requise", std::uint64_t{0});
  modele.vram_requise = entree.value("vram_requise", std::uint64_t{0});
  // A model that sees images comes with its projector file.
  if (const auto p = entree.find("projecteur"); p != entree.end() && p->is_object()) {
    llm::ModeleLocal projecteur;
    projecteur.id = modele.id + "-projecteur";
    projecteur.depot_hf = modele.depot_hf;
    projecteur.fichier = p->at("fichier").get<std::string>();
    projecteur.sha256 = p->at("sha256").get<std::string>();
    projecteur.octets = p->at("octets").get<std::uint64_t>();
    projecteur.nom = projecteur.id;
    modele.projecteur = std::make_shared<const llm::ModeleLocal>(std::move(projecteur));
  }
  std::string id = modele.id;
  llm::inscrire_un_modele_d_essai(std::move(modele));
  return id;
}

// The language lines of a run: none, with the older core prompt, for the two
// cards whose method was written for it and whenever the answers are French
// (French output then stays byte for byte the prompt before languages).
struct LignesDeLangue {
  bool prompt_d_avant = true;
  std::string ligne;
  std::string rappel;
};

LignesDeLangue lignes_de_langue(const api::Reglages& reglages, langues::Langue consignes, std::string_view carte = {}) {
  const langues::Langue sortie = reglages.langue_de_sortie();
  if (sortie == langues::Langue::FR || carte == "memoire-technique" || carte == "developpeur") return {};
  auto [exemple, rappel] = langues::parade_de_langue(sortie, consignes);
  return {.prompt_d_avant = false,
          .ligne = langues::ligne_de_langue_de_sortie(sortie, consignes) + "\n" + exemple,
          .rappel = std::move(rappel)};
}

constexpr std::string_view CONSIGNES_DE_L_UTILISATEUR =
    "Consignes de l'utilisateur (elles complètent ta méthode : elles règlent le ton, la forme et les préférences, "
    "sans retirer une étape de la méthode) :";

std::string sans_blancs_aux_bouts(const std::string& texte) {
  const auto debut = texte.find_first_not_of(" \t\r\n");
  if (debut == std::string::npos) return {};
  return texte.substr(debut, texte.find_last_not_of(" \t\r\n") - debut + 1);
}

// The member's method: who it is, its card's instructions, then the user's own.
std::string metier_du_membre(const agents::Membre& membre, const agents::FicheAgent& fiche, bool prompt_d_avant) {
  const std::string nom = membre.contains("name") && membre["name"].is_string() ? membre["name"].get<std::string>() : "";
  std::string texte = "Ton nom : " + nom + ". Ton métier : " + fiche.nom + ".\n" + fiche.consignes;
  const std::string consignes = sans_blancs_aux_bouts(
      membre.contains("instructions") && membre["instructions"].is_string() ? membre["instructions"].get<std::string>()
                                                                            : std::string());
  if (!consignes.empty()) texte += "\n\n" + std::string(CONSIGNES_DE_L_UTILISATEUR) + "\n" + consignes;
  if (prompt_d_avant) return texte;
  static constexpr std::string_view AVANT = "Style : français clair";
  static constexpr std::string_view APRES = "Style : clair";
  for (auto at = texte.find(AVANT); at != std::string::npos; at = texte.find(AVANT, at + APRES.size()))
    texte.replace(at, AVANT.size(), APRES);
  return texte;
}

bool est_un_outil_web(std::string_view nom) { return nom == "web_search" || nom == "fetch_url"; }

// The project notebooks carried into the members' own notebooks.
class ReprisesDesCarnets final : public CarnetsAReprendre {
 public:
  explicit ReprisesDesCarnets(std::shared_ptr<memory::Carnets> carnets) : carnets_(std::move(carnets)) {}

  Reprise reprendre(const fs::path& fichier, const std::string& membre) override {
    const std::vector<memory::EntreeMemoire> notes = memory::Carnet(fichier).entrees();
    const auto carnet = carnets_->de(membre);
    carnet->reprendre(notes);
    Reprise reprise;
    for (const auto& n : notes) reprise.notes_du_fichier.push_back(n.id);
    for (const auto& n : carnet->entrees()) reprise.notes_du_membre_apres.insert(n.id);
    return reprise;
  }

 private:
  std::shared_ptr<memory::Carnets> carnets_;
};

// The legacy library carried into the profile's common files.
class ReprisesDesCommuns final : public FichiersCommunsAReprendre {
 public:
  explicit ReprisesDesCommuns(std::shared_ptr<spaces::DepotFichiersCommuns> communs) : communs_(std::move(communs)) {}

  std::vector<commun::JsonOrdonne> entrees_de(const fs::path& bibliotheque) override {
    return spaces::DepotFichiersCommuns(bibliotheque).entrees();
  }
  void ajouter(const std::vector<commun::JsonOrdonne>& entrees) override { communs_->ajouter(entrees); }
  std::set<std::string> chemins() override {
    std::set<std::string> chemins;
    for (const auto& e : communs_->entrees())
      if (const auto it = e.find("path"); it != e.end() && it->is_string()) chemins.insert(it->get<std::string>());
    return chemins;
  }

 private:
  std::shared_ptr<spaces::DepotFichiersCommuns> communs_;
};

std::shared_ptr<spdlog::logger> journal_des_migrations() { return commun::journal("orvalin.bootstrap"); }

// Runs a one-time migration; its failure is logged and the start goes on.
template <typename Migration>
bool sans_arreter(const char* quoi, Migration&& migration) {
  try {
    migration();
    return true;
  } catch (const std::exception& e) {
    journal_des_migrations()->warn("{} : {}", quoi, e.what());
  } catch (const api::ErreurDeCommande& e) {
    journal_des_migrations()->warn("{} : {}", quoi, e.message);
  }
  return false;
}

// The single notebook of older versions split among its authors: a note goes
// to the member of the conversation that holds its run, searched in every
// workspace's conversations (in name order); otherwise to the first member.
void ranger_le_carnet_commun(const commun::Emplacements& emplacements, memory::Carnets& carnets,
                             api::EquipeDuPoste& equipe) {
  std::vector<fs::path> espaces;
  std::error_code e;
  for (const auto& entree : fs::directory_iterator(emplacements.conversations(), e))
    if (entree.is_directory(e)) espaces.push_back(entree.path());
  std::sort(espaces.begin(), espaces.end());
  std::vector<std::unique_ptr<conversations::DepotConversations>> depots;
  for (const auto& dossier : espaces) depots.push_back(std::make_unique<conversations::DepotConversations>(dossier));

  const auto auteur = [&](const memory::EntreeMemoire& note) -> std::string {
    if (!note.provenance.empty())
      for (const auto& depot : depots)
        if (const auto conversation = depot->conversation_de(note.provenance)) {
          const commun::JsonOrdonne meta = depot->metadonnees(*conversation);
          const auto agent = meta.find("agent");
          return equipe.resoudre(agent != meta.end() && agent->is_string() ? std::optional(agent->get<std::string>())
                                                                           : std::nullopt);
        }
    return equipe.resoudre(std::nullopt);
  };
  const auto rangees = carnets.ranger_le_commun(auteur);
  for (const auto& [membre, notes] : rangees)
    journal_des_migrations()->info("carnet commun : {} note(s) rangée(s) chez {}", notes, membre);
}

// The company profile follows the active workspace: the personal one keeps
// its folder and the common files; a team one has a local copy of the
// service's profile and the shared files it serves.
void basculer_le_profil(const api::EspaceActif& espace, const std::shared_ptr<api::Assemblage>& assemblage,
                        const std::weak_ptr<api::EspacesDuPoste>& espaces, const std::shared_ptr<spaces::FichiersDeLEspace>& partages,
                        const commun::Emplacements& emplacements) {
  if (espace.kind != "team") {
    assemblage->profil->basculer(emplacements.profil(), [communs = assemblage->fichiers_communs] {
      return spaces::fichiers_du_profil(communs->presentes());
    });
    *assemblage->distant = api::ProfilDistant{};
    return;
  }
  assemblage->profil->basculer(emplacements.local() / "espaces" / espace.id / "profil", [partages] {
    std::vector<fs::path> chemins;
    for (const auto& c : partages->chemins_servis()) chemins.emplace_back(c);
    return chemins;
  });
  *assemblage->distant = api::ProfilDistant{
      .lire = [espaces, id = espace.id]() -> api::Champs {
        auto e = espaces.lock();
        return e ? e->profil_de(id) : api::Champs::object();
      },
      .ecrire = [espaces, id = espace.id](const api::Champs& profil) {
        if (auto e = espaces.lock()) e->enregistrer_profil(id, profil);
      }};
}

std::shared_ptr<api::EspacesDuPoste> brancher_les_espaces(const std::shared_ptr<api::ServiceAgentDuPoste>& service,
                          const std::shared_ptr<api::Assemblage>& assemblage,
                          const std::shared_ptr<api::CompteDuPoste>& compte,
                          const std::shared_ptr<identity::CompteHub>& compte_hub, const commun::Emplacements& emplacements,
                          const AdressesDesServices& adresses, const OptionsDeComposition& options) {
  std::shared_ptr<identity::Transport> transport = options.transport_espaces;
  if (!transport) transport = std::make_shared<identity::TransportHTTP>();
  std::shared_ptr<identity::SessionDeJetons> jetons = options.jetons_espaces;
  std::function<bool()> connecte;
  if (jetons) {
    connecte = [] { return true; };
  } else {
    jetons = compte_hub->jetons();
    connecte = [compte = std::weak_ptr(compte)] {
      auto c = compte.lock();
      return c && c->connecte();
    };
  }
  auto partages = std::make_shared<spaces::FichiersDeLEspace>(emplacements.local() / "espaces");
  const std::weak_ptr<api::ServiceAgentDuPoste> faible = service;
  auto espaces_faibles = std::make_shared<std::weak_ptr<api::EspacesDuPoste>>();
  api::DependancesDesEspaces d;
  d.client = std::make_shared<identity::ClientEspaces>(
      transport, jetons, identity::Bases{.auth = adresses.authentification, .store = adresses.store});
  d.connecte = std::move(connecte);
  d.fichiers_partages = partages;
  d.changer_d_historique = [faible](const std::string& dossier) {
    if (auto s = faible.lock()) s->changer_d_espace(dossier);
  };
  d.fichiers_communs = [faible]() -> api::Champs {
    auto s = faible.lock();
    if (!s) return api::Champs::object();
    const api::Champs etat = s->etat_des_fichiers_communs();
    return api::Champs{{"files", etat.value("files", api::Champs::array())},
                       {"missing", etat.value("missing", api::Champs::array())}};
  };
  d.apres_synchronisation = [faible] {
    if (auto s = faible.lock()) s->reappliquer_les_acces();
  };
  d.au_changement = [assemblage, espaces_faibles, partages, emplacements](const api::EspaceActif& espace) {
    basculer_le_profil(espace, assemblage, *espaces_faibles, partages, emplacements);
  };
  d.publier = [faible](const api::Champs& evenement) {
    if (auto s = faible.lock()) s->publier(evenement);
  };
  auto espaces = std::make_shared<api::EspacesDuPoste>(std::move(d));
  *espaces_faibles = espaces;
  service->dependances().espaces = espaces;
  // The profile starts in the personal workspace; the first `actif` moves it.
  basculer_le_profil(identity::MON_ESPACE, assemblage, espaces, partages, emplacements);
  return espaces;
}

// The workspace's tender watch as the agent service's port. A store that
// cannot be used answers `unavailable` with its sentence (the file and the
// cause); the log keeps the statement and SQLite's words.
class VeilleDuService final : public api::Veille {
 public:
  explicit VeilleDuService(std::shared_ptr<tenders::VeilleDuPoste> veille) : veille_(std::move(veille)) {}
  api::Champs etat(const std::string& vue, const std::optional<api::Champs>& preparee) override {
    return servir([&] { return veille_->etat(vue, preparee); });
  }
  bool marquer(const std::string& avis, const std::string& action) override {
    return servir([&] { return veille_->marquer(avis, action); });
  }
  api::Champs lancer(const std::optional<api::Champs>& criteres, api::FinDeVeille fin) override {
    return servir([&] { return veille_->lancer(criteres, std::move(fin)); });
  }
  std::optional<api::Champs> preparer(const std::string& avis) override {
    return servir([&] { return veille_->preparer(avis); });
  }

 private:
  template <typename F>
  static auto servir(F&& faire) -> decltype(faire()) {
    try {
      return faire();
    } catch (const tenders::BaseIndisponible& e) {
      commun::journal("orvalin.tenders")->error("veille indisponible : {}", commun::texte_d_exception(e));
      throw api::ErreurDeCommande::de(api::CodeErreur::unavailable, e.phrase());
    }
  }

  std::shared_ptr<tenders::VeilleDuPoste> veille_;
};

// 18. The tender watch: the personal workspace's store under `espaces` of
// the local folder, the profile store's criteria, the sheets in the documents
// folder, prepared for the first member whose card analyses a tender. The
// search_tenders reader reads the same store and criteria.
std::shared_ptr<tenders::VeilleDuPoste> brancher_la_veille(const std::shared_ptr<api::ServiceAgentDuPoste>& service,
                                                           const std::shared_ptr<api::Assemblage>& assemblage,
                                                           const std::shared_ptr<api::EquipeDuPoste>& equipe,
                                                           const commun::Emplacements& emplacements,
                                                           OptionsDeComposition& options) {
  tenders::VeilleDuPoste::Options o;
  o.chemin_du_magasin = [local = emplacements.local()] {
    return local / "espaces" / std::string(identity::PERSONNEL) / "veille.sqlite";
  };
  o.profil = [profil = assemblage->profil] { return commun::Json::parse(profil->lire().dump()); };
  o.documents = emplacements.documents();
  // By default, each pass has its own HTTP transport, stopped with it, and the
  // platform feeds' read log in the store's settings.
  o.sources = options.sources_de_la_veille
                  ? std::move(options.sources_de_la_veille)
                  : tenders::VeilleDuPoste::Sources([](tenders::MagasinVeille& magasin, const std::atomic<bool>& arret) {
                      tenders::ReglagesHttp reglages;
                      reglages.arret = [&arret] { return arret.load(); };
                      const tenders::Transport transport = tenders::TransportHttp(std::move(reglages));
                      auto carnet = std::make_shared<tenders::CarnetDuMagasin>(
                          [&magasin] { return magasin.reglage("flux"); },
                          [&magasin](const std::string& valeur) { magasin.regler("flux", valeur); });
                      std::vector<std::shared_ptr<tenders::SourceAvis>> sources;
                      for (auto& s : tenders::sources_de_la_veille(transport, carnet)) sources.push_back(std::move(s));
                      return sources;
                    });
  // Asked at each analysis: the team may have changed since the start.
  o.agent_go_no_go = [equipe]() -> std::optional<std::string> {
    if (!equipe) return std::nullopt;
    return equipe->premier_membre_dont_la_fiche([](const agents::FicheAgent& f) { return f.go_no_go.has_value(); });
  };
  o.aujourd_hui = options.aujourd_hui ? options.aujourd_hui : std::function<tenders::Jour()>(tenders::application::jour_local);
  auto veille = std::make_shared<tenders::VeilleDuPoste>(std::move(o));
  service->dependances().veille = std::make_shared<VeilleDuService>(veille);
  const std::weak_ptr<tenders::VeilleDuPoste> faible = veille;
  assemblage->lecteur_de_veille->brancher(
      [faible]() -> std::pair<std::shared_ptr<tenders::MagasinVeille>, tenders::Criteres> {
        auto v = faible.lock();
        if (!v) throw std::runtime_error("la veille des appels d'offres est arrêtée");
        return {v->magasin(), v->criteres().first};
      },
      options.aujourd_hui ? options.aujourd_hui : std::function<tenders::Jour()>(tenders::application::jour_local));
  return veille;
}

}  // namespace

AdressesDesServices adresses_des_services(const platform::Environnement& env) {
  return {.authentification = adresse(env, "ORVALIN_BASE_AUTH", AUTHENTIFICATION_DU_POSTE),
          .hub = adresse(env, "ORVALIN_BASE_HUB", HUB_DU_POSTE),
          .conditions = adresse(env, "ORVALIN_URL_CGU", CONDITIONS_DU_POSTE),
          .hote_google = platform::variable(env, "ORVALIN_HOTE_GOOGLE").value_or(HOTE_GOOGLE),
          .duckduckgo = adresse(env, "ORVALIN_BASE_DUCKDUCKGO", std::string(tools::web::ADRESSE_DUCKDUCKGO).c_str()),
          .store = adresse(env, "ORVALIN_BASE_STORE", STORE_DU_POSTE),
          .modeles = adresse(env, "ORVALIN_BASE_MODELES", std::string(llm::HUB_DES_MODELES).c_str())};
}

std::optional<fs::path> modele_local_d_essai(const platform::Environnement& env) {
  const std::string valeur = platform::variable(env, "ORVALIN_MODELE_LOCAL_D_ESSAI").value_or("");
  if (valeur.empty()) return std::nullopt;
  return fs::path(valeur);
}

std::shared_ptr<kernel::Outil> du_go_no_go(const agents::FichePartagee& fiche, std::shared_ptr<kernel::PortLLM> llm,
                                           std::function<commun::Json()> profil, const fs::path& documents) {
  if (!fiche || !fiche->go_no_go) return nullptr;
  return std::make_shared<tenders::GoNoGo>(tenders::GoNoGo::Options{.llm = std::move(llm),
                                                                    .profil = std::move(profil),
                                                                    .rubriques = tenders::rubriques_depuis(*fiche->go_no_go),
                                                                    .dossier = documents,
                                                                    .consigne = tenders::consigne_depuis(*fiche->go_no_go)});
}

std::shared_ptr<const kernel::PlanDeRedaction> PlansDeRedaction::de(const agents::FichePartagee& fiche) {
  if (!fiche || !fiche->redaction) return nullptr;
  std::lock_guard verrou(verrou_);
  // A plan goes with its card: none is kept past the record it was read from.
  std::erase_if(plans_, [](const auto& entree) { return entree.first.expired(); });
  if (const auto garde = plans_.find(fiche); garde != plans_.end()) return garde->second;
  const commun::JsonOrdonne& table = fiche->redaction->table();
  const auto trames = table.find("trames_chargees");
  auto plan = std::make_shared<const kernel::PlanDeRedaction>(
      kernel::plan_depuis(table, trames != table.end() ? *trames : commun::JsonOrdonne::array()));
  plans_.emplace(fiche, plan);
  return plan;
}

std::size_t PlansDeRedaction::gardes() {
  std::lock_guard verrou(verrou_);
  std::erase_if(plans_, [](const auto& entree) { return entree.first.expired(); });
  return plans_.size();
}

Composition composer(OptionsDeComposition options) {
  // 1. Locations.
  const commun::Emplacements emplacements = resoudre_les_emplacements(options);
  const fs::path documents = emplacements.documents();
  const AdressesDesServices services = options.services.value_or(adresses_des_services());

  // 2. Settings, and the one store of saved layouts beside them. What the
  // settings kept as their style before the store existed is read from the
  // file as it stands: the settings' own style asks the store back.
  const auto depot_des_mises_en_page = std::make_shared<documents::DepotDesMisesEnPage>(
      emplacements.mises_en_page(), [fichier = emplacements.reglages()] { return api::style_des_reglages(fichier); });
  const auto mises_en_page = std::make_shared<api::MisesEnPageDuPoste>(depot_des_mises_en_page);
  auto reglages = std::make_shared<api::Reglages>(
      emplacements.reglages(), options.langue_du_systeme.value_or(api::langue_de_l_affichage()), mises_en_page);

  // 3. Hub account, then the workstation account.
  std::shared_ptr<identity::CompteHub> compte_hub = options.compte_hub;
  if (!compte_hub) {
    platform::FabriqueTrousseau trousseau = options.trousseau;
    // One store for the process, which keeps what it read: a message never
    // waits on the session bus for a token it already has.
    if (!trousseau)
      trousseau = [garde = platform::trousseau_en_memoire(platform::trousseau_du_systeme(emplacements.local()))] {
        return garde;
      };
    compte_hub = std::make_shared<identity::CompteHub>(
        std::move(trousseau), identity::ReglagesCompte{.base = services.authentification,
                                                       .hote_google = services.hote_google,
                                                       .url_cgu = services.conditions});
  }
  auto compte = std::make_shared<api::CompteDuPoste>(compte_hub, reglages, services.hub, options.fabrique_hub);

  // 4. The local AI facility.
  std::string id_local(llm::MODELE_PAR_DEFAUT);
  if (auto essai = modele_local_d_essai()) id_local = inscrire_le_modele_d_essai(*essai);
  std::shared_ptr<api::IALocaleDuPoste> ia_locale = options.ia_locale;
  if (!ia_locale) {
    api::OptionsIALocale du_poste;
    du_poste.fichier_de_vitesse = emplacements.local() / api::FICHIER_DE_VITESSE;
    if (!services.modeles.empty()) du_poste.hub_des_modeles = services.modeles;
    if (auto modele = llm::modele_du_catalogue(id_local)) du_poste.modele = std::move(*modele);
    ia_locale = std::make_shared<api::IALocaleDuPoste>(std::move(du_poste));
  }

  // 5. The workstation model. Its finder asks the facility at each start
  // whether the model is installed and whether it fits the graphics card.
  api::OptionsDuModeleLocal modele_local = api::options_llama();
  if (options.trouveur) {
    modele_local.trouver = *options.trouveur;
  } else {
    modele_local.trouver = [ia_locale, id_local]() -> std::optional<api::ModeleLocalTrouve> {
      if (!ia_locale->installe()) return std::nullopt;
      return api::trouveur_llama(id_local, ia_locale->sur_gpu())();
    };
    modele_local.avertissement = [ia_locale] { return ia_locale->empechement(); };
  }
  auto poste = api::LLMDuPoste::creer(emplacements.journaux(), compte, std::move(modele_local));

  // 6. Cross-wiring of the facility and the workstation model. The model's
  // finder holds the facility; the facility holds the model weakly, so that
  // the two do not keep each other alive.
  const std::weak_ptr<api::LLMDuPoste> poste_faible = poste;
  ia_locale->brancher_essai([poste_faible]() -> api::Champs {
    auto p = poste_faible.lock();
    if (!p) throw std::runtime_error("le modèle du poste est arrêté");
    return p->essayer_local();
  });
  ia_locale->brancher_serveurs_a_nous([poste_faible] {
    auto p = poste_faible.lock();
    return p ? p->serveurs_lances() : 0;
  });
  // The panel's sentences follow the interface's language as the settings resolve it.
  ia_locale->brancher_langue([reglages] { return reglages->resolues().interface; });
  poste->sur_etat([ia = std::weak_ptr(ia_locale)](const api::Champs& phase) {
    if (auto facilite = ia.lock()) facilite->publier_moteur(phase);
  });

  // 7. The run model and the capacities.
  const bool injecte = options.llm != nullptr;
  const std::shared_ptr<kernel::PortLLM> llm_des_runs = injecte ? options.llm : poste;
  std::function<kernel::Capacites()> capacites = options.capacites;
  if (!capacites) {
    if (injecte)
      capacites = [] { return kernel::Capacites{}; };
    else
      capacites = [poste] { return poste->capacites(); };
  }

  // 8. The one register of known web addresses of the process, and the pages
  // read: the service feeds both with the addresses of the user's messages.
  const auto adresses = std::make_shared<tools::AdressesConnues>();
  const auto pages_lues = std::make_shared<tools::PagesLues>();

  // 9. The starting card, read from the catalogue.
  agents::FichePartagee fiche_de_depart;
  if (!options.fiche_de_depart.empty()) fiche_de_depart = agents::fiche(options.fiche_de_depart);

  // 10. The shared assembly, built once: every run shares its tools (so a
  // conversation's test journal spans its runs), its source register, its
  // notebooks and the company profile, whose images the caption service describes.
  api::OptionsDAssemblage options_d_assemblage;
  options_d_assemblage.adresses = adresses;
  options_d_assemblage.pages = pages_lues;
  if (!services.duckduckgo.empty())
    options_d_assemblage.moteur = std::make_shared<tools::web::MoteurDuckDuckGo>(tools::web::Transport{}, services.duckduckgo);
  options_d_assemblage.legender = [legendeur = std::make_shared<knowledge::LegendeurDistant>()](
                                      const std::vector<fs::path>& images) { return legendeur->decrire(images); };
  // New documents wear the default layout whole: its density and title block
  // are not in the settings' contract form.
  options_d_assemblage.style_par_defaut = [mises_en_page] {
    return commun::Json(mises_en_page->style_complet().vers_dict());
  };
  options_d_assemblage.langue_de_sortie = [reglages] { return reglages->langue_de_sortie(); };
  options_d_assemblage.tracabilite = options.tracabilite;
  options_d_assemblage.mises_en_page = depot_des_mises_en_page;
  const std::shared_ptr<api::Assemblage> assemblage = api::assembler(emplacements, std::move(options_d_assemblage));

  // 11. The user's team, on the starting card; none in the team-less mode.
  std::shared_ptr<api::EquipeDuPoste> equipe;
  if (fiche_de_depart)
    equipe = std::make_shared<api::EquipeDuPoste>(emplacements.equipe(), fiche_de_depart->id, reglages,
                                                  [capacites] { return capacites().local; });

  // 12. The web facility: one reader, one engine (the hub's search with the
  // account's token, DuckDuckGo when the hub cannot answer), the profile, the
  // short model asked at each use, and a conversation's files, which the
  // service built below knows: it is reached weakly, once it exists.
  const auto service_faible = std::make_shared<std::weak_ptr<api::ServiceAgentDuPoste>>();
  std::shared_ptr<const api::WebDuPoste> web;
  {
    api::OptionsWebDuPoste w;
    w.adresses = adresses;
    w.lecteur = std::make_shared<tools::web::Lecteur>(options.transport_web, options.resoudre_web);
    w.moteur = std::make_shared<tools::web::MoteurAvecSecours>(
        std::make_shared<tools::web::MoteurHub>([compte] { return compte->jeton_d_acces(); },
                                                services.hub + std::string(tools::web::ROUTE_RECHERCHE_DU_HUB)),
        std::make_shared<tools::web::MoteurDuckDuckGo>(options.transport_web,
                                                       services.duckduckgo.empty()
                                                           ? std::string(tools::web::ADRESSE_DUCKDUCKGO)
                                                           : services.duckduckgo));
    w.profil = [profil = assemblage->profil] { return profil->lire(); };
    w.court = [compte] { return compte->llm_pour_une_run(std::string(MODELE_COURT), std::string(EFFORT_COURT)); };
    w.pages = pages_lues;
    w.pieces = [registre = assemblage->registre, service_faible](const std::string& conversation) {
      std::vector<std::string> pieces = registre->de(conversation).pieces;
      if (auto service = service_faible->lock()) {
        const auto ajouter = [&](const std::vector<std::string>& chemins) {
          for (const auto& c : chemins)
            if (std::find(pieces.begin(), pieces.end(), c) == pieces.end()) pieces.push_back(c);
        };
        ajouter(service->acces().pieces_accordees(conversation));
        ajouter(service->fichiers().documents_produits(conversation));
      }
      return pieces;
    };
    w.demandes = [registre = assemblage->registre](const std::string& conversation) {
      return registre->de(conversation).demandes;
    };
    w.fichiers_du_profil = [profil = assemblage->profil] {
      std::vector<std::string> chemins;
      for (const auto& piece : profil->pieces()) chemins.push_back(piece.path);
      return chemins;
    };
    web = std::make_shared<const api::WebDuPoste>(std::move(w));
  }

  // 13. The image creation tool, one for every run: the hub's image routes
  // with the account's token, the images in the documents folder.
  const auto creer_image = std::make_shared<video::CreerImage>(
      documents, [compte] { return compte->jeton_d_acces(); },
      services.hub + std::string(video::ROUTE_DES_IMAGES_DU_HUB));

  // What the local video tools read at each call: the user's messages of the
  // conversation, the active profile (none while nothing in it is filled:
  // empty fields are no material), and for make_video a folder's
  // instructions and inventory.
  const auto profil_du_materiau = [profil = assemblage->profil] { return profil_rempli(*profil); };
  const auto demandes_de_l_utilisateur = [registre = assemblage->registre](const std::string& conversation) {
    return registre->de(conversation).demandes;
  };
  // compose_video's brief form, which a local model without a model port
  // gets in place of the online one.
  const std::shared_ptr<kernel::Outil> composer_video_local =
      std::make_shared<video::ComposerVideoLocale>(demandes_de_l_utilisateur, [profil_du_materiau] {
        const auto lu = profil_du_materiau();
        return lu ? commun::Json::parse(lu->dump()) : commun::Json();
      });
  const auto inventaire = [documents, communs = assemblage->fichiers_communs](const fs::path& dossier) {
    return inventaire_du_dossier(dossier, documents, spaces::fichiers_du_profil(communs->presentes()));
  };
  const auto texte_des_instructions = [](const std::string& dossier) -> std::optional<std::string> {
    if (auto instructions = spaces::instructions_du_dossier(dossier)) return std::move(instructions->texte);
    return std::nullopt;
  };
  const fs::path dossier_des_conversations_video = emplacements.local() / "conversations-video";

  // The to-do list of the shared tools, for the closing control of the cards that list it.
  std::shared_ptr<const tools::ListeDeTaches> liste_de_taches;
  for (const auto& o : assemblage->outils)
    if (auto liste = std::dynamic_pointer_cast<const tools::ListeDeTaches>(o)) liste_de_taches = liste;

  // 14. The drafting material: the conversation's requirement grid, the
  // profile and its described images, read afresh at each call, and the
  // shared workshop that produces the proposal.
  std::shared_ptr<const tools::GrilleDExigences> grille;
  for (const auto& o : assemblage->outils)
    if (auto g = std::dynamic_pointer_cast<const tools::GrilleDExigences>(o)) grille = g;
  const auto matiere = std::make_shared<const api::MatiereDuPoste>(
      [grille](const std::string& conversation) {
        return grille ? grille->lire_grille(conversation) : commun::JsonOrdonne::array();
      },
      [profil = assemblage->profil] { return profil->lire(); },
      [profil = assemblage->profil] { return spaces::images_decrites(*profil); }, assemblage->atelier);
  const auto plans = std::make_shared<PlansDeRedaction>();

  // The drafting tool of a card with a plan. Its capacities: the run's when
  // its model is frozen, else the provider given to the composition, else the
  // workstation model's; an injected model drafts on the local capacities
  // (the run itself keeps the hub's defaults there). `plan_de` is the card
  // the plan is read from: the catalogue's record, which a trade's copy
  // carries unchanged.
  const auto du_moteur = [plans, matiere, poste, injecte, capacites_donnees = options.capacites](
                             const agents::FichePartagee& plan_de, std::shared_ptr<kernel::PortLLM> llm,
                             std::function<kernel::Capacites()> capacites_de_la_run,
                             std::function<std::optional<std::string>()> corps, const LignesDeLangue& langue)
      -> std::shared_ptr<kernel::Outil> {
    const auto plan = plans->de(plan_de);
    if (!plan) return nullptr;
    kernel::redaction::OptionsDeRediger o;
    if (capacites_de_la_run)
      o.capacites = std::move(capacites_de_la_run);
    else if (capacites_donnees)
      o.capacites = capacites_donnees;
    else if (!injecte)
      o.capacites = [poste] { return poste->capacites(); };
    else
      o.capacites = [] { return kernel::CAPACITES_LOCALES; };
    o.corps = std::move(corps);
    o.ligne_de_langue = langue.ligne;
    o.rappel_de_langue = langue.rappel;
    return std::make_shared<kernel::Rediger>(std::move(llm), plan, matiere, std::move(o));
  };

  // The engine of one run of one member (an empty id: the team-less engine).
  // The shared tools' names, asked once: a spec carries its whole schema.
  std::vector<std::string> noms_partages;
  for (const auto& o : assemblage->outils) noms_partages.push_back(o->spec().nom);

  api::FabriqueDeNoyauDuMembre noyau_du_membre =
      [=](const std::string& membre, const std::optional<api::ModeleEtEffort>& choix) -> std::shared_ptr<kernel::Noyau> {
    // 1. Freeze the pair the service decided for this run.
    std::shared_ptr<kernel::PortLLM> llm = llm_des_runs;
    std::function<kernel::Capacites()> capacites_de_la_run = capacites;
    std::function<kernel::Capacites()> capacites_figees;
    if (!injecte && choix) {
      auto fige = poste->fige(choix->modele, choix->effort);
      llm = fige;
      capacites_figees = [fige] { return fige->capacites(); };
      if (!options.capacites) capacites_de_la_run = capacites_figees;
    }
    // 5. Read once: the run keeps its tool list to its end.
    const bool local = capacites_de_la_run().local;

    // 2. The member and its card, completed with its trade (else the card's default).
    agents::FichePartagee fiche;
    agents::FichePartagee fiche_du_catalogue;
    agents::Membre fiche_du_membre;
    if (equipe && !membre.empty()) {
      auto [m, f] = equipe->membre_et_fiche(membre);
      fiche_du_catalogue = f;
      fiche = agents::avec_specialisation(f, equipe->corps_de(membre));
      fiche_du_membre = std::move(m);
    }

    // 3. Languages.
    const langues::Langue consignes =
        fiche && fiche->langue_des_consignes == "en" ? langues::Langue::EN : langues::Langue::FR;
    const LignesDeLangue langue = lignes_de_langue(*reglages, consignes, fiche ? std::string_view(fiche->id) : "");

    // 4. The shared tools the card lists, in the assembly's order; the web
    // tools come from the web facility, not from this list.
    std::vector<std::shared_ptr<kernel::Outil>> partages;
    for (std::size_t i = 0; i < assemblage->outils.size(); ++i) {
      const std::string& nom = noms_partages[i];
      if (!fiche || (!est_un_outil_web(nom) &&
                     std::find(fiche->outils.begin(), fiche->outils.end(), nom) != fiche->outils.end()))
        partages.push_back(assemblage->outils[i]);
    }
    // A card with a drafting plan writes its own way; team-less runs write
    // guided documents too.
    std::function<std::optional<std::string>()> specialisation;
    if (equipe && !membre.empty()) specialisation = [equipe, membre] { return equipe->corps_de(membre); };
    auto outils = outils_selon_le_modele(
        std::move(partages), {.local = local,
                              .llm = llm,
                              .dossier_partage = documents,
                              .document_guide = !fiche || !fiche->redaction,
                              .composer_video_local = composer_video_local,
                              .demandes = demandes_de_l_utilisateur,
                              .profil = profil_du_materiau,
                              .voit = [capacites_de_la_run] { return capacites_de_la_run().vision; },
                              .instructions = texte_des_instructions,
                              .inventaire = inventaire,
                              .specialisation = std::move(specialisation),
                              .dossier_des_conversations = dossier_des_conversations_video,
                              .dossier_local = emplacements.local()});
    // 4.1 The image tool, after the shared tools of a team-less run.
    if (!fiche) outils.push_back(creer_image);
    // 4.2 The web tools of the card, from the web facility.
    if (fiche)
      for (auto& o : web->outils(*fiche, llm, local)) outils.push_back(std::move(o));
    // 4.3 The image tool of a card that lists it, after its web tools.
    if (fiche && std::find(fiche->outils.begin(), fiche->outils.end(), creer_image->nom()) != fiche->outils.end())
      outils.push_back(creer_image);
    // 4.4 The guided drafting of a card with a plan, in the member's trade.
    if (fiche)
      if (auto redaction = du_moteur(fiche_du_catalogue, llm, capacites_figees,
                                     [equipe, membre] { return equipe->corps_de(membre); }, langue))
        outils.push_back(std::move(redaction));
    // 4.5 The go/no-go analysis of a card that declares its headings.
    const auto profil_lu = [profil = assemblage->profil] { return commun::Json::parse(profil->lire().dump()); };
    if (auto go = du_go_no_go(fiche, llm, profil_lu, documents)) outils.push_back(std::move(go));

    kernel::OptionsDuNoyau o;
    o.crochets = assemblage->crochets;
    o.systeme = api::systeme_du_poste(std::nullopt, documents,
                                      fiche ? metier_du_membre(fiche_du_membre, *fiche, langue.prompt_d_avant) : "",
                                      langue.prompt_d_avant);
    o.environnement = api::environnement_du_poste(std::nullopt, documents);
    o.capacites = capacites_de_la_run;
    o.autopilote = [reglages] { return reglages->autopilote(); };
    o.ligne_de_langue = langue.ligne;
    o.rappel_de_langue = langue.rappel;
    o.dossier_documents = documents.string();
    // A request that only asks a question has no deliverable: the autopilot
    // does not relaunch its end.
    o.demande_sans_livrable = [](const std::string& demande) { return tools::question_sans_livrable(demande); };
    if (fiche) {
      // The web facility's hooks after the assembly's, its controls before the
      // to-do control, and the search it imposes on a factual request.
      for (auto& c : web->crochets(*fiche, local)) o.crochets.push_back(std::move(c));
      o.controles = web->controles(*fiche, local);
      if (liste_de_taches &&
          std::find(fiche->outils.begin(), fiche->outils.end(), "todo_write") != fiche->outils.end())
        o.controles.push_back(std::make_shared<tools::ControleDesTaches>(liste_de_taches));
      o.amorces = web->amorces(*fiche, local);
      // 6. Sub-agents take their tools from the offered ones and the reserve.
      for (const auto& id : fiche->sous_agents) o.sous_agents.push_back(agents::en_sous_agent(*agents::fiche(id)));
      for (std::size_t i = 0; i < assemblage->outils.size(); ++i)
        if (!est_un_outil_web(noms_partages[i])) o.reserve.push_back(assemblage->outils[i]);
      o.mention_de_langue = !langue.prompt_d_avant;
      o.nombres_sources =
          std::find(fiche->controles.begin(), fiche->controles.end(), "nombres") != fiche->controles.end();
      // The card's imposed sequence, which the engine plays on a local model.
      o.deroule = deroule_impose(fiche.get());
    }
    return std::make_shared<kernel::Noyau>(std::move(llm), std::move(outils), std::move(o));
  };

  // 15. The agent service.
  api::DependancesDuService d;
  d.fabrique = [noyau_du_membre, equipe] {
    return noyau_du_membre(equipe ? equipe->resoudre(std::nullopt) : std::string(), std::nullopt);
  };
  d.depot = std::make_shared<conversations::DepotConversations>(emplacements.conversations() / "personnel");
  d.contexte_de_depart = [assemblage](const std::string& demande) { return assemblage->contexte_de_depart(demande); };
  d.crochet_de_demande = [registre = assemblage->registre](const std::string& conversation, const std::string& texte) {
    registre->noter_demande(conversation, texte);
  };
  d.consultation = assemblage;
  d.sources_de_la_run = [registre = assemblage->registre](const std::string& run) { return registre->tiers_lus(run); };
  d.compte = compte;
  d.preferences = reglages;
  d.profil = assemblage;
  d.contexte_du_dossier = [](const std::string& dossier) { return spaces::contexte_du_dossier_de_travail(dossier); };
  d.dossiers_de_base = {{documents.string(), kernel::Niveau::ECRITURE},
                        {(emplacements.profil() / "pieces").string(), kernel::Niveau::LECTURE}};
  // The local model server's key lies in the logs folder, beside its log.
  d.lieux_du_runtime = kernel::LieuxDuRuntime{
      .secrets = {platform::dossier_du_trousseau_local(emplacements.local()), emplacements.journaux()},
      .donnees = {emplacements.itinerant(), emplacements.local()}};
  d.controle_de_depot = [extraits = emplacements.extraits()](const std::vector<std::string>& chemins) {
    return api::controler_des_chemins(chemins, extraits);
  };
  // 17. The workspaces, first their one-time moves: older conversations into
  // the personal workspace's folder, the legacy library into the common
  // files (it also clears the team's withdrawals, so it plays only with a
  // team), the profile's pieces into the personal workspace's files.
  conversations::migrer_vers_mon_espace(emplacements.conversations(), identity::PERSONNEL);
  if (equipe) {
    ReprisesDesCommuns communs(assemblage->fichiers_communs);
    sans_arreter("migration de la bibliothèque", [&] {
      const BilanBibliotheque bilan = migrer_la_bibliotheque(emplacements, communs);
      if (bilan.entrees > 0 || bilan.retraits > 0)
        journal_des_migrations()->info("bibliothèque reprise : {} entrée(s), {} retrait(s) oublié(s)", bilan.entrees,
                                       bilan.retraits);
    });
  }
  {
    ReprisesDesCommuns communs(assemblage->fichiers_communs);
    sans_arreter("pièces de l'entreprise", [&] { pieces_dans_mon_espace(emplacements, communs); });
  }
  d.fichiers_communs = std::make_shared<api::FichiersCommunsDuPoste>(assemblage->fichiers_communs, emplacements.extraits());
  d.equipe = equipe;
  d.fabrique_du_membre = noyau_du_membre;
  d.ia_locale = ia_locale;
  d.racine_des_conversations = emplacements.conversations();
  // 21. The fallback agent, used while there is no team.
  if (fiche_de_depart) {
    d.agent = api::Accueil{.name = fiche_de_depart->nom, .welcome = fiche_de_depart->accueil};
    d.id_agent = fiche_de_depart->id;
  }
  auto service = std::make_shared<api::ServiceAgentDuPoste>(std::move(d));
  *service_faible = service;
  // An address the user wrote may be read without asking, and may be cited.
  service->dependances().adresses_de_l_utilisateur = [adresses, pages_lues](const std::string& conversation,
                                                                           const std::vector<std::string>& urls) {
    adresses->ajouter(conversation, urls);
    pages_lues->noter_utilisateur(conversation, urls);
  };
  const auto espaces = brancher_les_espaces(service, assemblage, compte, compte_hub, emplacements, services, options);
  const auto veille = brancher_la_veille(service, assemblage, equipe, emplacements, options);

  // The citations of a final answer become links to the cited file and page.
  service->fichiers().trouveur_de_liens = [](const std::string& texte, const std::vector<std::string>& pieces,
                                             const std::vector<std::string>& lus, const knowledge::Lisible& lisible,
                                             const knowledge::CompteurDePages& pages) {
    api::Champs liens = api::Champs::array();
    for (const auto& lien : knowledge::liens_du_texte(texte, pieces, lus, lisible, pages))
      liens.push_back(lien.vers_evenement());
    return liens;
  };

  // 19. The notebooks: a conversation's notes go to its member's notebook,
  // and a run starts with that notebook's notes; without a team, the single
  // notebook serves both.
  api::brancher_les_carnets(service, assemblage);
  // Then, with a team, the single notebook is split once among its authors,
  // and the projects of older versions become the members' folders and notes.
  if (equipe && sans_arreter("migration du carnet commun",
                             [&] { ranger_le_carnet_commun(emplacements, *assemblage->carnets, *equipe); })) {
    ReprisesDesCarnets carnets(assemblage->carnets);
    sans_arreter("migration des projets", [&] {
      const BilanProjets bilan = migrer_les_projets(emplacements, carnets);
      if (bilan.projets > 0 || bilan.notes > 0)
        journal_des_migrations()->info("projets repris : {} projet(s), {} dossier(s), {} note(s)", bilan.projets,
                                       bilan.dossiers, bilan.notes);
    });
  }

  // 20. Pre-warm: only a real composition starts the local model on its own.
  if (!injecte && !options.trouveur) {
    service->dependances().au_demarrage = [poste] { poste->prechauffer_si_choisi(); };
  } else {
    compte->brancher_le_local(
        [poste_faible] {
          auto p = poste_faible.lock();
          return p && p->local_disponible();
        },
        [] {});
  }

  // The captioning thread last: a caption request under way may hold it to the
  // deadline, and the local model server must not wait behind it.
  auto arreter = [ia_locale, poste, assemblage, espaces, veille](std::chrono::steady_clock::time_point echeance) {
    // A watch pass stops between two sources, and its transfers at once.
    veille->arreter(echeance);
    // A synchronisation of shared files stops between two documents.
    espaces->fermer();
    ia_locale->fermer(echeance);
    poste->arreter(echeance);
    assemblage->arreter(echeance);
    documents::fermer_le_navigateur_chaud();
  };
  return Composition{.service = std::move(service), .arreter = std::move(arreter)};
}

}  // namespace orvalin::bootstrap
