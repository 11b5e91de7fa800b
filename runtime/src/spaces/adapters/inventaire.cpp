/*
 * Surveys a work folder and condenses it into a short inventory: projects, images, music,
 * documents, colours, brand files and logos. One bounded walk of the tree collects raw lists,
 * without following links; inventorier then ranks and caps most of them and hands out the short
 * ids. The user's common files go through a separate pass that feeds the same colour tally, and
 * can also make an inventory of their own when there is no work folder. A text file that cannot be
 * read counts as empty. Ids are given last, once the order is final, so sorting or inserting
 * afterwards would break them.
 */
#include "spaces/adapters/inventaire.hpp"

#include "spaces/adapters/fichiers_des_chemins.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>

#include "commun/commun.hpp"
#include "spaces/domain/texte.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::spaces::adapters {

namespace fs = std::filesystem;
using domain::Inventaire;
using domain::ProjetVideo;

namespace {

constexpr std::array<std::string_view, 9> IGNORES = {".idea", ".venv", "out", "dist", "venv", "build",
                                                      "__pycache__", "node_modules", ".git"};
constexpr std::array<std::string_view, 4> IMAGES = {".jpg", ".jpeg", ".png", ".webp"};
constexpr std::array<std::string_view, 5> SONS = {".m4a", ".mp3", ".ogg", ".wav", ".flac"};
constexpr std::array<std::string_view, 2> MOTS_DE_MUSIQUE = {"music", "musique"};
// Compared with the average size of a folder's sounds, not with each file.
constexpr std::uintmax_t MUSIQUE_OCTETS = 500000;
constexpr std::array<std::string_view, 4> MOTS_DE_CHARTE = {"charte", "brand", "design-system", "tokens"};
constexpr std::array<std::string_view, 5> TEXTES_DE_CHARTE = {".css", ".json", ".scss", ".md", ".txt"};
constexpr std::array<std::string_view, 4> LICENCES = {"credits", "licence", "license", "readme"};
constexpr std::size_t README_MAX = 400;
constexpr std::size_t COULEURS_MAX = 6;
constexpr std::size_t EXEMPLES = 3;
constexpr std::array<std::string_view, 2> DOCUMENTS = {".md", ".txt"};
constexpr std::size_t DOCUMENTS_MAX = 12;
constexpr std::size_t COMMUNS_MAX = 4;
constexpr std::size_t TITRE_MAX = 70;
// Compared with the whole relative path in lower case, so only the copies at the root are left
// out: "docs/readme.md" can still be listed as a document.
constexpr std::array<std::string_view, 3> DEJA_SERVIS = {"agents.md", "claude.md", "readme.md"};
// Tried in this order when no configuration names an entry; the first regular file found wins.
constexpr std::array<std::string_view, 8> ENTREES_REMOTION = {
    "src/index.ts",       "src/index.tsx",     "src/index.js",     "src/index.jsx",
    "remotion/index.tsx", "remotion/index.ts", "remotion/index.js", "remotion/index.jsx"};
constexpr std::array<std::string_view, 4> EXTENSIONS_DE_CODE = {".tsx", ".ts", ".jsx", ".js"};
constexpr std::size_t PROJETS_MAX = 4;
constexpr std::size_t LOGOS_MAX = 9;
constexpr std::size_t DOSSIERS_D_IMAGES_MAX = 12;
constexpr std::size_t DOSSIERS_DE_MUSIQUE_MAX = 6;
constexpr std::size_t TITRE_CHERCHE = 4000;
constexpr std::size_t LIGNE_DE_CREDITS_MAX = 160;

template <std::size_t N>
bool parmi(const std::array<std::string_view, N>& liste, std::string_view valeur) {
  return std::find(liste.begin(), liste.end(), valeur) != liste.end();
}

template <std::size_t N>
bool contient_un(std::string_view texte, const std::array<std::string_view, N>& mots) {
  // A plain substring search: "assets/music-loops" matches "music". Callers lower the text first,
  // since the words are in lower case.
  return std::any_of(mots.begin(), mots.end(), [&](std::string_view m) { return texte.find(m) != std::string_view::npos; });
}

std::string extension(const fs::path& p) { return kernel::minuscules(p.extension().string()); }
std::string bas(std::string_view t) { return kernel::minuscules(t); }

using domain::rogner;

// At most LECTURE_MAX characters of a regular file; a file that cannot be read is an empty text.
std::string lire(const fs::path& chemin) {
  // Four bytes a character at most: the read stays bounded whatever the file's size.
  const commun::FichierLu lu = commun::lire_debut_du_fichier(chemin, 4 * LECTURE_MAX);
  if (lu.etat != commun::EtatDuFichier::LU) return {};
  // The byte limit may split a character, but with at most four bytes each, that many bytes
  // already hold LECTURE_MAX whole ones in valid UTF-8. The damaged tail therefore falls beyond
  // the cut.
  return std::string(commun::premiers_points(commun::decoder_utf8(lu.contenu), LECTURE_MAX));
}

std::vector<std::string> lignes_de(std::string_view texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  // The comparison includes the end of the text, so "a\n" gives "a" and an empty line, and an
  // empty text gives one empty line. Windows line ends lose their carriage return.
  while (debut <= texte.size()) {
    auto fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string ligne(texte.substr(debut, fin - debut));
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    lignes.push_back(std::move(ligne));
    debut = fin + 1;
  }
  return lignes;
}

std::string relatif(const fs::path& chemin, const fs::path& racine) {
  // Works on the text of the paths without touching the disk. The root itself becomes an empty
  // text, and a path outside it starts with "..", which callers test for.
  std::string r = chemin.lexically_relative(racine).generic_string();
  return r == "." ? std::string() : r;
}

std::string coupe_au_mot(std::string_view texte, std::size_t garde) {
  // Keeps `garde` characters, then goes back to the last space: "bonjour le monde" with 12 gives
  // "bonjour le m", then "bonjour le…". The ellipsis adds one character, which is why callers pass
  // their limit minus one. A single long word is cut where it stands.
  std::string coupe(commun::premiers_points(texte, garde));
  if (auto espace = coupe.rfind(' '); espace != std::string::npos && espace > 0) coupe.resize(espace);
  return coupe + "…";
}

std::string resume_du_readme(const std::string& texte) {
  // A line holding only spaces, tabs or a carriage return also separates blocks. Of the resulting
  // blocks the first two that are not empty make the summary, often a title and its first
  // paragraph.
  static const commun::Motif separation(R"(\n[ \t\r]*\n)");
  std::vector<std::string> blocs;
  std::size_t debut = 0;
  for (const auto& m : separation.toutes(texte)) {
    blocs.push_back(rogner(std::string_view(texte).substr(debut, m.debut - debut)));
    debut = m.fin;
  }
  blocs.push_back(rogner(std::string_view(texte).substr(debut)));
  std::vector<std::string> pleins;
  for (auto& b : blocs)
    if (!b.empty() && pleins.size() < 2) pleins.push_back(std::move(b));
  std::string resume = commun::joindre(pleins, "\n\n");
  if (commun::longueur_utf8(resume) > README_MAX) resume = coupe_au_mot(resume, README_MAX - 1);
  return resume;
}

std::vector<std::string> liens_de(const std::string& texte, const fs::path& racine) {
  // Takes the target of an inline Markdown link up to a space, a closing mark or "#":
  // "](docs/a.md#plan)" gives "docs/a.md".
  static const commun::Motif lien(R"(\]\(<?([^)>#\s]+))");
  std::vector<std::string> liens;
  for (const auto& m : lien.toutes(texte)) {
    const auto& g = *m.groupes.at(0);
    const std::string cible = texte.substr(g.first, g.second - g.first);
    if (cible.find("://") != std::string::npos) continue;
    if (!parmi(DOCUMENTS, extension(cible))) continue;
    std::error_code ec;
    // Resolving ".." and links before the comparison with the root is what makes the test below
    // reliable: a target that leads out of the folder comes back as a path starting with ".." and
    // is dropped. The root must itself be canonical, as inventorier ensures.
    const fs::path resolue = fs::weakly_canonical(racine / cible, ec);
    if (ec || !fs::is_regular_file(resolue, ec)) continue;
    const std::string rel = relatif(resolue, racine);
    if (rel.empty() || rel.starts_with("..")) continue;
    if (parmi(DEJA_SERVIS, bas(rel)) || std::find(liens.begin(), liens.end(), rel) != liens.end()) continue;
    liens.push_back(rel);
  }
  return liens;
}

std::string titre_de(const fs::path& chemin) {
  const std::string texte(commun::premiers_points(lire(chemin), TITRE_CHERCHE));
  for (const auto& ligne : lignes_de(texte)) {
    std::string t = rogner(ligne);
    std::size_t i = 0;
    while (i < t.size() && (t[i] == '#' || t[i] == ' ' || t[i] == '\t')) ++i;
    t = t.substr(i);
    // Skips blank lines, lines made only of dashes and HTML comments. "## Plan de tournage" gives
    // "Plan de tournage"; a text with no usable line falls back to the file name without its
    // extension.
    if (t.empty() || t.find_first_not_of('-') == std::string::npos || t.starts_with("<!--")) continue;
    if (commun::longueur_utf8(t) > TITRE_MAX) t = coupe_au_mot(t, TITRE_MAX - 1);
    return t;
  }
  return chemin.stem().string();
}

// Adds up colours over as many texts as it is given. `ordre` records first appearances, which
// settle ties when the counts are equal.
struct Couleurs {
  std::vector<std::string> ordre;  // first met first
  std::map<std::string, std::size_t> nombres;
  std::map<std::string, std::string> noms;

