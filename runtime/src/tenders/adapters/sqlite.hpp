#pragma once
// A small face over SQLite 3: one connection per operation, prepared
// statements with their parameters bound by position, and a transaction that
// rolls back unless it is committed.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvalin::tenders::adapters::sqlite {

// The store file cannot be opened, read or written.
class BaseIndisponible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Connexion {
 public:
  // Opens (creating it when missing) the file, waiting up to `attente_ms`
  // for another connection's lock.
  Connexion(const std::filesystem::path& chemin, int attente_ms);
  sqlite3* get() const { return base_.get(); }
  void executer(const char* sql);

 private:
  struct Fermer {
    void operator()(sqlite3* b) const { sqlite3_close_v2(b); }
  };
  std::unique_ptr<sqlite3, Fermer> base_;
};

class Requete {
 public:
  Requete(Connexion& connexion, const char* sql);
  Requete& lier(int i, std::string_view texte);
  Requete& lier(int i, std::int64_t n);
  Requete& lier(int i, const std::optional<std::string>& texte);
  // True while a row is there.
  bool pas();
  // Runs to the end, then readies the statement for new parameters.
  void executer();
  std::string texte(int colonne) const;
  std::optional<std::string> texte_ou_rien(int colonne) const;
  std::int64_t entier(int colonne) const;
  // Changes made by the last statement of the connection.
  int changements() const;

 private:
  struct Finir {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  sqlite3* base_;
  std::unique_ptr<sqlite3_stmt, Finir> stmt_;
};

class Transaction {
 public:
  explicit Transaction(Connexion& c);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void valider();

 private:
  Connexion& c_;
  bool fini_ = false;
};

}  // namespace orvalin::tenders::adapters::sqlite
