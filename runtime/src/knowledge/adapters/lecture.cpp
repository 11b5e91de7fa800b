/*
 * Turns a file on disk into page texts, choosing the reader by extension and falling back to plain
 * text for the others. The format readers' own failures are restated as PieceIllisible, so callers
 * see one kind of error for an unreadable document. LecteurDuPoste puts a least-recently-used
 * cache in front of lire_pages: a list holds the entries in order of use and a map finds them by
 * key, both under one mutex.
 */
#include "knowledge/adapters/lecture.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "knowledge/adapters/archive_zip.hpp"
#include "knowledge/adapters/decodage.hpp"
#include "knowledge/adapters/lecteur_docx.hpp"
#include "knowledge/adapters/lecteur_xlsx.hpp"
#include "knowledge/adapters/pdf/pdf.hpp"
#include "mail/mail.hpp"

namespace orvalin::knowledge::adapters {

namespace fs = std::filesystem;
using domain::PieceIllisible;

namespace {

// Binary mode keeps the bytes unchanged for the binary test and the decoding that follow.
std::string lire_octets(const std::string& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux)
    throw fs::filesystem_error("lecture impossible", fs::path(chemin), std::error_code(errno, std::generic_category()));
  std::string octets((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
  if (flux.bad())
    throw fs::filesystem_error("lecture interrompue", fs::path(chemin), std::make_error_code(std::errc::io_error));
  return octets;
}

domain::Pages pages_pdf(const std::string& chemin) {
  auto textes = textes_des_pages(fs::path(chemin));
  if (!textes) {
    // Only errors recognised as an unreadable PDF blame the document; the rest surface as a
    // runtime_error.
    if (knowledge::domain::PdfIllisible::est(textes.erreur())) throw PieceIllisible(textes.erreur().message);
    throw std::runtime_error(textes.erreur().message);
  }
  return domain::Pages(std::move(textes).valeur());
}

}  // namespace

domain::Pages lire_pages(const std::string& chemin) {
  const fs::path p(chemin);
  // Measured before anything is read, so an oversized file is refused without being loaded. A file
  // of exactly OCTETS_MAX bytes passes.
  const std::uintmax_t taille = fs::file_size(p);
  if (taille > domain::OCTETS_MAX)
    throw PieceIllisible("fichier de plus de " + std::to_string(domain::OCTETS_MAX) + " octets");

  // Lower case makes "Rapport.PDF" take the PDF path. The extension alone picks the reader, not
  // the contents.
  const std::string extension = domain::en_minuscules(p.extension().string());
  if (extension == ".pdf") return pages_pdf(chemin);
  if (extension == ".docx") {
    try {
      return domain::Pages({texte_docx(p)});
    } catch (const ArchiveIllisible& e) {
      throw PieceIllisible(std::string("DOCX illisible : ") + e.what());
    }
  }
  if (extension == ".xlsx" || extension == ".xlsm") {
    try {
      return domain::Pages(pages_du_classeur(p, domain::CELLULES_MAX));
    } catch (const ArchiveIllisible& e) {
      throw PieceIllisible(std::string("classeur illisible : ") + e.what());
    }
  }
  if (extension == ".eml" || extension == ".msg") {
    try {
      return domain::Pages({mail::lire_courriel(p)});
    } catch (const mail::CourrielIllisible& e) {
      throw PieceIllisible(e.what());
    }
  }
  const std::string octets = lire_octets(chemin);
  // Tested before decoding, since a file with an unknown extension, or none, reaches this point.
  if (semble_binaire(octets))
    throw PieceIllisible("format " + (extension.empty() ? std::string("sans extension") : extension) +
                         " non lisible (binaire)");
  return domain::Pages({decoder_texte(octets)});
}

domain::Pages LecteurDuPoste::pages(const std::string& chemin) {
  const fs::path p(chemin);
  const std::uintmax_t taille = fs::file_size(p);
  const auto quand = fs::last_write_time(p).time_since_epoch();
  // Size and time are taken before the read. If the file changes meanwhile, its new size or time
  // makes a different key and the next call reads it again.
  const Cle cle{chemin, taille, std::chrono::duration_cast<std::chrono::nanoseconds>(quand).count()};
  {
    std::lock_guard garde(verrou_);
    if (const auto trouve = index_.find(cle); trouve != index_.end()) {
      // splice moves the node without copying it and keeps iterators valid, so index_ needs no
      // update.
      entrees_.splice(entrees_.begin(), entrees_, trouve->second);
      return trouve->second->second;
    }
  }
  // Read outside the lock: two threads missing on one file both read it.
  domain::Pages lues = lire_pages(chemin);
  std::lock_guard garde(verrou_);
  // Looked up again because another thread may have stored the same key during the read. A second
  // node for one key would break the pairing of list and map.
  if (const auto trouve = index_.find(cle); trouve != index_.end()) {
    trouve->second->second = lues;
    entrees_.splice(entrees_.begin(), entrees_, trouve->second);
  } else {
    entrees_.emplace_front(cle, lues);
    index_[cle] = entrees_.begin();
  }
  while (entrees_.size() > capacite_) {
    // The map entry goes first, as its key is read from the list node about to be removed. With a
    // capacity of 0 the new entry leaves at once and lues is still returned.
    index_.erase(entrees_.back().first);
    entrees_.pop_back();
  }
  return lues;
}

std::size_t LecteurDuPoste::taille() const {
  std::lock_guard garde(verrou_);
  return entrees_.size();
}

}  // namespace orvalin::knowledge::adapters
