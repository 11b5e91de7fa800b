#include "tenders/adapters/magasin_veille.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "tenders/adapters/sqlite.hpp"

namespace orvalin::tenders::adapters {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;

using sqlite::BaseIndisponible;
using sqlite::Connexion;
// Not `Requete`: the HTTP request of transport.hpp bears that name in this namespace.
using RequeteSqlite = sqlite::Requete;
using sqlite::Transaction;

namespace {

constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS avis (id TEXT PRIMARY KEY, source TEXT NOT NULL, donnees TEXT NOT NULL, "
    "etat TEXT NOT NULL DEFAULT 'nouveau', vu_le TEXT NOT NULL, maj_le TEXT NOT NULL, fusionne_dans TEXT);"
    "CREATE TABLE IF NOT EXISTS passes (source TEXT PRIMARY KEY, statut TEXT NOT NULL, moment TEXT NOT NULL, "
    "lus INTEGER NOT NULL, nouveaux INTEGER NOT NULL, detail TEXT NOT NULL, derniere_reussite TEXT);"
    "CREATE TABLE IF NOT EXISTS reglages (cle TEXT PRIMARY KEY, valeur TEXT NOT NULL);"
    // The views' read of every row, in order, from this index alone: the rows
    // themselves, with their data, are read only for the notices not cached.
    "CREATE INDEX IF NOT EXISTS avis_par_vue ON avis (vu_le, id, etat, maj_le, fusionne_dans);";

constexpr const char* CLE_DES_CRITERES = "criteres";

// The page cache of a store's write (32 MiB), for this connection only.
constexpr const char* CACHE_D_ECRITURE = "PRAGMA cache_size = -32768";

const char* const CHAMPS_DE_L_AVIS[] = {"id",       "source",   "nature",     "objet",       "acheteur",
                                        "lieu",     "departements", "cpv",    "publie",      "echeance",
                                        "montant",  "url_avis", "url_dossier", "procedure",  "lie",
                                        "rectificatif", "rectifie_le", "type_marche", "texte", "aussi_sur"};

Connexion ouvrir_la_base(const fs::path& chemin) {
  return Connexion(chemin, ATTENTE_DU_VERROU_MS, &BaseIndisponible::lever);
}

// A date field: empty or missing is none; anything else must read.
bool lire_jour(const Json& objet, const char* cle, std::optional<Jour>& sortie) {
  if (!objet.contains(cle) || objet[cle].is_null()) return true;
  if (!objet[cle].is_string()) return false;
  const auto& texte = objet[cle].get_ref<const std::string&>();
  if (texte.empty()) return true;
  sortie = commun::jour_iso(texte);
  return sortie.has_value();
}

bool lire_texte(const Json& objet, const char* cle, std::string& sortie) {
  if (!objet.contains(cle) || objet[cle].is_null()) return true;
  if (!objet[cle].is_string()) return false;
  sortie = objet[cle].get<std::string>();
  return true;
}

bool lire_texte_optionnel(const Json& objet, const char* cle, std::optional<std::string>& sortie) {
  if (!objet.contains(cle) || objet[cle].is_null()) return true;
  if (!objet[cle].is_string()) return false;
  sortie = objet[cle].get<std::string>();
  return true;
}

bool lire_liste(const Json& objet, const char* cle, std::vector<std::string>& sortie) {
  if (!objet.contains(cle) || objet[cle].is_null()) return true;
  if (!objet[cle].is_array()) return false;
  for (const auto& v : objet[cle]) {
    if (!v.is_string()) return false;
    sortie.push_back(v.get<std::string>());
  }
  return true;
}

// Equal notices have the same stored data, but for a zero amount whose sign
// differs ("0.0" and "-0.0").
bool memes_donnees(const Avis& x, const Avis& y) {
  if (!(x == y)) return false;
  return !x.montant || std::signbit(*x.montant) == std::signbit(*y.montant);
}

std::string date_utc(Instant t) {
  return commun::texte_iso(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(t)));
}

}  // namespace

namespace {

// The stored JSON of the notices written one after the other through one tree
// of the fields, kept by the thread: each value is copied into the room the
// last notice's left, instead of a tree being built and freed for each.
class GabaritDesDonnees {
 public:
  GabaritDesDonnees() {
    for (const char* champ : CHAMPS_DE_L_AVIS) arbre_[champ] = nullptr;
  }