  void lire_dans(const std::string& texte) {
    // Only six-digit codes count. The word boundary turns down longer ones such as "#a1b2c3d4",
    // and "#fff" is too short to match.
    static const commun::Motif code(R"(#[0-9a-fA-F]{6}\b)");
    // Finds a name set to a colour, as in `--primaire: #0a5fff` or `"primaire": "#0a5fff"`; the
    // leading dashes and the quotes stay out of the name.
    static const commun::Motif jeton(R"((?:--?)?["']?([A-Za-z][A-Za-z0-9_-]*)["']?\s*:\s*["']?(#[0-9a-fA-F]{6})\b)");
    for (const auto& m : code.toutes(texte)) {
      const std::string c = bas(texte.substr(m.debut, m.fin - m.debut));
      if (nombres[c]++ == 0) ordre.push_back(c);
    }
    for (const auto& m : jeton.toutes(texte)) {
      const auto& n = *m.groupes.at(0);
      const auto& c = *m.groupes.at(1);
      const std::string nom = texte.substr(n.first, n.second - n.first);
      const std::string couleur = bas(texte.substr(c.first, c.second - c.first));
      auto it = noms.find(couleur);
      // The shortest name wins, and the first one met among equals: a colour called both
      // "button-background" and "brand" is kept as "brand".
      if (it == noms.end() || nom.size() < it->second.size()) noms[couleur] = nom;
    }
  }

