/*
 * Stores notes on disk and decides which file a note belongs to. Carnets maps a member and a
 * project to a path and hands out one shared Carnet per path, so that everyone using a file
 * through it also shares that file's mutex. A Carnet change takes the lock, parses the file
 * through the domain functions, edits the list in memory and writes it back. The split of the
 * single notebook builds on both: it copies notes into members' files, reads them back, and
 * deletes the source last.
 */
#include "memory/adapters/carnets.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "commun/commun.hpp"

namespace orvalin::memory::adapters {

namespace fs = std::filesystem;

namespace {

// One sized read: a notebook of ten thousand notes is read at the head of
// every run. No bound of its own (a notebook is as long as its notes); a file
// that is there but cannot be read is a damaged notebook, never an empty one.
std::string lire_le_fichier(const fs::path& chemin) {
  // The size limit is the largest size_t, so length is never a reason to refuse a notebook.
  auto lu = commun::lire_fichier_entier(chemin, std::numeric_limits<std::size_t>::max());
  if (lu.etat == commun::EtatDuFichier::ILLISIBLE)
    throw domain::CarnetIllisible("carnet " + chemin.filename().string() + " illisible : " + lu.raison);
  return std::move(lu.contenu);
}

// An absent id passes, since it selects another notebook; only a present one must be valid,
// because it becomes part of a path.
void verifier(const std::optional<std::string>& id) {
  if (id && !commun::est_identifiant_valide(*id))
    throw IdentifiantDeCarnetInvalide("identifiant de carnet invalide : '" + *id + "'");
}

// The stem is what must be a valid identifier: for "a1.jsonl" that is "a1". With the error_code
// overload, an entry whose status cannot be read counts as not a regular file instead of throwing.
bool est_un_carnet(const fs::directory_entry& e) {
  std::error_code ec;
  return e.is_regular_file(ec) && e.path().extension() == ".jsonl" &&
         commun::est_identifiant_valide(e.path().stem().string());
}

// The notebook files of a folder, by name.
std::vector<fs::path> carnets_du_dossier(const fs::path& dossier) {
  std::vector<fs::path> fichiers;
  std::error_code ec;
  // A missing folder sets ec and yields an end iterator, so the result is simply empty.
  for (const auto& e : fs::directory_iterator(dossier, ec))
    if (est_un_carnet(e)) fichiers.push_back(e.path());
  // Directory order is unspecified; sorting makes the listing repeatable.
  std::sort(fichiers.begin(), fichiers.end());
  return fichiers;
}

}  // namespace

// Takes no lock itself: verrou_ is not recursive, so a method already holding it must call this
// and not entrees(), which would lock it a second time.
std::vector<EntreeMemoire> Carnet::lire() const {
  return domain::lire_les_notes(lire_le_fichier(fichier_), fichier_.filename().string());
}

// Ends each note with a newline, the separator the parser splits on. A failed write throws, so
// callers never report a change that was not stored.
void Carnet::ecrire(const std::vector<EntreeMemoire>& entrees) const {
  std::string contenu;
  for (const auto& e : entrees) contenu += domain::ligne_de(e) + "\n";
  auto ecrit = commun::ecrire_atomiquement(fichier_, contenu, commun::AppelsFichier::du_systeme(), std::nullopt,
                                           commun::Droits::PRIVES);
  if (!ecrit) throw std::runtime_error("carnet " + fichier_.filename().string() + " non écrit : " + ecrit.erreur().message);
}

std::vector<EntreeMemoire> Carnet::entrees() const {
  std::lock_guard garde(verrou_);
  return lire();
}

// Builds the note before locking, then reads, edits and writes under one guard so that two
// concurrent calls cannot lose each other's note. The returned copy carries the generated id,
// which effacer() expects.
EntreeMemoire Carnet::noter(const std::string& texte, const std::optional<std::string>& cle,
                            const std::string& provenance, const std::vector<std::string>& sources_tierces) {
  const auto debut = texte.find_first_not_of(" \t\r\n\f\v");
  const auto fin = texte.find_last_not_of(" \t\r\n\f\v");
  // Trims the text: "  hi \n" gives debut 2 and fin 3, hence substr(2, 2), "hi". Blank text has no
  // debut and is stored as an empty string.
  EntreeMemoire note{.id = commun::hex_aleatoire(6),
                     .date = domain::date_locale_maintenant(),
                     .texte = debut == std::string::npos ? std::string() : texte.substr(debut, fin - debut + 1),
                     .cle = cle,
                     .provenance = provenance,
                     .apres_contenu_tiers = !sources_tierces.empty(),
                     .sources = sources_tierces};
  std::lock_guard garde(verrou_);
  auto entrees = lire();
  // A keyed note removes every earlier note with the same key and then goes to the end, so it also
  // becomes the newest. Without a key nothing is removed.
  if (note.cle) std::erase_if(entrees, [&](const EntreeMemoire& e) { return e.cle == note.cle; });
  entrees.push_back(note);
  ecrire(entrees);
  return note;
}

// Compares ids only: keys are not used to replace anything here, and the incoming notes keep their
// ids and dates. This makes a repeated call with the same notes harmless.
void Carnet::reprendre(const std::vector<EntreeMemoire>& nouvelles) {
  std::lock_guard garde(verrou_);
  auto entrees = lire();
  std::set<std::string> ids;
  for (const auto& e : entrees) ids.insert(e.id);
  bool change = false;
  // insert().second is false for an id already seen, which also drops duplicates inside the
  // incoming list.
  for (const auto& e : nouvelles)
    if (ids.insert(e.id).second) {
      entrees.push_back(e);
      change = true;
    }
  if (change) ecrire(entrees);
}

// Returns false, without rewriting the file, when no note has this id.
bool Carnet::effacer(const std::string& identifiant) {
  std::lock_guard garde(verrou_);
  auto entrees = lire();
  const auto avant = entrees.size();
  std::erase_if(entrees, [&](const EntreeMemoire& e) { return e.id == identifiant; });
  if (entrees.size() == avant) return false;
  ecrire(entrees);
  return true;
}

// entrees() releases the lock before returning, so scoring works on a private copy and does not
// block writers.
std::vector<EntreeMemoire> Carnet::a_servir(const std::string& demande) const {
  return domain::choisir_a_servir(entrees(), demande);
}

std::shared_ptr<Carnet> Carnets::ouvrir(const fs::path& fichier) {
  std::lock_guard garde(verrou_);
  // operator[] creates a null pointer for a new path, filled just below. Two Carnet objects on one
  // file would have two separate mutexes, so notebooks must be obtained through this map.
  auto& carnet = ouverts_[fichier];
  if (!carnet) carnet = std::make_shared<Carnet>(fichier);
  return carnet;
}

std::shared_ptr<Carnet> Carnets::commun() { return ouvrir(racine_ / COMMUN); }

// Both ids are checked before a path is built. Member "a1" in project "p1" gives
// projets/p1/a1.jsonl, project "p1" alone gives projets/p1/agent.jsonl, and "a1" alone gives
// agents/a1.jsonl.
std::shared_ptr<Carnet> Carnets::de(const std::optional<std::string>& agent, const std::optional<std::string>& projet) {
  verifier(agent);
  verifier(projet);
  if (projet) return ouvrir(racine_ / "projets" / *projet / (agent.value_or(std::string(SANS_MEMBRE)) + ".jsonl"));
  if (agent) return ouvrir(racine_ / "agents" / (*agent + ".jsonl"));
  return commun();
}

// Counts notes by reading each notebook in full, so one unreadable notebook makes the whole
// listing throw.
std::vector<CarnetDuPoste> Carnets::lister() {
  std::vector<CarnetDuPoste> liste;
  std::error_code ec;
  if (fs::is_regular_file(racine_ / COMMUN, ec))
    liste.push_back(CarnetDuPoste{std::nullopt, std::nullopt, commun()->entrees().size()});
  for (const auto& f : carnets_du_dossier(racine_ / "agents"))
    liste.push_back(CarnetDuPoste{f.stem().string(), std::nullopt, ouvrir(f)->entrees().size()});
  std::vector<fs::path> projets;
  for (const auto& e : fs::directory_iterator(racine_ / "projets", ec))
    if (e.is_directory(ec) && commun::est_identifiant_valide(e.path().filename().string())) projets.push_back(e.path());
  std::sort(projets.begin(), projets.end());
  for (const auto& p : projets)
    for (const auto& f : carnets_du_dossier(p)) {
      const std::string membre = f.stem().string();
      liste.push_back(CarnetDuPoste{membre == SANS_MEMBRE ? std::nullopt : std::optional<std::string>(membre),
                                    p.filename().string(), ouvrir(f)->entrees().size()});
    }
  return liste;
}

// Returns how many notes were assigned to each member, including those a previous attempt had
// already copied. The order matters: copy, verify, then remove the source.
std::map<std::string, std::size_t> Carnets::ranger_le_commun(
    const std::function<std::string(const EntreeMemoire&)>& auteur) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(racine_, ec)) {
    const std::string nom = e.path().filename().string();
    if (nom.starts_with("carnet.avant-0077") && nom.ends_with(".jsonl")) fs::remove(e.path(), ec);
  }
  std::map<std::string, std::size_t> deplacees;
  if (!fs::exists(racine_ / COMMUN, ec)) return deplacees;
  std::map<std::string, std::vector<EntreeMemoire>> par_membre;
  std::vector<std::string> ordre;
  // The whole notebook is parsed before the loop starts, so a damaged line throws before any note
  // is copied.
  for (auto& note : commun()->entrees()) {
    const std::string membre = auteur(note);
    if (!par_membre.contains(membre)) ordre.push_back(membre);
    par_membre[membre].push_back(std::move(note));
  }
  // An invalid member id throws here and may leave earlier members already served; the source file
  // still exists, and a rerun skips the ids they hold.
  for (const auto& membre : ordre) de(membre)->reprendre(par_membre[membre]);
  std::size_t manquantes = 0;
  for (const auto& membre : ordre) {
    std::set<std::string> ids;
    // Reads the member's file again, so the check covers what was stored and not what was meant to
    // be.
    for (const auto& e : de(membre)->entrees()) ids.insert(e.id);
    for (const auto& e : par_membre[membre])
      if (!ids.contains(e.id)) ++manquantes;
    deplacees[membre] = par_membre[membre].size();
  }
  if (manquantes > 0)
    throw std::runtime_error("migration du carnet commun incomplète : " + std::to_string(manquantes) +
                             " note(s) non retrouvée(s)");
  {
    // The braces limit the lock to the map change; the file is removed after it is released.
    std::lock_guard garde(verrou_);
    ouverts_.erase(racine_ / COMMUN);
  }
  fs::remove(racine_ / COMMUN, ec);
  return deplacees;
}

}  // namespace orvalin::memory::adapters
