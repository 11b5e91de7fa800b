/*
 * Lets an agent inspect a Remotion project, render still frames and render a video with the
 * project's own command line. A call first locates the project; paths that run something then go
 * through preparer, which yields either the start of a node command or a reason to refuse. The
 * caller appends the subcommand, entry, composition and output, hands the command to a Lanceur,
 * and judges success by the exit code together with the files found on disk. Old output must be
 * removed or noted before the launch, or files of an earlier run could pass for new ones.
 */
#include "video/adapters/projet/outils_du_projet.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <utility>

#include "commun/commun.hpp"
#include "tools/tools.hpp"
#include "video/adapters/encodeur/encodeur.hpp"

namespace orvalin::video::adapters::projet {

namespace fs = std::filesystem;

namespace {

// These texts go to OutilGenerique as the tool descriptions, so the limits they state, such as
// read-only here, have to stay in step with the Effet given to each constructor.
constexpr const char* DESCRIPTION_DU_PROJET =
    "Finds and shows the video projects made with code (Remotion) in a folder: version, installed or not, root "
    "file, compositions and code library (folders and what they export). Call it on the working folder before "
    "making a video. Read-only: nothing is run.";
constexpr const char* DESCRIPTION_DU_STILL =
    "Renders still images of a composition of the folder's video project with the folder's own Remotion (remotion "
    "still) and shows them to you: check the layout, the texts and the timing before rendering.";
constexpr const char* DESCRIPTION_DU_RENDU =
    "Renders a composition of the folder's video project to .mp4 with the folder's own Remotion (remotion render) "
    "and shows you a contact sheet of the result.";

constexpr std::size_t INDEX_MAX = 20000;  // characters of an index file read
// Three cases of 480 px make a contact sheet 1440 px wide; the height of a case follows the shape
// of the video.
constexpr int LARGEUR_DE_CASE = 480;
constexpr int CASES_PAR_LIGNE = 3;

// Works byte by byte, which is enough for the file extensions compared here. The cast to unsigned
// char is needed because std::tolower is undefined for negative values, which bytes of accented
// letters can be.
std::string en_minuscules(std::string texte) {
  for (char& c : texte) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return texte;
}

// Returns a view into the caller's text, so that text must outlive the result. Text made of blanks
// alone gives an empty view.
std::string_view rogne(std::string_view texte) {
  constexpr std::string_view blancs = " \t\r\n\v\f";
  const auto debut = texte.find_first_not_of(blancs);
  if (debut == std::string_view::npos) return {};
  return texte.substr(debut, texte.find_last_not_of(blancs) - debut + 1);
}

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not expanded again. The pattern must not be empty, since an empty one is found at every position
// and the loop would not end.
std::string remplacer_tout(std::string texte, std::string_view motif, std::string_view par) {
  for (std::size_t i = texte.find(motif); i != std::string::npos; i = texte.find(motif, i + par.size()))
    texte.replace(i, motif.size(), par);
  return texte;
}

// An absolute path without a trailing separator.
fs::path absolu(const fs::path& chemin) {
  std::error_code e;
  fs::path a = fs::absolute(chemin, e);
  // When the absolute form cannot be had, the path is kept as given rather than failing the call.
  if (e) a = chemin;
  a = a.lexically_normal();
  // Normalising "/a/b/" keeps the final separator, which shows as an empty file name; the parent
  // is then "/a/b". The root also has an empty file name and is left as it is.
  if (a.filename().empty() && a.has_parent_path() && a != a.root_path()) a = a.parent_path();
  return a;
}

// A project folder relative to the searched one; the searched one itself when empty.
fs::path dans(const fs::path& lieu, const std::string& chemin) {
  return chemin.empty() ? lieu : (lieu / chemin).lexically_normal();
}

// Walks PATH in order and returns the first regular file of that name that may be executed, or
// nothing when PATH is unset. Empty entries, which a shell reads as the current directory, are
// skipped.
std::optional<fs::path> sur_le_path(std::string_view nom) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::istringstream dossiers{std::string(path)};
  std::string dossier;
  while (std::getline(dossiers, dossier, ':')) {
    if (dossier.empty()) continue;
    const fs::path chemin = fs::path(dossier) / nom;
    std::error_code e;
    // Execute permission alone is not enough, because a directory can carry it too.
    if (fs::is_regular_file(chemin, e) && ::access(chemin.c_str(), X_OK) == 0) return chemin;
  }
  return std::nullopt;
}

// The error code reports a folder that could not be opened or read to the end; the caller must
// look at it to tell that from a folder without subfolders. Sorting by name makes the listing
// independent of the order the file system gives.
std::vector<fs::path> sous_dossiers_tries(const fs::path& dossier, std::error_code& e) {
  std::vector<fs::path> trouves;
  for (fs::directory_iterator it(dossier, e), fin; !e && it != fin; it.increment(e)) {
    // A separate error code keeps one unreadable entry from ending the loop, which stops as soon
    // as e is set.
    std::error_code e2;
    if (it->is_directory(e2)) trouves.push_back(it->path());
  }
  std::sort(trouves.begin(), trouves.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return trouves;
}

// Gives for instance "  src/scenes/ — exports: Intro, Outro", with the folder written relative to
// the project. Beyond EXPORTS_MAX names the list is cut and ends with an ellipsis; without names
// only the folder is shown.
std::string ligne_de_module(const fs::path& projet, const fs::path& dossier, const std::vector<std::string>& noms) {
  std::string ligne = "  " + dossier.lexically_relative(projet).generic_string() + "/";
  if (noms.empty()) return ligne;
  std::vector<std::string> montres(noms.begin(), noms.begin() + static_cast<std::ptrdiff_t>(
                                                                    std::min(noms.size(), EXPORTS_MAX)));
  ligne += " — exports: " + commun::joindre(montres, ", ");
  if (noms.size() > EXPORTS_MAX) ligne += ", …";
  return ligne;
}

// A failed result whose text is already the whole reason.
kernel::ResultatOutil refus(std::string texte) {
  kernel::ResultatOutil r;
  r.contenu = std::move(texte);
  return r;
}

// The file exists and was written after `avant` was taken.
struct EtatDuFichier {
  bool existait = false;
  fs::file_time_type quand{};
};
EtatDuFichier etat_de(const fs::path& fichier) {
  std::error_code e;
  const auto quand = fs::last_write_time(fichier, e);
  // An unreadable time counts as a missing file, so existait stays false.
  if (e) return {};
  return {true, quand};
}
// A file that was already there must show a different time, not necessarily a later one; a file
// that was absent only has to exist.
bool ecrit_depuis(const fs::path& fichier, const EtatDuFichier& avant) {
  const EtatDuFichier apres = etat_de(fichier);
  return apres.existait && (!avant.existait || apres.quand != avant.quand);
}

// A picture that cannot be read or converted gives no view instead of an error, so the still
// remains usable through its path.
std::optional<kernel::ImageVue> vue_du_still(const fs::path& still, std::string source) {
  auto pixels = tools::pixels_droits(still, 3);
  if (!pixels) return std::nullopt;
  knowledge::ImageRgb rgb{pixels->largeur, pixels->hauteur, std::move(pixels->pixels)};
  auto vue = tools::image_vue(rgb, std::move(source));
  if (!vue) return std::nullopt;
  return std::move(vue).valeur();
}

}  // namespace

// Joins all the digits of the name without its extension: "element-012.png" gives 12, and
// "a1-02.png" gives 102. Digits stop being added once n reaches 10^17, so the result stays below
// 10^18 and cannot overflow. A name without digits gives 0.
unsigned long long numero_de_l_image(const fs::path& fichier) {
  unsigned long long n = 0;
  for (const char c : fichier.stem().string())
    if (c >= '0' && c <= '9' && n < 100000000000000000ULL) n = n * 10 + static_cast<unsigned long long>(c - '0');
  return n;
}

// ---- arguments ----

const kernel::Modele& args_projet() {
  // Built on the first call and then shared, so the returned reference stays valid for the rest of
  // the program.
  static const kernel::Modele modele = kernel::modele("ArgsProjet").champ(
      "project", kernel::texte().description("Chemin absolu du projet vidéo (le dossier de son package.json), ou du "
                                             "dossier de travail : les projets qu'il contient sont alors cherchés."));
  return modele;
}

// Left out, frames becomes the list holding 0, so a call without it renders the first frame. A
// given list holds between 1 and IMAGES_MAX numbers; duplicates are accepted here and dropped at
// execution.
const kernel::Modele& args_still() {
  static const kernel::Modele modele =
      kernel::modele("ArgsStill")
          .champ("project", kernel::texte().description("Chemin absolu du projet vidéo."))
          .champ("composition", kernel::texte().description("L'identifiant de la composition (son id dans la racine)."))
          .champ("frames", kernel::liste(kernel::entier())
                               .min(1)
                               .max(IMAGES_MAX)
                               .optionnel(commun::Json::array({0}))
                               .description("Les images à voir (numéros d'image, 30 par seconde le plus souvent)."));
  return modele;
}

const kernel::Modele& args_rendu() {
  static const kernel::Modele modele =
      kernel::modele("ArgsRendu")
          .champ("project", kernel::texte().description("Chemin absolu du projet vidéo."))
          .champ("composition", kernel::texte().description("L'identifiant de la composition à rendre."))
          .champ("output", kernel::texte().optionnel().description(
                               "Chemin absolu de la vidéo (.mp4) ; par défaut <project>/out/<composition>.mp4."));
  return modele;
}

// ---- reading the project ----

ProjetLocalise localiser_le_projet(const fs::path& chemin) {
  // The place is filled in even when no project is found, since callers name it in their messages
  // or search below it. The project stays empty without a package.json directly in that folder.
  ProjetLocalise localise{absolu(chemin)};
  std::error_code e;
  if (fs::is_regular_file(localise.lieu / "package.json", e))
    localise.projet = spaces::projet_remotion(localise.lieu, localise.lieu);
  return localise;
}

// Nothing means the folder has no index file, while an empty list means there is one but it could
// not be read or no export was recognised. lignes_de_la_bibliotheque relies on this difference to
// decide whether to look one level deeper.
std::optional<std::vector<std::string>> exports_du_dossier(const fs::path& dossier) {
  // The first group catches the name of a declaration, the second the inside of an export list,
  // which may span several lines. Only exports that start a line are seen; forms such as "export
  // default" or "export *" match neither branch.
  static const commun::Motif declaration(
      "(?m)^export\\s+(?:const|function|class|type|interface)\\s+(\\w+)|^export\\s*(?:type\\s*)?\\{([^}]*)\\}");
  static const commun::Motif type_en_tete("^type\\s+");
  std::optional<fs::path> index;
  // The order is a priority: with both index.ts and index.js present, only index.ts is read.
  for (const char* nom : {"index.ts", "index.tsx", "index.js"}) {
    std::error_code e;
    if (fs::is_regular_file(dossier / nom, e)) {
      index = dossier / nom;
      break;
    }
  }
  if (!index) return std::nullopt;
  // A code point takes at most four bytes: this many bytes hold the characters read.
  const commun::FichierLu lu = commun::lire_debut_du_fichier(*index, 4 * INDEX_MAX);
  std::vector<std::string> noms;
  if (lu.etat != commun::EtatDuFichier::LU) return noms;
  const std::string texte(commun::premiers_points(commun::decoder_utf8(lu.contenu), INDEX_MAX));
  for (const auto& c : declaration.toutes(texte, true)) {
    if (c.groupes.size() > 0 && c.groupes[0]) {
      noms.push_back(texte.substr(c.groupes[0]->first, c.groupes[0]->second - c.groupes[0]->first));
      continue;
    }
    if (c.groupes.size() < 2 || !c.groupes[1]) continue;
    std::string_view liste(texte.data() + c.groupes[1]->first, c.groupes[1]->second - c.groupes[1]->first);
    // Cuts the list at its commas and keeps the name seen from outside: "Foo as Bar, type Baz,"
    // gives Bar, then Baz, and the empty piece after the last comma is dropped.
    for (;;) {
      const auto virgule = liste.find(',');
      std::string_view morceau = rogne(liste.substr(0, virgule));
      // The alias is tested first, so "type Foo as Bar" gives Bar without its prefix having to be
      // removed. The 4 is the length of " as ".
      if (const auto comme = morceau.find(" as "); comme != std::string_view::npos)
        morceau = rogne(morceau.substr(comme + 4));
      else if (const auto t = type_en_tete.premiere(morceau))
        morceau = rogne(morceau.substr(t->fin));
      if (!morceau.empty()) noms.emplace_back(morceau);
      if (virgule == std::string_view::npos) break;
      liste.remove_prefix(virgule + 1);
    }
  }
  return noms;
}

std::vector<std::string> lignes_de_la_bibliotheque(const fs::path& dossier, const spaces::ProjetVideo& projet) {
  // The library is looked for beside the root file, or else beside the entry point: "src/Root.tsx"
  // leads to "src". With neither known, "src" is assumed.
  fs::path source = "src";
  if (!projet.racine.empty()) source = fs::path(projet.racine).parent_path();
  else if (!projet.entree.empty()) source = fs::path(projet.entree).parent_path();
  std::error_code e;
  std::vector<fs::path> modules = sous_dossiers_tries(dossier / source, e);
  if (e) return {};
  // The cut comes after the sort, so a large project shows the same first modules at each call. It
  // limits the modules visited, not the lines: a module without an index can add one line for each
  // of its parts.
  if (modules.size() > MODULES_MAX) modules.resize(MODULES_MAX);
  std::vector<std::string> lignes;
  for (const auto& module : modules) {
    if (const auto noms = exports_du_dossier(module)) {
      lignes.push_back(ligne_de_module(dossier, module, *noms));
      continue;
    }
    // A folder without an index stands for the parts in its own folders.
    bool remplace = false;
    std::error_code e2;
    for (const auto& partie : sous_dossiers_tries(module, e2)) {
      const auto noms = exports_du_dossier(partie);
      if (!noms || noms->empty()) continue;
      lignes.push_back(ligne_de_module(dossier, partie, *noms));
      remplace = true;
    }
    // A module with neither an index nor parts that export something is still listed, by its
    // folder alone.
    if (!remplace) lignes.push_back(ligne_de_module(dossier, module, {}));
  }
  return lignes;
}

// The text names the tools and the root file in plain words for the model to follow, so renaming a
// tool means changing it here too. An empty root path falls back to "the root file".
std::string methode(std::string_view racine) {
  const std::string nommee = racine.empty() ? std::string("the root file") : std::string(racine);
  return "To make a new video in this project, follow the Remotion method published by an outside coding "
         "assistant (MIT licence):\n"
         "- The project is the best material of the folder: its characters, scenes, palette and fonts are what the "
         "user's videos look like. Read its documentation (which the folder's README and AGENTS.md name) and, with "
         "read_file, the components to reuse: their props and how an existing composition places them. Reuse them "
         "wrapped as the project wraps them (same parent elements, an <svg> around SVG parts); redraw nothing.\n"
         "- Keep the project: write a new composition file next to the others with write_file and register it "
         "with one more <Composition> in the root file (" +
         nommee +
         ") with edit_file; never modify an existing composition or component, so as to preserve the user's "
         "changes.\n"
         "- Everything moves with the current frame (useCurrentFrame, interpolate, spring), with no CSS transition "
         "or animation. Scenes are sequences: inside a <Sequence> the current frame is local and starts from 0. "
         "Fonts are loaded as the project already loads them.\n"
         "- Video layout: one thing to notice per scene; safe margins of 80 px on the sides and 100 px top and "
         "bottom at 1920 × 1080; titles of 84 px or more, other texts of 44 px or more; no redundant element.\n"
         "- Check with video_project_still on 3 or 4 frames (one per scene) and look at them for overlaps, cut "
         "texts and empty frames; fix and check again; then render with video_project_render and look at the "
         "contact sheet.\n"
         "- Leave out demo material (photos of a fictitious or example company), deliverables of a previous "
         "attempt, and what the folder's rules reserve for the owner's approval (a paid voice, unlicensed music).";
}

// Returns either a command with an empty reason or a reason with an empty command, and callers
// test the reason. Once it passes, the project is known to be present, so they may dereference it.
// The checks run from the project to its installation, entry, composition and Node.js, so the
// message names the first thing to put right.
Preparation preparer(const std::optional<spaces::ProjetVideo>& projet, const fs::path& dossier,
                     std::string_view composition, std::string_view nom) {
  // The id ends up in file names and on the command line, so it is held to letters, digits,
  // underscores and hyphens: a separator, as in "a/b", is refused even if the project lists such
  // an id.
  static const commun::Motif identifiant("^[\\p{L}\\p{Nd}_-]+$");
  const std::string debut = std::string(nom) + " : ";
  const std::string lieu = dossier.string();
  if (!projet) return {{}, debut + "no Remotion project in " + lieu + "."};
  const fs::path cli = dossier / CLI;
  std::error_code e;
  if (!projet->installe || !fs::is_regular_file(cli, e))
    return {{}, debut + remplacer_tout(std::string(NON_INSTALLE), "{chemin}", lieu)};
  if (projet->entree.empty())
    return {{}, debut + "no entry point found in " + lieu + " (src/index.ts, or Config.setEntryPoint)."};
  const auto& connues = projet->compositions;
  if (!identifiant.trouve_dans(composition) ||
      std::find(connues.begin(), connues.end(), composition) == connues.end())
    return {{},
            debut + "composition « " + std::string(composition) + " » not found in " + projet->racine +
                ". Known: " + (connues.empty() ? std::string("(none)") : commun::joindre(connues, ", ")) +
                ". Register it there with a <Composition id=...> first."};
  const auto node = sur_le_path("node");
  if (!node) return {{}, debut + "Node.js is not installed on this computer; ask the user to install it."};
  // Node is given the project's own command-line script, so the render uses the Remotion version
  // installed in that folder.
  return {{node->string(), cli.string()}, {}};
}

// Serves both the declared write target and the render itself, so the two name the same file. An
// empty output counts as absent: project "/p/clip" and composition "Intro" then give
// "/p/clip/out/Intro.mp4".
fs::path sortie_du_projet(const fs::path& projet, std::string_view composition,
                          const std::optional<std::string>& output) {
  if (output && !output->empty()) return fs::path(*output);
  return absolu(projet) / "out" / (std::string(composition) + ".mp4");
}

// ---- contact sheet and frames ----

std::optional<knowledge::ImageRgb> planche_du_rendu(MoteurVideo& moteur, const fs::path& video,
                                                    const TrouverFfmpeg& trouver_ffmpeg) {
  // The sheet is an extra: a missing ffmpeg, an unreadable duration or a video without a usable
  // frame gives no sheet rather than an error. An empty finder falls back to the usual search.
  const auto ffmpeg = trouver_ffmpeg ? trouver_ffmpeg() : adapters::trouver_ffmpeg();
  if (!ffmpeg) return std::nullopt;
  std::optional<double> duree;
  try {
    duree = duree_du_fichier(*ffmpeg, video);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  // Written as a negation so that a duration that is not a number is refused along with zero and
  // negative ones.
  if (!duree || !(*duree > 0)) return std::nullopt;
  std::vector<knowledge::ImageRgb> images;
  for (int n = 0; n < PLANCHE; ++n) {
    // Takes the middle of each of PLANCHE equal parts, which avoids the very first and last
    // instants. If PLANCHE were 6, a 12 s video would be sampled at 1, 3, 5, 7, 9 and 11 s.
    auto image = moteur.image_d_une_video(*ffmpeg, video, *duree * (n + 0.5) / PLANCHE);
    if (image && *image && (*image)->largeur > 0 && (*image)->hauteur > 0) images.push_back(std::move(**image));
  }
  if (images.empty()) return std::nullopt;
  // Keeps the proportions of the first frame: 1920 × 1080 gives 480 × 270, and 1080 × 1920 gives
  // 480 × 853. The minimum of 1 keeps an extremely wide picture from rounding down to no height.
  const int hauteur_de_case = std::max(
      1, static_cast<int>(std::lround(static_cast<double>(LARGEUR_DE_CASE) * images.front().hauteur /
                                      images.front().largeur)));
  // Rounds up, so 7 frames take 3 rows while 6 take 2. The count comes from PLANCHE, not from the
  // frames obtained, so the sheet keeps its size when some are missing.
  const int lignes = (PLANCHE + CASES_PAR_LIGNE - 1) / CASES_PAR_LIGNE;
  knowledge::ImageRgb planche{LARGEUR_DE_CASE * CASES_PAR_LIGNE, hauteur_de_case * lignes, {}};
  // Starts all black; cases that receive no picture stay that way.
  planche.pixels.assign(static_cast<std::size_t>(planche.largeur) * planche.hauteur * 3, 0);
  for (std::size_t i = 0; i < images.size(); ++i) {
    auto reduite = tools::pixels_redimensionnes(images[i], LARGEUR_DE_CASE, hauteur_de_case);
    // A frame that cannot be resized leaves its case black and the following ones keep their
    // places, whereas a frame that could not be extracted was never stored, so later ones moved
    // up.
    if (!reduite) continue;
    const int x0 = static_cast<int>(i % CASES_PAR_LIGNE) * LARGEUR_DE_CASE;
    const int y0 = static_cast<int>(i / CASES_PAR_LIGNE) * hauteur_de_case;
    // Copies row by row because the rows of a case are not contiguous in the wider sheet. With 270
    // px cases, frame 4 lands in column 1 of row 1, its corner at x 480 and y 270; the factor 3 is
    // for the bytes of a pixel.
    for (int y = 0; y < hauteur_de_case; ++y)
      std::copy_n(reduite->pixels.begin() + static_cast<std::ptrdiff_t>(y) * LARGEUR_DE_CASE * 3,
                  LARGEUR_DE_CASE * 3,
                  planche.pixels.begin() + (static_cast<std::ptrdiff_t>(y0 + y) * planche.largeur + x0) * 3);
  }
  return planche;
}

// Renders a whole composition as PNG files in cible and returns their paths in frame order, or a
// reason and no paths. The target belongs to this call: whatever it held is deleted, so it must
// not be a folder holding anything else.
ImagesRendues rendre_les_images(Lanceur& lanceur, const fs::path& dossier, std::string_view composition,
                                const fs::path& cible, const std::string& run_id,
                                const std::function<bool()>& arreter, int delai_s) {
  const ProjetLocalise localise = localiser_le_projet(dossier);
  Preparation preparation = preparer(localise.projet, localise.lieu, composition, NOM_DES_IMAGES);
  if (!preparation.raison.empty()) return {{}, std::move(preparation.raison)};
  std::error_code e;
  // Comes after the checks, so a refused call leaves the earlier pictures alone, and before the
  // launch, so those pictures are not counted among the new ones.
  fs::remove_all(cible, e);
  std::vector<std::string> commande = std::move(preparation.commande);
  commande.insert(commande.end(), {"render", localise.projet->entree, std::string(composition), cible.string(),
                                   "--sequence", "--image-format=png"});
  const Issue issue = lanceur.lancer(commande, localise.lieu, delai_s, run_id, arreter);
  std::vector<fs::path> images;
  for (fs::directory_iterator it(cible, e), fin; !e && it != fin; it.increment(e)) {
    std::error_code e2;
    if (it->is_regular_file(e2) && en_minuscules(it->path().extension().string()) == ".png")
      images.push_back(it->path());
  }
  // Compares the numbers first because text order would put "element-10" before "element-9". Equal
  // numbers are settled by name.
  std::stable_sort(images.begin(), images.end(), [](const fs::path& a, const fs::path& b) {
    const auto na = numero_de_l_image(a), nb = numero_de_l_image(b);
    return na != nb ? na < nb : a.filename() < b.filename();
  });
  // Pictures left by a run that ended badly are not returned, since the sequence may be
  // incomplete; a clean exit without any picture is a failure too.
  if (issue.code != 0 || images.empty())
    return {{}, "Remotion failed (exit code " + std::to_string(issue.code) + ").\n" + queue(issue.sortie)};
  return {std::move(images), {}};
}

// ---- video_project ----

ProjetVideoOutil::ProjetVideoOutil()
    : OutilGenerique(std::string(NOM_DU_PROJET), DESCRIPTION_DU_PROJET, kernel::Effet::LECTURE, args_projet()) {}

std::vector<kernel::Cible> ProjetVideoOutil::cibles_avec(const kernel::Arguments& a) const {
  return {{a.texte("project"), kernel::Niveau::LECTURE}};
}

// Accepts the project folder itself or a folder that contains projects. One project found is
// described at once; several give a successful result listing them, so that the model can call
// again with the chosen path.
kernel::ResultatOutil ProjetVideoOutil::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil&) {
  ProjetLocalise localise = localiser_le_projet(a.texte("project"));
  fs::path lieu = localise.lieu;
  std::optional<spaces::ProjetVideo> projet = std::move(localise.projet);
  if (!projet) {
    std::vector<spaces::ProjetVideo> trouves;
    std::error_code e;
    if (fs::is_directory(lieu, e)) trouves = spaces::inventorier(lieu).projets_video;
    // Cut before the count is tested, so at most four projects are listed.
    if (trouves.size() > 4) trouves.resize(4);
    if (trouves.empty()) return echec("no Remotion project in " + lieu.string() + ": make the video another way.");
    if (trouves.size() > 1) {
      std::vector<std::string> lignes{"Video projects in " + lieu.string() + ":"};
      for (const auto& p : trouves)
        lignes.push_back("  " + dans(lieu, p.chemin).string() + ": Remotion " + p.version + ", " +
                         std::to_string(p.compositions.size()) + " compositions" +
                         (p.installe ? "" : ", not installed"));
      lignes.emplace_back("Call video_project with the path of the one to use (an installed one renders).");
      kernel::ResultatOutil r;
      r.ok = true;
      r.mutation = false;
      r.contenu = commun::joindre(lignes, "\n");
      return r;
    }
    lieu = dans(lieu, trouves.front().chemin);
    // Read again from its own folder, since the search started from the outer one; the entry, root
    // and library paths used below are taken relative to the project.
    projet = spaces::projet_remotion(lieu, lieu);
    if (!projet) return echec("no Remotion project in " + lieu.string() + ".");
  }
  const auto ou_absent = [](const std::string& s) { return s.empty() ? std::string("(not found)") : s; };
  std::vector<std::string> lignes{
      "Remotion " + projet->version + " project: " + lieu.string(),
      std::string("installed: ") + (projet->installe ? "yes" : "no (no node_modules)"),
      "entry: " + ou_absent(projet->entree) + " ; root: " + ou_absent(projet->racine),
      "compositions (" + std::to_string(projet->compositions.size()) + "): " +
          (projet->compositions.empty() ? std::string("(none found)") : commun::joindre(projet->compositions, ", ")),
      "library:"};
  for (auto& ligne : lignes_de_la_bibliotheque(lieu, *projet)) lignes.push_back(std::move(ligne));
  lignes.emplace_back();
  lignes.push_back(methode(projet->racine));
  kernel::ResultatOutil r;
  r.ok = true;
  r.mutation = false;
  r.contenu = commun::joindre(lignes, "\n");
  return r;
}

// ---- video_project_still ----

StillDuProjetVideo::StillDuProjetVideo(std::shared_ptr<Lanceur> lanceur, int delai_s)
    : OutilGenerique(std::string(NOM_DU_STILL), DESCRIPTION_DU_STILL, kernel::Effet::EXECUTION, args_still(),
                     std::string(AVERTISSEMENT)),
      lanceur_(lanceur ? std::move(lanceur) : std::make_shared<LanceurDeNode>()),
      delai_s_(delai_s) {}

void StillDuProjetVideo::fin_de_run(const std::string& run_id) { lanceur_->finir(run_id); }

// Declares the whole "out" folder for writing, because the stills go into "out/stills" below it.
std::vector<kernel::Cible> StillDuProjetVideo::cibles_avec(const kernel::Arguments& a) const {
  const std::string& projet = a.texte("project");
  return {{projet, kernel::Niveau::EXECUTION}, {(fs::path(projet) / "out").string(), kernel::Niveau::ECRITURE}};
}

kernel::ResultatOutil StillDuProjetVideo::executer_avec(const kernel::Arguments& a,
                                                        const kernel::ContexteOutil& contexte) {
  const std::string& composition = a.texte("composition");
  const ProjetLocalise localise = localiser_le_projet(a.texte("project"));
  const Preparation preparation = preparer(localise.projet, localise.lieu, composition, nom());
  // The reason already begins with the tool's name, so it is passed on as it stands.
  if (!preparation.raison.empty()) return refus(preparation.raison);

  std::vector<std::int64_t> images;
  // Drops repeated frames but keeps the order asked for: 30, 0, 30 renders 30, then 0. Each frame
  // costs a separate run of Remotion.
  for (const auto& v : a.json("frames"))
    if (const auto n = v.get<std::int64_t>(); std::find(images.begin(), images.end(), n) == images.end())
      images.push_back(n);
  const fs::path dossier = localise.lieu / "out" / "stills";
  std::error_code e;
  fs::create_directories(dossier, e);
  const auto arreter = [arret = contexte.arret] { return arret.est_leve(); };
  std::vector<std::string> stills;
  std::vector<kernel::ImageVue> vues;
  for (const std::int64_t image : images) {
    const std::string numero = std::to_string(image);
    const fs::path still = dossier / (composition + "-" + numero + ".png");
    // A still of an earlier call must not pass for this one.
    fs::remove(still, e);
    std::vector<std::string> commande = preparation.commande;
    // The half scale makes lighter pictures: a 1920 × 1080 composition comes out at 960 × 540.
    commande.insert(commande.end(), {"still", localise.projet->entree, composition, still.string(),
                                     "--frame=" + numero, "--scale=0.5"});
    const Issue issue = lanceur_->lancer(commande, localise.lieu, delai_s_, contexte.run_id, arreter);
    // Ends the call at the first frame that fails. Stills already made stay on disk, but the
    // result does not list them.
    if (issue.code != 0 || !fs::is_regular_file(still, e))
      return echec("Remotion failed (exit code " + std::to_string(issue.code) + ") at frame " + numero + ".\n" +
                   queue(issue.sortie));
    stills.push_back(still.string());
    if (contexte.voit_les_images)
      if (auto vue = vue_du_still(still, composition + ", frame " + numero)) vues.push_back(std::move(*vue));
  }
  kernel::ResultatOutil r;
  r.ok = true;
  r.mutation = false;
  r.contenu = "Stills of " + composition + " (" +
              (vues.empty() ? std::string("this model does not see images") : std::string("attached below")) +
              "): " + commun::joindre(stills, ", ");
  r.images = std::move(vues);
  return r;
}

// ---- video_project_render ----

RenduDuProjetVideo::RenduDuProjetVideo(std::shared_ptr<Lanceur> lanceur, std::shared_ptr<MoteurVideo> moteur,
                                       TrouverFfmpeg trouver_ffmpeg, int delai_s)
    : OutilGenerique(std::string(NOM_DU_RENDU_DU_PROJET), DESCRIPTION_DU_RENDU, kernel::Effet::EXECUTION,
                     args_rendu(), std::string(AVERTISSEMENT)),
      lanceur_(lanceur ? std::move(lanceur) : std::make_shared<LanceurDeNode>()),
      moteur_(moteur ? std::move(moteur) : moteur_video_du_module()),
      trouver_ffmpeg_(trouver_ffmpeg ? std::move(trouver_ffmpeg) : TrouverFfmpeg(adapters::trouver_ffmpeg)),
      delai_s_(delai_s) {}

void RenduDuProjetVideo::fin_de_run(const std::string& run_id) { lanceur_->finir(run_id); }

// When the arguments cannot be read as a whole, a project given as text is still declared for
// execution, so a malformed call does not hide which folder it concerns. Without such a project no
// target is declared.
std::vector<kernel::Cible> RenduDuProjetVideo::cibles(const commun::Json& arguments) const {
  if (lire(arguments)) return OutilGenerique::cibles(arguments);
  if (arguments.is_object())
    if (const auto it = arguments.find("project"); it != arguments.end() && it->is_string())
      return {{it->get<std::string>(), kernel::Niveau::EXECUTION}};
  return {};
}

std::vector<kernel::Cible> RenduDuProjetVideo::cibles_avec(const kernel::Arguments& a) const {
  const std::string& projet = a.texte("project");
  return {{projet, kernel::Niveau::EXECUTION},
          {sortie_du_projet(projet, a.texte("composition"), a.texte_optionnel("output")).string(),
           kernel::Niveau::ECRITURE}};
}

kernel::ResultatOutil RenduDuProjetVideo::executer_avec(const kernel::Arguments& a,
                                                        const kernel::ContexteOutil& contexte) {
  const std::string& composition = a.texte("composition");
  const fs::path sortie = sortie_du_projet(a.texte("project"), composition, a.texte_optionnel("output"));
  // Tested before the project is read or a folder is created. The comparison ignores case, so
  // "clip.MP4" is accepted.
  if (en_minuscules(sortie.extension().string()) != ".mp4") return echec("output must end with .mp4.");
  const ProjetLocalise localise = localiser_le_projet(a.texte("project"));
  const Preparation preparation = preparer(localise.projet, localise.lieu, composition, nom());
  if (!preparation.raison.empty()) return refus(preparation.raison);

  std::error_code e;
  if (sortie.has_parent_path()) fs::create_directories(sortie.parent_path(), e);
  // Has to be taken before the launch; ecrit_depuis compares it with the state afterwards.
  const EtatDuFichier avant = etat_de(sortie);
  std::vector<std::string> commande = preparation.commande;
  commande.insert(commande.end(), {"render", localise.projet->entree, composition, sortie.string()});
  const auto arreter = [arret = contexte.arret] { return arret.est_leve(); };
  const Issue issue = lanceur_->lancer(commande, localise.lieu, delai_s_, contexte.run_id, arreter);
  // An earlier video left in place is no proof of this render.
  if (issue.code != 0 || !ecrit_depuis(sortie, avant))
    return echec("Remotion failed (exit code " + std::to_string(issue.code) + ").\n" + queue(issue.sortie));

  kernel::ResultatOutil r;
  r.ok = true;
  r.mutation = true;
  r.fichiers_produits = {sortie.string()};
  r.contenu = "Video rendered: " + sortie.string() + ".";
  // The render has already succeeded at this point, so failing to make or convert the sheet only
  // leaves the result without a picture. The invitation to look is added only once one is
  // attached.
  if (contexte.voit_les_images)
    if (const auto planche = planche_du_rendu(*moteur_, sortie, trouver_ffmpeg_))
      if (auto vue = tools::image_vue(*planche, sortie.string() + " (contact sheet)")) {
        r.images.push_back(std::move(vue).valeur());
        r.contenu += " Look at the contact sheet below: does it serve the request?";
      }
  return r;
}

}  // namespace orvalin::video::adapters::projet
