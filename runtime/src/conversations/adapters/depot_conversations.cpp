/*
 * Keeps conversations on disk: each has a folder under the root with conversation.json,
 * messages.json and, under runs, one .jsonl journal per run. Ids are checked before they become
 * paths; a refused one throws, except in conversation_de and existe, where it reads as not found.
 * Journals grow by appending under a lock per file, whose state also says whether the tail needs a
 * check, while the two JSON files are rewritten whole through ecrire_atomiquement. Metadata absent
 * from conversation.json is derived from the journals and file dates. Two free functions place
 * conversations in spaces.
 */
#include "conversations/adapters/depot_conversations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "conversations/domain/titre.hpp"

namespace orvalin::conversations::adapters {
namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;

namespace {

// Must run before an id becomes a path component; dossier and chemin_du_journal both go through
// it.
void verifier_identifiant(std::string_view id) {
  if (!commun::est_identifiant_valide(id))
    throw IdentifiantInvalide("identifiant invalide : '" + std::string(id) + "'");
}

std::string lire_tout(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  if (!f) throw std::runtime_error("lecture impossible : " + chemin.string());
  std::ostringstream s;
  // An empty file inserts no characters, which sets the fail bit on s, but str() still returns ""
  // as wanted.
  s << f.rdbuf();
  return s.str();
}

// Takes the cause from errno, so it has to follow the failed call with no other system call
// between them.
[[noreturn]] void echec_systeme(const std::string& quoi, const fs::path& chemin) {
  throw std::system_error(errno, std::generic_category(), quoi + " " + chemin.string());
}

fs::file_time_type::clock::time_point date_de(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  // A date that cannot be read becomes the earliest possible one, so it never wins the std::max in
  // metadonnees.
  return ec ? fs::file_time_type::min() : t;
}

std::string en_iso(fs::file_time_type t) {
  const auto systeme = std::chrono::file_clock::to_sys(t);
  // The file clock has its own epoch and may have another resolution, hence the conversion to
  // system time and then the cast to that clock's duration.
  return commun::horodatage_utc(std::chrono::time_point_cast<std::chrono::system_clock::duration>(systeme));
}

// The counterpart of message_depuis_json. An absent id_appel or nom_outil is written as null,
// which the reader's is_string test turns back into absent.
JsonOrdonne message_en_json(const kernel::Message& m) {
  JsonOrdonne appels = JsonOrdonne::array();
  for (const auto& a : m.appels) {
    JsonOrdonne appel;
    appel["id"] = a.id;
    appel["nom"] = a.nom;
    // Going through text converts the arguments from Json to JsonOrdonne.
    appel["arguments"] = JsonOrdonne::parse(a.arguments.dump());
    appels.push_back(std::move(appel));
  }
  JsonOrdonne j;
  j["role"] = std::string(kernel::code_de_role(m.role));
  j["texte"] = m.texte;
  j["appels"] = std::move(appels);
  j["id_appel"] = m.id_appel ? JsonOrdonne(*m.id_appel) : JsonOrdonne(nullptr);
  j["nom_outil"] = m.nom_outil ? JsonOrdonne(*m.nom_outil) : JsonOrdonne(nullptr);
  return j;
}

kernel::Message message_depuis_json(const Json& j) {
  kernel::Message m;
  const auto role = kernel::role_depuis_code(j.at("role").get<std::string>());
  // An unknown role fails the whole history rather than dropping one message. A missing role also
  // throws, through at().
  if (!role) throw std::runtime_error("rôle inconnu dans l'historique : " + j.at("role").dump());
  m.role = *role;
  if (j.contains("texte") && j["texte"].is_string()) m.texte = j["texte"].get<std::string>();
  if (j.contains("appels") && j["appels"].is_array()) {
    for (const auto& a : j["appels"]) {
      kernel::AppelOutil appel;
      appel.id = a.at("id").get<std::string>();
      appel.nom = a.at("nom").get<std::string>();
      // Missing or null arguments become an empty object, so a call that is read back holds no
      // null there.
      appel.arguments = a.contains("arguments") && !a["arguments"].is_null() ? a["arguments"] : Json::object();
      m.appels.push_back(std::move(appel));
    }
  }
  if (j.contains("id_appel") && j["id_appel"].is_string()) m.id_appel = j["id_appel"].get<std::string>();
  if (j.contains("nom_outil") && j["nom_outil"].is_string()) m.nom_outil = j["nom_outil"].get<std::string>();
  return m;
}

// The first line of a file ("" when it is empty or unreadable).
std::string premiere_ligne(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::string ligne;
  std::getline(f, ligne);
  return ligne;
}

// A journal's last line may have been torn by a crash: everything after the
// last line feed goes, so the next entry starts on a line of its own.
void couper_la_fin_dechiree(const fs::path& chemin) {
  struct stat etat {};
  if (::stat(chemin.c_str(), &etat) != 0 || etat.st_size == 0) return;
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char dernier = 0;
  // One byte settles the usual case; the whole file is read only when that byte is not a line
  // feed.
  const bool lu = ::pread(fd, &dernier, 1, etat.st_size - 1) == 1;
  ::close(fd);
  if (!lu || dernier == '\n') return;
  const std::string contenu = lire_tout(chemin);
  const auto fin = contenu.rfind('\n');
  // For "a\nbc" the last line feed is at 1, so 2 bytes are kept and 2 removed. With no line feed
  // at all, nothing before the tear is a whole line and the file is emptied.
  const off_t garde = fin == std::string::npos ? 0 : static_cast<off_t>(fin + 1);
  commun::journal("orvalin.conversations")->warn("journal {} : fin déchirée de {} octet(s) retirée",
                                                 chemin.filename().string(), etat.st_size - garde);
  if (::truncate(chemin.c_str(), garde) != 0) echec_systeme("troncature impossible", chemin);
}

}  // namespace

DepotConversations::DepotConversations(fs::path racine, commun::AppelsFichier appels)
    : appels_(std::move(appels)), racine_(std::move(racine)) {}

// Always throws, so the code after a call to it does not run. The exception carries the
// conversation's folder and whether the disk was full.
void DepotConversations::echec_d_ecriture(std::string_view conversation_id, int code_systeme,
                                          const std::string& detail) const {
  throw EcritureImpossible(dossier(conversation_id), commun::est_disque_plein(code_systeme), detail);
}

namespace {

// The system error code behind a failed atomic write, as far as its code tells.
int code_de(const commun::Erreur& erreur) { return erreur.code == "disque_plein" ? ENOSPC : EIO; }

}  // namespace

// Returns a copy made under the lock, so a caller can walk one root from start to end even if
// changer_de_racine runs meanwhile.
fs::path DepotConversations::racine() const {
  std::lock_guard v(verrou_de_la_racine_);
  return racine_;
}

void DepotConversations::changer_de_racine(fs::path racine) {
  // A metadata change under way ends in the root it began in.
  std::lock_guard metadonnees(verrou_);
  // The order is verrou_ first, then the root's lock, as in changer_metadonnees, which reaches the
  // second through dossier. Taking them the other way round could deadlock the two methods.
  std::lock_guard v(verrou_de_la_racine_);
  racine_ = std::move(racine);
}

// The root is read anew at each call, so a change of root applies to the next path built, not to
// one already handed out.
fs::path DepotConversations::dossier(std::string_view conversation_id) const {
  verifier_identifiant(conversation_id);
  std::lock_guard v(verrou_de_la_racine_);
  return racine_ / std::string(conversation_id);
}

fs::path DepotConversations::chemin_du_journal(std::string_view conversation_id, std::string_view run_id) const {
  verifier_identifiant(run_id);
  return dossier(conversation_id) / "runs" / (std::string(run_id) + ".jsonl");
}

// The map's lock is held only for the lookup. The shared pointer lets the caller then lock that
// one journal, so a slow write to it does not hold up the others. The key is the full path, so the
// same run under another root has a state of its own.
std::shared_ptr<DepotConversations::EtatDuJournal> DepotConversations::etat_du_journal(const fs::path& chemin) const {
  std::lock_guard v(verrou_des_journaux_);
  auto& etat = journaux_[chemin.string()];
  if (!etat) etat = std::make_shared<EtatDuJournal>();
  return etat;
}

// Appends one entry as one line. The journal's lock is held from the tail check to the end of the
// write, so entries from several threads of this process do not interleave. A failure throws and
// leaves pret false, which makes the next append run preparer again.
void DepotConversations::ajouter(std::string_view conversation_id, std::string_view run_id,
                                 const kernel::EntreeTrace& entree, bool forcer_la_fin) {
  const fs::path chemin = chemin_du_journal(conversation_id, run_id);
  const auto etat = etat_du_journal(chemin);
  std::lock_guard v(etat->verrou);
  // The code is passed in rather than read from errno here, because building the message or
  // closing the file may change errno.
  const auto echouer = [&](const std::string& quoi, int code) {
    echec_d_ecriture(conversation_id, code, quoi + " " + chemin.string() + " : " + std::strerror(code));
  };
  // The folder has to exist before the tail is looked at; a journal that does not exist yet is
  // left for open to create.
  const auto preparer = [&] {
    std::error_code ec;
    commun::creer_dossiers_prives(chemin.parent_path(), ec);
    if (ec) echouer("création du dossier impossible", ec.value());
    couper_la_fin_dechiree(chemin);
  };
  const std::string ligne = entree.vers_json() + "\n";
  // Once a line has been written whole, later appends skip the folder and tail checks and go
  // straight to open.
  if (!etat->pret) preparer();
  int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // Retried only when preparer was skipped above. If it has just run, a missing folder is a real
  // failure and is reported as such.
  if (fd < 0 && errno == ENOENT && etat->pret) {
    // Its folder went away since the last append: made again.
    preparer();
    fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  if (fd < 0) echouer("ouverture impossible", errno);
  // Until this line is whole in the file, the next append checks the tail.
  etat->pret = false;
  std::size_t ecrit = 0;
  // A write may take only part of the line: if 60 of 100 bytes go in, the next turn starts at
  // offset 60 with the 40 left. A signal that interrupts the call before any byte is written just
  // repeats it.
  while (ecrit < ligne.size()) {
    const ssize_t n = appels_.ecrire(fd, ligne.data() + ecrit, ligne.size() - ecrit);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A part of the line may have reached the file: the next append cuts it.
      const int code = n < 0 ? errno : EIO;
      ::close(fd);
      echouer("écriture impossible", code);
    }
    ecrit += static_cast<std::size_t>(n);
  }
  // Only the run's last entry pays for a synchronous flush.
  if (forcer_la_fin && entree.type == "run_finished" && appels_.synchroniser(fd) != 0) {
    // Saved before close, which may overwrite errno.
    const int code = errno;
    ::close(fd);
    echouer("synchronisation impossible", code);
  }
  ::close(fd);
  etat->pret = true;
}

// Flushes a journal already on disk, for entries that ajouter wrote without forcing them. A
// journal that cannot be opened raises a system_error, while a failed flush raises
// EcritureImpossible like the writes do.
void DepotConversations::synchroniser(std::string_view conversation_id, std::string_view run_id) const {
  const fs::path chemin = chemin_du_journal(conversation_id, run_id);
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) echec_systeme("ouverture impossible", chemin);
  const int r = appels_.synchroniser(fd);
  const int code = errno;
  ::close(fd);
  if (r != 0)
    echec_d_ecriture(conversation_id, code, "synchronisation impossible " + chemin.string() + " : " + std::strerror(code));
}

