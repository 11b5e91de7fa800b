/*
 * Handles zip containers along two separate paths. ArchiveZip opens a package read-only, judges
 * its whole directory in the constructor, then hands single parts to a streaming XML reader
 * through a callback that counts bytes; it reports failures as ArchiveIllisible, or as a
 * filesystem_error when the file itself cannot be opened or read. decompresser_le_depot unpacks a
 * dropped archive in two passes: the first judges every entry from the directory alone, the second
 * writes the files and holds the real bytes to what was declared. Its refusals are ArchiveRefusee
 * with a sentence from motifs.
 */
#include "knowledge/adapters/archive_zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <zip.h>

namespace orvalin::knowledge::adapters {

namespace {

// Names an office document never holds: they would be the first step of a
// path traversal if the parts were ever extracted.
bool nom_suspect(std::string_view nom) {
  if (nom.empty() || nom.front() == '/' || nom.front() == '\\') return true;
  if (nom.find('\\') != std::string_view::npos || nom.find('\0') != std::string_view::npos) return true;
  // A colon in second place marks a drive prefix, so "C:x" is refused.
  if (nom.size() > 1 && nom[1] == ':') return true;
  std::size_t debut = 0;
  // The bound is <= so that an empty last component is visited too. Whole components are compared:
  // "a/../b" is refused while "a..b/c" passes.
  while (debut <= nom.size()) {
    auto fin = nom.find('/', debut);
    if (fin == std::string_view::npos) fin = nom.size();
    if (nom.substr(debut, fin - debut) == "..") return true;
    debut = fin + 1;
  }
  return false;
}

// State handed to the read callback through its untyped context pointer. restant starts at the
// byte allowance and falls with each read; trop tells the caller that a failed read came from the
// allowance and not from the zip stream or the XML.
struct Flux {
  zip_file_t* fichier = nullptr;
  std::uint64_t restant = 0;  // bytes still allowed
  bool trop = false;
};

// Read callback of the XML reader: the number of bytes read, 0 at the end of the entry, -1 to
// abort. The allowance is tested after the read, so a chunk that exceeds it is dropped whole. With
// restant at 100, a chunk of 64 leaves 36, and a second chunk of 64 sets trop and returns -1.
int lire_flux(void* contexte, char* tampon, int taille) {
  auto* flux = static_cast<Flux*>(contexte);
  const auto lus = zip_fread(flux->fichier, tampon, static_cast<zip_uint64_t>(taille));
  if (lus < 0) return -1;
  if (static_cast<std::uint64_t>(lus) > flux->restant) {
    flux->trop = true;
    return -1;
  }
  flux->restant -= static_cast<std::uint64_t>(lus);
  return static_cast<int>(lus);
}

struct FermerFichier {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

ArchiveZip::ArchiveZip(const std::filesystem::path& chemin) {
  int erreur = 0;
  // ZIP_CHECKCONS makes libzip compare the local headers with the central directory and fail when
  // they disagree.
  archive_ = zip_open(chemin.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &erreur);
  if (!archive_) {
    // These codes mean that the file could not be reached or read, not that its content is wrong.
    // They leave as a filesystem error so that the caller can tell the two cases apart.
    if (erreur == ZIP_ER_OPEN || erreur == ZIP_ER_READ || erreur == ZIP_ER_NOENT) {
      zip_error_t e;
      zip_error_init_with_code(&e, erreur);
      const std::string texte = zip_error_strerror(&e);
      zip_error_fini(&e);
      throw std::filesystem::filesystem_error(texte, chemin, std::make_error_code(std::errc::io_error));
    }
    throw ArchiveIllisible("archive zip invalide");
  }
  // The destructor does not run when a constructor throws, so each refusal below needs the archive
  // discarded here.
  try {
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    if (n < 0) throw ArchiveIllisible("archive zip invalide");
    if (n > ENTREES_ZIP_MAX) throw ArchiveIllisible("archive zip suspecte (trop d'entrées)");
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(archive_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
        throw ArchiveIllisible("archive zip invalide");
      if (nom_suspect(st.name)) throw ArchiveIllisible("archive zip suspecte (nom d'entrée)");
      // A size the directory does not give counts as 0 in these checks; parcourir_xml then limits
      // the read by max_octets instead.
      const std::uint64_t taille = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
      const std::uint64_t compresse = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
      if (taille > PARTIE_MAX) throw ArchiveIllisible("archive zip suspecte (entrée trop grande)");
      // The ratio is tested as a product, and a compressed size of 0 counts as 1 so that it still
      // has a limit. An entry of 2,097,152 bytes packed into 10,000 is refused, since 200 times
      // 10,000 is 2,000,000; packed into 10,500 it passes, the limit then being 2,100,000.
      if (taille > TAUX_A_PARTIR_DE && taille > TAUX_MAX * std::max<std::uint64_t>(compresse, 1))
        throw ArchiveIllisible("archive zip suspecte (taux de compression)");
      // The sum cannot wrap: it is at most TOTAL_MAX before the addition and one entry adds at
      // most PARTIE_MAX, so it stays within 3 GiB.
      total += taille;
      if (total > TOTAL_MAX) throw ArchiveIllisible("archive zip suspecte (taille totale)");
    }
  } catch (...) {
    zip_discard(archive_);
    throw;
  }
}

ArchiveZip::~ArchiveZip() {
  // Discarding closes the archive without writing anything back to the file.
  if (archive_) zip_discard(archive_);
}

bool ArchiveZip::contient(std::string_view nom) const {
  return zip_name_locate(archive_, std::string(nom).c_str(), 0) >= 0;
}

std::vector<std::string> ArchiveZip::noms() const {
  std::vector<std::string> noms;
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* nom = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0)) noms.emplace_back(nom);
  return noms;
}

void ArchiveZip::parcourir_xml(std::string_view nom, std::uint64_t max_octets,
                               const std::function<bool(xmlTextReader*)>& visiter) const {
  const std::string nom_texte(nom);
  const zip_int64_t index = zip_name_locate(archive_, nom_texte.c_str(), 0);
  if (index < 0) throw ArchiveIllisible("partie manquante (" + nom_texte + ")");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
    throw ArchiveIllisible("archive zip invalide");
  // Refused on the declared size before a byte is decompressed; the callback's allowance then
  // covers what the stream really yields.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > max_octets)
    throw ArchiveIllisible("partie trop grande (" + nom_texte + ")");

  std::unique_ptr<zip_file_t, FermerFichier> fichier(zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0));
  if (!fichier) throw ArchiveIllisible("entrée zip illisible (" + nom_texte + ")");
  // The declared size bounds the read: a header that lies about it stops here.
  Flux flux{fichier.get(), (st.valid & ZIP_STAT_SIZE) ? st.size : max_octets, false};
  const auto lecture = adapters::parcourir_xml(lire_flux, &flux, visiter);
  if (lecture.fin == LectureXml::Fin::erreur) {
    // trop is looked at first because an aborted read reaches the XML reader as a plain error, and
    // would otherwise be reported as invalid XML.
    if (flux.trop) throw ArchiveIllisible("archive zip suspecte (taille réelle d'une entrée)");
    throw ArchiveIllisible("XML invalide (" + nom_texte + ")");
  }
  if (lecture.fin == LectureXml::Fin::dtd) throw ArchiveIllisible("XML avec DTD refusé (" + nom_texte + ")");
}

