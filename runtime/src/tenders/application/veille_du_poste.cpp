/*
 * Serves the watch to the interface: it builds the JSON state, records marks and criteria, runs
 * passes on background threads and prepares a notice for the go/no-go request. `lancer` reserves
 * the store's path in `en_cours_`, reads the state to return, and starts a thread in which `passe`
 * collects, frees the path and hands the fresh state to `fin`. `verrou_` guards the stores, the
 * reserved paths and the threads, while `arret_` asks running passes to stop. At shutdown,
 * `arreter` waits up to a deadline; the destructor then joins the remaining threads, because they
 * use this object.
 */
#include "tenders/application/veille_du_poste.hpp"

#include <pthread.h>

#include <algorithm>
#include <ctime>
#include <system_error>

namespace orvalin::tenders::application {

namespace fs = std::filesystem;
using commun::Json;

namespace {

// `preparer` looks for `{chemin}` without checking the result, so the marker must stay in this
// text: without it, `replace` would get `npos` and throw.
constexpr const char* INVITE =
    "Fais l'analyse go / no go de cet appel d'offres à partir de l'avis publié : {chemin}\n"
    "Si le dossier de consultation (RC, CCAP…) n'est pas encore dans le dossier, dis-moi lesquelles de ses pièces "
    "récupérer avant de conclure.";

std::shared_ptr<spdlog::logger> journal() { return commun::journal("orvalin.tenders"); }

// An absent date becomes null, so the key is present in the JSON either way.
Json jour_ou_nul(const std::optional<Jour>& jour) { return jour ? Json(commun::texte_iso(*jour)) : Json(nullptr); }

Json criteres_publics(const Criteres& c, bool du_profil) {
  return Json{{"departments", c.departements},
              {"trades", c.familles},
              {"amount_min", c.montant_min ? Json(*c.montant_min) : Json(nullptr)},
              {"amount_max", c.montant_max ? Json(*c.montant_max) : Json(nullptr)},
              {"from_profile", du_profil}};
}

Json options_de_metier() {
  Json options = Json::array();
  for (const auto& f : FAMILLES) options.push_back(Json{{"id", std::string(f.id)}, {"name", std::string(f.nom)}});
  return options;
}

Json article(const Ligne& l, Jour aujourd_hui) {
  const Avis& a = l.avis;
  Json motifs = Json::array();
  for (const auto& m : l.note.motifs)
    motifs.push_back(
        Json{{"criterion", m.critere}, {"text", m.texte}, {"points", m.points}, {"of", m.sur}, {"known", m.renseigne}});
  // Counted in calendar days: a deadline on 12 March seen on 10 March gives 2, the day itself
  // gives 0 and a past one is negative. Without a deadline it stays null.
  Json jours = nullptr;
  if (a.echeance) jours = (std::chrono::sys_days(*a.echeance) - std::chrono::sys_days(aujourd_hui)).count();
  return Json{{"id", a.id},
              {"source", a.source},
              {"nature", std::string(code_de_nature(a.nature))},
              {"title", a.objet},
              {"buyer", a.acheteur},
              {"place", a.lieu},
              {"departments", a.departements},
              {"published", jour_ou_nul(a.publie)},
              {"deadline", jour_ou_nul(a.echeance)},
              {"rectified_on", jour_ou_nul(a.rectifie_le)},
              {"days_left", jours},
              {"amount", a.montant ? Json(*a.montant) : Json(nullptr)},
              {"notice_url", a.url_avis},
              {"documents_url", a.url_dossier},
              {"also_on", a.aussi_sur},
              {"state", std::string(code_d_etat(l.etat))},
              {"score_low", l.note.basse},
              {"score_high", l.note.haute},
              {"recommendation", std::string(code_de_recommandation(l.note.recommandation))},
              {"reason", l.note.raison()},
              {"motives", motifs},
              {"highlight", l.mots},
              {"hidden_reason",
               l.jugement.masque ? Json(std::string(code_de_masque(*l.jugement.masque))) : Json(nullptr)}};
}

// The rank is the position in `NOMS_DES_SOURCES`: "boamp" gives 0 and "ted" 1. A source outside
// the table gets the table's size, so it comes after the known ones.
int rang_d_affichage(const std::string& source) {
  int i = 0;
  for (const auto& [nom, affiche] : NOMS_DES_SOURCES) {
    if (nom == source) return i;
    ++i;
  }
  return i;
}

Json source_publique(const std::string& source, const std::string& statut, int lus, int nouveaux,
                     const std::string& detail, const Json& reussite) {
  return Json{{"source", source}, {"status", statut}, {"read", lus},
              {"new", nouveaux},  {"detail", detail}, {"last_success", reussite}};
}

// A whole pass's failure names the store's file and its disk: it is given
// more room than one source's detail.
constexpr std::size_t DETAIL_DE_PASSE_MAX = 1000;

// Each source's row when a pass failed as a whole, with that failure's sentence.
Json sources_en_echec(const std::string& raison, const std::vector<std::string>& sources) {
  // The list is empty when the pass failed before its sources were built; the sources of the
  // display table then stand in, so the failure still has rows to appear in.
  std::vector<std::string> noms = sources;
  if (noms.empty())
    for (const auto& [nom, affiche] : NOMS_DES_SOURCES) noms.emplace_back(nom);
  Json lignes = Json::array();
  for (const auto& nom : noms)
    lignes.push_back(source_publique(nom, std::string(code_de_statut(StatutSource::echec)), 0, 0,
                                     commun::tronquer_utf8("passe : " + raison, DETAIL_DE_PASSE_MAX), nullptr));
  return lignes;
}

// The watch's part of the fields: the last pass of each source.
Json veille_publique(const std::map<std::string, PasseSource>& passes, bool en_cours) {
  // These pointers refer to the entries of `passes`, which outlives them here. The stable sort
  // leaves sources of equal rank in the map's order, by key.
  std::vector<const PasseSource*> rangees;
  for (const auto& [nom, p] : passes) rangees.push_back(&p);
  std::stable_sort(rangees.begin(), rangees.end(), [](const PasseSource* a, const PasseSource* b) {
    return rang_d_affichage(a->source) < rang_d_affichage(b->source);
  });
  std::optional<Instant> derniere;
  for (const auto* p : rangees)
    if (!derniere || p->moment > *derniere) derniere = p->moment;
  int nouveaux = 0;
  Json sources = Json::array();
  for (const auto* p : rangees) {
    // `passer` notes its sources with one shared moment, so the rows equal to the latest moment
    // are those of the last pass. With 3 and 2 new notices at that moment and 7 in an older row,
    // the total is 5.
    if (derniere && p->moment == *derniere) nouveaux += p->nouveaux;
    Json reussite = nullptr;
    if (p->derniere_reussite)
      reussite = commun::texte_iso(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(*p->derniere_reussite)));
    sources.push_back(source_publique(p->source, p->statut, p->lus, p->nouveaux, p->detail, reussite));
  }
  return Json{{"running", en_cours},
              {"last_run", derniere ? Json(commun::horodatage_utc_a_la_seconde(*derniere)) : Json(nullptr)},
              {"new_since_last", nouveaux},
              {"sources", sources}};
}

}  // namespace