  std::string ecrire(const Avis& a) {
    texte("id", a.id);
    texte("source", a.source);
    texte("nature", code_de_nature(a.nature));
    texte("objet", a.objet);
    texte("acheteur", a.acheteur);
    texte("lieu", a.lieu);
    liste("departements", a.departements);
    liste("cpv", a.cpv);
    jour("publie", a.publie);
    jour("echeance", a.echeance);
    if (a.montant)
      arbre_["montant"] = *a.montant;
    else
      arbre_["montant"] = nullptr;
    texte("url_avis", a.url_avis);
    texte("url_dossier", a.url_dossier);
    texte_ou_nul("procedure", a.procedure);
    texte_ou_nul("lie", a.lie);
    arbre_["rectificatif"] = a.rectificatif;
    jour("rectifie_le", a.rectifie_le);
    texte("type_marche", a.type_marche);
    texte("texte", a.texte);
    liste("aussi_sur", a.aussi_sur);
    return commun::ecrire_json(arbre_, commun::FormeJson::compacte());
  }

 private:
  static void copier(JsonOrdonne& valeur, std::string_view t) {
    if (!valeur.is_string()) valeur = std::string();
    valeur.get_ref<std::string&>().assign(t);
  }
  void texte(const char* cle, std::string_view t) { copier(arbre_[cle], t); }
  void texte_ou_nul(const char* cle, const std::optional<std::string>& t) {
    if (t)
      texte(cle, *t);
    else
      arbre_[cle] = nullptr;
  }
  void jour(const char* cle, const std::optional<Jour>& j) {
    if (j)
      texte(cle, commun::texte_iso(*j));
    else
      arbre_[cle] = nullptr;
  }
  void liste(const char* cle, const std::vector<std::string>& textes) {
    JsonOrdonne& valeur = arbre_[cle];
    if (!valeur.is_array()) valeur = JsonOrdonne::array();
    auto& elements = valeur.get_ref<JsonOrdonne::array_t&>();
    elements.resize(textes.size());
    for (std::size_t i = 0; i < textes.size(); ++i) copier(elements[i], textes[i]);
  }

  JsonOrdonne arbre_ = JsonOrdonne::object();
};

}  // namespace

std::string donnees_de(const Avis& a) {
  thread_local GabaritDesDonnees gabarit;
  return gabarit.ecrire(a);
}

std::optional<Avis> avis_des_donnees(std::string_view donnees) {
  const auto lu = commun::lire_json(donnees);
  if (!lu || !lu->is_object()) return std::nullopt;
  const Json& o = *lu;
  for (const auto& [cle, valeur] : o.items()) {
    (void)valeur;
    bool connue = false;
    for (const char* champ : CHAMPS_DE_L_AVIS) connue = connue || cle == champ;
    if (!connue) return std::nullopt;
  }
  for (const char* requis : {"id", "source", "nature", "objet"})
    if (!o.contains(requis) || !o[requis].is_string()) return std::nullopt;
  Avis a;
  a.id = o["id"].get<std::string>();
  a.source = o["source"].get<std::string>();
  const auto nature = nature_du_code(o["nature"].get<std::string>());
  if (!nature) return std::nullopt;
  a.nature = *nature;
  a.objet = o["objet"].get<std::string>();
  bool bon = lire_texte(o, "acheteur", a.acheteur) && lire_texte(o, "lieu", a.lieu) &&
             lire_liste(o, "departements", a.departements) && lire_liste(o, "cpv", a.cpv) &&
             lire_jour(o, "publie", a.publie) && lire_jour(o, "echeance", a.echeance) &&
             lire_texte(o, "url_avis", a.url_avis) && lire_texte(o, "url_dossier", a.url_dossier) &&
             lire_texte_optionnel(o, "procedure", a.procedure) && lire_texte_optionnel(o, "lie", a.lie) &&
             lire_jour(o, "rectifie_le", a.rectifie_le) && lire_texte(o, "type_marche", a.type_marche) &&
             lire_texte(o, "texte", a.texte) && lire_liste(o, "aussi_sur", a.aussi_sur);
  if (!bon) return std::nullopt;
  if (o.contains("montant") && !o["montant"].is_null()) {
    if (!o["montant"].is_number()) return std::nullopt;
    a.montant = o["montant"].get<double>();
  }
  if (o.contains("rectificatif") && !o["rectificatif"].is_null()) {
    if (!o["rectificatif"].is_boolean()) return std::nullopt;
    a.rectificatif = o["rectificatif"].get<bool>();
  }
  return a;
}

std::string moment_stocke(Instant t) {
  const auto us = std::chrono::floor<std::chrono::microseconds>(t);
  const auto secondes = std::chrono::floor<std::chrono::seconds>(us);
  const auto fraction = (us - secondes).count();
  const std::chrono::year_month_day jour(std::chrono::floor<std::chrono::days>(secondes));
  const std::chrono::hh_mm_ss heure(secondes - std::chrono::floor<std::chrono::days>(secondes));
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%s %02d:%02d:%02d", commun::texte_iso(jour).c_str(),
                static_cast<int>(heure.hours().count()), static_cast<int>(heure.minutes().count()),
                static_cast<int>(heure.seconds().count()));
  std::string texte(tampon);
  texte[10] = 'T';
  if (fraction != 0) {
    std::snprintf(tampon, sizeof tampon, ".%06lld", static_cast<long long>(fraction));
    texte += tampon;
  }
  return texte + "+00:00";
}

