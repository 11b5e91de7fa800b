/*
 * Wraps SQLite handles in owning objects and raises failures to open, prepare or run as
 * exceptions. A connection owns its handle and carries the failure handler; statements and
 * transactions refer to that connection, report through it and must not outlive it. A statement is
 * bound, stepped, read row by row, then reset before it is bound again.
 */
#include "knowledge/adapters/sqlite.hpp"

#include <utility>

namespace orvalin::knowledge::adapters::sqlite {

namespace fs = std::filesystem;

void echec_par_defaut(sqlite3* base, const fs::path& fichier, std::string_view quoi) {
  throw ErreurSqlite("base SQLite " + fichier.string() + " : " + std::string(quoi) + " (" +
                     (base ? sqlite3_errmsg(base) : "mémoire insuffisante") + ")");
}

Connexion::Connexion(const fs::path& chemin, int attente_ms, Echec echec)
    : chemin_(chemin), echec_(std::move(echec)) {
  // chemin_ and echec_ are already set, as a failed opening reports through both. NOMUTEX leaves
  // out SQLite's own lock on the connection, so two threads must not use it at once.
  ouvrir(chemin.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  sqlite3_busy_timeout(get(), attente_ms);
}

Connexion::Connexion(EnMemoire, Echec echec) : chemin_(":memory:"), echec_(std::move(echec)) {
  ouvrir(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX);
}

Connexion Connexion::en_memoire(Echec echec) { return Connexion(EnMemoire{}, std::move(echec)); }

void Connexion::ouvrir(const char* nom, int drapeaux) {
  sqlite3* base = nullptr;
  const int code = sqlite3_open_v2(nom, &base, drapeaux, nullptr);
  // Closed on every path, a failed opening included.
  base_.reset(base);
  if (base) sqlite3_extended_result_codes(base, 1);
  // Told only once base_ owns the handle: SQLite's message is read from it, and the exception then
  // closes it.
  if (code != SQLITE_OK) echouer(OUVERTURE);
}

void Connexion::echouer(std::string_view quoi) const {
  if (echec_) echec_(get(), chemin_, quoi);
  echec_par_defaut(get(), chemin_, quoi);
}

void Connexion::executer(const char* sql) {
  if (sqlite3_exec(get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) echouer(sql);
}

Requete::Requete(Connexion& connexion, const char* sql) : connexion_(&connexion) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(connexion.get(), sql, -1, &s, nullptr) != SQLITE_OK) connexion.echouer(sql);
  stmt_.reset(s);
}

Requete& Requete::lier(int i, std::string_view texte) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the view may point into a
  // temporary.
  sqlite3_bind_text(stmt_.get(), i, texte.data(), static_cast<int>(texte.size()), SQLITE_TRANSIENT);
  return *this;
}

Requete& Requete::lier(int i, std::int64_t n) {
  sqlite3_bind_int64(stmt_.get(), i, n);
  return *this;
}

Requete& Requete::lier(int i, std::optional<int> n) {
  if (n) sqlite3_bind_int(stmt_.get(), i, *n);
  else sqlite3_bind_null(stmt_.get(), i);
  return *this;
}

Requete& Requete::lier(int i, const std::optional<std::string>& texte) {
  if (texte) return lier(i, std::string_view(*texte));
  sqlite3_bind_null(stmt_.get(), i);
  return *this;
}

bool Requete::pas() {
  const int code = sqlite3_step(stmt_.get());
  if (code == SQLITE_ROW) return true;
  if (code != SQLITE_DONE) connexion_->echouer(sqlite3_sql(stmt_.get()));
  return false;
}

void Requete::executer() {
  while (pas()) {
  }
  recommencer();
}

void Requete::recommencer() {
  sqlite3_reset(stmt_.get());
  // A reset alone keeps the old bindings; once cleared, a parameter left unbound counts as NULL.
  sqlite3_clear_bindings(stmt_.get());
}

std::string Requete::texte(int colonne) const { return texte_ou_rien(colonne).value_or(std::string()); }

std::optional<std::string> Requete::texte_ou_rien(int colonne) const {
  // The type is asked before sqlite3_column_text, which may convert the value; the byte count is
  // asked after it, so that it measures the converted text.
  if (sqlite3_column_type(stmt_.get(), colonne) == SQLITE_NULL) return std::nullopt;
  const auto* t = sqlite3_column_text(stmt_.get(), colonne);
  if (!t) return std::string();
  return std::string(reinterpret_cast<const char*>(t),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), colonne)));
}

std::int64_t Requete::entier(int colonne) const { return sqlite3_column_int64(stmt_.get(), colonne); }

double Requete::reel(int colonne) const { return sqlite3_column_double(stmt_.get(), colonne); }

bool Requete::nul(int colonne) const { return sqlite3_column_type(stmt_.get(), colonne) == SQLITE_NULL; }

// The count belongs to the connection, not to this statement: read it before another one inserts,
// updates or deletes.
int Requete::changements() const { return sqlite3_changes(connexion_->get()); }

// IMMEDIATE takes the write lock at the start, so a database locked by another writer fails here
// and not midway through the work.
Transaction::Transaction(Connexion& c) : c_(c) { c_.executer("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  // Called directly, not through executer(), which could throw out of a destructor.
  if (!fini_) sqlite3_exec(c_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::valider() {
  c_.executer("COMMIT");
  // Set only after COMMIT succeeds: if it throws, the destructor still rolls back.
  fini_ = true;
}

}  // namespace orvalin::knowledge::adapters::sqlite