// --- Dropped archives ----------------------------------------------------------

namespace {

namespace fs = std::filesystem;
using domain::ArchiveRefusee;
namespace motifs = domain::motifs;

struct Jeter {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The bytes in a single-byte code page, or nothing when one of them is not
// defined there.
std::optional<std::string> depuis_la_page(const char* page, std::string_view octets) {
  UErrorCode statut = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> convertisseur(ucnv_open(page, &statut), &ucnv_close);
  if (U_FAILURE(statut)) return std::nullopt;
  // By default ICU silently substitutes a byte it cannot map. The stop callback turns it into an
  // error, which is what lets nom_d_entree move on to its next code page.
  ucnv_setToUCallBack(convertisseur.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &statut);
  std::vector<UChar> sortie(octets.size() * 2 + 1);
  const int32_t n = ucnv_toUChars(convertisseur.get(), sortie.data(), static_cast<int32_t>(sortie.size()),
                                  octets.data(), static_cast<int32_t>(octets.size()), &statut);
  if (U_FAILURE(statut)) return std::nullopt;
  std::string utf8;
  icu::UnicodeString(sortie.data(), n).toUTF8String(utf8);
  return utf8;
}

bool ascii(std::string_view octets) {
  return std::all_of(octets.begin(), octets.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::vector<std::string_view> composants(std::string_view nom) {
  std::vector<std::string_view> parts;
  std::size_t debut = 0;
  // Empty components are kept for the callers to judge: "a//b/" gives "a", "", "b" and "", and an
  // empty name gives one empty component.
  while (debut <= nom.size()) {
    auto fin = nom.find('/', debut);
    if (fin == std::string_view::npos) fin = nom.size();
    parts.push_back(nom.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return parts;
}

// Expects "\" already turned into "/", or "..\x" would count as a single component and pass. A
// colon is refused anywhere in the first component, so "C:/x" and "ab:c" both fail while "a/b:c"
// passes.
bool sort_du_dossier(std::string_view nom) {
  if (!nom.empty() && nom.front() == '/') return true;
  const auto parts = composants(nom);
  if (!parts.empty() && parts.front().find(':') != std::string_view::npos) return true;
  return std::any_of(parts.begin(), parts.end(), [](std::string_view p) { return p == ".."; });
}

// Separates the codes that come from the disk or from memory, whose text goes into the refusal,
// from the others, which are reported as a damaged archive.
bool erreur_du_systeme(int code) {
  return code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_WRITE || code == ZIP_ER_NOENT ||
         code == ZIP_ER_MEMORY || code == ZIP_ER_TMPOPEN || code == ZIP_ER_SEEK;
}

[[noreturn]] void refuser_l_erreur(zip_error_t* erreur) {
  const int code = zip_error_code_zip(erreur);
  if (erreur_du_systeme(code)) throw ArchiveRefusee(motifs::decompression_impossible(zip_error_strerror(erreur)));
  throw ArchiveRefusee(std::string(motifs::ABIME));
}

[[noreturn]] void refuser_errno(int code) { throw ArchiveRefusee(motifs::decompression_impossible(std::strerror(code))); }

// What the judging pass keeps for the writing pass: index finds the entry again whatever its name
// was decoded to, and taille is the ceiling its stream is held to.
struct Entree {
  zip_uint64_t index;
  std::string nom;  // as the user saw it, "\" made "/"
  std::uint64_t taille;
};

// Closes the file when an exception leaves the write loop. Code that closes fd itself must set it
// to -1, or the same number would be closed twice, perhaps after another thread has been given it.
struct Descripteur {
  int fd = -1;
  ~Descripteur() {
    if (fd >= 0) ::close(fd);
  }
};

void creer_dossier(const fs::path& dossier) {
  if (::mkdir(dossier.c_str(), 0777) == 0) return;
  // Saved at once because lstat may overwrite errno. lstat does not follow links, so a link to a
  // folder is not accepted in place of a folder.
  const int code = errno;
  struct stat etat {};
  // Only a folder this unpacking made itself may already be there.
  if (code == EEXIST && ::lstat(dossier.c_str(), &etat) == 0 && S_ISDIR(etat.st_mode)) return;
  refuser_errno(code);
}

void creer_les_dossiers(const fs::path& racine, const fs::path& relatif) {
  fs::path courant = racine;
  // Parents are made one by one because an archive may hold "a/b/c.txt" without any entry for "a"
  // or "a/b". An empty relatif, the parent of a top-level file, makes nothing.
  for (const auto& part : relatif) {
    courant /= part;
    creer_dossier(courant);
  }
}

}  // namespace

std::string nom_d_entree(std::string_view octets, bool utf8) {
  // ASCII bytes read the same in UTF-8 and in both code pages, so they need no conversion. When
  // neither page decodes the others, the raw bytes are returned as the name.
  if (utf8 || ascii(octets)) return std::string(octets);
  if (auto nom = depuis_la_page("ibm-850", octets)) return *nom;
  if (auto nom = depuis_la_page("ibm-437", octets)) return *nom;
  return std::string(octets);
}

void decompresser_le_depot(const fs::path& chemin, const fs::path& dossier_de_travail,
                           const domain::BornesDeDepot& bornes) {
  // Through a source, so that a system failure keeps its errno for the sentence.
  zip_error_t erreur;
  zip_error_init(&erreur);
  zip_source_t* fichier = zip_source_file_create(chemin.c_str(), 0, -1, &erreur);
  std::unique_ptr<zip_t, Jeter> archive(
      fichier ? zip_open_from_source(fichier, ZIP_RDONLY | ZIP_CHECKCONS, &erreur) : nullptr);
  if (!archive) {
    // libzip takes over the source only when the open succeeds; after a failure it still has to be
    // freed here.
    if (fichier) zip_source_free(fichier);
    const int code = zip_error_code_zip(&erreur);
    // Copied before zip_error_fini, which releases the text.
    const std::string texte = zip_error_strerror(&erreur);
    zip_error_fini(&erreur);
    if (erreur_du_systeme(code)) throw ArchiveRefusee(motifs::decompression_impossible(texte));
    throw ArchiveRefusee(std::string(motifs::ABIME));
  }
  zip_error_fini(&erreur);
  const zip_int64_t n = zip_get_num_entries(archive.get(), 0);
  if (n < 0) throw ArchiveRefusee(std::string(motifs::ABIME));
  if (static_cast<std::uint64_t>(n) > bornes.entrees_max) throw ArchiveRefusee(motifs::trop_d_entrees(bornes.entrees_max));

  // The whole directory is judged before the work folder exists.
  std::vector<Entree> entrees;
  entrees.reserve(static_cast<std::size_t>(n));
  std::uint64_t annonce = 0;
  for (zip_int64_t i = 0; i < n; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    // The raw flag returns the stored bytes, which nom_d_entree needs to choose the encoding
    // itself.
    if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      throw ArchiveRefusee(std::string(motifs::ABIME));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      throw ArchiveRefusee(std::string(motifs::MOT_DE_PASSE));
    const std::string_view brut = st.name;
    // libzip hands a name back unchanged under the strict reading only when
    // the entry carries the UTF-8 flag: without it the bytes go through CP437.
    const char* strict = zip_get_name(archive.get(), index, ZIP_FL_ENC_STRICT);
    const bool drapeau_utf8 = strict && brut == strict;
    std::string nom = nom_d_entree(brut, drapeau_utf8);
    std::replace(nom.begin(), nom.end(), '\\', '/');
    if (sort_du_dossier(nom)) throw ArchiveRefusee(std::string(motifs::CHEMINS_SORTANTS));
    const std::uint64_t taille = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    const std::uint64_t compresse = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    annonce += taille;
    if (annonce > bornes.octets_decompresses)
      throw ArchiveRefusee(motifs::trop_decompresse_annonce(bornes.octets_decompresses));
    // Divided first, so that a forged compressed size cannot overflow the product.
    const std::uint64_t taux = std::max<std::uint64_t>(bornes.taux_max, 1);
    // Above the size threshold, a bound of 100 with 1,000,000 compressed bytes allows exactly
    // 100,000,000 bytes and refuses one more. Once the division test holds, taux * base is at most
    // taille, so the product fits. The floor of 1 on taux avoids a division by zero, and the one
    // on base gives an empty compressed size a limit.
    const std::uint64_t base = std::max<std::uint64_t>(compresse, 1);
    if (taille > domain::TAUX_A_PARTIR_DE_DEPOT && taille / taux >= base && taille > taux * base)
      throw ArchiveRefusee(std::string(motifs::TAUX_ANORMAL));
    entrees.push_back({index, std::move(nom), taille});
  }

  // mkdir fails on any existing path, even a link, and this is what guarantees that the work
  // folder starts empty.
  if (::mkdir(dossier_de_travail.c_str(), 0777) != 0) refuser_errno(errno);
  const fs::path racine = dossier_de_travail.lexically_normal();
  constexpr std::size_t BLOC = 1 << 20;
  std::vector<char> tampon(BLOC);
  std::uint64_t ecrits = 0;
  for (const auto& entree : entrees) {
    fs::path relatif;
    // Empty and "." components vanish, so "./a//b" becomes "a/b"; ".." was already refused in the
    // first pass.
    for (auto part : composants(entree.nom))
      if (!part.empty() && part != ".") relatif /= std::string(part);
    const bool dossier = !entree.nom.empty() && entree.nom.back() == '/';
    // Nothing left means the root itself: a folder entry such as "./" is already there, whereas a
    // file cannot take that place.
    if (relatif.empty()) {
      if (dossier) continue;
      throw ArchiveRefusee(std::string(motifs::CHEMINS_SORTANTS));
    }
    const fs::path destination = (racine / relatif).lexically_normal();
    // Compared component by component and not as text, so that "/t/ab" is not taken for a child of
    // "/t/a". The destination must hold the whole root and at least one component more.
    const auto [fin_racine, reste] = std::mismatch(racine.begin(), racine.end(), destination.begin(), destination.end());
    if (fin_racine != racine.end() || reste == destination.end())
      throw ArchiveRefusee(std::string(motifs::CHEMINS_SORTANTS));
    if (dossier) {
      creer_les_dossiers(racine, relatif);
      continue;
    }
    creer_les_dossiers(racine, relatif.parent_path());

    std::unique_ptr<zip_file_t, FermerFichier> source(zip_fopen_index(archive.get(), entree.index, 0));
    if (!source) refuser_l_erreur(zip_get_error(archive.get()));
    // The open below truncates and does not demand a new file, so when two entries share a path
    // the later one's bytes replace the earlier one's.
    Descripteur cible;
    // Never through a link, never a mode bit of the archive's.
    cible.fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (cible.fd < 0) refuser_errno(errno);
    std::uint64_t de_l_entree = 0;
    for (;;) {
      const zip_int64_t lus = zip_fread(source.get(), tampon.data(), BLOC);
      if (lus < 0) refuser_l_erreur(zip_file_get_error(source.get()));
      if (lus == 0) break;
      // Both counts rise before the write, so a chunk in excess never reaches the disk.
      // de_l_entree holds the entry to its declared size, which is 0 when the directory gave none;
      // ecrits holds the whole archive to the drop's bound.
      de_l_entree += static_cast<std::uint64_t>(lus);
      ecrits += static_cast<std::uint64_t>(lus);
      // A header that declared less than the stream holds is a damaged (or forged) entry.
      if (de_l_entree > entree.taille) throw ArchiveRefusee(std::string(motifs::ABIME));
      if (ecrits > bornes.octets_decompresses) throw ArchiveRefusee(std::string(motifs::TROP_DECOMPRESSE));
      const char* p = tampon.data();
      auto reste_a_ecrire = static_cast<std::size_t>(lus);
      while (reste_a_ecrire > 0) {
        // write may accept only part of the buffer, so the pointer and the remainder move by what
        // it took; a call interrupted by a signal is repeated.
        const ssize_t w = ::write(cible.fd, p, reste_a_ecrire);
        if (w < 0) {
          if (errno == EINTR) continue;
          refuser_errno(errno);
        }
        p += w;
        reste_a_ecrire -= static_cast<std::size_t>(w);
      }
    }
    // Some file systems report a failed write only at close, so this result counts too. fd becomes
    // -1 either way, to keep the destructor from closing it again.
    if (::close(cible.fd) != 0) {
      cible.fd = -1;
      refuser_errno(errno);
    }
    cible.fd = -1;
  }
}

}  // namespace orvalin::knowledge::adapters
