#include "api/poste/ia_locale_du_poste.hpp"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "api/contrat/contrat_v1.hpp"
#include "commun/commun.hpp"

namespace orvalin::api {

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

namespace {

std::shared_ptr<spdlog::logger> journal_de_l_ia_locale() { return commun::journal("orvalin.api.ia_locale"); }

// The contract's bounds on the `local_ai` fields.
constexpr std::size_t LIBELLE_MAX = 80;
constexpr std::size_t RAISON_MAX = 300;
constexpr std::size_t NOM_DE_CARTE_MAX = 256;
constexpr std::size_t NOM_DE_PROGRAMME_MAX = 260;
constexpr std::size_t CARTES_MAX = 16;
constexpr std::size_t PROGRAMMES_MAX = 10;

// How long the answer to a stop waits for the download thread to end.
constexpr std::chrono::seconds ATTENTE_DE_L_ARRET{5};

double au_dixieme(double x) { return std::round(x * 10.0) / 10.0; }

// A sentence for the user, worded when it is shown: the interface's language
// may change between a failure and its display.
using RedactionIALocale = std::function<std::string(langues::Langue)>;

RedactionIALocale phrase_ia_locale(const char* fr, const char* en) {
  return [fr, en](langues::Langue l) { return std::string(l == langues::Langue::EN ? en : fr); };
}

// The end of one background thread, which the closing waits for with a deadline.
using Fin = commun::FinDeFil;

struct Fil {
  std::thread fil;
  std::shared_ptr<Fin> fin;  // none before the first start

