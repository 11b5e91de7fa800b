/*
 * Sets up the runtime's log. A message passes first through a masking sink, then to a stream or a
 * size-limited rotating file, where one shared layout turns it into text. The destinations are
 * built completely before they replace the current ones, so a file that cannot be opened returns
 * an error and leaves the previous logging in place.
 */
#include <spdlog/details/file_helper.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ostream_sink.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

#include "bootstrap/bootstrap.hpp"

namespace orvalin::bootstrap {
namespace fs = std::filesystem;

namespace {

// "2026-12-14 13:21:05,123 INFO orvalin.kernel message", local time.
class FormatDuJournal final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const auto secondes = std::chrono::system_clock::to_time_t(msg.time);
    // The remainder keeps only the part below one second: 1765718465123 ms gives 123.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch()).count() % 1000;
    std::tm tm{};
    // Fills a local structure, so threads formatting at the same time share no buffer.
    localtime_r(&secondes, &tm);
    char horodatage[32];
    const auto n = std::strftime(horodatage, sizeof horodatage, "%Y-%m-%d %H:%M:%S", &tm);
    fmt::format_to(std::back_inserter(dest), "{},{:03d} {} {} ", std::string_view(horodatage, n), ms,
                   nom_du_niveau(msg.level), std::string_view(msg.logger_name.data(), msg.logger_name.size()));
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
    dest.push_back('\n');
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<FormatDuJournal>(); }

 private:
  static std::string_view nom_du_niveau(spdlog::level::level_enum niveau) {
    switch (niveau) {
      case spdlog::level::trace:
      case spdlog::level::debug: return "DEBUG";
      case spdlog::level::info: return "INFO";
      case spdlog::level::warn: return "WARNING";
      case spdlog::level::err: return "ERROR";
      case spdlog::level::critical: return "CRITICAL";
      default: return "NOTSET";
    }
  }
};

// One destination behind its own mask: the formatted message, with whatever
// exception text it carries, is masked before the destination sees it.
class SortieMasquee final : public spdlog::sinks::sink {
 public:
  explicit SortieMasquee(std::shared_ptr<spdlog::sinks::sink> interieure) : interieure_(std::move(interieure)) {}
  void log(const spdlog::details::log_msg& msg) override {
    // The copied record only points at this string, which must therefore live until the inner sink
    // has returned.
    const std::string masque = masquer(std::string_view(msg.payload.data(), msg.payload.size()));
    spdlog::details::log_msg copie(msg);
    copie.payload = spdlog::string_view_t(masque.data(), masque.size());
    interieure_->log(copie);
  }
  void flush() override { interieure_->flush(); }
  void set_pattern(const std::string& motif) override { interieure_->set_pattern(motif); }
  // The layout has to reach the inner sink, since this wrapper produces no text itself.
  void set_formatter(std::unique_ptr<spdlog::formatter> f) override { interieure_->set_formatter(std::move(f)); }

 private:
  std::shared_ptr<spdlog::sinks::sink> interieure_;
};

// The log names the user's files and clients: it is created owner-only, and an
// older one is brought back to that.
void preparer_le_fichier_prive(const fs::path& chemin) {
  // The 0600 mode applies only when the file is created, hence the check below for an existing
  // one. O_NOFOLLOW refuses a symbolic link as the last path component.
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;  // the opening that follows says why
  struct stat etat {};
  // Drops the group and other bits without adding owner rights: 0644 becomes 0600, 0444 becomes
  // 0400.
  if (::fstat(fd, &etat) == 0 && (etat.st_mode & 077) != 0) ::fchmod(fd, etat.st_mode & 0600);
  ::close(fd);
}

