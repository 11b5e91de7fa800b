#pragma once
// Why the tender watch's store cannot be used, told from the failures of the
// SQLite face (one connection per operation).

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"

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
  // Throws de_sqlite: how the store's connections tell their failures.
  [[noreturn]] static void lever(sqlite3* base, const std::filesystem::path& fichier, std::string_view quoi);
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

// The face itself is knowledge's; the store's connections tell their failures
// as BaseIndisponible.
using knowledge::sqlite::Connexion;
using knowledge::sqlite::Requete;
using knowledge::sqlite::Transaction;

}  // namespace orvalin::tenders::adapters::sqlite
