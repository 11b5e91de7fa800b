/*
 * Finds the fonts a document may use and settles which one stands for a name read in a file. Font
 * files are read whole, then checked for format, completeness and embedding rights before their
 * names count. Installed folders are grouped into families by those names, while shipped folders
 * go by file name and must be readable. The catalogue builds both sets and the TOML table on first
 * use, under one lock, and resolves a name by trying shorter and shorter forms, then alias, known
 * lists, installed families and a fallback by class. Chosen files are loaded once into shared
 * faces ready for HarfBuzz.
 */
#include "documents/adapters/polices.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>
#include <unicode/unistr.h>

#include "documents/adapters/modeles.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

namespace fs = std::filesystem;
using commun::Erreur;
using commun::Resultat;

namespace {

auto journal() { return commun::journal("orvalin.documents"); }

bool blanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool minuscule(char c) { return c >= 'a' && c <= 'z'; }
bool majuscule(char c) { return c >= 'A' && c <= 'Z'; }

std::string en_minuscules(std::string_view texte) {
  std::string r(texte);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Runs of blanks separate words, so no empty word comes out; a text of blanks alone gives an empty
// list.
std::vector<std::string> mots(std::string_view texte) {
  std::vector<std::string> liste;
  std::string mot;
  for (char c : texte) {
    if (blanc(c)) {
      if (!mot.empty()) liste.push_back(std::move(mot));
      // A moved-from string has an unspecified value: clearing it gives the next word an empty
      // start.
      mot.clear();
    } else {
      mot += c;
    }
  }
  if (!mot.empty()) liste.push_back(std::move(mot));
  return liste;
}

// The first n words joined by single spaces; n must not exceed the size of the list.
std::string joints(const std::vector<std::string>& liste, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) r += ' ';
    r += liste[i];
  }
  return r;
}

// Vendor suffixes and weight or style words dropped from the end of a name.
constexpr std::array<std::string_view, 25> SUFFIXES{
    "lt",       "mt",   "ps",     "com",    "std",  "psmt",      "thin",     "extralight", "ultralight",
    "light",    "regular", "book", "roman", "medium", "semibold", "demibold", "demi",       "bold",
    "extrabold", "ultrabold", "heavy", "black", "italic", "oblique", "it"};

// Names are compared through cle, so case, blanks, hyphens and underscores do not count. The
// result is the list's own spelling, not the caller's, and it points into the list.
template <typename Liste>
std::optional<std::string_view> de_la_liste(const Liste& liste, std::string_view famille) {
  const std::string k = cle(famille);
  for (std::string_view nom : liste)
    if (cle(nom) == k) return nom;
  return std::nullopt;
}

// --- FreeType ----------------------------------------------------------------------

struct BibliothequeFreeType {
  // Null when FreeType could not start; noms_avec turns that into an error.
  FT_Library bibliotheque = nullptr;
  BibliothequeFreeType() {
    if (FT_Init_FreeType(&bibliotheque) != 0) bibliotheque = nullptr;
  }
  ~BibliothequeFreeType() {
    if (bibliotheque) FT_Done_FreeType(bibliotheque);
  }
  // A copy would release the same library a second time.
  BibliothequeFreeType(const BibliothequeFreeType&) = delete;
  BibliothequeFreeType& operator=(const BibliothequeFreeType&) = delete;
};

// Releases the face on each return path of noms_avec. The library belongs to the caller and
// outlives it, as FreeType requires.
struct FaceFreeType {
  FT_Face face = nullptr;
  ~FaceFreeType() {
    if (face) FT_Done_Face(face);
  }
};

std::string depuis_utf16be(const FT_Byte* octets, FT_UInt n) {
  std::u16string unites;
  // Two bytes make one unit, high byte first: 00 41 gives U+0041, "A". An odd last byte is
  // dropped. Surrogate pairs go through as two units, which ICU joins.
  for (FT_UInt i = 0; i + 1 < n; i += 2) unites.push_back(static_cast<char16_t>((octets[i] << 8) | octets[i + 1]));
  std::string r;
  icu::UnicodeString(unites.data(), static_cast<int32_t>(unites.size())).toUTF8String(r);
  return r;
}