  bool vivant() const { return fin && !fin->est_fini(); }
};

// What the speed file keeps of one measurement.
struct MesureGardee {
  std::string modele;
  std::vector<std::string> materiel;
  double jetons_par_s = 0;
  double duree_s = 0;
  std::uint64_t privee_pic = 0;
};

std::vector<std::string> cartes_dediees(const llm::Releve& releve) {
  std::vector<std::string> noms;
  for (const auto& g : releve.gpus)
    if (!g.integre) noms.push_back(g.nom);
  return noms;
}

// A byte count: a whole number that is not negative (a signed JSON integer
// included, as a measurement built from literals gives), else 0.
std::uint64_t octets(const Champs& champs, const char* cle) {
  const auto it = champs.find(cle);
  if (it == champs.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  const auto n = it->get<std::int64_t>();
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

double nombre(const Champs& champs, const char* cle) {
  const auto it = champs.find(cle);
  if (it == champs.end() || !it->is_number()) throw std::runtime_error(std::string("mesure sans ") + cle);
  return it->get<double>();
}

// The speed file's content when it is one well-formed measurement of `modele`.
std::optional<MesureGardee> lire_la_mesure(const std::optional<fs::path>& chemin, const std::string& modele) {
  if (!chemin) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(*chemin, ec)) return std::nullopt;
  std::ifstream flux(*chemin, std::ios::binary);
  const std::string texte((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
  auto lu = commun::lire_json(texte);
  if (!lu.ok()) return std::nullopt;
  const commun::Json& j = lu.valeur();
  if (!j.is_object()) return std::nullopt;
  const auto id = j.find("modele");
  const auto materiel = j.find("materiel");
  const auto jetons = j.find("jetons_par_s");
  if (id == j.end() || !id->is_string() || id->get<std::string>() != modele) return std::nullopt;
  if (materiel == j.end() || !materiel->is_array()) return std::nullopt;
  if (jetons == j.end() || !jetons->is_number() || !std::isfinite(jetons->get<double>()) || jetons->get<double>() < 0)
    return std::nullopt;
  MesureGardee m{.modele = modele, .materiel = {}, .jetons_par_s = jetons->get<double>()};
  for (const auto& nom : *materiel) {
    if (!nom.is_string()) return std::nullopt;
    m.materiel.push_back(nom.get<std::string>());
  }
  if (const auto d = j.find("duree_s"); d != j.end() && d->is_number()) m.duree_s = d->get<double>();
  m.privee_pic = octets(j, "privee_pic");
  return m;
}

// One line, non-ASCII escaped, in the record's own order.
void garder_la_mesure(const fs::path& chemin, const MesureGardee& m) {
  commun::JsonOrdonne j;
  j["modele"] = m.modele;
  j["materiel"] = m.materiel;
  j["jetons_par_s"] = m.jetons_par_s;
  j["duree_s"] = m.duree_s;
  j["privee_pic"] = m.privee_pic;
  const auto ecrit = commun::ecrire_atomiquement(
      chemin, j.dump(-1, ' ', true, commun::JsonOrdonne::error_handler_t::replace), commun::AppelsFichier::du_systeme(),
      std::nullopt, commun::Droits::PRIVES);
  if (!ecrit.ok()) throw std::runtime_error(ecrit.erreur().message);
}

}  // namespace

llm::ModeleLocal modele_local_par_defaut() {
  auto modele = llm::modele_du_catalogue(llm::MODELE_PAR_DEFAUT);
  if (!modele) throw std::logic_error("modèle local par défaut absent du catalogue");
  return *modele;
}

// A unity build includes this file into another one, and GCC then reads what
// follows as a header's: it would warn that the core holds types of the
// anonymous namespace, which here only this file sees.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif

struct IALocaleDuPoste::Coeur : std::enable_shared_from_this<Coeur> {
  explicit Coeur(OptionsIALocale o)
      : options(std::move(o)),
        dossier(options.dossier_des_modeles ? *options.dossier_des_modeles : llm::dossier_des_modeles()),
        essayer(std::move(options.essayer)),
        serveurs_a_nous(std::move(options.serveurs_a_nous)),
        mesure(lire_la_mesure(options.fichier_de_vitesse, options.modele.id)) {
    telechargement.total = options.modele.octets;
  }

  struct EtatTelechargement {
    std::string state = "idle";
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::optional<RedactionIALocale> message{};
  };
  struct EtatEssai {
    std::string state = "idle";
    std::optional<double> tokens_per_s{};
    std::optional<RedactionIALocale> message{};
  };

  const OptionsIALocale options;
  const fs::path dossier;

  std::mutex verrou;
  Emettre emettre{};                          // guarded by verrou
  // Calls of a copy of `emettre` still running outside the lock: `fermer`
  // waits for them, so that no event leaves once it has returned.
  int emissions_en_cours = 0;                 // guarded by verrou
  std::condition_variable emissions_finies;
  EssaiDeVitesse essayer;                     // guarded by verrou
  std::function<int()> serveurs_a_nous;       // guarded by verrou
  LangueDeLInterface langue_de_l_interface{};  // guarded by verrou
  kernel::EvenementArret arret{};             // guarded by verrou; a new one for each download
  bool ferme = false;                         // guarded by verrou
  EtatTelechargement telechargement{};        // guarded by verrou
  EtatEssai essai{};                          // guarded by verrou
  std::optional<MesureGardee> mesure;         // guarded by verrou
  Fil fil_de_telechargement{};                // guarded by verrou
  // From `activer` to the download's final state: once that state is shown, a
  // new activation starts a new download even while the former thread still
  // publishes.
  bool telechargement_actif = false;          // guarded by verrou
  Fil fil_d_essai{};                          // guarded by verrou

  // Replaced without the lock: one load, then that reading.
  std::atomic<std::shared_ptr<const llm::Releve>> dernier{};

  // The language the user reads; asked outside the lock, French when unknown.
  langues::Langue langue() {
    LangueDeLInterface l;
    {
      std::lock_guard garde(verrou);
      l = langue_de_l_interface;
    }
    if (!l) return langues::Langue::FR;
    try {
      return l();
    } catch (const std::exception& e) {
      journal_de_l_ia_locale()->warn("langue de l'interface illisible, phrases en français : {}", e.what());
      return langues::Langue::FR;
    }
  }

  // --- readings ---

  std::shared_ptr<const llm::Releve> relever() {
    auto r = std::make_shared<const llm::Releve>(options.relever(dossier));
    dernier.store(r);
    return r;
  }
  std::shared_ptr<const llm::Releve> dernier_ou_nouveau() {
    auto r = dernier.load();
    return r ? r : relever();
  }

  bool modele_present() {
    if (options.modele_present) return options.modele_present(options.modele);
    if (options.dossier_des_modeles) {
      std::error_code ec;
      const auto chemin = dossier / options.modele.fichier;
      return fs::is_regular_file(chemin, ec) && fs::file_size(chemin, ec) == options.modele.octets && !ec;
    }
    return llm::modele_present(options.modele);
  }
  bool installe() { return options.serveur_present() && modele_present(); }

  llm::Capacite capacite_sur(const llm::Releve& r, langues::Langue l) {
    auto c = llm::capacite_a_l_instant(r, options.modele, {}, l);
    // The process list is read only when memory is short.
    if (!c.possible) c = llm::capacite_a_l_instant(r, options.modele, options.programmes(), l);
    return c;
  }

  std::optional<MesureGardee> mesure_valide(const llm::Releve& r) {
    std::lock_guard garde(verrou);
    if (!mesure || mesure->modele != options.modele.id || mesure->materiel != cartes_dediees(r)) return std::nullopt;
    return mesure;
  }

  // --- the `local_ai` fields ---

  Champs champs(const llm::Releve& r) {
    const auto& m = options.modele;
    const bool est_installe = installe();
    const auto valide = mesure_valide(r);
    const auto l = langue();

    auto verdict = llm::verdict_du_pc(r, m, est_installe, l);
    if (valide) verdict = llm::corriger_verdict(verdict, valide->jetons_par_s, l);
    const auto c = capacite_sur(r, l);

    Champs a_fermer = Champs::array();
    for (const auto& p : c.a_fermer) {
      if (a_fermer.size() >= PROGRAMMES_MAX) break;
      a_fermer.push_back({{"name", commun::tronquer_utf8(p.nom, NOM_DE_PROGRAMME_MAX)}, {"bytes", p.octets}});
    }
    Champs cartes = Champs::array();
    for (const auto& g : r.gpus) {
      if (cartes.size() >= CARTES_MAX) break;
      cartes.push_back({{"name", commun::tronquer_utf8(g.nom.empty() ? "?" : g.nom, NOM_DE_CARTE_MAX)},
                        {"vram_total", g.vram_totale},
                        {"vram_free", g.vram_libre},
                        {"integrated", g.integre}});
    }

    std::function<int()> a_nous;
    Champs telecharge, essaye;
    {
      std::lock_guard garde(verrou);
      a_nous = serveurs_a_nous;
      telecharge = {{"state", telechargement.state},
                    {"received", telechargement.received},
                    {"total", telechargement.total}};
      if (telechargement.message) telecharge["message"] = commun::tronquer_utf8((*telechargement.message)(l), RAISON_MAX);
      essaye = {{"state", essai.state}};
      if (essai.tokens_per_s) essaye["tokens_per_s"] = *essai.tokens_per_s;
      if (essai.message) essaye["message"] = commun::tronquer_utf8((*essai.message)(l), RAISON_MAX);
    }
    if (essai_au_repos(essaye) && valide) essaye = {{"state", "done"}, {"tokens_per_s", au_dixieme(valide->jetons_par_s)}};

    const int les_notres = a_nous ? a_nous() : 0;
    return Champs{
        {"model",
         {{"id", m.id},
          {"label", commun::tronquer_utf8(m.nom.empty() ? m.id : m.nom, LIBELLE_MAX)},
          {"size", m.octets},
          {"license", commun::tronquer_utf8(m.licence, 64)}}},
        {"installed", est_installe},
        {"verdict",
         {{"level", std::string(llm::texte_du_niveau(verdict.niveau))},
          {"reason", commun::tronquer_utf8(verdict.raison, RAISON_MAX)}}},
        {"now",
         {{"possible", c.possible}, {"reason", commun::tronquer_utf8(c.raison, RAISON_MAX)}, {"close", a_fermer}}},
        {"download", telecharge},
        {"test", essaye},
        {"other_engines", llm::autres_moteurs(options.processus(), les_notres)},
        {"hardware",
         {{"ram_total", r.ram_totale}, {"ram_free", r.ram_libre}, {"disk_free", r.disque_libre}, {"gpus", cartes}}},
    };
  }

  static bool essai_au_repos(const Champs& essaye) { return essaye.at("state") == "idle"; }

  // --- events ---

  void emettre_hors_verrou(const Champs& evenement, const char* echec) {
    Emettre e;
    {
      std::lock_guard garde(verrou);
      if (!emettre) return;
      e = emettre;
      ++emissions_en_cours;
    }
    struct FinDEmission {
      Coeur& c;
      ~FinDEmission() {
        {
          std::lock_guard garde(c.verrou);
          --c.emissions_en_cours;
        }
        c.emissions_finies.notify_all();
      }
    } fin_d_emission{*this};
    try {
      e(evenement);
    } catch (const std::exception& ex) {
      journal_de_l_ia_locale()->warn("{} : {}", echec, ex.what());
    }
  }

  void publier() {
    {
      std::lock_guard garde(verrou);
      if (!emettre) return;  // no reading for nobody
    }
    Champs evenement;
    try {
      evenement = champs(*dernier_ou_nouveau());
    } catch (const std::exception& ex) {
      journal_de_l_ia_locale()->warn("avancement de l'IA locale non émis : {}", ex.what());
      return;
    }
    evenement["type"] = "local_ai";
    emettre_hors_verrou(evenement, "avancement de l'IA locale non émis");
  }

  // --- download ---

  void progression(std::uint64_t recus, std::uint64_t total) {
    bool a_publier = false;
    {
      std::lock_guard garde(verrou);
      const auto avant = total > 0 ? telechargement.received * 100 / total : 0;
      telechargement.received = recus;
      telechargement.total = total;
      if (recus >= total) telechargement.state = "verifying";
      const auto maintenant = total > 0 ? recus * 100 / total : 100;
      a_publier = maintenant != avant || recus >= total;
    }
    if (a_publier) publier();
  }

  void finir_le_telechargement(std::string etat, std::optional<RedactionIALocale> message = std::nullopt) {
    std::lock_guard garde(verrou);
    telechargement.state = std::move(etat);
    telechargement.message = std::move(message);
    telechargement_actif = false;
  }

  void telecharger(kernel::EvenementArret arret_du_fil, const std::shared_ptr<Fin>& fin) {
    pthread_setname_np(pthread_self(), "ia-locale");
    llm::OptionsTelechargement o;
    o.hub = options.hub_des_modeles;
    o.progression = [this](std::uint64_t recus, std::uint64_t total) { progression(recus, total); };
    o.arret = arret_du_fil;
    bool essai_a_lancer = false;
    try {
      (void)options.telecharger(options.modele, dossier, o);
      if (options.modele.projecteur) (void)options.telecharger(*options.modele.projecteur, dossier, o);
      finir_le_telechargement("done");
      {
        std::lock_guard garde(verrou);
        essai_a_lancer = static_cast<bool>(essayer);
      }
    } catch (const llm::TelechargementArrete&) {
      finir_le_telechargement("stopped");
    } catch (const llm::PlaceInsuffisante& e) {
      finir_le_telechargement("failed", [e](langues::Langue l) { return e.phrase(l); });
    } catch (const llm::EmpreinteInconnue& e) {
      finir_le_telechargement("failed", [e](langues::Langue l) { return e.phrase(l); });
    } catch (const llm::ModeleCorrompu&) {
      finir_le_telechargement("failed", phrase_ia_locale(TELECHARGEMENT_ABIME, TELECHARGEMENT_ABIME_EN));
    } catch (const std::exception& e) {
      journal_de_l_ia_locale()->warn("téléchargement du modèle : {}", e.what());
      finir_le_telechargement("failed", phrase_ia_locale(TELECHARGEMENT_COUPE, TELECHARGEMENT_COUPE_EN));
    }
    // The test is started before the publication, which then shows it running.
    if (essai_a_lancer && installe() && reserver_l_essai()) lancer_l_essai();
    publier();
    fin->finir();
  }

  // --- speed test ---

  // Under the lock: a test not already running becomes "running".
  bool reserver_l_essai() {
    std::lock_guard garde(verrou);
    // The state leaves "running" only at the test's end: a new test may start
    // while the former thread still publishes.
    if (ferme || essai.state == "running") return false;
    essai = EtatEssai{.state = "running"};
    fil_d_essai.fin = std::make_shared<Fin>();
    return true;
  }

  void lancer_l_essai() {
    std::thread ancien;
    {
      std::lock_guard garde(verrou);
      auto fin = fil_d_essai.fin;
      if (ferme) {
        essai = EtatEssai{};
        fin->finir();
        return;
      }
      ancien = std::move(fil_d_essai.fil);
      try {
        fil_d_essai.fil = std::thread([soi = shared_from_this(), fin] { soi->essayer_la_vitesse(fin); });
      } catch (const std::system_error& e) {
        journal_de_l_ia_locale()->warn("essai de vitesse de l'IA locale : {}", e.what());
        essai = EtatEssai{.state = "failed", .message = phrase_ia_locale(ESSAI_IMPOSSIBLE, ESSAI_IMPOSSIBLE_EN)};
        fin->finir();
      }
    }
    // The former thread has reached its final state; at most its last
    // publication is left.
    if (ancien.joinable()) ancien.join();
  }

  void essayer_la_vitesse(const std::shared_ptr<Fin>& fin) {
    pthread_setname_np(pthread_self(), "ia-locale-essai");
    EssaiDeVitesse essai_;
    {
      std::lock_guard garde(verrou);
      essai_ = essayer;
    }
    try {
      if (!essai_) throw std::runtime_error("aucun essai de vitesse branché");
      const Champs m = essai_();
      const double jetons = nombre(m, "jetons_par_s");
      const double duree = nombre(m, "duree_s");
      const auto privee = octets(m, "privee_pic");
      if (!std::isfinite(jetons) || jetons < 0) throw std::runtime_error("vitesse mesurée invalide");
      MesureGardee gardee{.modele = options.modele.id,
                          .materiel = cartes_dediees(*dernier_ou_nouveau()),
                          .jetons_par_s = au_dixieme(jetons),
                          .duree_s = au_dixieme(duree),
                          .privee_pic = privee};
      if (options.fichier_de_vitesse) {
        try {
          garder_la_mesure(*options.fichier_de_vitesse, gardee);
        } catch (const std::exception& e) {
          journal_de_l_ia_locale()->warn("mesure de l'IA locale non gardée : {}", e.what());
        }
      }
      std::lock_guard garde(verrou);
      mesure = gardee;
      essai = EtatEssai{.state = "done", .tokens_per_s = gardee.jetons_par_s};
    } catch (const std::exception& e) {
      journal_de_l_ia_locale()->warn("essai de vitesse de l'IA locale : {}", e.what());
      std::lock_guard garde(verrou);
      essai = EtatEssai{.state = "failed", .message = phrase_ia_locale(ESSAI_IMPOSSIBLE, ESSAI_IMPOSSIBLE_EN)};
    }
    publier();
    fin->finir();
  }
};

IALocaleDuPoste::IALocaleDuPoste(OptionsIALocale options) : coeur_(std::make_shared<Coeur>(std::move(options))) {}

IALocaleDuPoste::~IALocaleDuPoste() { fermer(DELAI_DE_FERMETURE); }

void IALocaleDuPoste::brancher(Emettre emettre) {
  std::lock_guard garde(coeur_->verrou);
  coeur_->emettre = std::move(emettre);
}

void IALocaleDuPoste::brancher_essai(EssaiDeVitesse essayer) {
  std::lock_guard garde(coeur_->verrou);
  coeur_->essayer = std::move(essayer);
}

void IALocaleDuPoste::brancher_serveurs_a_nous(std::function<int()> serveurs_a_nous) {
  std::lock_guard garde(coeur_->verrou);
  coeur_->serveurs_a_nous = std::move(serveurs_a_nous);
}

void IALocaleDuPoste::brancher_langue(LangueDeLInterface langue) {
  std::lock_guard garde(coeur_->verrou);
  coeur_->langue_de_l_interface = std::move(langue);
}

Champs IALocaleDuPoste::etat() { return coeur_->champs(*coeur_->relever()); }

Champs IALocaleDuPoste::activer() {
  Coeur& c = *coeur_;
  const auto r = c.relever();
  // Asked before the lock, which the language's own lookup takes.
  const auto l = c.langue();
  const auto verdict = llm::verdict_du_pc(*r, c.options.modele, c.installe(), l);
  if (verdict.niveau == llm::domain::Niveau::INSUFFISANTE) throw ErreurDeCommande::commande_invalide(verdict.raison);

  std::shared_ptr<Fin> fin;
  kernel::EvenementArret arret;
  {
    std::lock_guard garde(c.verrou);
    if (!c.ferme && !c.telechargement_actif) {
      c.telechargement_actif = true;
      c.arret = kernel::EvenementArret{};
      arret = c.arret;
      c.telechargement = Coeur::EtatTelechargement{.state = "running", .received = 0, .total = c.options.modele.octets};
      fin = std::make_shared<Fin>();
      c.fil_de_telechargement.fin = fin;
    }
  }
  Champs champs = c.champs(*r);
  if (!fin) return champs;

  std::thread ancien;
  {
    std::lock_guard garde(c.verrou);
    if (c.ferme) {
      c.telechargement.state = "stopped";
      c.telechargement_actif = false;
      fin->finir();
      return champs;
    }
    ancien = std::move(c.fil_de_telechargement.fil);
    try {
      c.fil_de_telechargement.fil = std::thread([soi = coeur_, arret, fin] { soi->telecharger(arret, fin); });
    } catch (const std::system_error& e) {
      // No thread to be had: the download did not start, and says so.
      journal_de_l_ia_locale()->warn("téléchargement du modèle : {}", e.what());
      c.telechargement.state = "failed";
      c.telechargement.message = phrase_ia_locale(TELECHARGEMENT_COUPE, TELECHARGEMENT_COUPE_EN);
      c.telechargement_actif = false;
      fin->finir();
      champs["download"] = {{"state", "failed"}, {"received", 0}, {"total", c.options.modele.octets},
                            {"message", (*c.telechargement.message)(l)}};
    }
  }
  if (ancien.joinable()) ancien.join();
  return champs;
}

Champs IALocaleDuPoste::arreter() {
  std::shared_ptr<Fin> fin;
  {
    std::lock_guard garde(coeur_->verrou);
    coeur_->arret.lever();
    fin = coeur_->fil_de_telechargement.fin;
  }
  // The download stops at its next block and publishes "stopped" itself. The
  // answer waits for that (a moment), or it could go out after the
  // publication still saying "running" and be the last word the panel gets.
  if (fin) (void)fin->attendre_jusqu_a(Horloge::now() + ATTENTE_DE_L_ARRET);
  return coeur_->champs(*coeur_->dernier_ou_nouveau());
}

Champs IALocaleDuPoste::tester() {
  Coeur& c = *coeur_;
  bool sans_essai = false;
  {
    std::lock_guard garde(c.verrou);
    sans_essai = !c.essayer;
  }
  if (sans_essai || !c.installe())
    throw ErreurDeCommande::commande_invalide(phrase_ia_locale(IA_LOCALE_ABSENTE, IA_LOCALE_ABSENTE_EN)(c.langue()));
  const bool lancer = c.reserver_l_essai();
  Champs champs = c.champs(*c.dernier_ou_nouveau());
  if (lancer) c.lancer_l_essai();
  return champs;
}

void IALocaleDuPoste::fermer(std::chrono::milliseconds delai) { fermer(Horloge::now() + delai); }

void IALocaleDuPoste::fermer(Horloge::time_point echeance) {
  Coeur& c = *coeur_;
  std::vector<std::shared_ptr<Fin>> fins;
  {
    std::lock_guard garde(c.verrou);
    // Closed once: the destructor after the composition root's stop waits no more.
    if (c.ferme) return;
    c.ferme = true;
    c.arret.lever();
    for (auto* f : {&c.fil_de_telechargement, &c.fil_d_essai})
      if (f->fin) fins.push_back(f->fin);
  }
  for (const auto& f : fins) (void)f->attendre_jusqu_a(echeance);

  std::vector<std::pair<std::thread, std::shared_ptr<Fin>>> fils;
  {
    std::unique_lock garde(c.verrou);
    // A thread left behind must not emit into a session that is going away,
    // nor finish an emission it began before: the emitter's owner may be
    // destroyed as soon as this returns.
    c.emettre = nullptr;
    if (!c.emissions_finies.wait_until(garde, echeance, [&c] { return c.emissions_en_cours == 0; }))
      journal_de_l_ia_locale()->warn("{} émission(s) de l'IA locale toujours en cours à la fermeture", c.emissions_en_cours);
    for (auto* f : {&c.fil_de_telechargement, &c.fil_d_essai})
      if (f->fil.joinable()) fils.emplace_back(std::move(f->fil), f->fin);
  }
  for (auto& [fil, fin] : fils) {
    if (fin->est_fini()) {
      fil.join();
    } else {
      // It holds the facility's state itself: leaving it behind is safe.
      journal_de_l_ia_locale()->warn("fil {} toujours en cours à la fermeture : laissé derrière",
                                     fin.get() == c.fil_d_essai.fin.get() ? "ia-locale-essai" : "ia-locale");
      fil.detach();
    }
  }
}

bool IALocaleDuPoste::installe() { return coeur_->installe(); }

llm::Releve IALocaleDuPoste::releve() { return *coeur_->relever(); }

llm::Capacite IALocaleDuPoste::capacite() { return coeur_->capacite_sur(*coeur_->relever(), coeur_->langue()); }

std::optional<std::string> IALocaleDuPoste::empechement() {
  const auto c = capacite();
  if (c.possible) return std::nullopt;
  const auto l = coeur_->langue();
  std::string raison = c.raison;
  if (!c.a_fermer.empty()) {
    raison += l == langues::Langue::EN ? " The biggest: " : " Les plus gourmands : ";
    for (std::size_t i = 0; i < c.a_fermer.size(); ++i) {
      if (i > 0) raison += ", ";
      raison += c.a_fermer[i].nom + " (" + llm::go(c.a_fermer[i].octets, l) + ")";
    }
    raison += ".";
  }
  return raison;
}

bool IALocaleDuPoste::sur_gpu() {
  return llm::capacite_a_l_instant(*coeur_->dernier_ou_nouveau(), coeur_->options.modele).sur_gpu;
}

void IALocaleDuPoste::publier_moteur(const Champs& phase) {
  Champs evenement = phase;
  evenement["type"] = "local_engine";
  coeur_->emettre_hors_verrou(evenement, "état du moteur local non émis");
}

bool IALocaleDuPoste::au_repos() {
  std::lock_guard garde(coeur_->verrou);
  return !coeur_->fil_de_telechargement.vivant() && !coeur_->fil_d_essai.vivant();
}

}  // namespace orvalin::api

#pragma GCC diagnostic pop