  void garder(Inventaire& inv) const {
    std::vector<std::string> tri = ordre;
    // The stable sort keeps colours with equal counts in the order they were met. Names are then
    // given only for the colours kept, and only where one was found.
    std::stable_sort(tri.begin(), tri.end(), [&](const auto& a, const auto& b) { return nombres.at(a) > nombres.at(b); });
    if (tri.size() > COULEURS_MAX) tri.resize(COULEURS_MAX);
    inv.couleurs = tri;
    for (const auto& c : tri)
      if (auto it = noms.find(c); it != noms.end()) inv.noms_des_couleurs.emplace_back(c, it->second);
  }
};

std::string ligne_de_credits(const fs::path& dossier, const fs::path& racine) {
  // Climbs from the music folder to the root and returns the first suitable line met, so the
  // nearest credits file comes first. Names are sorted because a directory is listed in no fixed
  // order.
  for (fs::path ici = dossier;; ici = ici.parent_path()) {
    std::vector<std::string> noms;
    std::error_code ec;
    for (fs::directory_iterator it(ici, ec), fin; !ec && it != fin; it.increment(ec)) noms.push_back(it->path().filename().string());
    std::sort(noms.begin(), noms.end());
    for (const auto& nom : noms) {
      const std::string b = bas(nom);
      const bool credits = std::any_of(LICENCES.begin(), LICENCES.end(), [&](auto m) { return b.starts_with(m); });
      if (!credits || !(b.ends_with(".md") || b.ends_with(".txt"))) continue;
      std::error_code e;
      if (fs::is_symlink(ici / nom, e)) continue;
      for (const auto& ligne : lignes_de(lire(ici / nom))) {
        std::string nette;
        for (std::size_t i = 0; i < ligne.size(); ++i) {
          // Drops both asterisks of a bold mark: the increment here skips the first and the one in
          // the loop the second.
          if (ligne.compare(i, 2, "**") == 0) {
            ++i;
            continue;
          }
          nette += ligne[i];
        }
        // Strips list, quote, table and heading marks from both ends: "- **Music:** by X, CC BY"
        // becomes "Music: by X, CC BY". Headings and lines of 12 characters or fewer are passed
        // over as too poor to be a credit.
        const auto debut = nette.find_first_not_of(" \t#*>|-");
        const auto fin = nette.find_last_not_of(" \t#*>|-\r");
        const std::string coeur = debut == std::string::npos ? std::string() : nette.substr(debut, fin - debut + 1);
        const auto premier = ligne.find_first_not_of(" \t");
        const bool titre = premier != std::string::npos && ligne[premier] == '#';
        if (commun::longueur_utf8(coeur) > 12 && !titre)
          return std::string(commun::premiers_points(coeur, LIGNE_DE_CREDITS_MAX));
      }
    }
    // The root is searched too, and then the climb ends. The other tests stop it at the top of the
    // file system or outside the root, where comparing with the root alone would let it run on.
    if (ici == racine || !ici.has_relative_path() || ici.lexically_relative(racine).empty() ||
        ici.lexically_relative(racine).string().starts_with(".."))
      break;
  }
  return {};
}

struct DossierDeMedias {
  std::size_t nombre = 0;
  // Filled for sounds only; image folders leave it at zero.
  std::uintmax_t octets = 0;
  std::vector<std::string> noms;
};

struct Candidat {
  std::string chemin;
  int profondeur = 0;
};

bool est_charte(const fs::path& chemin, const std::string& nom_ou_relatif) {
  // Common files pass their name alone, project files their relative path. In a project
  // "brand/colors.css" therefore counts through its folder, while a common file must carry the
  // word in its own name.
  return parmi(TEXTES_DE_CHARTE, extension(chemin)) && contient_un(bas(nom_ou_relatif), MOTS_DE_CHARTE);
}

struct PartsDuProfil {
  std::vector<std::string> logos;
  std::vector<std::string> charte;
  std::vector<std::string> documents;
};

// Paths are kept as fichiers_des_chemins gives them, not made relative to a project. The tests are
// independent, so a file named "charte.md" is both a brand file and a document. Colours go into
// the caller's tally.
PartsDuProfil parts_du_profil(const std::vector<fs::path>& communs, Couleurs& couleurs) {
  PartsDuProfil parts;
  for (const auto& f : fichiers_des_chemins(communs)) {
    const std::string nom = f.filename().string();
    if (parmi(IMAGES, extension(f)) && bas(nom).find("logo") != std::string::npos) parts.logos.push_back(f.string());
    if (est_charte(f, nom)) {
      parts.charte.push_back(f.string());
      couleurs.lire_dans(lire(f));
    }
    if (parmi(DOCUMENTS, extension(f)) && parts.documents.size() < COMMUNS_MAX) parts.documents.push_back(f.string());
  }
  return parts;
}

// A walker for a single use: parcourir fills the public lists, which inventorier then sorts and
// trims. It keeps a reference to the options, which must outlive it, and its time allowance starts
// at construction.
class Parcours {
 public:
  Parcours(fs::path racine, const OptionsDInventaire& options)
      : racine_(std::move(racine)), options_(options), debut_(std::chrono::steady_clock::now()) {}

