#pragma once
// The one small face over SQLite 3 of the runtime: a connection to a file or
// to memory, prepared statements with their parameters bound by position, and
// a transaction that rolls back unless it is committed. Whoever opens a
// connection says how its failures are told: the folder index, the tender
// watch's store and the rankings held in memory each speak of their own file.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvalin::knowledge::adapters::sqlite {

// Throws the opener's error for the failure of `quoi` on `fichier` (":memory:"
// for a database in memory); `base` is null when SQLite had no memory for the
// connection. It must not return; if it does, ErreurSqlite is thrown.
using Echec = std::function<void(sqlite3* base, const std::filesystem::path& fichier, std::string_view quoi)>;

// What the failed opening of a connection is called, as `quoi`.
inline constexpr std::string_view OUVERTURE = "ouverture";

// A failure told by a connection opened without its own words.
class ErreurSqlite : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ErreurSqlite with what was done and SQLite's own words.
[[noreturn]] void echec_par_defaut(sqlite3* base, const std::filesystem::path& fichier, std::string_view quoi);

class Connexion {
 public:
  // Opens (creating it when missing) the file, waiting up to `attente_ms`
  // for another connection's lock. Extended result codes are on, so that the
  // cause of a failure reads from it.
  Connexion(const std::filesystem::path& chemin, int attente_ms, Echec echec = echec_par_defaut);
  // A private database in memory, gone when the connection closes.
  static Connexion en_memoire(Echec echec = echec_par_defaut);

  sqlite3* get() const { return base_.get(); }
  const std::filesystem::path& chemin() const { return chemin_; }
  void executer(const char* sql);
  [[noreturn]] void echouer(std::string_view quoi) const;

 private:
  struct EnMemoire {};
  Connexion(EnMemoire, Echec echec);
  void ouvrir(const char* nom, int drapeaux);

  std::filesystem::path chemin_;
  Echec echec_;
  struct Fermer {
    void operator()(sqlite3* b) const { sqlite3_close_v2(b); }
  };
  std::unique_ptr<sqlite3, Fermer> base_;
};

// A prepared statement, its parameters bound by position from 1.
class Requete {
 public:
  Requete(Connexion& connexion, const char* sql);
  Requete& lier(int i, std::string_view texte);
  Requete& lier(int i, const std::string& texte) { return lier(i, std::string_view(texte)); }
  Requete& lier(int i, const char* texte) { return lier(i, std::string_view(texte)); }
  Requete& lier(int i, std::int64_t n);
  Requete& lier(int i, std::optional<int> n);
  Requete& lier(int i, const std::optional<std::string>& texte);
  // True while a row is there.
  bool pas();
  // Runs to the end, then readies the statement for new parameters.
  void executer();
  // Ready to run again, its parameters unbound.
  void recommencer();
  std::string texte(int colonne) const;
  std::optional<std::string> texte_ou_rien(int colonne) const;
  std::int64_t entier(int colonne) const;
  double reel(int colonne) const;
  bool nul(int colonne) const;
  // Changes made by the last statement of the connection.
  int changements() const;

 private:
  struct Finir {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  const Connexion* connexion_;
  std::unique_ptr<sqlite3_stmt, Finir> stmt_;
};

// Commits when told, rolls back otherwise (an exception on the way out).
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

}  // namespace orvalin::knowledge::adapters::sqlite