// `localtime_r` fills a local structure, which matters because pass threads call this too.
// `tm_year` counts from 1900 and `tm_mon` from 0, so 125 and 2 mean March 2025.
Jour jour_local() {
  const std::time_t maintenant = std::time(nullptr);
  std::tm local{};
  localtime_r(&maintenant, &local);
  return Jour(std::chrono::year(local.tm_year + 1900), std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
              std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

// These three get defaults because they are called without a test elsewhere. `profil` and
// `sources` may stay empty, as they are tested at their use; `chemin_du_magasin` has no default
// and must be supplied.
VeilleDuPoste::VeilleDuPoste(Options options) : o_(std::move(options)) {
  if (!o_.aujourd_hui) o_.aujourd_hui = jour_local;
  if (!o_.maintenant) o_.maintenant = [] { return std::chrono::system_clock::now(); };
  if (!o_.agent_go_no_go) o_.agent_go_no_go = [] { return std::optional<std::string>(); };
}

// The threads are taken out under the lock but joined after its release: an ending pass needs
// `verrou_`, so joining while holding it would block both sides. This wait has no deadline.
VeilleDuPoste::~VeilleDuPoste() {
  arret_ = true;
  std::vector<Fil> fils;
  {
    std::lock_guard garde(verrou_);
    fils.swap(fils_);
  }
  for (auto& f : fils)
    if (f.fil.joinable()) f.fil.join();
}

// One store object per path, shared by all callers. The path is asked for at each call, so a
// changed folder opens another store, while a running pass keeps its own through its `shared_ptr`.
std::shared_ptr<MagasinVeille> VeilleDuPoste::magasin() {
  const fs::path chemin = o_.chemin_du_magasin();
  std::lock_guard garde(verrou_);
  auto& m = magasins_[chemin];
  if (!m) m = std::make_shared<MagasinVeille>(chemin);
  return m;
}

// Recorded criteria win over the profile; the boolean is true when they come from the profile. An
// unreadable profile is logged and gives criteria drawn from an empty object, so the views stay
// available.
std::pair<Criteres, bool> VeilleDuPoste::criteres() {
  if (auto enregistres = magasin()->criteres()) return {*enregistres, false};
  Json profil = Json::object();
  try {
    if (o_.profil) profil = o_.profil();
  } catch (const std::exception& e) {
    journal()->warn("veille : profil de l'entreprise illisible ({}) ; critères vides", e.what());
  }
  return {criteres_du_profil(profil.is_object() ? profil : Json::object()), true};
}

bool VeilleDuPoste::en_cours(const fs::path& chemin) {
  std::lock_guard garde(verrou_);
  return en_cours_.contains(chemin);
}

Json VeilleDuPoste::etat(const std::string& vue, const std::optional<Json>& preparee) {
  const auto m = magasin();
  const auto [c, du_profil] = criteres();
  const Jour aujourd_hui = o_.aujourd_hui();
  const Liste l = liste(*m, c, aujourd_hui, vue);
  Json articles = Json::array();
  for (const auto& ligne : l.lignes) articles.push_back(article(ligne, aujourd_hui));
  Json comptes = Json::object();
  for (const auto& [nom, n] : l.comptes) comptes[nom] = n;
  Json raisons = Json::object();
  for (const auto& [nom, n] : l.masques) raisons[nom] = n;
  return Json{{"view", l.vue},
              {"items", articles},
              {"counts", comptes},
              {"hidden_reasons", raisons},
              {"watch", veille_publique(m->passes(), en_cours(m->chemin()))},
              {"criteria", criteres_publics(c, du_profil)},
              {"trade_options", options_de_metier()},
              {"prepared", preparee ? *preparee : Json(nullptr)}};
}

// An unknown action returns false before the store is touched.
bool VeilleDuPoste::marquer(const std::string& id, const std::string& action) {
  const auto etat = etat_de_l_action(action);
  if (!etat) return false;
  return magasin()->marquer(id, *etat);
}

Json VeilleDuPoste::lancer(const std::optional<Json>& criteres, Fin fin) {
  const auto m = magasin();
  // Recorded before the state is read and the thread started, so both see them. They are saved
  // even if a pass is already running; that pass keeps the criteria it has read.
  if (criteres && !criteres->is_null()) m->enregistrer_criteres(criteres_du_contrat(*criteres));
  // True when this call must start no thread: a stop was requested, or the path is already
  // reserved. In the first case the `||` skips the insertion, so there is no reservation to undo.
  bool deja = false;
  {
    std::lock_guard garde(verrou_);
    // Once the runtime stops, no pass starts.
    deja = arret_.load() || !en_cours_.insert(m->chemin()).second;
    // The threads of ended passes are joined here, the others at shutdown.
    std::erase_if(fils_, [](Fil& f) {
      if (!f.termine->load()) return false;
      f.fil.join();
      return true;
    });
  }
  Json champs;
  try {
    // Read after the reservation, so a started pass shows as running, and with the lock released,
    // because `etat` takes `verrou_` itself.
    champs = etat();
  } catch (...) {
    // Only the call that made the reservation may remove it; otherwise a failed read here would
    // free the path under a pass still running and let a second one start.
    if (!deja) {
      std::lock_guard garde(verrou_);
      en_cours_.erase(m->chemin());
    }
    throw;
  }
  if (!deja) {
    // Shared by the thread and its `Fil`, so the flag lives as long as either needs it.
    auto termine = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard garde(verrou_);
    fils_.push_back(Fil{std::thread([this, m, fin = std::move(fin), termine]() mutable {
                          pthread_setname_np(pthread_self(), "veille");
                          passe(m, std::move(fin));
                          {
                            std::lock_guard fin_du_fil(verrou_);
                            // Set under the lock so that `arreter` cannot miss the change between
                            // its test and its wait. From here the thread no longer takes the
                            // lock, which is why a finished one can be joined by code that holds
                            // it.
                            termine->store(true);
                          }
                          fin_de_passe_.notify_all();
                        }),
                        termine});
  }
  return champs;
}

// Runs on the pass thread, where an escaping exception would end the program; failures therefore
// become a logged message and a status. `noms` is filled before collecting, so a later failure is
// noted against the sources really used.
void VeilleDuPoste::passe(std::shared_ptr<MagasinVeille> m, Fin fin) {
  std::optional<std::string> echec;
  std::vector<std::string> noms;
  bool interrompue = false;
  try {
    const Criteres c = criteres().first;
    const auto sources = o_.sources ? o_.sources(*m, arret_) : std::vector<std::shared_ptr<SourceAvis>>{};
    for (const auto& s : sources) noms.push_back(s->nom());
    passer(sources, *m, c, o_.aujourd_hui(), o_.maintenant(), &arret_);
  } catch (const PasseInterrompue&) {
    // An interruption is not a failure: no status is noted and `fin` is not called, but the path
    // is still freed below.
    interrompue = true;
  } catch (const std::exception& e) {
    // The sources' detail shows our sentence; the log keeps what failed.
    journal()->error("veille : la passe sur {} a échoué : {}", m->chemin().string(), commun::texte_d_exception(e));
    echec = commun::phrase_d_exception(e);
  } catch (...) {
    journal()->error("veille : la passe sur {} a échoué sans exception standard", m->chemin().string());
    echec = "erreur inconnue";
  }
  // Tells whether the store's own rows show this failure. It turns true only after the whole loop,
  // so if one write throws, the rows sent to the interface are replaced further down.
  bool echec_note = false;
  if (!interrompue && echec) {
    // The failure stands in each source's status, when the store still writes.
    if (noms.empty())
      for (const auto& [nom, affiche] : NOMS_DES_SOURCES) noms.emplace_back(nom);
    try {
      // Read once for all the rows, so `veille_publique` recognises them as one pass.
      const Instant moment = o_.maintenant();
      for (const auto& nom : noms)
        m->noter_passe(nom, std::string(code_de_statut(StatutSource::echec)), moment, 0, 0,
                       commun::tronquer_utf8("passe : " + *echec, DETAIL_DE_PASSE_MAX), false);
      echec_note = true;
    } catch (const std::exception& e) {
      journal()->error("veille : échec de la passe non noté ({})", commun::texte_d_exception(e));
    }
  }
  {
    // Freed before `etat` is called, so the ended pass no longer makes the state given to `fin`
    // say "running".
    std::lock_guard garde(verrou_);
    en_cours_.erase(m->chemin());
  }
  if (interrompue || !fin) return;
  Json champs;
  try {
    champs = etat();
    // A store that no longer writes (a full disk) still reads: its rows would
    // show the last pass that it could note, not this one's failure.
    if (echec && !echec_note) champs["watch"]["sources"] = sources_en_echec(*echec, noms);
  } catch (const std::exception& e) {
    journal()->error("veille : état illisible après la passe : {}", commun::texte_d_exception(e));
    // The store cannot be read either, so the state is built without it. The failure of the pass,
    // when there is one, takes precedence over that of the reading.
    champs = etat_apres_echec(echec.value_or(commun::phrase_d_exception(e)), noms);
  }
  // The pass is over by now, so a failing `fin` is only logged and changes nothing in the store.
  try {
    fin(champs);
  } catch (const std::exception& e) {
    journal()->error("veille : fin de passe non transmise : {}", e.what());
  }
}

// Has the same keys as `etat`, so the interface reads it the same way, but takes nothing from the
// store: zero for each view, no items and empty criteria.
Json VeilleDuPoste::etat_apres_echec(const std::string& raison, const std::vector<std::string>& sources) {
  const Json lignes = sources_en_echec(raison, sources);
  Json comptes = Json::object();
  for (const auto v : VUES) comptes[std::string(v)] = 0;
  return Json{{"view", "a_trier"},
              {"items", Json::array()},
              {"counts", comptes},
              {"hidden_reasons", Json::object()},
              {"watch", Json{{"running", false}, {"last_run", nullptr}, {"new_since_last", 0}, {"sources", lignes}}},
              {"criteria", criteres_publics(Criteres{}, true)},
              {"trade_options", options_de_metier()},
              {"prepared", nullptr}};
}

// An unknown id gives no value, while a sheet that cannot be written throws. The path depends only
// on the notice's id and title, so preparing an unchanged notice again targets the same file.
std::optional<Json> VeilleDuPoste::preparer(const std::string& id) {
  const auto m = magasin();
  std::optional<Entree> trouvee;
  for (auto& e : m->entrees())
    if (e.avis.id == id) {
      trouvee = std::move(e);
      break;
    }
  if (!trouvee) return std::nullopt;
  const fs::path chemin = o_.documents / DOSSIER_DES_FICHES / nom_de_la_fiche(trouvee->avis);
  const auto ecrit = commun::ecrire_atomiquement(chemin, fiche_de_l_avis(trouvee->avis));
  if (!ecrit)
    throw std::runtime_error("fiche de l'avis non écrite dans " + chemin.parent_path().string() + " : " +
                             ecrit.erreur().message);
  // Done after the sheet is written, so a failed write leaves the notice new. Only a new notice
  // becomes seen; a followed or dismissed one keeps the user's choice.
  if (trouvee->etat == Etat::nouveau) m->marquer(id, Etat::vu);
  std::string invite = INVITE;
  // 8 is the length of `{chemin}`, braces included.
  invite.replace(invite.find("{chemin}"), 8, chemin.string());
  const auto agent = o_.agent_go_no_go();
  return Json{{"tender_id", id},
              {"path", chemin.string()},
              {"prompt", invite},
              {"agent_id", agent ? Json(*agent) : Json(nullptr)}};
}

// Asks the passes to stop, then waits until they have all ended or the deadline is reached. The
// wait releases `verrou_`, which the threads need in order to finish; with no thread it returns at
// once.
void VeilleDuPoste::arreter(std::chrono::steady_clock::time_point echeance) {
  arret_ = true;
  std::unique_lock verrou(verrou_);
  fin_de_passe_.wait_until(verrou, echeance, [&] {
    return std::all_of(fils_.begin(), fils_.end(), [](const Fil& f) { return f.termine->load(); });
  });
  // Only finished threads are joined, so this cannot wait on a slow source past the deadline. The
  // others stay in `fils_` for the destructor.
  std::erase_if(fils_, [](Fil& f) {
    if (!f.termine->load()) return false;
    f.fil.join();
    return true;
  });
  if (!fils_.empty()) journal()->warn("veille : {} passe(s) encore en cours à l'arrêt", fils_.size());
}

}  // namespace orvalin::tenders::application