  void parcourir(Inventaire& inv) {
    // Looks only at whether the entry exists, so a ".git" that is a file or a link counts as well.
    inv.git = fs::exists(fs::symlink_status(racine_ / ".git"));
    entrer(racine_, 0, inv);
  }

  std::vector<ProjetVideo> projets;
  std::vector<std::string> logos;
  std::vector<std::string> charte;
  Couleurs couleurs;
  std::map<std::string, DossierDeMedias> images;
  std::map<std::string, DossierDeMedias> sons;
  std::vector<Candidat> candidats;
  std::vector<std::string> liens_du_readme;
  std::vector<std::string> liens_du_plan;

 private:
  bool ignore(const std::string& nom) const {
    return std::find(options_.ignorer.begin(), options_.ignorer.end(), nom) != options_.ignorer.end();
  }

  // False once the walk must stop.
  bool entrer(const fs::path& dossier, int profondeur, Inventaire& inv) {
    // A folder's own files are handled before its subfolders, so when the walk is cut short the
    // files at the root have been seen first.
    std::vector<std::string> fichiers;
    std::vector<std::string> sous_dossiers;
    std::error_code ec;
    for (fs::directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
      std::error_code e;
      const auto etat = it->symlink_status(e);
      if (e || fs::is_symlink(etat)) continue;  // a link is never followed
      const std::string nom = it->path().filename().string();
      if (fs::is_directory(etat)) sous_dossiers.push_back(nom);
      else if (fs::is_regular_file(etat)) fichiers.push_back(nom);
    }
    // Sorting makes the result, and the place where a limit cuts it, independent of the order on
    // disk. It also puts AGENTS.md before CLAUDE.md, which the choice of the plan in fichier
    // relies on.
    std::sort(fichiers.begin(), fichiers.end());
    std::sort(sous_dossiers.begin(), sous_dossiers.end());
    const std::set<std::string> ensemble(fichiers.begin(), fichiers.end());

    for (const auto& nom : fichiers) {
      // With a limit of 100, the hundredth file is still examined and the next one stops the walk.
      // Ignored files count too. `coupe` marks the inventory as partial, and the false result
      // travels up through every level of the recursion.
      if (++examines_ > options_.limite || std::chrono::steady_clock::now() - debut_ > options_.delai) {
        inv.coupe = true;
        return false;
      }
      if (ignore(nom)) continue;
      fichier(dossier, nom, profondeur, inv);
    }
    // Files at the greatest depth have been handled by now; only the folders below them are left
    // out.
    if (profondeur >= PROFONDEUR) return true;
    for (const auto& nom : sous_dossiers) {
      if (parmi(IGNORES, nom) || ignore(nom) || nom.starts_with('.')) continue;
      // The 7 is the length of "-images": a folder "film-images" is skipped when "film.mp4" lies
      // beside it, so that the images named after a video do not swell the image list.
      if (nom.ends_with("-images") && ensemble.count(nom.substr(0, nom.size() - 7) + ".mp4")) continue;
      if (!entrer(dossier / nom, profondeur + 1, inv)) return false;
    }
    return true;
  }