// Rotating file: "runtime.log", then "runtime.log.1" (newest) and "runtime.log.2".
class FichierTournant final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  FichierTournant(fs::path chemin, std::size_t taille_max, std::size_t sauvegardes)
      : chemin_(std::move(chemin)), taille_max_(taille_max), sauvegardes_(sauvegardes) {
    preparer_le_fichier_prive(chemin_);
    fichier_.open(chemin_.string(), false);
    // Existing content is kept and counted, so the size limit holds across restarts.
    taille_ = fichier_.size();
  }

 protected:
  // The base sink calls this with its mutex held, which is what protects the size and the
  // rotation.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t ligne;
    formatter_->format(msg, ligne);
    // With a limit of 2000000, a file of 1999950 bytes takes a 50-byte line but rotates before a
    // 51-byte one. An empty file never rotates, so an oversized line is written whole.
    if (taille_ > 0 && taille_ + ligne.size() > taille_max_) tourner();
    fichier_.write(ligne);
    fichier_.flush();
    taille_ += ligne.size();
  }
  void flush_() override { fichier_.flush(); }

 private:
  void tourner() {
    fichier_.close();
    std::error_code ec;
    // Goes from the oldest backup down, so each name is freed before it is reused: with two
    // backups, .1 moves to .2, then the current file to .1. The reverse order would overwrite .1
    // before it was saved.
    for (std::size_t i = sauvegardes_; i >= 1; --i) {
      const fs::path vers = chemin_.string() + "." + std::to_string(i);
      const fs::path de = i == 1 ? chemin_ : fs::path(chemin_.string() + "." + std::to_string(i - 1));
      if (!fs::exists(de, ec)) continue;
      fs::remove(vers, ec);
      fs::rename(de, vers, ec);
    }
    // Recreates the file owner-only before spdlog opens it; otherwise the process's umask would
    // decide its rights.
    preparer_le_fichier_prive(chemin_);
    fichier_.open(chemin_.string(), true);
    taille_ = 0;
  }

  fs::path chemin_;
  std::size_t taille_max_;
  std::size_t sauvegardes_;
  spdlog::details::file_helper fichier_;
  std::size_t taille_ = 0;
};

}  // namespace

commun::Resultat<std::shared_ptr<spdlog::logger>> configurer_journal(std::optional<fs::path> fichier,
                                                                     std::ostream* flux) {
  std::vector<spdlog::sink_ptr> destinations;
  if (flux) {
    // The sink keeps a reference to the stream, which must outlive the logging.
    auto s = std::make_shared<spdlog::sinks::ostream_sink_mt>(*flux, /*force_flush=*/true);
    destinations.push_back(std::make_shared<SortieMasquee>(s));
  }
  if (fichier) {
    std::error_code ec;
    // A bare file name has no parent to create, and the error code then stays clear.
    if (fichier->has_parent_path()) commun::creer_dossiers_prives(fichier->parent_path(), ec);
    if (ec)
      return commun::Erreur::de("journal_impossible", "dossier du journal " + fichier->parent_path().string() +
                                                          " impossible à créer : " + ec.message());
    try {
      // Two backups plus the current file bound the log to about 6 MB, oversized lines aside.
      auto s = std::make_shared<FichierTournant>(*fichier, 2'000'000, 2);
      destinations.push_back(std::make_shared<SortieMasquee>(s));
    } catch (const std::exception& e) {
      return commun::Erreur::de("journal_impossible",
                                "fichier du journal " + fichier->string() + " impossible à ouvrir : " + e.what());
    }
  }
  // A formatter has a single owner, so each destination receives its own.
  for (auto& d : destinations) d->set_formatter(std::make_unique<FormatDuJournal>());
  commun::destinations_du_journal()->set_sinks(std::move(destinations));
  commun::fixer_niveau_du_journal(spdlog::level::info);
  return commun::journal(commun::NOM_DU_JOURNAL);
}

void journaliser_exception(spdlog::logger& journal, std::string_view message, const std::exception& e) {
  // Message and exception text form one record, so they are masked and rotated together.
  journal.error("{}\n{}", message, commun::texte_d_exception(e));
}

}  // namespace orvalin::bootstrap