// Reads under the same lock as ajouter, so a line this process is still writing is never seen half
// done. A run without a journal gives an empty list.
std::vector<kernel::EntreeTrace> DepotConversations::journal(std::string_view conversation_id,
                                                             std::string_view run_id) const {
  const fs::path chemin = chemin_du_journal(conversation_id, run_id);
  const auto etat = etat_du_journal(chemin);
  std::lock_guard v(etat->verrou);
  std::error_code ec;
  if (!fs::exists(chemin, ec)) return {};
  const std::string contenu = lire_tout(chemin);
  // A tail torn by another process (one that ended during a write) is cut
  // by the next append.
  if (!contenu.empty() && contenu.back() != '\n') etat->pret = false;
  std::vector<kernel::EntreeTrace> entrees;
  std::size_t debut = 0;
  // Each turn takes one line without its line feed and moves debut past it. For "a\nb\n" the lines
  // are at 0 and 2, and debut ends at 4, the size. Blank lines are skipped.
  while (debut < contenu.size()) {
    const std::size_t fin = contenu.find('\n', debut);
    const bool complete = fin != std::string::npos;
    const std::string_view ligne(contenu.data() + debut, (complete ? fin : contenu.size()) - debut);
    debut = complete ? fin + 1 : contenu.size();
    if (ligne.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    auto entree = kernel::EntreeTrace::depuis_json(ligne);
    if (!entree) {
      // A last line without its line feed was torn by a crash: the whole
      // entries before it are the journal.
      if (!complete) break;
      // A line that ends in a line feed was written whole, so one that cannot be parsed is damage
      // and not a tear: reading stops with an error instead of silently losing an entry.
      throw std::runtime_error("journal " + chemin.string() + " illisible : " + entree.erreur().message);
    }
    entrees.push_back(std::move(entree).valeur());
  }
  return entrees;
}

// Finds the conversation by testing each folder of the root for the run's journal, so the cost
// grows with the number of conversations.
std::optional<std::string> DepotConversations::conversation_de(std::string_view run_id) const {
  if (!commun::est_identifiant_valide(run_id)) return std::nullopt;
  const fs::path racine = this->racine();
  std::error_code ec;
  if (!fs::is_directory(racine, ec)) return std::nullopt;
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(racine, ec)) noms.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting makes the answer the same each time should two folders
  // hold the same run id.
  std::sort(noms.begin(), noms.end());
  for (const auto& nom : noms)
    if (fs::exists(racine / nom / "runs" / (std::string(run_id) + ".jsonl"), ec)) return nom;
  return std::nullopt;
}

