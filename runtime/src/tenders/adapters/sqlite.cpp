/*
 * Turns SQLite and system failures into one exception carrying a technical detail, a French
 * sentence for the user and a cause. A failure enters through a connection handle or a
 * std::error_code; cause_de sorts it, then phrase_de words it, naming the mount point when the
 * disk is full. A connection holds just its latest error, so the exception has to be built before
 * another SQLite call is made on that connection.
 */
#include "tenders/adapters/sqlite.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace orvalin::tenders::adapters::sqlite {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view VEILLE_INDISPONIBLE = "veille des appels d'offres indisponible : ";

std::string phrase_de(Cause cause, const fs::path& fichier, std::string_view raison) {
  std::string phrase(VEILLE_INDISPONIBLE);
  switch (cause) {
    case Cause::disque_plein:
      return phrase + "le disque qui porte " + fichier.string() + " est plein (point de montage " +
             point_de_montage(fichier).string() + ") ; libérez de la place, puis réessayez";
    case Cause::fichier_abime:
      return phrase + "le fichier " + fichier.string() +
             " est abîmé, il ne se lit plus comme une base SQLite ; il est laissé tel quel";
    case Cause::occupe:
      return phrase + "le fichier " + fichier.string() +
             " est occupé par un autre programme ; réessayez dans un instant";
    case Cause::autre: break;
  }
  // Cause::autre leaves the switch and lands here, the one sentence that uses raison.
  return phrase + "le fichier " + fichier.string() + " ne peut être ni lu ni écrit (" + std::string(raison) + ")";
}

// Our words for a failure that is neither of the named causes.
std::string raison_de(int code_etendu, int errno_du_systeme) {
  // The low byte of an extended code is its primary code: 778 (SQLITE_IOERR_WRITE) & 0xff gives
  // 10, SQLITE_IOERR.
  const int code = code_etendu & 0xff;
  if (errno_du_systeme != 0 && (code == SQLITE_IOERR || code == SQLITE_CANTOPEN))
    return commun::phrase_d_erreur_systeme(std::error_code(errno_du_systeme, std::generic_category()));
  switch (code) {
    case SQLITE_READONLY: return "fichier en lecture seule";
    case SQLITE_CANTOPEN: return "ouverture impossible";
    case SQLITE_IOERR: return "erreur de lecture ou d'écriture du disque";
    case SQLITE_PERM:
    case SQLITE_AUTH: return "accès refusé";
    case SQLITE_NOMEM: return commun::phrase_d_erreur_systeme(std::make_error_code(std::errc::not_enough_memory));
    default: return "erreur SQLite " + std::to_string(code_etendu);
  }
}

}  // namespace

// The path sits behind a shared_ptr, so copying that member while the exception travels neither
// allocates nor throws.
BaseIndisponible::BaseIndisponible(const fs::path& fichier, Cause cause, const std::string& detail,
                                   const std::string& phrase)
    : commun::ErreurDite(detail, phrase), fichier_(std::make_shared<const fs::path>(fichier)), cause_(cause) {}

BaseIndisponible BaseIndisponible::de_sqlite(sqlite3* base, const fs::path& fichier, std::string_view quoi) {
  // SQLite leaves the handle null when it cannot allocate the connection, hence out of memory for
  // a null base.
  const int code = base ? sqlite3_extended_errcode(base) : SQLITE_NOMEM;
  // The errno of the last system call that failed, only meaningful after an
  // input-output failure.
  const int primaire = code & 0xff;
  // For other codes errno stays 0: a stale ENOSPC would otherwise win in cause_de and report a
  // full disk.
  const int systeme =
      base && (primaire == SQLITE_IOERR || primaire == SQLITE_FULL || primaire == SQLITE_CANTOPEN)
          ? sqlite3_system_errno(base)
          : 0;
  const Cause cause = cause_de(code, systeme);
  const std::string detail = "veille : " + std::string(quoi) + " sur " + fichier.string() + " (" +
                             (base ? sqlite3_errmsg(base) : "mémoire insuffisante") + ", code " +
                             std::to_string(code) + ", errno " + std::to_string(systeme) + ")";
  return BaseIndisponible(fichier, cause, detail, phrase_de(cause, fichier, raison_de(code, systeme)));
}

void BaseIndisponible::lever(sqlite3* base, const fs::path& fichier, std::string_view quoi) {
  throw de_sqlite(base, fichier, quoi);
}

BaseIndisponible BaseIndisponible::du_systeme(const fs::path& fichier, std::string_view quoi,
                                              const std::error_code& code) {
  // Values from other categories are not errno numbers and could match the disk-full one by
  // accident.
  const bool d_errno = code.category() == std::generic_category() || code.category() == std::system_category();
  // SQLITE_OK matches no case in cause_de, so errno alone decides between disque_plein and autre.
  const Cause cause = d_errno ? cause_de(SQLITE_OK, code.value()) : Cause::autre;
  const std::string detail = "veille : " + std::string(quoi) + " (" + code.message() + ")";
  return BaseIndisponible(fichier, cause, detail, phrase_de(cause, fichier, commun::phrase_d_erreur_systeme(code)));
}

Cause cause_de(int code_etendu, int errno_du_systeme) {
  // Tested before the SQLite code, because a write on a full disk can surface as SQLITE_IOERR,
  // which alone would give autre.
  if (commun::est_disque_plein(errno_du_systeme)) return Cause::disque_plein;
  switch (code_etendu & 0xff) {
    case SQLITE_FULL: return Cause::disque_plein;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return Cause::fichier_abime;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Cause::occupe;
    default: return Cause::autre;
  }
}

fs::path point_de_montage(const fs::path& chemin) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(chemin, ec), ec);
  if (ec) p = chemin;
  struct stat etat {};
  // The file may not exist yet, so climb to the nearest ancestor that stat accepts.
  while (::stat(p.c_str(), &etat) != 0) {
    if (!p.has_parent_path() || p.parent_path() == p) return p;
    p = p.parent_path();
  }
  const dev_t disque = etat.st_dev;
  while (p.has_parent_path() && p.parent_path() != p) {
    struct stat parent {};
    // A change of device marks the mount boundary: with /srv/data on its own disk, /srv/data/x.db
    // climbs to /srv/data and stops there, since /srv has another st_dev.
    if (::stat(p.parent_path().c_str(), &parent) != 0 || parent.st_dev != disque) break;
    p = p.parent_path();
  }
  return p;
}

}  // namespace orvalin::tenders::adapters::sqlite