  // Sorts one file into the lists it belongs to; several may apply, such as document and brand
  // file.
  void fichier(const fs::path& dossier, const std::string& nom, int profondeur, Inventaire& inv) {
    const fs::path chemin = dossier / nom;
    const std::string rel = relatif(chemin, racine_);
    const std::string rel_bas = bas(rel);
    const std::string ext = extension(chemin);
    const std::string dossier_rel = relatif(dossier, racine_);
    // Tested at every depth, so projects nested in subfolders are found as well.
    if (nom == "package.json") {
      if (auto projet = projet_remotion(dossier, racine_)) projets.push_back(std::move(*projet));
    }
    if (profondeur == 0) {
      if (bas(nom) == "readme.md") {
        const std::string texte = lire(chemin);
        inv.readme = resume_du_readme(texte);
        liens_du_readme = liens_de(texte, racine_);
      }
      // AGENTS.md comes first in name order and wins. CLAUDE.md is used when there is no plan yet,
      // which includes an AGENTS.md without headings. The links are replaced together with the
      // plan, so both come from the same file.
      if (nom == "AGENTS.md" || (nom == "CLAUDE.md" && inv.plan.empty())) {
        const std::string texte = lire(chemin);
        std::vector<std::string> plan;
        for (const auto& ligne : lignes_de(texte))
          if (ligne.starts_with("# ") || ligne.starts_with("## ")) plan.push_back(rogner(ligne));
        if (!plan.empty()) {
          inv.plan = std::move(plan);
          liens_du_plan = liens_de(texte, racine_);
        }
      }
    }
    if (parmi(DOCUMENTS, ext) && !parmi(DEJA_SERVIS, rel_bas)) candidats.push_back({rel, profondeur});
    if (parmi(IMAGES, ext)) {
      // The whole relative path is searched, so an image in a "logos" folder counts as a logo
      // whatever its name, and is then left out of the image counts.
      if (rel_bas.find("logo") != std::string::npos) {
        logos.push_back(rel);
      } else {
        auto& d = images[dossier_rel];
        ++d.nombre;
        d.noms.push_back(nom);
      }
    } else if (parmi(SONS, ext)) {
      auto& d = sons[dossier_rel];
      ++d.nombre;
      std::error_code e;
      const auto taille = fs::file_size(chemin, e);
      // A sound whose size cannot be read still counts as a file and adds no bytes, which lowers
      // the folder's average.
      if (!e) d.octets += taille;
      d.noms.push_back(nom);
    }
    if (est_charte(chemin, rel)) {
      charte.push_back(rel);
      couleurs.lire_dans(lire(chemin));
    }
  }