// One name of the name table: Windows Unicode (US English first), else the
// Unicode platform, else the Macintosh one read as UTF-8.
std::optional<std::string> nom_de_la_table(FT_Face face, FT_UShort identifiant) {
  const FT_UInt n = FT_Get_Sfnt_Name_Count(face);
  std::optional<std::string> windows, unicode, mac;
  for (FT_UInt i = 0; i < n; ++i) {
    FT_SfntName nom;
    if (FT_Get_Sfnt_Name(face, i, &nom) != 0 || nom.name_id != identifiant || nom.string_len == 0) continue;
    if (nom.platform_id == TT_PLATFORM_MICROSOFT &&
        (nom.encoding_id == TT_MS_ID_UNICODE_CS || nom.encoding_id == TT_MS_ID_UCS_4)) {
      // A US English record replaces a name kept earlier in another language, and another language
      // fills the slot just while it is empty: English wins wherever it stands in the table.
      if (nom.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES || !windows)
        windows = depuis_utf16be(nom.string, nom.string_len);
    } else if (nom.platform_id == TT_PLATFORM_APPLE_UNICODE) {
      if (!unicode) unicode = depuis_utf16be(nom.string, nom.string_len);
    } else if (nom.platform_id == TT_PLATFORM_MACINTOSH && nom.encoding_id == TT_MAC_ID_ROMAN) {
      if (!mac) mac = commun::decoder_utf8(std::string_view(reinterpret_cast<const char*>(nom.string), nom.string_len));
    }
  }
  if (windows) return windows;
  if (unicode) return unicode;
  return mac;
}