// No file means no messages yet. A file that is there but is not a JSON array throws, so that a
// damaged history is not taken for an empty one.
std::vector<kernel::Message> DepotConversations::messages(std::string_view conversation_id) const {
  const fs::path chemin = dossier(conversation_id) / "messages.json";
  std::error_code ec;
  if (!fs::exists(chemin, ec)) return {};
  auto j = commun::lire_json(lire_tout(chemin));
  if (!j) throw std::runtime_error("historique " + chemin.string() + " illisible : " + j.erreur().message);
  if (!j->is_array()) throw std::runtime_error("historique " + chemin.string() + " illisible : tableau attendu");
  std::vector<kernel::Message> messages;
  for (const auto& m : *j) messages.push_back(message_depuis_json(m));
  return messages;
}

// Replaces the whole history: the caller passes every message, not just the new ones.
void DepotConversations::enregistrer_messages(std::string_view conversation_id,
                                              const std::vector<kernel::Message>& messages) {
  JsonOrdonne tableau = JsonOrdonne::array();
  for (const auto& m : messages) tableau.push_back(message_en_json(m));
  auto r = commun::ecrire_atomiquement(dossier(conversation_id) / "messages.json",
                                       commun::ecrire_json(tableau, commun::FormeJson::compacte()), appels_,
                                       std::nullopt, commun::Droits::PRIVES);
  if (!r) echec_d_ecriture(conversation_id, code_de(r.erreur()), r.erreur().message);
}

