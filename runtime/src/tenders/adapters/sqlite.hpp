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
#include <system_error>

#include "commun/commun.hpp"

namespace orvalin::tenders::adapters::sqlite {

// Why the store file cannot be used, as the user can act on it.
enum class Cause { disque_plein, fichier_abime, occupe, autre };

// The store file cannot be opened, read or written. `what()` keeps the
// statement and SQLite's own words for the log; `phrase()` names the file and
// the cause (a full disk names the mount point of the disk that holds it).
class BaseIndisponible : public commun::ErreurDite {
 public:
  // From the last failure of `base` (null when SQLite had no memory for it)
  // while doing `quoi` on `fichier`.
  static BaseIndisponible de_sqlite(sqlite3* base, const std::filesystem::path& fichier, std::string_view quoi);
  // From a system call that failed on the way to the file.
  static BaseIndisponible du_systeme(const std::filesystem::path& fichier, std::string_view quoi,
                                     const std::error_code& code);

  const std::filesystem::path& fichier() const noexcept { return *fichier_; }
  Cause cause() const noexcept { return cause_; }

 private:
  BaseIndisponible(const std::filesystem::path& fichier, Cause cause, const std::string& detail,
                   const std::string& phrase);
  std::shared_ptr<const std::filesystem::path> fichier_;
  Cause cause_;
};

// The cause that SQLite's extended result code and the system's errno of the
// failure tell: ENOSPC and EDQUOT are a full disk even when SQLite only says
// IOERR.
Cause cause_de(int code_etendu, int errno_du_systeme);

// The mount point of the file system that holds `chemin` (or, when it does
// not exist yet, its nearest existing folder).
std::filesystem::path point_de_montage(const std::filesystem::path& chemin);

class Connexion {
 public:
  // Opens (creating it when missing) the file, waiting up to `attente_ms`
  // for another connection's lock.
  Connexion(const std::filesystem::path& chemin, int attente_ms);
  sqlite3* get() const { return base_.get(); }
  const std::filesystem::path& chemin() const { return chemin_; }
  void executer(const char* sql);
  [[noreturn]] void echouer(std::string_view quoi) const;

 private:
  std::filesystem::path chemin_;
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
  const Connexion* connexion_;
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