// Every table the directory lists is whole in the bytes: FreeType leaves out the
// tables that run past the end of a truncated file, HarfBuzz cuts them short.
bool tables_entieres(FT_Face face, std::string_view octets) {
  // The blob borrows the caller's bytes without copying them, which is enough here because
  // everything made from it is released before the return.
  hb_blob_t* blob = hb_blob_create(octets.data(), static_cast<unsigned>(octets.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  hb_face_t* hb = hb_face_create(blob, 0);
  // The face holds its own reference to the blob, so this one can go at once.
  hb_blob_destroy(blob);
  bool entieres = true;
  std::array<hb_tag_t, 64> etiquettes;
  unsigned debut = 0;
  unsigned lues = 0;
  do {
    // Goes in as the room available and comes back as the number of tags written. A full batch may
    // have a successor: 70 tables come as 64, then 6, and the short batch ends the loop.
    lues = static_cast<unsigned>(etiquettes.size());
    const unsigned total = hb_face_get_table_tags(hb, debut, &lues, etiquettes.data());
    if (total == 0) entieres = false;
    for (unsigned i = 0; i < lues && entieres; ++i) {
      FT_ULong longueur = 0;
      // With no buffer and a length of 0, FreeType loads nothing and just reports the size of the
      // table.
      if (FT_Load_Sfnt_Table(face, etiquettes[i], 0, nullptr, &longueur) != 0) {
        entieres = false;
        break;
      }
      hb_blob_t* table = hb_face_reference_table(hb, etiquettes[i]);
      // The two libraries treat a table that overruns the file differently, so a difference in
      // length reveals the cut.
      if (hb_blob_get_length(table) != longueur) entieres = false;
      hb_blob_destroy(table);
    }
    debut += lues;
  } while (entieres && lues == etiquettes.size());
  hb_face_destroy(hb);
  return entieres;
}

// Checks a font from its bytes, cheapest test first, and reads its names. FreeType does not copy
// the bytes, so they must stay in place until the face is released at the end.
Resultat<NomsDePolice> noms_avec(FT_Library bibliotheque, std::string_view octets) {
  if (!bibliotheque) return Erreur::de("police_illisible", "FreeType n'a pas pu démarrer");
  FaceFreeType f;
  const FT_Error code = FT_New_Memory_Face(bibliotheque, reinterpret_cast<const FT_Byte*>(octets.data()),
                                           static_cast<FT_Long>(octets.size()), 0, &f.face);
  if (code != 0) {
    // FT_Error_String returns null when FreeType was built without its messages; the numeric code
    // then stands in.
    const char* texte = FT_Error_String(code);
    return Erreur::de("police_illisible", std::string("police illisible (") + (texte ? texte : "erreur FreeType " + std::to_string(code)) + ")");
  }
  if (!FT_IS_SFNT(f.face) || !FT_IS_SCALABLE(f.face))
    return Erreur::de("police_illisible", "ce n'est pas une police TrueType ou OpenType vectorielle");
  if (!tables_entieres(f.face, octets)) return Erreur::de("police_illisible", "police tronquée");
  const FT_UShort droits = FT_Get_FSType_Flags(f.face);
  // The low four bits are compared as a whole: 0x0002 alone is refused, but 0x0006 passes this
  // test because a more permissive right is set too. The other two flags are independent and each
  // is enough to refuse.
  const bool restreinte = (droits & 0x000F) == FT_FSTYPE_RESTRICTED_LICENSE_EMBEDDING;
  if (restreinte || (droits & FT_FSTYPE_NO_SUBSETTING) || (droits & FT_FSTYPE_BITMAP_EMBEDDING_ONLY))
    return Erreur::de("police_non_incorporable", "la licence de cette police interdit de l'incorporer dans un PDF");
  NomsDePolice noms;
  // The typographic names group the weights of a family under one name.
  noms.famille = nom_de_la_table(f.face, TT_NAME_ID_TYPOGRAPHIC_FAMILY)
                     .value_or(nom_de_la_table(f.face, TT_NAME_ID_FONT_FAMILY).value_or(""));
  noms.style = nom_de_la_table(f.face, TT_NAME_ID_TYPOGRAPHIC_SUBFAMILY)
                   .value_or(nom_de_la_table(f.face, TT_NAME_ID_FONT_SUBFAMILY).value_or(""));
  // Without a usable record in the name table, FreeType's own reading of the names serves. A
  // missing style is accepted, a missing family is not, since families are grouped by it.
  if (noms.famille.empty() && f.face->family_name) noms.famille = f.face->family_name;
  if (noms.style.empty() && f.face->style_name) noms.style = f.face->style_name;
  if (noms.famille.empty()) return Erreur::de("police_illisible", "police sans nom de famille");
  return noms;
}

// Makes spellings of one style meet: "Semi Bold" and "SemiBold" both become "semibold", the form
// that premier is asked for.
std::string cle_de_style(std::string_view style) {
  std::string r;
  for (char c : en_minuscules(style))
    if (!blanc(c)) r += c;
  return r;
}

// The order of noms is the order of preference. The pointer leads into the map, so it holds as
// long as that entry does.
const fs::path* premier(const std::map<std::string, fs::path>& styles, std::initializer_list<std::string_view> noms) {
  for (std::string_view nom : noms) {
    const auto it = styles.find(std::string(nom));
    if (it != styles.end()) return &it->second;
  }
  return nullptr;
}

// The .ttf files directly in the folder, whatever the case of the extension. An unreadable folder
// gives the files listed so far, possibly none. Sorting by name matters: callers keep the first
// file of each style, and directory order varies between machines.
std::vector<fs::path> fichiers_ttf(const fs::path& dossier) {
  std::vector<fs::path> fichiers;
  std::error_code erreur;
  for (fs::directory_iterator it(dossier, erreur), fin; !erreur && it != fin; it.increment(erreur))
    if (en_minuscules(it->path().extension().string()) == ".ttf") fichiers.push_back(it->path());
  std::sort(fichiers.begin(), fichiers.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return fichiers;
}

// Resolves links so that two paths to one file compare equal; a path that cannot be resolved is
// just tidied as text.
fs::path reel(const fs::path& chemin) {
  std::error_code erreur;
  fs::path r = fs::weakly_canonical(chemin, erreur);
  return erreur ? chemin.lexically_normal() : r;
}

// A value that is not text becomes empty, which the lookups below treat as no entry for an alias,
// a class or a fallback.
std::string chaine_de_la_table(const commun::JsonOrdonne& valeur) {
  return valeur.is_string() ? valeur.get<std::string>() : std::string();
}

}  // namespace

// --- Names --------------------------------------------------------------------------

std::string cle(std::string_view famille) {
  // The key under which families are stored and compared: "Open Sans", "open-sans" and "Open_Sans"
  // all give "opensans".
  std::string r;
  for (char c : famille)
    if (!blanc(c) && c != '_' && c != '-') r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// The family names that a raw font name may stand for, from the longest to the shortest; empty
// when nothing is left after trimming.
std::vector<std::string> familles_candidates(std::string_view nom) {
  std::string texte(domain::sans_blancs_autour(nom));
  // PDF subsets prefix the name with six capitals and a plus: "ABCDEF+Lato" becomes "Lato". The
  // size test makes sure a name remains after the prefix.
  if (texte.size() > 7 && texte[6] == '+' &&
      std::all_of(texte.begin(), texte.begin() + 6, [](char c) { return majuscule(c); }))
    texte.erase(0, 7);
  // What follows a comma or a hyphen is a style: "Arial,Bold" and "Arial-BoldMT" both leave
  // "Arial".
  if (const auto virgule = texte.find(','); virgule != std::string::npos) texte.resize(virgule);
  if (const auto tiret = texte.find('-'); tiret != std::string::npos) texte.resize(tiret);
  // A name already written with blanks is left as it is; one written in a single piece is split at
  // its capitals.
  if (std::none_of(texte.begin(), texte.end(), blanc)) {
    std::string espace;
    for (std::size_t i = 0; i < texte.size(); ++i) {
      if (i > 0) {
        const char a = texte[i - 1];
        const char b = texte[i];
        const bool suivie = i + 1 < texte.size() && minuscule(texte[i + 1]);
        // A space goes between a lower-case letter and a capital, and before the last capital of a
        // run when a lower-case letter follows: "OpenSans" gives "Open Sans", and "PTSerif" gives
        // "PT Serif".
        if ((minuscule(a) && majuscule(b)) || (majuscule(a) && majuscule(b) && suivie)) espace += ' ';
      }
      espace += texte[i];
    }
    texte = std::move(espace);
  }
  const std::vector<std::string> liste = mots(texte);
  std::vector<std::string> candidates;
  if (liste.empty()) return candidates;
  std::size_t n = liste.size();
  candidates.push_back(joints(liste, n));
  // Drops suffix words one at a time, keeping each step: "Times New Roman PSMT" also gives "Times
  // New Roman", then "Times New". The first word stays even when it is itself a suffix, as in
  // "Black".
  while (n > 1 && std::find(SUFFIXES.begin(), SUFFIXES.end(), en_minuscules(liste[n - 1])) != SUFFIXES.end()) {
    --n;
    candidates.push_back(joints(liste, n));
  }
  return candidates;
}

// --- Font files -----------------------------------------------------------------------

Resultat<std::string> lire_le_fichier_de_police(const fs::path& chemin) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Erreur::de("police_illisible", "fichier de police illisible : " + std::string(std::strerror(errno)));
  struct stat etat {};
  std::string octets;
  // Refusals are stored rather than returned at once, so that every path reaches the close below.
  // Checking the open descriptor, not the path, ensures that the file examined is the one read.
  std::optional<Erreur> refus;
  if (::fstat(fd, &etat) != 0) {
    refus = Erreur::de("police_illisible", "fichier de police illisible : " + std::string(std::strerror(errno)));
  } else if (!S_ISREG(etat.st_mode)) {
    refus = Erreur::de("police_illisible", "ce n'est pas un fichier ordinaire");
  } else if (static_cast<std::uintmax_t>(etat.st_size) > TAILLE_MAX_D_UNE_POLICE) {
    refus = Erreur::de("police_illisible", "fichier de police trop grand");
  } else {
    octets.resize(static_cast<std::size_t>(etat.st_size));
    std::size_t lus = 0;
    // read may return fewer bytes than asked, so the loop goes on from where it stopped; a call
    // interrupted by a signal is simply repeated.
    while (lus < octets.size()) {
      const ssize_t n = ::read(fd, octets.data() + lus, octets.size() - lus);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // shortened since fstat: keep what was read
      lus += static_cast<std::size_t>(n);
    }
    // Drops the unread tail, which would otherwise pass for font data made of zeros.
    octets.resize(lus);
  }
  ::close(fd);
  if (refus) return *std::move(refus);
  return octets;
}

Resultat<NomsDePolice> noms_de_police(std::string_view octets) {
  // A FreeType library for this call alone, so concurrent calls share no FreeType state.
  BibliothequeFreeType ft;
  return noms_avec(ft.bibliotheque, octets);
}

// --- Folders ----------------------------------------------------------------------------

std::vector<fs::path> dossiers_des_polices_windows(const platform::Environnement& env) {
  std::vector<fs::path> dossiers;
  const fs::path systeme = fs::path(platform::variable(env, "WINDIR").value_or("C:\\Windows")) / "Fonts";
  std::error_code erreur;
  // The system folder comes before the user's: familles_des_dossiers keeps the first file of each
  // style, so it prevails for a style present in both.
  if (fs::is_directory(systeme, erreur)) dossiers.push_back(systeme);
  if (const auto locale = platform::variable(env, "LOCALAPPDATA")) {
    const fs::path utilisateur = fs::path(*locale) / "Microsoft" / "Windows" / "Fonts";
    if (fs::is_directory(utilisateur, erreur)) dossiers.push_back(utilisateur);
  }
  return dossiers;
}

std::vector<fs::path> dossiers_des_polices() {
#ifdef _WIN32
  return dossiers_des_polices_windows(platform::environnement_du_processus());
#else
  std::vector<fs::path> dossiers;
  // A configuration of our own, released here: the process's current one is cairo's.
  FcConfig* configuration = FcInitLoadConfigAndFonts();
  if (!configuration) return dossiers;
  FcStrList* liste = FcConfigGetFontDirs(configuration);
  if (!liste) {
    FcConfigDestroy(configuration);
    return dossiers;
  }
  // The strings belong to the list, so each is copied into a path before the list is released. A
  // folder named twice is kept once, in its first position.
  while (FcChar8* dossier = FcStrListNext(liste)) {
    fs::path chemin(reinterpret_cast<const char*>(dossier));
    std::error_code erreur;
    if (fs::is_directory(chemin, erreur) && std::find(dossiers.begin(), dossiers.end(), chemin) == dossiers.end())
      dossiers.push_back(std::move(chemin));
  }
  FcStrListDone(liste);
  FcConfigDestroy(configuration);
  return dossiers;
#endif
}

fs::path dossier_des_polices_livrees() { return platform::dossier_des_donnees() / "documents" / "polices"; }
fs::path fichier_de_la_table_des_polices() { return platform::dossier_des_donnees() / "documents" / "polices.toml"; }

// Groups files by the family name they carry, whatever their folder or file name. A file that
// cannot be read, or whose licence forbids embedding, is skipped without failing the scan. Earlier
// folders prevail, both for a style and for the spelling of the family.
Familles familles_des_dossiers(const std::vector<fs::path>& dossiers) {
  struct Famille {
    std::string nom;
    std::map<std::string, fs::path> styles;
    std::string premier_style;
  };
  std::map<std::string, Famille> trouvees;
  BibliothequeFreeType ft;
  for (const auto& dossier : dossiers) {
    for (const auto& fichier : fichiers_ttf(dossier)) {
      auto octets = lire_le_fichier_de_police(fichier);
      if (!octets) continue;
      auto noms = noms_avec(ft.bibliotheque, *octets);
      if (!noms) continue;
      Famille& famille = trouvees[cle(noms->famille)];
      if (famille.nom.empty()) famille.nom = noms->famille;
      const std::string style = cle_de_style(noms->style);
      // emplace refuses a style already present, so the first file stays. premier_style remembers
      // a style that was really inserted, to serve when the family has no regular face.
      if (famille.styles.emplace(style, fichier).second && famille.premier_style.empty()) famille.premier_style = style;
    }
  }
  Familles familles;
  for (auto& [k, famille] : trouvees) {
    // "book" as well: DejaVu and others name their regular face so.
    const fs::path* normale = premier(famille.styles, {"regular", "normal", "roman", "book"});
    // This lookup finds its entry: each family was created with at least one style, and
    // premier_style names one of those stored.
    if (!normale) normale = &famille.styles.at(famille.premier_style);
    const fs::path* grasse = premier(famille.styles, {"bold", "semibold"});
    // Each missing face falls back on one already settled, so no path is left unset. With just
    // regular and semibold files, bold and headings take the semibold and italic takes the
    // regular.
    if (!grasse) grasse = normale;
    const fs::path* italique = premier(famille.styles, {"italic", "oblique"});
    if (!italique) italique = normale;
    const fs::path* titres = premier(famille.styles, {"semibold", "demibold"});
    if (!titres) titres = grasse;
    familles.emplace(k, Faces{famille.nom, *normale, *grasse, *italique, *titres});
  }
  return familles;
}

// Reads the shipped fonts, one subfolder per family. Unlike the installed ones, an unreadable
// folder or regular face throws, since the product relies on them.
Familles familles_du_dossier_livre(const fs::path& dossier) {
  std::vector<fs::path> sous_dossiers;
  std::error_code erreur;
  for (fs::directory_iterator it(dossier, erreur), fin; !erreur && it != fin; it.increment(erreur))
    if (it->is_directory(erreur)) sous_dossiers.push_back(it->path());
  if (erreur)
    throw PolicesIllisibles("dossier des polices livrées illisible : " + dossier.string() + " (" + erreur.message() + ")");
  std::sort(sous_dossiers.begin(), sous_dossiers.end());
  Familles familles;
  BibliothequeFreeType ft;
  for (const auto& sous_dossier : sous_dossiers) {
    std::map<std::string, fs::path> styles;
    for (const auto& fichier : fichiers_ttf(sous_dossier)) {
      const std::string radical = fichier.stem().string();
      const auto tiret = radical.rfind('-');
      // The style comes from the file name, after the last hyphen: "Inter-SemiBold.ttf" gives
      // "semibold". Without a hyphen the whole stem is taken as the style.
      styles.emplace(en_minuscules(tiret == std::string::npos ? radical : radical.substr(tiret + 1)), fichier);
    }
    const fs::path* normale = premier(styles, {"regular"});
    // A subfolder with no regular face is not a family and is passed over.
    if (!normale) continue;
    // Only the regular face is opened, to get the family name; the other styles are recorded by
    // path without being read here.
    auto octets = lire_le_fichier_de_police(*normale);
    if (!octets) throw PolicesIllisibles(normale->string() + " : " + octets.erreur().message);
    auto noms = noms_avec(ft.bibliotheque, *octets);
    if (!noms) throw PolicesIllisibles(normale->string() + " : " + noms.erreur().message);
    const fs::path* grasse = premier(styles, {"bold"});
    if (!grasse) grasse = normale;
    const fs::path* italique = premier(styles, {"italic"});
    if (!italique) italique = normale;
    const fs::path* titres = premier(styles, {"semibold"});
    if (!titres) titres = grasse;
    familles.emplace(cle(noms->famille), Faces{noms->famille, *normale, *grasse, *italique, *titres});
  }
  return familles;
}

TableDesPolices TableDesPolices::lire(const fs::path& fichier) {
  commun::JsonOrdonne donnees;
  try {
    donnees = toml_en_json(fichier);
  } catch (const ModelesIllisibles& e) {
    // Rethrown under the type that the catalogue catches and logs.
    throw PolicesIllisibles(std::string("table des polices illisible : ") + e.what());
  }
  TableDesPolices table;
  // All three tables are required before any is read, so the at calls below cannot fail.
  for (const char* nom : {"replis", "alias", "classes"}) {
    const auto it = donnees.find(nom);
    if (it == donnees.end() || !it->is_object())
      throw PolicesIllisibles("table des polices " + fichier.string() + " : la table [" + nom + "] manque");
  }
  // Fallbacks are keyed by class exactly as classe_de returns it, for instance "etroite". Aliases
  // and classes are keyed by family, hence through cle, as their lookups are.
  for (const auto& [k, v] : donnees.at("replis").items()) table.replis[k] = chaine_de_la_table(v);
  for (const auto& [k, v] : donnees.at("alias").items()) table.alias[cle(k)] = chaine_de_la_table(v);
  for (const auto& [k, v] : donnees.at("classes").items()) table.classes[cle(k)] = chaine_de_la_table(v);
  return table;
}

// --- Catalogue ------------------------------------------------------------------------------

CatalogueDesPolices::CatalogueDesPolices(std::vector<fs::path> dossiers_du_poste, fs::path dossier_livre,
                                         fs::path table)
    : dossiers_du_poste_(std::move(dossiers_du_poste)),
      dossier_livre_(std::move(dossier_livre)),
      fichier_table_(std::move(table)) {}

// Scans the folders on the first call and keeps the result. Holding the lock during the scan makes
// other threads wait for it rather than repeat it; the families sit behind a pointer, so the
// reference does not depend on the lock.
const Familles& CatalogueDesPolices::familles_du_poste() {
  std::lock_guard verrou(verrou_);
  if (!du_poste_) {
    du_poste_ = std::make_unique<const Familles>(familles_des_dossiers(dossiers_du_poste_));
    journal()->debug("{} familles de polices installées", du_poste_->size());
  }
  return *du_poste_;
}

const Familles& CatalogueDesPolices::familles_livrees() {
  std::lock_guard verrou(verrou_);
  if (!livrees_) {
    try {
      livrees_ = std::make_unique<const Familles>(familles_du_dossier_livre(dossier_livre_));
    } catch (const PolicesIllisibles& e) {
      // Logged, then passed on to the caller. livrees_ is still null, so the next call tries
      // again.
      journal()->error("{}", e.what());
      throw;
    }
  }
  return *livrees_;
}

const Familles& CatalogueDesPolices::familles_disponibles() {
  // Both calls take verrou_ themselves, so they must come before the lock below: made under it,
  // they would lock it twice.
  const Familles& poste = familles_du_poste();
  const Familles& livrees = familles_livrees();
  std::lock_guard verrou(verrou_);
  if (!disponibles_) {
    Familles toutes = poste;
    // A shipped family replaces an installed one of the same key, so its faces are the same on
    // every machine.
    for (const auto& [k, faces] : livrees) toutes.insert_or_assign(k, faces);
    disponibles_ = std::make_unique<const Familles>(std::move(toutes));
  }
  return *disponibles_;
}

const TableDesPolices& CatalogueDesPolices::table() {
  std::lock_guard verrou(verrou_);
  // As for the shipped families, a failed read leaves nothing behind and is tried again on the
  // next call.
  if (!table_) {
    try {
      table_ = std::make_unique<const TableDesPolices>(TableDesPolices::lire(fichier_table_));
    } catch (const PolicesIllisibles& e) {
      journal()->error("{}", e.what());
      throw;
    }
  }
  return *table_;
}

std::optional<Faces> CatalogueDesPolices::faces_du_poste(const fs::path& chemin) {
  // The folder is the one the path names, even when the file is a link to elsewhere.
  const fs::path fichier = reel(chemin);
  const fs::path parent = reel(fs::absolute(chemin).parent_path());
  // Shipped files sit one level deeper, in a folder per family, so the parent's parent is
  // compared; installed files must lie directly in one of the listed folders.
  bool dans_un_dossier = reel(dossier_livre_) == parent.parent_path();
  for (const auto& dossier : dossiers_du_poste_) dans_un_dossier = dans_un_dossier || reel(dossier) == parent;
  // Leaves before familles_disponibles, which may have to scan every folder.
  if (!dans_un_dossier) return std::nullopt;
  // Any of the four faces identifies the family: the path of a bold file returns the whole set,
  // regular included.
  for (const auto& [k, faces] : familles_disponibles())
    for (const fs::path* face : {&faces.normale, &faces.grasse, &faces.italique, &faces.titres})
      if (reel(*face) == fichier) return faces;
  return std::nullopt;
}

std::string CatalogueDesPolices::famille_lue(std::string_view nom) {
  const std::vector<std::string> candidates = familles_candidates(nom);
  if (candidates.empty()) return {};
  const TableDesPolices& t = table();
  const Familles& disponibles = familles_disponibles();
  // The longest known candidate wins, so "Arial Black" remains itself if it is known and becomes
  // "Arial" otherwise. When none is known, the shortest form is returned.
  for (const auto& candidate : candidates) {
    const std::string k = cle(candidate);
    if (de_la_liste(domain::POLICES, candidate) || t.alias.contains(k) || t.classes.contains(k) ||
        disponibles.contains(k))
      return candidate;
  }
  return candidates.back();
}

// The table decides first, then the caller's suggestion, then words found in the name. These are
// tested in order, so a condensed serif is "etroite" and not "empattements".
std::string CatalogueDesPolices::classe_de(std::string_view famille, std::optional<std::string_view> suggeree) {
  const TableDesPolices& t = table();
  if (const auto it = t.classes.find(cle(famille)); it != t.classes.end() && !it->second.empty()) return it->second;
  if (suggeree && !suggeree->empty()) return std::string(*suggeree);
  const std::string nom = en_minuscules(famille);
  const auto contient = [&](std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return nom.find(p) != std::string::npos; });
  };
  std::vector<std::string> termes;
  std::string terme;
  // The added blank closes the last word, which would otherwise stay in terme.
  for (char c : nom + " ") {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      terme += c;
    } else if (!terme.empty()) {
      termes.push_back(std::move(terme));
      terme.clear();
    }
  }
  // "cond" must be a whole word, since as a mere fragment it would also match a name such as
  // "Second".
  if (contient({"condensed", "narrow", "compressed"}) || std::find(termes.begin(), termes.end(), "cond") != termes.end())
    return "etroite";
  if (contient({"script", "hand", "marker", "brush"})) return "manuscrite";
  if (contient({"mono", "code", "courier"})) return "chasse_fixe";
  // "sans" cancels the serif words, so that "Sans Serif" ends up as "lineale".
  if (contient({"serif", "garamond", "minion", "caslon", "bodoni", "didot", "times", "georgia", "antiqua"}) &&
      !contient({"sans"}))
    return "empattements";
  return "lineale";
}