bool DepotConversations::existe(std::string_view conversation_id) const {
  if (!commun::est_identifiant_valide(conversation_id)) return false;
  std::error_code ec;
  return fs::is_directory(dossier(conversation_id), ec);
}

std::vector<std::string> DepotConversations::runs(std::string_view conversation_id) const {
  const fs::path dossier_runs = dossier(conversation_id) / "runs";
  std::error_code ec;
  // Pairs sort by start first and by run id when the starts are equal. Starts are compared as
  // text, and a run whose first line gives none keeps "" and so comes first.
  std::vector<std::pair<std::string, std::string>> debuts;  // (start, run id)
  if (!fs::is_directory(dossier_runs, ec)) return {};
  for (const auto& e : fs::directory_iterator(dossier_runs, ec)) {
    if (e.path().extension() != ".jsonl") continue;
    std::string debut;
    const std::string ligne = premiere_ligne(e.path());
    if (ligne.find_first_not_of(" \t\r") != std::string::npos) {
      auto j = commun::lire_json(ligne);
      if (j && j->is_object() && j->contains("horodatage") && (*j)["horodatage"].is_string())
        debut = (*j)["horodatage"].get<std::string>();
    }
    debuts.emplace_back(debut, e.path().stem().string());
  }
  std::sort(debuts.begin(), debuts.end());
  std::vector<std::string> ids;
  for (auto& [debut, id] : debuts) ids.push_back(std::move(id));
  return ids;
}