std::optional<Instant> moment_lu(std::string_view texte) {
  // YYYY-MM-DDTHH:MM:SS[.ffffff]+00:00
  if (texte.size() < 25 || texte[10] != 'T' || !texte.ends_with("+00:00")) return std::nullopt;
  const auto jour = commun::jour_iso(texte.substr(0, 10));
  if (!jour) return std::nullopt;
  int h = 0, m = 0, s = 0;
  if (std::sscanf(std::string(texte.substr(11, 8)).c_str(), "%2d:%2d:%2d", &h, &m, &s) != 3) return std::nullopt;
  long long micro = 0;
  const std::string_view reste = texte.substr(19, texte.size() - 19 - 6);
  if (!reste.empty()) {
    if (reste.size() != 7 || reste[0] != '.') return std::nullopt;
    micro = std::stoll(std::string(reste.substr(1)));
  }
  return Instant(std::chrono::sys_days(*jour).time_since_epoch() + std::chrono::hours(h) +
                 std::chrono::minutes(m) + std::chrono::seconds(s) + std::chrono::microseconds(micro));
}

std::string criteres_stockes(const Criteres& c) {
  JsonOrdonne o = JsonOrdonne::object();
  o["departements"] = c.departements;
  o["familles"] = c.familles;
  o["montant_min"] = c.montant_min ? JsonOrdonne(*c.montant_min) : JsonOrdonne(nullptr);
  o["montant_max"] = c.montant_max ? JsonOrdonne(*c.montant_max) : JsonOrdonne(nullptr);
  o["acheteurs_exclus"] = c.acheteurs_exclus;
  return commun::ecrire_json(o, commun::FormeJson::compacte());
}

std::optional<Criteres> criteres_lus(std::string_view texte) {
  const auto lu = commun::lire_json(texte);
  if (!lu || !lu->is_object()) return std::nullopt;
  const Json& o = *lu;
  Criteres c;
  const auto liste = [&](const char* cle, std::vector<std::string>& sortie) {
    if (o.contains(cle) && o[cle].is_array())
      for (const auto& v : o[cle])
        if (v.is_string()) sortie.push_back(v.get<std::string>());
  };
  const auto montant = [&](const char* cle, std::optional<double>& sortie) {
    if (o.contains(cle) && o[cle].is_number()) sortie = o[cle].get<double>();
  };
  liste("departements", c.departements);
  liste("familles", c.familles);
  montant("montant_min", c.montant_min);
  montant("montant_max", c.montant_max);
  liste("acheteurs_exclus", c.acheteurs_exclus);
  return c;
}

MagasinVeille::MagasinVeille(fs::path chemin) : chemin_(std::move(chemin)) {
  if (chemin_.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(chemin_.parent_path(), ec);
    if (ec)
      throw BaseIndisponible::du_systeme(chemin_, "dossier " + chemin_.parent_path().string() + " impossible à créer",
                                         ec);
  }
  std::lock_guard garde(ecriture_);
  auto c = ouvrir_la_base(chemin_);
  c.executer(SCHEMA);
}