// Settles what stands for a font name. An alias comes before everything, even a family that is
// installed; then come the two built-in lists, which give a name, then the installed families,
// which give the path of their regular face.
PoliceRetenue CatalogueDesPolices::police_retenue(std::string_view nom, std::optional<std::string_view> suggeree) {
  PoliceRetenue retenue;
  retenue.lue = famille_lue(nom);
  retenue.classe = classe_de(retenue.lue, suggeree);
  const std::string k = cle(retenue.lue);
  const TableDesPolices& t = table();
  const Familles& disponibles = familles_disponibles();
  if (const auto it = t.alias.find(k); it != t.alias.end() && !it->second.empty()) {
    retenue.valeur = it->second;
  } else if (const auto systeme = de_la_liste(domain::POLICES, retenue.lue)) {
    retenue.valeur = std::string(*systeme);
  } else if (const auto livree = de_la_liste(domain::POLICES_LIVREES, retenue.lue)) {
    retenue.valeur = std::string(*livree);
  } else if (const auto installee = disponibles.find(k); installee != disponibles.end()) {
    retenue.valeur = fs::absolute(installee->second.normale).string();
  } else {
    // Set as soon as no exact match exists. valeur stays empty if the class has no fallback, or if
    // that fallback is neither in the vocabulary nor available.
    retenue.remplacee = true;
    const auto repli = t.replis.find(retenue.classe);
    if (repli != t.replis.end() && !repli->second.empty()) {
      if (const auto du_vocabulaire = de_la_liste(domain::POLICES, repli->second)) {
        retenue.valeur = std::string(*du_vocabulaire);
      } else if (const auto famille = disponibles.find(cle(repli->second)); famille != disponibles.end()) {
        // The shipped list is not consulted for a fallback, so a shipped family comes out here as
        // a file path, not as a name.
        retenue.valeur = fs::absolute(famille->second.normale).string();
      }
    }
  }
  return retenue;
}

