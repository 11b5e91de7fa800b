#include "knowledge/adapters/archive_zip.hpp"

#include <mutex>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <zip.h>

namespace orvalin::knowledge::adapters {

namespace {

void initialiser_libxml() {
  static std::once_flag fait;
  std::call_once(fait, [] { xmlInitParser(); });
}

// Names an office document never holds: they would be the first step of a
// path traversal if the parts were ever extracted.
bool nom_suspect(std::string_view nom) {
  if (nom.empty() || nom.front() == '/' || nom.front() == '\\') return true;
  if (nom.find('\\') != std::string_view::npos || nom.find('\0') != std::string_view::npos) return true;
  if (nom.size() > 1 && nom[1] == ':') return true;
  std::size_t debut = 0;
  while (debut <= nom.size()) {
    auto fin = nom.find('/', debut);
    if (fin == std::string_view::npos) fin = nom.size();
    if (nom.substr(debut, fin - debut) == "..") return true;
    debut = fin + 1;
  }
  return false;
}

struct Flux {
  zip_file_t* fichier = nullptr;
  std::uint64_t restant = 0;  // bytes still allowed
  bool trop = false;
};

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

int fermer_flux(void*) { return 0; }

struct LibererLecteur {
  void operator()(xmlTextReader* l) const { xmlFreeTextReader(l); }
};
struct FermerFichier {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

ArchiveZip::ArchiveZip(const std::filesystem::path& chemin) {
  int erreur = 0;
  archive_ = zip_open(chemin.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &erreur);
  if (!archive_) {
    if (erreur == ZIP_ER_OPEN || erreur == ZIP_ER_READ || erreur == ZIP_ER_NOENT) {
      zip_error_t e;
      zip_error_init_with_code(&e, erreur);
      const std::string texte = zip_error_strerror(&e);
      zip_error_fini(&e);
      throw std::filesystem::filesystem_error(texte, chemin, std::make_error_code(std::errc::io_error));
    }
    throw ArchiveIllisible("archive zip invalide");
  }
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
      const std::uint64_t taille = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
      const std::uint64_t compresse = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
      if (taille > PARTIE_MAX) throw ArchiveIllisible("archive zip suspecte (entrée trop grande)");
      if (taille > TAUX_A_PARTIR_DE && taille > TAUX_MAX * std::max<std::uint64_t>(compresse, 1))
        throw ArchiveIllisible("archive zip suspecte (taux de compression)");
      total += taille;
      if (total > TOTAL_MAX) throw ArchiveIllisible("archive zip suspecte (taille totale)");
    }
  } catch (...) {
    zip_discard(archive_);
    throw;
  }
}

ArchiveZip::~ArchiveZip() {
  if (archive_) zip_discard(archive_);
}

bool ArchiveZip::contient(std::string_view nom) const {
  return zip_name_locate(archive_, std::string(nom).c_str(), 0) >= 0;
}

void ArchiveZip::parcourir_xml(std::string_view nom, std::uint64_t max_octets,
                               const std::function<bool(xmlTextReader*)>& visiter) const {
  initialiser_libxml();
  const std::string nom_texte(nom);
  const zip_int64_t index = zip_name_locate(archive_, nom_texte.c_str(), 0);
  if (index < 0) throw ArchiveIllisible("partie manquante (" + nom_texte + ")");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
    throw ArchiveIllisible("archive zip invalide");
  if ((st.valid & ZIP_STAT_SIZE) && st.size > max_octets)
    throw ArchiveIllisible("partie trop grande (" + nom_texte + ")");

  std::unique_ptr<zip_file_t, FermerFichier> fichier(zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0));
  if (!fichier) throw ArchiveIllisible("entrée zip illisible (" + nom_texte + ")");
  // The declared size bounds the read: a header that lies about it stops here.
  Flux flux{fichier.get(), (st.valid & ZIP_STAT_SIZE) ? st.size : max_octets, false};
  // No network, no external DTD, no entity substitution; a DTD is refused below.
  std::unique_ptr<xmlTextReader, LibererLecteur> lecteur(xmlReaderForIO(
      lire_flux, fermer_flux, &flux, nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!lecteur) throw ArchiveIllisible("XML illisible (" + nom_texte + ")");
  for (;;) {
    const int r = xmlTextReaderRead(lecteur.get());
    if (r == 0) break;
    if (r < 0) {
      if (flux.trop) throw ArchiveIllisible("archive zip suspecte (taille réelle d'une entrée)");
      throw ArchiveIllisible("XML invalide (" + nom_texte + ")");
    }
    const int type = xmlTextReaderNodeType(lecteur.get());
    if (type == XML_READER_TYPE_DOCUMENT_TYPE || type == XML_READER_TYPE_ENTITY_REFERENCE)
      throw ArchiveIllisible("XML avec DTD refusé (" + nom_texte + ")");
    if (!visiter(lecteur.get())) break;
  }
}

std::string_view nom_local(xmlTextReader* lecteur) {
  const xmlChar* nom = xmlTextReaderConstLocalName(lecteur);
  return nom ? std::string_view(reinterpret_cast<const char*>(nom)) : std::string_view();
}

std::optional<std::string> attribut(xmlTextReader* lecteur, const char* nom) {
  xmlChar* valeur = xmlTextReaderGetAttribute(lecteur, reinterpret_cast<const xmlChar*>(nom));
  if (!valeur) return std::nullopt;
  std::string texte(reinterpret_cast<const char*>(valeur));
  xmlFree(valeur);
  return texte;
}

std::optional<std::string> attribut_local(xmlTextReader* lecteur, std::string_view nom) {
  std::optional<std::string> trouve;
  if (xmlTextReaderMoveToFirstAttribute(lecteur) != 1) return trouve;
  do {
    if (nom_local(lecteur) == nom) {
      const xmlChar* v = xmlTextReaderConstValue(lecteur);
      trouve = v ? std::string(reinterpret_cast<const char*>(v)) : std::string();
      break;
    }
  } while (xmlTextReaderMoveToNextAttribute(lecteur) == 1);
  xmlTextReaderMoveToElement(lecteur);
  return trouve;
}

std::string valeur_du_noeud(xmlTextReader* lecteur) {
  const xmlChar* v = xmlTextReaderConstValue(lecteur);
  return v ? std::string(reinterpret_cast<const char*>(v)) : std::string();
}

}  // namespace orvalin::knowledge::adapters