std::vector<std::string> MagasinVeille::enregistrer(const std::vector<Avis>& avis, Instant moment) {
  const std::string quand = moment_stocke(moment);
  std::lock_guard garde(ecriture_);
  auto c = ouvrir_la_base(chemin_);
  // A pass dirties every page of the table: with SQLite's default 2 MiB cache
  // it spills them all along, syncing the journal at each spill.
  c.executer(CACHE_D_ECRITURE);
  Transaction t(c);

  // The rows already there: their rowid and their `maj_le`, read from the
  // views' index alone.
  struct Presente {
    std::int64_t rowid;
    std::string maj_le;
  };
  std::unordered_map<std::string, Presente> presentes;
  {
    RequeteSqlite r(c, "SELECT rowid, id, maj_le FROM avis");
    while (r.pas()) presentes.emplace(r.texte(1), Presente{r.entier(0), r.texte(2)});
  }
  // Each row already there is rewritten once, with the last notice given for
  // it, in rowid order: each page of the table is read and written once.
  struct Reecriture {
    std::int64_t rowid;
    const Avis* avis;
    bool donnees_inchangees = false;
  };
  std::vector<Reecriture> reecritures;
  std::vector<const Avis*> absents;
  {
    std::unordered_map<std::string_view, std::size_t> rang;
    for (const auto& a : avis) {
      const auto it = presentes.find(a.id);
      if (it == presentes.end()) {
        absents.push_back(&a);
        continue;
      }
      const auto [deja, neuf] = rang.emplace(a.id, reecritures.size());
      if (neuf)
        reecritures.push_back(Reecriture{it->second.rowid, &a});
      else
        reecritures[deja->second].avis = &a;
    }
  }
  std::sort(reecritures.begin(), reecritures.end(),
            [](const Reecriture& x, const Reecriture& y) { return x.rowid < y.rowid; });
  // A row whose stored data are known to be those of its cached notice, still
  // under the same `maj_le`, keeps them when the notice comes back identical.
  {
    std::lock_guard cache(cache_verrou_);
    for (auto& r : reecritures) {
      const auto it = cache_.find(r.avis->id);
      r.donnees_inchangees = it != cache_.end() && it->second.donnees_exactes &&
                             it->second.maj_le == presentes.at(r.avis->id).maj_le &&
                             memes_donnees(it->second.avis, *r.avis);
    }
  }

  RequeteSqlite maj(c, "UPDATE avis SET donnees = ?1, source = ?2, maj_le = ?3 WHERE rowid = ?4");
  RequeteSqlite maj_seule(c, "UPDATE avis SET source = ?1, maj_le = ?2 WHERE rowid = ?3");
  for (const auto& r : reecritures) {
    if (r.donnees_inchangees) {
      maj_seule.lier(1, std::string_view(r.avis->source)).lier(2, std::string_view(quand)).lier(3, r.rowid);
      maj_seule.executer();
      continue;
    }
    const std::string donnees = donnees_de(*r.avis);
    maj.lier(1, std::string_view(donnees)).lier(2, std::string_view(r.avis->source)).lier(3, std::string_view(quand));
    maj.lier(4, r.rowid);
    maj.executer();
  }
  // New rows in the order given (their rowids follow it); an id given again
  // rewrites the row just added.
  std::vector<std::string> nouveaux;
  std::vector<const Avis*> reecrits_apres_ajout;
  {
    RequeteSqlite ajout(c,
                        "INSERT INTO avis (id, source, donnees, etat, vu_le, maj_le, fusionne_dans) "
                        "VALUES (?1, ?2, ?3, 'nouveau', ?4, ?4, NULL)");
    RequeteSqlite maj_par_id(c, "UPDATE avis SET donnees = ?1, source = ?2, maj_le = ?3 WHERE id = ?4");
    std::unordered_set<std::string_view> ajoutes;
    for (const Avis* a : absents) {
      const std::string donnees = donnees_de(*a);
      if (!ajoutes.insert(a->id).second) {
        maj_par_id.lier(1, std::string_view(donnees)).lier(2, std::string_view(a->source));
        maj_par_id.lier(3, std::string_view(quand)).lier(4, std::string_view(a->id));
        maj_par_id.executer();
        reecrits_apres_ajout.push_back(a);
        continue;
      }
      ajout.lier(1, std::string_view(a->id)).lier(2, std::string_view(a->source)).lier(3, std::string_view(donnees));
      ajout.lier(4, std::string_view(quand));
      ajout.executer();
      nouveaux.push_back(a->id);
    }
  }
  t.valider();
  // A notice rewritten as the cache already holds it keeps its parsed form
  // under its new `maj_le`, and its stored data are now exactly its own: the
  // next views need not read it again, nor the next pass write it again.
  std::lock_guard cache(cache_verrou_);
  const auto garder_ou_oublier = [this, &quand](const Avis& a) {
    const auto it = cache_.find(a.id);
    if (it == cache_.end()) return;
    if (memes_donnees(it->second.avis, a)) {
      it->second.maj_le = quand;
      it->second.donnees_exactes = true;
    } else {
      cache_.erase(it);
    }
  };
  for (const auto& r : reecritures) garder_ou_oublier(*r.avis);
  for (const Avis* a : reecrits_apres_ajout) garder_ou_oublier(*a);
  return nouveaux;
}