CatalogueDesPolices& catalogue_des_polices() {
  // Built on the first call, which C++ makes thread-safe. The list of folders is fixed at that
  // moment; the fonts in them are read later, on demand.
  static CatalogueDesPolices catalogue(dossiers_des_polices(), dossier_des_polices_livrees(),
                                       fichier_de_la_table_des_polices());
  return catalogue;
}

const Familles& familles_du_poste() { return catalogue_des_polices().familles_du_poste(); }
const Familles& familles_livrees() { return catalogue_des_polices().familles_livrees(); }
const Familles& familles_disponibles() { return catalogue_des_polices().familles_disponibles(); }
std::optional<Faces> faces_du_poste(const fs::path& chemin) { return catalogue_des_polices().faces_du_poste(chemin); }
std::string famille_lue(std::string_view nom) { return catalogue_des_polices().famille_lue(nom); }
std::string classe_de(std::string_view famille, std::optional<std::string_view> suggeree) {
  return catalogue_des_polices().classe_de(famille, suggeree);
}
PoliceRetenue police_retenue(std::string_view nom, std::optional<std::string_view> suggeree) {
  return catalogue_des_polices().police_retenue(nom, suggeree);
}

// --- Faces read into memory ------------------------------------------------------------------

Resultat<std::shared_ptr<const FaceChargee>> FaceChargee::lire(const fs::path& chemin) {
  std::error_code erreur;
  // canonical fails on a missing file and resolves links, so one file reached by two paths gets
  // the same chemin_, the key of the registry.
  const fs::path vrai = fs::canonical(chemin, erreur);
  if (erreur) return Erreur::de("police_illisible", "fichier de police introuvable : " + chemin.string());
  auto octets = lire_le_fichier_de_police(vrai);
  if (!octets) return std::move(octets).erreur();
  auto noms = noms_de_police(*octets);
  if (!noms) return std::move(noms).erreur();
  // Shared by all threads; the first face gets 1 and no number is used twice in the process.
  static std::atomic<std::uint64_t> compteur{0};
  std::shared_ptr<FaceChargee> face(new FaceChargee());
  face->chemin_ = vrai;
  face->nom_ = "Orvalin-" + vrai.stem().string();
  face->noms_ = std::move(noms).valeur();
  // The bytes must reach their final place before the blob is made: moving them afterwards could
  // leave it pointing at the old storage.
  face->octets_ = std::move(octets).valeur();
  face->numero_ = ++compteur;
  // The blob points into the face's own bytes, which live as long as the font.
  hb_blob_t* blob = hb_blob_create(face->octets_.data(), static_cast<unsigned>(face->octets_.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hb = hb_face_create(blob, 0);
  // Each HarfBuzz object holds a reference to the one it was made from, so our own can be dropped
  // along the way: police_ alone keeps the face and the blob alive.
  hb_blob_destroy(blob);
  face->unites_par_em_ = hb_face_get_upem(hb);
  face->police_ = hb_font_create(hb);
  hb_face_destroy(hb);
  hb_ot_font_set_funcs(face->police_);
  // With a scale equal to the units per em, HarfBuzz gives its measures in the font's own units:
  // at 1000 units per em, an advance of 500 is half an em.
  hb_font_set_scale(face->police_, static_cast<int>(face->unites_par_em_), static_cast<int>(face->unites_par_em_));
  // No setting can change from here on, which lets threads share the font.
  hb_font_make_immutable(face->police_);
  return std::shared_ptr<const FaceChargee>(std::move(face));
}

// The body runs before the members are destroyed, so the font goes while the bytes it points into
// still exist.
FaceChargee::~FaceChargee() {
  if (police_) hb_font_destroy(police_);
}

// Gives one shared face per real file. The lock covers the map alone and not the reading, so a
// slow file does not hold up the others.
Resultat<std::shared_ptr<const FaceChargee>> RegistreDesFaces::face(const fs::path& chemin) {
  std::error_code erreur;
  const fs::path vrai = fs::canonical(chemin, erreur);
  if (!erreur) {
    std::lock_guard verrou(verrou_);
    if (const auto it = faces_.find(vrai); it != faces_.end()) return it->second;
  }
  auto lue = FaceChargee::lire(chemin);
  if (!lue) {
    // Failures are not kept: the same file is read and logged again on the next request.
    journal()->warn("police écartée : {} ({})", chemin.string(), lue.erreur().message);
    return lue;
  }
  std::lock_guard verrou(verrou_);
  // Two threads may read the same file at once: the first one kept wins.
  return faces_.try_emplace((*lue)->chemin(), *lue).first->second;
}

std::size_t RegistreDesFaces::taille() const {
  std::lock_guard verrou(verrou_);
  return faces_.size();
}

RegistreDesFaces& registre_des_faces() {
  static RegistreDesFaces registre;
  return registre;
}

}  // namespace orvalin::documents::adapters
