#include "tenders/adapters/sqlite.hpp"

namespace orvalin::tenders::adapters::sqlite {

namespace {

[[noreturn]] void echouer(sqlite3* base, std::string_view quoi) {
  throw BaseIndisponible("veille : " + std::string(quoi) + " (" +
                         (base ? sqlite3_errmsg(base) : "mémoire insuffisante") + ")");
}

}  // namespace

Connexion::Connexion(const std::filesystem::path& chemin, int attente_ms) {
  sqlite3* base = nullptr;
  const int code = sqlite3_open_v2(chemin.c_str(), &base,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  base_.reset(base);
  if (code != SQLITE_OK) echouer(base, "ouverture de " + chemin.string() + " impossible");
  sqlite3_busy_timeout(base, attente_ms);
}

void Connexion::executer(const char* sql) {
  if (sqlite3_exec(get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) echouer(get(), sql);
}

Requete::Requete(Connexion& connexion, const char* sql) : base_(connexion.get()) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(base_, sql, -1, &s, nullptr) != SQLITE_OK) echouer(base_, sql);
  stmt_.reset(s);
}

Requete& Requete::lier(int i, std::string_view texte) {
  sqlite3_bind_text(stmt_.get(), i, texte.data(), static_cast<int>(texte.size()), SQLITE_TRANSIENT);
  return *this;
}

Requete& Requete::lier(int i, std::int64_t n) {
  sqlite3_bind_int64(stmt_.get(), i, n);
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
  if (code != SQLITE_DONE) echouer(base_, sqlite3_sql(stmt_.get()));
  return false;
}

void Requete::executer() {
  while (pas()) {
  }
  sqlite3_reset(stmt_.get());
  sqlite3_clear_bindings(stmt_.get());
}

std::string Requete::texte(int colonne) const { return texte_ou_rien(colonne).value_or(std::string()); }

std::optional<std::string> Requete::texte_ou_rien(int colonne) const {
  if (sqlite3_column_type(stmt_.get(), colonne) == SQLITE_NULL) return std::nullopt;
  const auto* t = sqlite3_column_text(stmt_.get(), colonne);
  if (!t) return std::string();
  return std::string(reinterpret_cast<const char*>(t),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), colonne)));
}

std::int64_t Requete::entier(int colonne) const { return sqlite3_column_int64(stmt_.get(), colonne); }

int Requete::changements() const { return sqlite3_changes(base_); }

Transaction::Transaction(Connexion& c) : c_(c) { c_.executer("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!fini_) sqlite3_exec(c_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::valider() {
  c_.executer("COMMIT");
  fini_ = true;
}

}  // namespace orvalin::tenders::adapters::sqlite