JsonOrdonne DepotConversations::metadonnees(std::string_view conversation_id) const {
  const fs::path d = dossier(conversation_id);
  JsonOrdonne meta = JsonOrdonne::object();
  std::error_code ec;
  if (fs::exists(d / "conversation.json", ec)) {
    // A file that cannot be parsed reads as empty; one that cannot be read at
    // all is an error, so a passing failure never leads to overwriting it.
    auto j = commun::lire_json_ordonne(lire_tout(d / "conversation.json"));
    if (j && j->is_object()) meta = std::move(j).valeur();
  }
  // An empty title counts as missing. The replacement comes from the text in the first entry of
  // the earliest run, or stays the default when there is no run, no entry or no text.
  if (!meta.contains("title") || !meta["title"].is_string() || meta["title"].get<std::string>().empty()) {
    std::string titre(domain::TITRE_PAR_DEFAUT);
    const auto ids = runs(conversation_id);
    if (!ids.empty()) {
      const auto entrees = journal(conversation_id, ids.front());
      if (!entrees.empty()) {
        const Json donnees = entrees.front().donnees();
        if (donnees.contains("text") && donnees["text"].is_string() && !donnees["text"].get<std::string>().empty())
          titre = domain::titre_depuis(donnees["text"].get<std::string>());
      }
    }
    meta["title"] = titre;
  }
  if (!meta.contains("updated_at") || !meta["updated_at"].is_string()) {
    // Appending to a journal does not change the date of the folders above it, so the files
    // themselves are examined and the latest date wins.
    auto derniere = date_de(d);
    for (const auto& e : fs::directory_iterator(d, ec))
      if (e.path().extension() == ".json") derniere = std::max(derniere, date_de(e.path()));
    if (fs::is_directory(d / "runs", ec))
      for (const auto& e : fs::directory_iterator(d / "runs", ec))
        if (e.path().extension() == ".jsonl") derniere = std::max(derniere, date_de(e.path()));
    meta["updated_at"] = en_iso(derniere);
  }
  // These defaults let callers read the three keys without testing for them.
  if (!meta.contains("agent")) meta["agent"] = nullptr;
  if (!meta.contains("files")) meta["files"] = JsonOrdonne::array();
  if (!meta.contains("title_from_user")) meta["title_from_user"] = false;
  return meta;
}

// Merges the given fields over the current metadata and returns the result. The lock spans the
// read, the merge and the write; otherwise two changes at once could each start from the same
// state and one would lose its fields.
JsonOrdonne DepotConversations::changer_metadonnees(std::string_view conversation_id, const JsonOrdonne& champs) {
  std::lock_guard v(verrou_);
  const fs::path d = dossier(conversation_id);
  std::error_code ec;
  commun::creer_dossiers_prives(d, ec);
  if (ec) echec_d_ecriture(conversation_id, ec.value(), "création du dossier " + d.string() + " impossible : " + ec.message());
  JsonOrdonne meta = metadonnees(conversation_id);
  // A field given as null is stored as null, not removed. Keys that are not given keep their
  // value, including those metadonnees has just derived, which are thus fixed in the file from now
  // on.
  for (auto it = champs.begin(); it != champs.end(); ++it) meta[it.key()] = it.value();
  // Set after the merge, so a version among the given fields cannot replace it.
  meta["version"] = VERSION_DES_METADONNEES;
  auto r = commun::ecrire_atomiquement(d / "conversation.json",
                                       commun::ecrire_json(meta, commun::FormeJson{false, true, 1}), appels_,
                                       std::nullopt, commun::Droits::PRIVES);
  if (!r) echec_d_ecriture(conversation_id, code_de(r.erreur()), r.erreur().message);
  return meta;
}

