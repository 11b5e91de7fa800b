/*
 * Resolves a font request to four registered face names and, from a name, to the loaded face
 * behind it. `polices_de` chooses between a shipped family, a font file and a system family, finds
 * the four files, loads them through the faces registry and records them under names that
 * `face_enregistree` and `gras_de` later look up. The names, bold partners and memos sit in one
 * process-wide record behind a single mutex. That mutex is not recursive and is released before a
 * font file is read or fontconfig is asked, so two threads may compute the same entry; the first
 * one stored is kept.
 */
#include "documents/adapters/cadre_de_page.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include <fontconfig/fontconfig.h>

namespace orvalin::documents::adapters {

namespace fs = std::filesystem;

namespace {

auto journal() { return commun::journal("orvalin.documents"); }

std::string en_minuscules(std::string_view texte) {
  std::string r(texte);
  // The cast matters: `tolower` is undefined for a negative `char`, which a byte of an accented
  // letter can be.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// --- Registered faces ------------------------------------------------------------------

struct FaceStandard {
  std::string_view nom;
  std::string_view famille;
  bool gras;
  bool italique;
};
// Read by both `face_enregistree`, to find the file, and `face_standard`, to recognise the name: a
// row added here changes both.
constexpr std::array<FaceStandard, 6> FACES_STANDARD{{
    {"Helvetica", "Nimbus Sans", false, false},
    {"Helvetica-Bold", "Nimbus Sans", true, false},
    {"Helvetica-Oblique", "Nimbus Sans", false, true},
    {"Times-Roman", "Nimbus Roman", false, false},
    {"Times-Bold", "Nimbus Roman", true, false},
    {"Times-Italic", "Nimbus Roman", false, true},
}};

// `verrou` guards the other members. Faces are added and never replaced, so a name handed out
// keeps resolving to the same face.
struct Enregistrement {
  std::mutex verrou;
  std::map<std::string, std::shared_ptr<const FaceChargee>, std::less<>> faces;
  // Filled in advance so that the standard names have a bold partner before anything is
  // registered.
  std::map<std::string, std::string, std::less<>> gras{
      {"Helvetica", "Helvetica-Bold"}, {"Helvetica-Bold", "Helvetica-Bold"}, {"Helvetica-Oblique", "Helvetica-Bold"},
      {"Times-Roman", "Times-Bold"},   {"Times-Bold", "Times-Bold"},         {"Times-Italic", "Times-Bold"}};
  std::map<std::pair<std::string, std::string>, Polices> memo;
  // The base of the names of a font given by its file, per real path: two
  // folders' Brand-Regular.ttf get two bases.
  std::map<fs::path, std::string> bases;
  // Keyed by the path as given, unlike `bases`: two spellings of one path are read separately.
  std::map<fs::path, std::string> familles;
};

Enregistrement& enregistrement() {
  static Enregistrement e;
  return e;
}

// --- fontconfig -------------------------------------------------------------------------

std::mutex verrou_fontconfig;

bool extension_vectorielle(const fs::path& chemin) {
  const std::string ext = en_minuscules(chemin.extension().string());
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

// The TrueType or OpenType file of a family at a weight and a slant, as
// fontconfig lists it (Type 1 copies of the same faces are left out).
std::optional<fs::path> fichier_de_fontconfig(std::string_view famille, bool gras, bool italique) {
  // Held for the whole query, so that one thread at a time is inside fontconfig here.
  std::lock_guard verrou(verrou_fontconfig);
  // fontconfig needs a terminated string, which a `string_view` does not promise.
  const std::string nom(famille);
  FcPattern* motif = FcPatternCreate();
  FcPatternAddString(motif, FC_FAMILY, reinterpret_cast<const FcChar8*>(nom.c_str()));
  // Only the properties named here come back in the listed patterns; one read below must be added
  // to this set first.
  FcObjectSet* objets = FcObjectSetBuild(FC_FILE, FC_WEIGHT, FC_SLANT, FC_INDEX, nullptr);
  FcFontSet* liste = FcFontList(nullptr, motif, objets);
  FcObjectSetDestroy(objets);
  FcPatternDestroy(motif);
  if (!liste) return std::nullopt;
  const int poids_voulu = gras ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
  std::vector<std::pair<int, fs::path>> candidats;
  for (int i = 0; i < liste->nfont; ++i) {
    FcChar8* fichier = nullptr;
    int poids = 0;
    int pente = 0;
    int index = 0;
    if (FcPatternGetString(liste->fonts[i], FC_FILE, 0, &fichier) != FcResultMatch) continue;
    if (FcPatternGetInteger(liste->fonts[i], FC_WEIGHT, 0, &poids) != FcResultMatch) continue;
    // A face that states no slant counts as upright, whereas one without a file or a weight is
    // skipped.
    if (FcPatternGetInteger(liste->fonts[i], FC_SLANT, 0, &pente) != FcResultMatch) pente = FC_SLANT_ROMAN;
    // The result is a bare path and cannot carry an index, so only the first face of a collection
    // qualifies.
    if (FcPatternGetInteger(liste->fonts[i], FC_INDEX, 0, &index) == FcResultMatch && index != 0) continue;
    // Copied into a path because `fichier` points into the pattern, which `FcFontSetDestroy` frees
    // below.
    const fs::path chemin(reinterpret_cast<const char*>(fichier));
    // Any slant other than roman passes as italic, so an oblique face also serves.
    if (!extension_vectorielle(chemin) || (pente != FC_SLANT_ROMAN) != italique) continue;
    candidats.emplace_back(std::abs(poids - poids_voulu), chemin);
  }
  FcFontSetDestroy(liste);
  if (candidats.empty()) return std::nullopt;
  // Nearest weight first, then path order, so a tie gives the same file whatever order fontconfig
  // lists them in.
  std::sort(candidats.begin(), candidats.end());
  // On fontconfig's scale regular is 80 and bold 200: a medium face (100) still serves as regular
  // and a demibold (180) as bold, while a light one (50) is refused.
  if (candidats.front().first > 20) return std::nullopt;  // no face near that weight
  return candidats.front().second;
}

std::shared_ptr<const FaceChargee> face_standard_lue(const FaceStandard& standard) {
  const auto fichier = fichier_de_fontconfig(standard.famille, standard.gras, standard.italique);
  if (!fichier) {
    journal()->error("face standard {} : {} introuvable", standard.nom, standard.famille);
    return nullptr;
  }
  // A file that was found but cannot be loaded also gives null, without a log entry here.
  auto lue = registre_des_faces().face(*fichier);
  if (!lue) return nullptr;
  return *lue;
}

// --- Registration --------------------------------------------------------------------------

constexpr std::array<std::string_view, 4> SUFFIXES{"", "-Gras", "-Italique", "-Titres"};

// Reads the four files and registers them under the base's names; the first
// failure is returned.
commun::Resultat<Polices> enregistrer(const std::array<fs::path, 4>& fichiers, const std::string& base,
                                      std::string_view poids_des_titres = "") {
  // The four faces are loaded before any is registered, so a failure leaves no partly registered
  // font.
  std::array<std::shared_ptr<const FaceChargee>, 4> faces;
  for (std::size_t i = 0; i < 4; ++i) {
    auto lue = registre_des_faces().face(fichiers[i]);
    if (!lue) return std::move(lue).erreur();
    faces[i] = *lue;
  }
  std::array<std::string, 4> noms;
  // The base "Calibri" gives "Orvalin-Calibri", "Orvalin-Calibri-Gras", "Orvalin-Calibri-Italique"
  // and "Orvalin-Calibri-Titres".
  for (std::size_t i = 0; i < 4; ++i) noms[i] = "Orvalin-" + base + std::string(SUFFIXES[i]);
  // A name keeps its first face, so the heading weight has to be part of it: otherwise a second
  // weight of the same family would be drawn with the first one's file.
  if (!poids_des_titres.empty()) noms[3] += "-" + std::string(poids_des_titres);
  {
    auto& e = enregistrement();
    std::lock_guard verrou(e.verrou);
    // Registering a name twice keeps its first face.
    for (std::size_t i = 0; i < 4; ++i) e.faces.try_emplace(noms[i], faces[i]);
  }
  return Polices{noms[0], noms[1], noms[2], noms[3]};
}

// The base of the names of a font given by its file: its stem, made unique
// among the real paths registered so far.
std::string base_du_fichier(const fs::path& chemin) {
  std::error_code erreur;
  fs::path vrai = fs::canonical(chemin, erreur);
  // A path that cannot be resolved stands for itself.
  if (erreur) vrai = chemin;
  auto& e = enregistrement();
  std::lock_guard verrou(e.verrou);
  if (const auto it = e.bases.find(vrai); it != e.bases.end()) return it->second;
  const std::string radical = chemin.stem().string();
  std::string base = radical;
  // The first Brand-Regular.ttf gets "Brand-Regular", one from another folder "Brand-Regular~2",
  // the next "Brand-Regular~3". The search and the insertion share one lock, so two threads cannot
  // pick the same base.
  for (int n = 2; std::any_of(e.bases.begin(), e.bases.end(), [&](const auto& b) { return b.second == base; }); ++n)
    base = radical + "~" + std::to_string(n);
  e.bases.emplace(vrai, base);
  return base;
}

// The reference is to one of the two constant sets, so it stays valid for callers.
const Polices& polices_de_repli(std::string_view famille) {
  return std::find(REPLIS_TIMES.begin(), REPLIS_TIMES.end(), famille) != REPLIS_TIMES.end() ? TIMES : HELVETICA;
}

// Compares the keys `cle` makes of both names, and returns the name as the shipped list spells it.
std::optional<std::string_view> famille_livree(std::string_view police) {
  const std::string k = cle(police);
  for (std::string_view nom : domain::POLICES_LIVREES)
    if (cle(nom) == k) return nom;
  return std::nullopt;
}

Polices polices_du_systeme(const std::string& police, std::string_view graisse,
                           const std::optional<std::array<fs::path, 4>>& fichiers) {
  // Absent files and refused files part here: the first give the fallback set, the second throw
  // below.
  if (!fichiers) return polices_de_repli(police);
  std::string_view poids;
  // Segoe UI alone has separate heading files for these weights; for other families the weight
  // changes no file, so the names stay the same.
  if (police == "Segoe UI" && (graisse == "legere" || graisse == "noire")) poids = graisse;
  auto enregistrees = enregistrer(*fichiers, police, poids);
  if (!enregistrees) throw PolicesIllisibles("police " + police + " : " + enregistrees.erreur().message);
  return *enregistrees;
}

Polices calculer_les_polices(std::string police, std::string_view graisse) {
  // 1. A shipped family is drawn from its regular file.
  if (famille_livree(police)) {
    const auto& livrees = familles_livrees();
    // Swapping the name for its file's path sends a shipped family through step 2. One with no
    // entry in `livrees` keeps its name and goes on to step 3.
    if (const auto it = livrees.find(cle(police)); it != livrees.end()) police = it->second.normale.string();
  }
  // 2. A font given by its file.
  if (fs::path(police).is_absolute()) {
    // `faces_du_fichier` falls back on the given file for sisters it does not find, so a lone font
    // file still fills the four roles.
    const auto fichiers = faces_du_fichier(police);
    auto enregistrees = enregistrer(fichiers, base_du_fichier(police));
    if (!enregistrees) {
      journal()->warn("police {} inutilisable ({}) : Helvetica la remplace", police, enregistrees.erreur().message);
      return HELVETICA;
    }
    return *enregistrees;
  }
  // 3. A system family.
#ifdef _WIN32
  return polices_de_windows(police, graisse, platform::environnement_du_processus());
#else
  return polices_du_systeme(police, graisse, faces_linux(police));
#endif
}

}  // namespace

// --- Font files ---------------------------------------------------------------------------

const std::array<FichiersSysteme, 13> FICHIERS{{
    {"Segoe UI", {"segoeui.ttf", "segoeuib.ttf", "segoeuii.ttf", "seguisb.ttf"}},
    {"Calibri", {"calibri.ttf", "calibrib.ttf", "calibrii.ttf", "calibrib.ttf"}},
    {"Cambria", {"cambria.ttc", "cambriab.ttf", "cambriai.ttf", "cambriab.ttf"}},
    {"Georgia", {"georgia.ttf", "georgiab.ttf", "georgiai.ttf", "georgiab.ttf"}},
    {"Corbel", {"corbel.ttf", "corbelb.ttf", "corbeli.ttf", "corbelb.ttf"}},
    {"Candara", {"candara.ttf", "candarab.ttf", "candarai.ttf", "candarab.ttf"}},
    {"Constantia", {"constan.ttf", "constanb.ttf", "constani.ttf", "constanb.ttf"}},
    {"Franklin Gothic", {"framd.ttf", "framd.ttf", "framdit.ttf", "framd.ttf"}},
    {"Trebuchet MS", {"trebuc.ttf", "trebucbd.ttf", "trebucit.ttf", "trebucbd.ttf"}},
    {"Arial", {"arial.ttf", "arialbd.ttf", "ariali.ttf", "arialbd.ttf"}},
    {"Verdana", {"verdana.ttf", "verdanab.ttf", "verdanai.ttf", "verdanab.ttf"}},
    {"Times", {"times.ttf", "timesbd.ttf", "timesi.ttf", "timesbd.ttf"}},
    {"Palatino Linotype", {"pala.ttf", "palab.ttf", "palai.ttf", "palab.ttf"}},
}};

std::array<std::string_view, 4> fichiers_windows(std::string_view famille, std::string_view graisse) {
  const auto de = [](std::string_view nom) {
    return std::find_if(FICHIERS.begin(), FICHIERS.end(), [&](const auto& f) { return f.famille == nom; });
  };
  auto trouve = de(famille);
  if (trouve == FICHIERS.end()) trouve = de("Arial");
  // A copy, so that changing the headings file below leaves the shared table untouched.
  auto fichiers = trouve->fichiers;
  if (famille == "Segoe UI")
    for (const auto& [poids, fichier] : TITRES_SEGOE)
      if (poids == graisse) fichiers[3] = fichier;
  return fichiers;
}

std::optional<std::array<fs::path, 4>> faces_windows(std::string_view famille, std::string_view graisse,
                                                     const platform::Environnement& env) {
  const fs::path dossier = fs::path(platform::variable(env, "WINDIR").value_or("C:\\Windows")) / "Fonts";
  std::array<fs::path, 4> chemins;
  const auto fichiers = fichiers_windows(famille, graisse);
  for (std::size_t i = 0; i < 4; ++i) {
    chemins[i] = dossier / fichiers[i];
    std::error_code erreur;
    // One missing file rejects the family as a whole, so a font is not mixed from two sources. The
    // `error_code` overload turns an unreadable path into "missing" instead of an exception.
    if (!fs::is_regular_file(chemins[i], erreur)) return std::nullopt;
  }
  return chemins;
}

std::optional<std::array<fs::path, 4>> faces_linux(std::string_view famille) {
  for (const auto& [windows, linux_] : SUBSTITUTS_LINUX) {
    if (windows != famille) continue;
    const auto normale = fichier_de_fontconfig(linux_, false, false);
    const auto grasse = fichier_de_fontconfig(linux_, true, false);
    const auto italique = fichier_de_fontconfig(linux_, false, true);
    if (!normale || !grasse || !italique) return std::nullopt;
    // The bold file also serves for headings, whatever heading weight was asked for.
    return std::array<fs::path, 4>{*normale, *grasse, *italique, *grasse};
  }
  return std::nullopt;
}

std::array<fs::path, 4> faces_du_fichier(const fs::path& chemin) {
  // A font that `faces_du_poste` knows takes its faces from there; the file name reading below is
  // for the rest.
  if (const auto faces = faces_du_poste(chemin)) return {faces->normale, faces->grasse, faces->italique, faces->titres};
  // Splits a stem at its first hyphen: "Brand-SemiBold" gives "Brand" and "semibold", "Brand"
  // gives "Brand" and an empty weight. The family keeps its case and must match exactly.
  const auto coupe = [](const std::string& radical) {
    const auto tiret = radical.find('-');
    if (tiret == std::string::npos) return std::pair{radical, std::string()};
    return std::pair{radical.substr(0, tiret), en_minuscules(radical.substr(tiret + 1))};
  };
  const auto coupes = coupe(chemin.stem().string());
  const std::string& famille = coupes.first;
  const std::string& poids = coupes.second;
  std::vector<fs::path> voisins;
  std::error_code erreur;
  // An error ends the walk without throwing; with no neighbours found, the given file fills the
  // four roles.
  for (fs::directory_iterator it(chemin.parent_path(), erreur), fin; !erreur && it != fin; it.increment(erreur)) {
    const std::string ext = en_minuscules(it->path().extension().string());
    if (ext == ".ttf" || ext == ".otf") voisins.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes `try_emplace` below settle on the same file each
  // time, such as Brand-Bold.otf ahead of Brand-Bold.ttf.
  std::sort(voisins.begin(), voisins.end());
  std::map<std::string, fs::path> soeurs;
  for (const auto& voisin : voisins) {
    const auto [f, p] = coupe(voisin.stem().string());
    if (f == famille) soeurs.try_emplace(p, voisin);
  }
  // The order of `noms` is the order of preference.
  const auto premiere = [&](std::initializer_list<std::string_view> noms) -> std::optional<fs::path> {
    for (std::string_view nom : noms)
      if (const auto it = soeurs.find(std::string(nom)); it != soeurs.end()) return it->second;
    return std::nullopt;
  };
  // With Brand-Regular, Brand-Bold and Brand-SemiBold in the folder, Brand-Regular gets Brand-Bold
  // as its bold, itself as its italic and Brand-SemiBold for headings: the two lists prefer
  // opposite weights.
  const fs::path grasse = premiere({"bold", "semibold"}).value_or(chemin);
  const fs::path italique = premiere({"italic", "mediumitalic"}).value_or(chemin);
  // A substring test, so a file already heavy, such as Brand-ExtraBold, draws its own headings.
  const bool deja_gras = std::any_of(GRAISSES_DE_TITRE.begin(), GRAISSES_DE_TITRE.end(),
                                     [&](std::string_view g) { return poids.find(g) != std::string::npos; });
  const fs::path titres =
      deja_gras ? chemin : premiere({"semibold", "bold", "extrabold", "black"}).value_or(grasse);
  return {chemin, grasse, italique, titres};
}

std::string famille_du_fichier(const fs::path& chemin) {
  auto& e = enregistrement();
  {
    std::lock_guard verrou(e.verrou);
    if (const auto it = e.familles.find(chemin); it != e.familles.end()) return it->second;
  }
  std::string famille;
  if (auto octets = lire_le_fichier_de_police(chemin)) {
    if (auto noms = noms_de_police(*octets)) famille = noms->famille;
  }
  if (famille.empty()) {
    const std::string radical = chemin.stem().string();
    // Without a hyphen `find` returns `npos` and the whole stem is kept.
    famille = radical.substr(0, radical.find('-'));
  }
  std::lock_guard verrou(e.verrou);
  // If another thread stored a name in the meantime, that one is returned.
  return e.familles.try_emplace(chemin, famille).first->second;
}

// --- Faces ------------------------------------------------------------------------------------

Polices polices_de(std::string_view police, std::string_view graisse) {
  auto& e = enregistrement();
  const auto cle_memo = std::pair{std::string(police), std::string(graisse)};
  {
    std::lock_guard verrou(e.verrou);
    if (const auto it = e.memo.find(cle_memo); it != e.memo.end()) return it->second;
  }
  // Runs unlocked because the functions it calls take the same mutex and would deadlock. When it
  // throws, nothing is memoised and the next call tries again.
  const Polices polices = avec_leur_gras(calculer_les_polices(std::string(police), graisse));
  std::lock_guard verrou(e.verrou);
  return e.memo.try_emplace(cle_memo, polices).first->second;
}

Polices polices_de_windows(std::string_view famille, std::string_view graisse, const platform::Environnement& env) {
  // Reached through `polices_de`, the bold map is filled a second time with the same values, which
  // changes nothing.
  return avec_leur_gras(polices_du_systeme(std::string(famille), graisse, faces_windows(famille, graisse, env)));
}

Polices titres_de(const domain::Theme& theme) { return polices_de(theme.police_titres, theme.graisse_titres); }

const Polices& avec_leur_gras(const Polices& polices) {
  auto& e = enregistrement();
  std::lock_guard verrou(e.verrou);
  // The headings face is entered separately, after these three, because its partner is itself: a
  // heading's bold text stays in the headings face.
  for (const std::string* nom : {&polices.normale, &polices.grasse, &polices.italique})
    e.gras.insert_or_assign(*nom, polices.grasse);
  e.gras.insert_or_assign(polices.titres, polices.titres);
  // Returns its own argument, so a reference to a temporary ends with the full expression; the
  // callers here copy the value within it.
  return polices;
}

std::optional<std::string> gras_de(std::string_view face) {
  auto& e = enregistrement();
  std::lock_guard verrou(e.verrou);
  if (const auto it = e.gras.find(face); it != e.gras.end()) return it->second;
  return std::nullopt;
}

bool face_standard(std::string_view nom) {
  return std::any_of(FACES_STANDARD.begin(), FACES_STANDARD.end(), [&](const auto& f) { return f.nom == nom; });
}

FacesDuSchema faces_du_schema(std::string_view police) {
  // A lock of its own, since `polices_de` and `face_enregistree` take the record's mutex. It is
  // released during the work, as hashing whole fonts is slow.
  static std::mutex verrou;
  static std::map<std::string, FacesDuSchema, std::less<>> memo;  // guarded by verrou
  {
    std::lock_guard v(verrou);
    if (const auto it = memo.find(police); it != memo.end()) return it->second;
  }
  const Polices polices = polices_de(police);
  FacesDuSchema faces;
  const std::tuple<const std::string*, int, bool> voulues[] = {
      {&polices.normale, 400, false}, {&polices.grasse, 700, false}, {&polices.italique, 400, true}};
  for (const auto& [nom, graisse, italique] : voulues) {
    const auto face = face_enregistree(*nom);
    // A face that is absent or has no bytes is left out, so the result may hold fewer than three
    // entries, and it is memoised that way.
    if (!face || face->octets().empty()) continue;
    auto octets = std::make_shared<const std::string>(face->octets());
    faces.push_back({.octets = octets, .empreinte = commun::sha256_hex(*octets), .graisse = graisse,
                     .italique = italique});
  }
  std::lock_guard v(verrou);
  return memo.try_emplace(std::string(police), std::move(faces)).first->second;
}

std::shared_ptr<const FaceChargee> face_enregistree(std::string_view nom) {
  auto& e = enregistrement();
  {
    std::lock_guard verrou(e.verrou);
    if (const auto it = e.faces.find(nom); it != e.faces.end()) return it->second;
  }
  for (const auto& standard : FACES_STANDARD) {
    if (standard.nom != nom) continue;
    auto face = face_standard_lue(standard);
    // A failure is not stored, so the next request for this name searches again.
    if (!face) return nullptr;
    std::lock_guard verrou(e.verrou);
    // If another thread registered the face first, its copy is returned and this one is dropped.
    return e.faces.try_emplace(std::string(nom), std::move(face)).first->second;
  }
  return nullptr;
}

}  // namespace orvalin::documents::adapters