std::vector<Entree> MagasinVeille::entrees() {
  std::vector<Entree> sortie;
  parcourir([&sortie](const Avis& avis, Etat etat, Instant vu_le) { sortie.push_back(Entree{avis, etat, vu_le}); });
  return sortie;
}

void MagasinVeille::parcourir(const std::function<void(const Avis&, Etat, Instant)>& voir) {
  struct Rangee {
    std::string id, etat, vu_le, maj_le;
  };
  std::vector<Rangee> rangees;
  auto c = ouvrir_la_base(chemin_);
  {
    RequeteSqlite r(c, "SELECT id, etat, vu_le, maj_le FROM avis WHERE fusionne_dans IS NULL ORDER BY vu_le, id");
    while (r.pas()) rangees.push_back({r.texte(0), r.texte(1), r.texte(2), r.texte(3)});
  }
  RequeteSqlite donnees(c, "SELECT donnees FROM avis WHERE id = ?1");
  std::lock_guard garde(cache_verrou_);
  for (const auto& rg : rangees) {
    const Avis* avis = nullptr;
    auto it = cache_.find(rg.id);
    if (it != cache_.end() && it->second.maj_le == rg.maj_le) {
      avis = &it->second.avis;
    } else {
      donnees.lier(1, std::string_view(rg.id));
      std::optional<Avis> lu;
      if (donnees.pas()) lu = avis_des_donnees(donnees.texte(0));
      donnees.executer();
      const auto vu_le = moment_lu(rg.vu_le);
      if (!lu || !vu_le) {
        if (illisibles_signales_.insert(rg.id + "\n" + rg.maj_le).second)
          commun::journal("orvalin.tenders")
              ->warn("veille : l'avis « {} » stocké dans {} ne se lit plus ; il est laissé hors des vues", rg.id,
                     chemin_.string());
        continue;
      }
      it = cache_.insert_or_assign(rg.id, EnCache{rg.maj_le, std::move(*lu), false}).first;
      avis = &it->second.avis;
    }
    const auto vu_le = moment_lu(rg.vu_le);
    if (!vu_le) continue;
    voir(*avis, etat_du_code(rg.etat).value_or(Etat::nouveau), *vu_le);
  }
}

void MagasinVeille::rattacher(const std::map<std::string, std::string>& alias) {
  std::lock_guard garde(ecriture_);
  auto c = ouvrir_la_base(chemin_);
  Transaction t(c);
  RequeteSqlite lire(c, "SELECT etat FROM avis WHERE id = ?1 AND fusionne_dans IS NULL");
  RequeteSqlite cacher(c, "UPDATE avis SET fusionne_dans = ?1 WHERE id = ?2");
  RequeteSqlite transmettre(c, "UPDATE avis SET etat = ?1 WHERE id = ?2 AND etat NOT IN ('suivi', 'ecarte')");
  for (const auto& [alias_id, garde_id] : alias) {
    if (alias_id == garde_id) continue;
    lire.lier(1, std::string_view(alias_id));
    std::optional<std::string> etat;
    if (lire.pas()) etat = lire.texte(0);
    lire.executer();
    if (!etat) continue;
    cacher.lier(1, std::string_view(garde_id)).lier(2, std::string_view(alias_id));
    cacher.executer();
    if (*etat == "suivi" || *etat == "ecarte") {
      transmettre.lier(1, std::string_view(*etat)).lier(2, std::string_view(garde_id));
      transmettre.executer();
    }
  }
  t.valider();
}