std::vector<JsonOrdonne> DepotConversations::lister() const {
  const fs::path racine = this->racine();
  std::error_code ec;
  if (!fs::is_directory(racine, ec)) return {};
  std::vector<JsonOrdonne> liste;
  for (const auto& e : fs::directory_iterator(racine, ec)) {
    const std::string nom = e.path().filename().string();
    // Plain files and folders whose name is not a valid id are passed over; such a name would make
    // metadonnees throw.
    if (!e.is_directory(ec) || !commun::est_identifiant_valide(nom)) continue;
    JsonOrdonne ligne;
    ligne["id"] = nom;
    const JsonOrdonne meta = metadonnees(nom);
    for (auto it = meta.begin(); it != meta.end(); ++it)
      if (it.key() != "id") ligne[it.key()] = it.value();
    liste.push_back(std::move(ligne));
  }
  // Most recent first. The dates are compared as text, and metadonnees guarantees that each row
  // has updated_at as a string, so get cannot fail here. Rows with equal dates keep the order they
  // were read in.
  std::stable_sort(liste.begin(), liste.end(), [](const JsonOrdonne& a, const JsonOrdonne& b) {
    return a["updated_at"].get<std::string>() > b["updated_at"].get<std::string>();
  });
  return liste;
}

fs::path dossier_de_l_espace(const fs::path& racine, std::string_view espace) {
  if (!commun::est_identifiant_valide(espace))
    throw IdentifiantInvalide("identifiant d'espace invalide : '" + std::string(espace) + "'");
  return racine / std::string(espace);
}

// Moves the conversations lying directly under the root into the personal space's folder and
// returns how many moved. A marker file makes later calls return 0 at once.
int migrer_vers_mon_espace(const fs::path& racine, std::string_view personnel) {
  auto journal = commun::journal("orvalin.conversations.espaces");
  std::error_code ec;
  const fs::path temoin = racine / std::string(TEMOIN);
  auto poser_le_temoin = [&] {
    fs::create_directories(racine, ec);
    std::ofstream(temoin).flush();
  };
  // With no root there is nothing to move: the root is created along with the marker, so
  // conversations added later are not taken for ones to migrate.
  if (fs::exists(temoin, ec) || !fs::is_directory(racine, ec)) {
    poser_le_temoin();
    return 0;
  }
  std::vector<fs::path> entrees;
  // The list is complete before the first move, since renaming entries while iterating over their
  // directory could skip some or show others twice.
  for (const auto& e : fs::directory_iterator(racine, ec)) entrees.push_back(e.path());
  std::sort(entrees.begin(), entrees.end());
  const fs::path perso = racine / std::string(personnel);
  int deplacees = 0;
  for (const auto& chemin : entrees) {
    const std::string nom = chemin.filename().string();
    if (nom == personnel || !fs::is_directory(chemin, ec) || !commun::est_identifiant_valide(nom)) continue;
    // Any one of the three is enough. A folder with none of them, such as another space, stays
    // where it is.
    const bool conversation = fs::exists(chemin / "conversation.json", ec) || fs::exists(chemin / "messages.json", ec) ||
                              fs::exists(chemin / "runs", ec);
    if (!conversation) continue;
    // Tested first because a rename may replace an empty directory at the destination.
    if (fs::exists(perso / nom, ec)) {
      journal->warn("migration : {} déjà dans Mon espace, l'ancienne est gardée", nom);
      continue;
    }
    // One entry's failure is logged and the loop goes on with the next; only completed moves are
    // counted.
    std::error_code erreur;
    fs::create_directories(perso, erreur);
    if (!erreur) fs::rename(chemin, perso / nom, erreur);
    if (erreur) {
      journal->warn("migration : {} non déplacée ({})", nom, erreur.message());
      continue;
    }
    ++deplacees;
  }
  // Placed after the moves: if the process stops midway, the next call starts again and finds only
  // what is still directly under the root.
  poser_le_temoin();
  journal->info("migration : {} conversation(s) rangée(s) dans Mon espace", deplacees);
  return deplacees;
}

}  // namespace orvalin::conversations::adapters