  fs::path racine_;
  const OptionsDInventaire& options_;
  std::chrono::steady_clock::time_point debut_;
  std::size_t examines_ = 0;
};

std::vector<std::string> exemples(std::vector<std::string> noms) {
  std::sort(noms.begin(), noms.end());
  if (noms.size() > EXEMPLES) noms.resize(EXEMPLES);
  return noms;
}

void numeroter_les_documents(Inventaire& inv) {
  // Must run once all documents are in place: with two profile documents, the first one of the
  // folder becomes "D3".
  for (std::size_t i = 0; i < inv.documents.size(); ++i) inv.documents[i].id = "D" + std::to_string(i + 1);
}

void numeroter_les_logos(Inventaire& inv, const std::vector<std::string>& logos) {
  for (std::size_t i = 0; i < logos.size() && i < LOGOS_MAX; ++i)
    inv.logos.push_back({"L" + std::to_string(i + 1), logos[i]});
}

}  // namespace

// Recognises a project by "remotion" among its dependencies, then follows the code as text:
// configuration to entry file, entry to root component, root to composition ids. Each link that
// cannot be followed leaves a simpler answer instead of a failure. `racine` serves only to express
// the project's path.
std::optional<ProjetVideo> projet_remotion(const fs::path& dossier, const fs::path& racine) {
  auto paquet = commun::lire_json(lire(dossier / "package.json"));
  if (!paquet.ok() || !paquet->is_object()) return std::nullopt;
  commun::Json dependances = commun::Json::object();
  // Ordinary dependencies are read second, so their version replaces the development one when a
  // package is in both.
  for (const char* cle : {"devDependencies", "dependencies"}) {
    auto it = paquet->find(cle);
    if (it != paquet->end() && it->is_object())
      for (const auto& [nom, version] : it->items()) dependances[nom] = version;
  }
  if (!dependances.contains("remotion")) return std::nullopt;

  ProjetVideo projet;
  projet.chemin = relatif(dossier, racine);
  const auto& declaree = dependances["remotion"];
  std::string version = declaree.is_string() ? declaree.get<std::string>() : std::string();
  while (!version.empty() && (version[0] == '^' || version[0] == '~' || version[0] == '=')) version.erase(0, 1);
  projet.version = version;
  std::error_code ec;
  // The state of the entry itself is read, so a "node_modules" that is a link does not count as
  // installed.
  projet.installe = fs::is_directory(fs::symlink_status(dossier / "node_modules", ec));

  static const commun::Motif point_d_entree(R"(setEntryPoint\(\s*["'`]([^"'`]+)["'`])");
  std::vector<std::string> candidates;
  for (const char* config : {"remotion.config.ts", "remotion.config.js"}) {
    const std::string texte = lire(dossier / config);
    if (auto m = point_d_entree.premiere(texte)) {
      const auto& g = *m->groupes.at(0);
      std::string entree = texte.substr(g.first, g.second - g.first);
      if (entree.starts_with("./")) entree.erase(0, 2);
      candidates.push_back(entree);
      break;
    }
  }
  // The usual places are tried only when no configuration names an entry. A configured entry that
  // does not exist leaves `entree` empty, and the search for compositions is skipped.
  if (candidates.empty()) candidates.assign(ENTREES_REMOTION.begin(), ENTREES_REMOTION.end());
  for (const auto& c : candidates) {
    std::error_code e;
    const auto etat = fs::symlink_status(dossier / c, e);
    if (fs::is_regular_file(etat)) {
      projet.entree = c;
      break;
    }
  }

  // The entry file stands in for the root component until an import leads elsewhere, which also
  // covers a project that declares its compositions in the entry itself.
  projet.racine = projet.entree;
  if (!projet.entree.empty()) {
    const fs::path fichier_d_entree = dossier / projet.entree;
    const std::string texte = lire(fichier_d_entree);
    static const commun::Motif enregistre(R"(registerRoot\(\s*([A-Za-z_$][\w$]*))");
    if (auto m = enregistre.premiere(texte)) {
      const auto& g = *m->groupes.at(0);
      std::string nom;
      // The name goes into a pattern below. "$" is the only character it may hold that has a
      // special meaning there, so it alone is escaped.
      for (char c : texte.substr(g.first, g.second - g.first)) nom += c == '$' ? std::string("\\$") : std::string(1, c);
      // Only a named import from a relative path is followed. With a default import or a package
      // name, the root stays the entry file.
      const commun::Motif import("\\{[^}]*\\b" + nom + "\\b[^}]*\\}\\s*from\\s*[\"'](\\.[^\"']*)[\"']");
      if (auto i = import.premiere(texte)) {
        const auto& gi = *i->groupes.at(0);
        const fs::path base = fichier_d_entree.parent_path() / texte.substr(gi.first, gi.second - gi.first);
        // Tries the path as written, then with each code extension: "./Root" is looked for as
        // Root, then Root.tsx, Root.ts, and so on.
        std::vector<fs::path> essais{base};
        for (auto ext : EXTENSIONS_DE_CODE) essais.push_back(fs::path(base.string() + std::string(ext)));
        for (const auto& essai : essais) {
          std::error_code e;
          if (fs::is_regular_file(fs::symlink_status(essai, e))) {
            projet.racine = relatif(essai.lexically_normal(), dossier);
            break;
          }
        }
      }
    }
    static const commun::Motif balise(R"(<(?:Composition|Still)\b)");
    // Accepts id="Intro" and id={"Intro"}, with the same quote at both ends. An id that holds a
    // "$", as a computed template does, is left out because its final value cannot be read from
    // the text.
    static const commun::Motif identifiant(R"(\bid=\{?\s*(["'`])([^"'`$]*)\1)");
    const std::string racine_texte = lire(dossier / projet.racine);
    const auto balises = balise.toutes(racine_texte);
    for (std::size_t i = 0; i < balises.size(); ++i) {
      // Each tag is searched only up to the next one, so a composition without a literal id does
      // not borrow its neighbour's.
      const std::size_t fin = i + 1 < balises.size() ? balises[i + 1].debut : racine_texte.size();
      const std::string morceau = racine_texte.substr(balises[i].fin, fin - balises[i].fin);
      if (auto m = identifiant.premiere(morceau)) {
        const auto& g = *m->groupes.at(1);
        const std::string id = morceau.substr(g.first, g.second - g.first);
        if (std::find(projet.compositions.begin(), projet.compositions.end(), id) == projet.compositions.end())
          projet.compositions.push_back(id);
      }
    }
  }
  return projet;
}

Inventaire inventorier(const fs::path& dossier, const OptionsDInventaire& options) {
  Inventaire inv;
  std::error_code ec;
  // The resolved root is what the relative paths and the link checks are measured against. If the
  // folder cannot be resolved, the inventory returned holds only the path as given.
  const fs::path racine = fs::canonical(dossier, ec);
  if (ec || !fs::is_directory(racine, ec)) {
    inv.dossier = dossier.string();
    return inv;
  }
  inv.dossier = racine.string();
  Parcours parcours(racine, options);
  parcours.parcourir(inv);
  // Runs after the walk, so that between colours seen equally often those of the project come
  // before the profile's.
  const PartsDuProfil profil = parts_du_profil(options.communs, parcours.couleurs);

  // Images by folder: most images first, then by path.
  std::vector<std::pair<std::string, DossierDeMedias>> images(parcours.images.begin(), parcours.images.end());
  std::stable_sort(images.begin(), images.end(), [](const auto& a, const auto& b) {
    return a.second.nombre != b.second.nombre ? a.second.nombre > b.second.nombre : a.first < b.first;
  });
  for (std::size_t i = 0; i < images.size() && i < DOSSIERS_D_IMAGES_MAX; ++i)
    inv.images.push_back({"I" + std::to_string(i + 1), images[i].first, images[i].second.nombre,
                          exemples(images[i].second.noms)});

  // Music: named music folders first, then folders of long sounds.
  std::vector<std::pair<std::string, DossierDeMedias>> musiques;
  for (const auto& [chemin, d] : parcours.sons) {
    const bool nomme = contient_un(bas(chemin), MOTS_DE_MUSIQUE);
    // Three files adding up to 1,800,000 bytes average 600,000 and pass; ten short effects of
    // 40,000 bytes each do not, unless the folder's path speaks of music. The test on the count
    // also guards the division.
    if (nomme || (d.nombre > 0 && d.octets / d.nombre >= MUSIQUE_OCTETS)) musiques.emplace_back(chemin, d);
  }
  std::stable_sort(musiques.begin(), musiques.end(), [](const auto& a, const auto& b) {
    const bool na = contient_un(bas(a.first), MOTS_DE_MUSIQUE);
    const bool nb = contient_un(bas(b.first), MOTS_DE_MUSIQUE);
    if (na != nb) return na;
    return a.second.nombre != b.second.nombre ? a.second.nombre > b.second.nombre : a.first < b.first;
  });
  for (std::size_t i = 0; i < musiques.size() && i < DOSSIERS_DE_MUSIQUE_MAX; ++i)
    inv.musiques.push_back({"M" + std::to_string(i + 1), musiques[i].first, musiques[i].second.nombre,
                            exemples(musiques[i].second.noms), ligne_de_credits(racine / musiques[i].first, racine)});

  // Documents: the profile's first, then the linked ones, then the others by depth.
  for (const auto& d : profil.documents) inv.documents.push_back({"", d, titre_de(d), true});
  // Links from the README come before those of the plan, and a document linked from both is listed
  // once.
  std::vector<std::string> lies = parcours.liens_du_readme;
  for (const auto& l : parcours.liens_du_plan)
    if (std::find(lies.begin(), lies.end(), l) == lies.end()) lies.push_back(l);
  // What a linked document already covers is taken out, so no document of the folder appears
  // twice.
  std::vector<Candidat> autres;
  for (const auto& c : parcours.candidats)
    if (std::find(lies.begin(), lies.end(), c.chemin) == lies.end()) autres.push_back(c);
  std::stable_sort(autres.begin(), autres.end(), [](const auto& a, const auto& b) {
    return a.profondeur != b.profondeur ? a.profondeur < b.profondeur : a.chemin < b.chemin;
  });
  std::vector<std::string> du_dossier = lies;
  for (const auto& c : autres) du_dossier.push_back(c.chemin);
  // The limit of 12 applies to the folder's documents alone; the profile's, capped at 4 earlier,
  // come on top. These paths are relative and need the root to be opened.
  for (std::size_t i = 0; i < du_dossier.size() && i < DOCUMENTS_MAX; ++i)
    inv.documents.push_back({"", du_dossier[i], titre_de(racine / du_dossier[i]), false});
  numeroter_les_documents(inv);

  // Called once both the folder and the profile have been counted, since the cut to six colours is
  // final.
  parcours.couleurs.garder(inv);
  inv.charte = parcours.charte;
  inv.charte.insert(inv.charte.end(), profil.charte.begin(), profil.charte.end());

  // Projects: installed first, then by number of compositions, then path.
  auto& projets = parcours.projets;
  // Sorted before the cut and the numbering, so "P1" is the best candidate and the projects
  // dropped are the last in rank.
  std::stable_sort(projets.begin(), projets.end(), [](const auto& a, const auto& b) {
    if (a.installe != b.installe) return a.installe;
    if (a.compositions.size() != b.compositions.size()) return a.compositions.size() > b.compositions.size();
    return a.chemin < b.chemin;
  });
  for (std::size_t i = 0; i < projets.size() && i < PROJETS_MAX; ++i) {
    projets[i].id = "P" + std::to_string(i + 1);
    inv.projets_video.push_back(projets[i]);
  }

  // The project's logos go first, so when there are more than nine the profile's are the first to
  // be dropped.
  std::vector<std::string> logos = parcours.logos;
  logos.insert(logos.end(), profil.logos.begin(), profil.logos.end());
  numeroter_les_logos(inv, logos);
  return inv;
}

// The inventory without a work folder: the same profile pass, but no walk. It gives nothing for an
// empty list, or when the common files yield nothing to show.
std::optional<Inventaire> inventorier_le_profil(const std::vector<fs::path>& communs) {
  if (communs.empty()) return std::nullopt;
  Inventaire inv;
  // Safe to read the first path because the empty list has returned above. Its parent folder
  // stands as the inventory's folder.
  inv.dossier = communs.front().parent_path().string();
  Couleurs couleurs;
  const PartsDuProfil profil = parts_du_profil(communs, couleurs);
  couleurs.garder(inv);
  inv.charte = profil.charte;
  numeroter_les_logos(inv, profil.logos);
  for (const auto& d : profil.documents) inv.documents.push_back({"", d, titre_de(d), true});
  numeroter_les_documents(inv);
  if (inv.vide()) return std::nullopt;
  return inv;
}

}  // namespace orvalin::spaces::adapters
