/*
 * Keeps a full-text index of one root folder in step with the disk and answers ranked searches
 * from it. An update walks the root, compares each file's size and date with its stored row,
 * deletes the passages of changed and vanished files, then reads the changed and new ones and
 * inserts their passages. A search turns the query's words into an FTS5 expression, ranks the rows
 * and keeps those whose file lies under the folder asked for. Both hold the object's mutex and
 * open their own connection to the tables the constructor created.
 */
#include "knowledge/adapters/index_de_dossier.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "commun/commun.hpp"
#include "knowledge/adapters/lecture.hpp"
#include "knowledge/adapters/sqlite.hpp"
#include "knowledge/domain/pages.hpp"

namespace orvalin::knowledge::adapters {

namespace fs = std::filesystem;

namespace {

// Two runs searching the same root at once wait for each other's transaction.
constexpr int ATTENTE_DU_VERROU_MS = 30000;

// The index's failures, in its own words; the opening names the file.
[[noreturn]] void echec_de_l_index(sqlite3* base, const fs::path& fichier, std::string_view quoi) {
  const std::string fait =
      quoi == sqlite::OUVERTURE ? "ouverture de " + fichier.string() + " impossible" : std::string(quoi);
  // SQLite leaves a null handle when it could not allocate one, so there is no message to ask it
  // for.
  throw IndexIndisponible("index de recherche : " + fait + " (" +
                          (base ? sqlite3_errmsg(base) : "mémoire insuffisante") + ")");
}

sqlite::Connexion ouvrir_l_index(const fs::path& chemin) {
  return sqlite::Connexion(chemin, ATTENTE_DU_VERROU_MS, echec_de_l_index);
}

using sqlite::Requete;
using sqlite::Transaction;

// UNINDEXED columns are stored but not searched, so a word in a path never matches. The tokenizer
// drops accents: "resume" finds "résumé".
constexpr const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS fichiers (chemin TEXT PRIMARY KEY, taille INT, date INT);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS passages USING fts5("
    "chemin UNINDEXED, page UNINDEXED, texte, tokenize = 'unicode61 remove_diacritics 2');";

// A file counts as unchanged only when both size and date equal the stored pair.
struct Mesure {
  std::int64_t taille;
  std::int64_t date;  // nanoseconds
  bool operator==(const Mesure&) const = default;
};

// Empty when stat fails, for instance on a file deleted since the walk. A time of 1 s and 500 ns
// becomes 1000000500.
std::optional<Mesure> mesurer(const std::string& chemin) {
  struct stat s {};
  if (::stat(chemin.c_str(), &s) != 0) return std::nullopt;
  return Mesure{static_cast<std::int64_t>(s.st_size),
                static_cast<std::int64_t>(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec};
}

bool indexable(const fs::path& fichier) {
  const std::string extension = domain::en_minuscules(fichier.extension().string());
  return domain::est_format_lisible(extension) || domain::est_format_texte(extension);
}

// `dossier` is the path to open, `relatif` the same folder seen from the root. Sub-folders are set
// aside and entered after the listing returns, so one directory handle at most is open whatever
// the depth.
void marcher(const fs::path& dossier, const fs::path& relatif, const std::string& racine,
             std::vector<std::string>& fichiers) {
  std::vector<std::pair<fs::path, fs::path>> sous_dossiers;
  entrees_sans_liens(dossier, [&](std::string_view nom_lu, bool est_un_dossier) {
    // Returning here only skips the entry; the listing itself runs to its end.
    if (fichiers.size() >= domain::FICHIERS_MAX) return;
    const fs::path nom(nom_lu);
    if (est_un_dossier) {
      if (!domain::dossier_ignore_par_l_index(nom_lu)) sous_dossiers.emplace_back(dossier / nom, relatif / nom);
    } else if (indexable(nom)) {
      fichiers.push_back((fs::path(racine) / relatif / nom).string());
    }
  });
  for (const auto& [chemin, rel] : sous_dossiers) {
    if (fichiers.size() >= domain::FICHIERS_MAX) return;
    marcher(chemin, rel, racine, fichiers);
  }
}

bool est_pdf(const std::string& chemin) { return domain::en_minuscules(fs::path(chemin).extension().string()) == ".pdf"; }

// Both paths must already be in the form forme_normalisee gives, since the comparison is plain
// text. The root "/" is the one such folder that still ends with a slash.
bool sous(std::string_view chemin, std::string_view dossier) {
  if (!chemin.starts_with(dossier)) return false;
  if (chemin.size() == dossier.size()) return true;
  // "/projet" holds "/projet/a.pdf", never "/projet-secret/a.pdf".
  return dossier.ends_with('/') || chemin[dossier.size()] == '/';
}

}  // namespace

// "/projet/a/../b/" becomes "/projet/b"; the size test keeps "/" from being emptied. Purely
// textual: the disk is not consulted and links are not resolved.
std::string forme_normalisee(std::string_view chemin) {
  std::string forme = fs::path(chemin).lexically_normal().string();
  while (forme.size() > 1 && forme.ends_with('/')) forme.pop_back();
  return forme;
}

std::string IndexDeDossier::nom_de_base(std::string_view racine) {
  return commun::sha256_hex(forme_normalisee(racine)).substr(0, 24) + ".sqlite";
}

void entrees_sans_liens(const fs::path& dossier, const std::function<void(std::string_view nom, bool dossier)>& visiter) {
  // The directory's own listing: a folder of tens of thousands of files is
  // walked without a path object nor a call per entry.
  const std::unique_ptr<DIR, int (*)(DIR*)> flux(::opendir(dossier.c_str()), ::closedir);
  if (!flux) return;
  while (const dirent* e = ::readdir(flux.get())) {
    // The name points into readdir's buffer and holds only until the next read, so a visitor that
    // keeps it must copy it, as marcher does.
    const std::string_view nom = e->d_name;
    if (nom == "." || nom == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat s {};
      // AT_SYMLINK_NOFOLLOW describes the link rather than its target, so a link ends up as
      // DT_UNKNOWN and is dropped below.
      if (::fstatat(::dirfd(flux.get()), e->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(s.st_mode) ? DT_DIR : S_ISREG(s.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR || type == DT_REG) visiter(nom, type == DT_DIR);
  }
}

std::vector<std::string> fichiers_de_la_racine(const std::string& racine) {
  std::vector<std::string> fichiers;
  marcher(racine, fs::path(), racine, fichiers);
  return fichiers;
}

// nom_de_base reads racine_ after the parameter was moved into it, which works because racine_ is
// declared before base_ in the class.
IndexDeDossier::IndexDeDossier(const fs::path& dossier_des_index, std::string racine)
    : racine_(std::move(racine)), base_(dossier_des_index / nom_de_base(racine_)) {
  std::error_code ec;
  commun::creer_dossiers_prives(dossier_des_index, ec);
  if (ec) throw IndexIndisponible("index de recherche : dossier " + dossier_des_index.string() + " impossible à créer (" + ec.message() + ")");
  // Created owner-only before SQLite opens it: the passages are the user's documents.
  const int fd = ::open(base_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  // Without O_TRUNC an existing index keeps its content; a new empty file is a valid empty
  // database for SQLite.
  if (fd < 0) throw IndexIndisponible("index de recherche : " + base_.string() + " impossible à créer");
  ::close(fd);
  sqlite::Connexion connexion = ouvrir_l_index(base_);
  connexion.executer(SCHEMA);
}

domain::BilanIndex IndexDeDossier::mettre_a_jour(const SuiviDeMiseAJour& suivi) {
  std::lock_guard verrou(verrou_);
  const std::vector<std::string> fichiers = fichiers_de_la_racine(racine_);

  sqlite::Connexion connexion = ouvrir_l_index(base_);
  Transaction transaction(connexion);
  std::map<std::string, Mesure> connus;
  {
    Requete lecture(connexion, "SELECT chemin, taille, date FROM fichiers");
    while (lecture.pas()) connus.emplace(lecture.texte(0), Mesure{lecture.entier(1), lecture.entier(2)});
  }

  domain::BilanIndex bilan;
  std::vector<std::pair<std::string, Mesure>> a_lire;
  for (const std::string& chemin : fichiers) {
    // Measured before the file is read: if it changes in between, the older measure is the one
    // stored, and the next update sees a difference and reads it again.
    const auto mesure = mesurer(chemin);
    if (!mesure) continue;
    const auto connu = connus.find(chemin);
    if (connu != connus.end() && connu->second == *mesure) ++bilan.gardes;
    else a_lire.emplace_back(chemin, *mesure);
  }

  // Built from the walk, not from the measures: a file that was listed but could not be measured
  // keeps its row and passages.
  std::set<std::string> presents(fichiers.begin(), fichiers.end());
  std::vector<std::string> partis;
  for (const auto& [chemin, mesure] : connus)
    if (!presents.contains(chemin)) partis.push_back(chemin);

  // The passages to remove go in one pass: the path column of the full-text
  // table has no index, so each removal on its own would read the whole table.
  connexion.executer("CREATE TEMP TABLE IF NOT EXISTS a_effacer (chemin TEXT PRIMARY KEY); DELETE FROM a_effacer;");
  {
    // Takes changed files that already had a row, plus the vanished ones; a new file has no
    // passages to remove.
    Requete noter_a_effacer(connexion, "INSERT OR IGNORE INTO a_effacer (chemin) VALUES (?)");
    for (const auto& [chemin, mesure] : a_lire)
      if (connus.contains(chemin)) noter_a_effacer.lier(1, chemin).executer();
    for (const auto& chemin : partis) noter_a_effacer.lier(1, chemin).executer();
  }
  // Must come before the insertions below, or it would also delete the fresh passages of the
  // changed files.
  connexion.executer("DELETE FROM passages WHERE chemin IN (SELECT chemin FROM a_effacer)");
  Requete oublier(connexion, "DELETE FROM fichiers WHERE chemin = ?");
  for (const auto& chemin : partis) {
    oublier.lier(1, chemin).executer();
    ++bilan.retires;
  }

  Requete inserer(connexion, "INSERT INTO passages (chemin, page, texte) VALUES (?, ?, ?)");
  Requete noter(connexion, "INSERT OR REPLACE INTO fichiers (chemin, taille, date) VALUES (?, ?, ?)");
  std::size_t i = 0;
  for (; i < a_lire.size(); ++i) {
    if (suivi.arrete()) {
      bilan.interrompu = true;
      break;
    }
    const auto& [chemin, mesure] = a_lire[i];
    domain::Pages pages;
    // An unreadable file leaves `pages` empty but still gets its row and counts in `lus`, so it is
    // not tried again until its size or date changes. Exceptions of other types leave the function
    // before valider.
    try {
      pages = lire_pages(chemin);
    } catch (const std::invalid_argument&) {
      bilan.illisibles.push_back(chemin);
    } catch (const fs::filesystem_error&) {
      bilan.illisibles.push_back(chemin);
    }
    const bool pdf = est_pdf(chemin);
    for (std::size_t p = 0; p < pages.size(); ++p) {
      // Pages count from 1: index 0 of a PDF is page 1. Other formats store NULL, which chercher
      // turns back into an absent page.
      const std::optional<int> page = pdf ? std::optional<int>(static_cast<int>(p) + 1) : std::nullopt;
      for (const std::string& morceau : domain::morceaux(pages[p]))
        inserer.lier(1, chemin).lier(2, page).lier(3, morceau).executer();
    }
    noter.lier(1, chemin).lier(2, mesure.taille).lier(3, mesure.date).executer();
    ++bilan.lus;
    suivi.avancer(bilan.lus, a_lire.size());
  }
  // Changed files left unread lost their passages: without their row, the
  // next update reads them again.
  for (; i < a_lire.size(); ++i) oublier.lier(1, a_lire[i].first).executer();
  transaction.valider();
  return bilan;
}

std::vector<domain::Passage> IndexDeDossier::chercher(std::string_view requete, std::size_t nombre,
                                                      const std::optional<std::string>& sous_dossier) {
  const std::vector<std::string> mots = domain::mots_de_requete(requete);
  // Answered before the database is opened.
  if (mots.empty() || nombre == 0) return {};
  std::vector<std::string> termes;
  // Quotes make each word a plain FTS5 string, so a word such as NEAR is not taken for an
  // operator. "bail loyer" becomes "bail" OR "loyer", and one matching word is enough.
  for (const std::string& mot : mots) termes.push_back("\"" + mot + "\"");
  const std::string expression = commun::joindre(termes, " OR ");
  const std::string dossier = forme_normalisee(sous_dossier.value_or(racine_));

  std::lock_guard verrou(verrou_);
  sqlite::Connexion connexion = ouvrir_l_index(base_);
  // Ranked on the row ids alone, then the columns read for the rows kept
  // only: a common word matches tens of thousands of passages, each of which
  // the ranking weighs, but reading their text too cost a fifth of the search.
  Requete classement(connexion,
                     "SELECT rowid, bm25(passages) FROM passages WHERE passages MATCH ? "
                     "ORDER BY bm25(passages) LIMIT ?");
  // Ranks more rows than asked for because the folder filter applies afterwards: for 8 passages,
  // 32 candidates are fetched, and the loop below stops once 8 are kept.
  classement.lier(1, expression).lier(2, static_cast<std::int64_t>(nombre * 4));
  std::vector<std::pair<std::int64_t, double>> classes;
  while (classement.pas()) classes.emplace_back(classement.entier(0), classement.reel(1));

  Requete lecture(connexion, "SELECT chemin, page, texte FROM passages WHERE rowid = ?");
  std::vector<domain::Passage> passages;
  for (const auto& [ligne, score] : classes) {
    if (passages.size() >= nombre) break;
    lecture.lier(1, ligne);
    if (lecture.pas()) {
      std::string chemin = lecture.texte(0);
      // bm25 gives smaller values to better matches, so the score is negated: -3.2 is returned as
      // 3.2 and higher means better.
      if (sous(forme_normalisee(chemin), dossier))
        passages.push_back(domain::Passage{
            .fichier = std::move(chemin),
            .page = lecture.nul(1) ? std::nullopt : std::optional<int>(static_cast<int>(lecture.entier(1))),
            .texte = lecture.texte(2),
            .score = -score});
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so this runs
    // for rejected rows too.
    lecture.recommencer();
  }
  return passages;
}

}  // namespace orvalin::knowledge::adapters