void MagasinVeille::noter_passe(const std::string& source, const std::string& statut, Instant moment, int lus,
                                int nouveaux, const std::string& detail, bool reussite) {
  std::lock_guard garde(ecriture_);
  auto c = ouvrir_la_base(chemin_);
  Transaction t(c);
  std::optional<std::string> derniere;
  {
    RequeteSqlite r(c, "SELECT derniere_reussite FROM passes WHERE source = ?1");
    r.lier(1, std::string_view(source));
    if (r.pas()) derniere = r.texte_ou_rien(0);
  }
  if (reussite) derniere = date_utc(moment);
  RequeteSqlite w(c,
                  "INSERT OR REPLACE INTO passes (source, statut, moment, lus, nouveaux, detail, derniere_reussite) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  w.lier(1, std::string_view(source)).lier(2, std::string_view(statut)).lier(3, std::string_view(moment_stocke(moment)));
  w.lier(4, static_cast<std::int64_t>(lus)).lier(5, static_cast<std::int64_t>(nouveaux));
  w.lier(6, std::string_view(detail)).lier(7, derniere);
  w.executer();
  t.valider();
}

std::map<std::string, PasseSource> MagasinVeille::passes() {
  std::map<std::string, PasseSource> sortie;
  auto c = ouvrir_la_base(chemin_);
  RequeteSqlite r(c, "SELECT source, statut, moment, lus, nouveaux, detail, derniere_reussite FROM passes");
  while (r.pas()) {
    const auto moment = moment_lu(r.texte(2));
    if (!moment) continue;
    std::optional<Instant> derniere;
    if (auto t = r.texte_ou_rien(6))
      if (auto jour = commun::jour_iso(*t)) derniere = Instant(std::chrono::sys_days(*jour));
    sortie.emplace(r.texte(0), PasseSource{r.texte(0), r.texte(1), *moment, static_cast<int>(r.entier(3)),
                                           static_cast<int>(r.entier(4)), r.texte(5), derniere});
  }
  return sortie;
}

bool MagasinVeille::marquer(const std::string& id, Etat etat) {
  std::lock_guard garde(ecriture_);
  auto c = ouvrir_la_base(chemin_);
  Transaction t(c);
  RequeteSqlite r(c, "UPDATE avis SET etat = ?1 WHERE id = ?2");
  r.lier(1, code_d_etat(etat)).lier(2, std::string_view(id));
  r.executer();
  const bool un = r.changements() == 1;
  t.valider();
  return un;
}

std::optional<std::string> MagasinVeille::reglage(const std::string& cle) {
  auto c = ouvrir_la_base(chemin_);
  RequeteSqlite r(c, "SELECT valeur FROM reglages WHERE cle = ?1");
  r.lier(1, std::string_view(cle));
  if (r.pas()) return r.texte(0);
  return std::nullopt;
}

void MagasinVeille::regler(const std::string& cle, const std::string& valeur) {
  std::lock_guard garde(ecriture_);
  auto c = ouvrir_la_base(chemin_);
  Transaction t(c);
  RequeteSqlite r(c, "INSERT OR REPLACE INTO reglages (cle, valeur) VALUES (?1, ?2)");
  r.lier(1, std::string_view(cle)).lier(2, std::string_view(valeur));
  r.executer();
  t.valider();
}

std::optional<Criteres> MagasinVeille::criteres() {
  const auto texte = reglage(CLE_DES_CRITERES);
  if (!texte) return std::nullopt;
  return criteres_lus(*texte);
}

void MagasinVeille::enregistrer_criteres(const Criteres& criteres) { regler(CLE_DES_CRITERES, criteres_stockes(criteres)); }

}  // namespace orvalin::tenders::adapters
