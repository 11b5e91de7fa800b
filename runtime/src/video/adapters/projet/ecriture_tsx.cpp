/*
 * Builds TSX source as plain strings for a Remotion project and edits that project's root file.
 * The calibration text comes from ecrire_l_etalonnage, which takes its import lines from _imports,
 * then calls _pose once per block and splits the result: definitions go above the exported
 * component, JSX goes inside it. That function only returns text, whereas inscrire reads the root
 * file, builds the new content in memory and hands it over in a single write. nom_libre picks a
 * composition name by checking both the registered names and the disk.
 */
#include "video/adapters/projet/ecriture_tsx.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

namespace orvalin::video::adapters::projet {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view MAGENTA = "#FF00FF";

// A text as a JavaScript string literal: a JSON string, non-ASCII as it is.
std::string chaine_js(std::string_view texte) { return commun::ecrire_json(commun::Json(std::string(texte))); }

// The search resumes after the inserted text, so a `nouveau` that contains `ancien` is not
// replaced again and the loop ends. An empty `ancien` would match at every position, hence the
// early return.
void remplacer_partout(std::string& texte, std::string_view ancien, std::string_view nouveau) {
  if (ancien.empty()) return;
  for (std::size_t i = texte.find(ancien); i != std::string::npos; i = texte.find(ancien, i + nouveau.size()))
    texte.replace(i, ancien.size(), nouveau);
}

// Only ASCII letters change, whatever the locale; the bytes of a multi-byte character pass through
// untouched.
std::string en_capitales(std::string_view texte) {
  std::string sortie(texte);
  for (char& c : sortie)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return sortie;
}

// A path written in an import: forward slashes, and "./" in front unless it
// already climbs or stays with "./" or "../" (a bare "x/y" would name a
// package, and so would ".cache/y").
std::string chemin_d_import(const fs::path& relatif) {
  std::string texte = relatif.generic_string();
  if (texte.rfind("./", 0) == 0 || texte.rfind("../", 0) == 0) return texte;
  return "./" + texte;
}

// The path of `cible` relative to the folder `dossier` (the current folder
// when empty), both taken absolute.
fs::path relatif_au_dossier(const fs::path& cible, const fs::path& dossier) {
  const fs::path depuis = fs::absolute(dossier.empty() ? fs::path(".") : dossier).lexically_normal();
  return fs::absolute(cible).lexically_normal().lexically_relative(depuis);
}

std::string ligne_d_import(const std::set<std::string>& noms, std::string_view module) {
  std::vector<std::string> liste(noms.begin(), noms.end());
  return "import { " + commun::joindre(liste, ", ") + " } from \"" + std::string(module) + "\";";
}

// Binary mode keeps "\r\n" as two bytes on every platform; inscrire relies on this to detect the
// line ending and to put back the rest of the file unchanged.
std::optional<std::string> lire_octets(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) return std::nullopt;
  std::string texte((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
  if (flux.bad()) return std::nullopt;
  return texte;
}

}  // namespace

// The key must differ between blocks placed in one file, since it makes both the ids and the
// component name unique: under "e0", id="grad" becomes id="grad-e0" and the component is BlocE0.
Pose _pose(const Bloc& bloc, std::string_view cle, std::string_view geste) {
  // Only attributes: an `id` preceded by the space that separates attributes.
  static const commun::Motif ID(R"re((?<=\s)id="([^"]*)")re");
  const std::string suffixe = "-" + std::string(cle);
  std::string jsx = ID.remplacer(bloc.jsx, [&](const commun::Correspondance& c) {
    // The group's bounds are offsets into `bloc.jsx`, the text being searched, so the substring
    // must be cut from there and not from the result under construction.
    const auto [debut, fin] = *c.groupes.at(0);  // the first group
    return "id=\"" + bloc.jsx.substr(debut, fin - debut) + suffixe + "\"";
  });

  Pose pose;
  if (!bloc.definitions.empty()) {
    std::vector<std::string> lignes = bloc.definitions;
    // The move is swapped as a quoted literal, so replacing "wave" leaves "waves" alone. Without a
    // given move, or when the block has none, the definitions keep their own.
    if (!geste.empty() && !bloc.geste.empty() && geste != bloc.geste) {
      const std::string propre = chaine_js(bloc.geste);
      const std::string donne = chaine_js(geste);
      for (auto& ligne : lignes) remplacer_partout(ligne, propre, donne);
    }
    const std::string composant = "Bloc" + en_capitales(cle);
    std::string definition = "const " + composant + ": React.FC = () => {\n";
    for (const auto& ligne : lignes) definition += "  " + ligne + "\n";
    // The rewritten JSX moves into the component's return, because it reads the constants defined
    // just above it; the caller then places only the tag `<BlocE0 />`.
    definition += "  return " + jsx + ";\n};";
    pose.definition = std::move(definition);
    jsx = "<" + composant + " />";
  }
  // Wrapping comes last, so it surrounds either the raw JSX or the component's tag, and a
  // component's definition never contains the outer svg. The translation is 960 540, the middle of
  // the 1920 × 1080 picture.
  if (bloc.svg) {
    jsx = "<svg width={" + std::to_string(LARGEUR) + "} height={" + std::to_string(HAUTEUR) +
          R"(} style={{ position: "absolute", left: 0, top: 0, overflow: "visible" }}><g transform="translate()" +
          std::to_string(LARGEUR / 2) + " " + std::to_string(HAUTEUR / 2) + R"x() scale(0.25)">)x" + jsx + "</g></svg>";
  }
  pose.jsx = std::move(jsx);
  return pose;
}

std::string _imports(const std::vector<Bloc>& blocs, const fs::path& fichier,
                     const std::vector<std::string>& noms_remotion) {
  constexpr std::string_view REMOTION = "remotion";
  // Sets both sort the names and drop duplicates: two blocks that use the same component yield one
  // import of it.
  std::set<std::string> du_cadriciel(noms_remotion.begin(), noms_remotion.end());
  std::map<std::string, std::set<std::string>> par_module;
  for (const auto& bloc : blocs)
    for (const auto& [nom, module] : bloc.imports) {
      if (module == REMOTION)
        du_cadriciel.insert(nom);
      else
        par_module[module].insert(nom);
    }
  std::vector<std::string> lignes;
  if (!du_cadriciel.empty()) lignes.push_back(ligne_d_import(du_cadriciel, REMOTION));
  const fs::path dossier = fichier.parent_path();
  for (const auto& [module, noms] : par_module) {
    // The survey gives absolute paths; anything else names a package as it stands.
    const fs::path chemin(module);
    // The test on the path decides the form: for a new file in /p/src/a, the module /p/src/a/Robot
    // is written "./Robot", while a name that is not absolute is copied as is.
    const std::string ecrit = chemin.is_absolute() ? chemin_d_import(relatif_au_dossier(chemin, dossier)) : module;
    lignes.push_back(ligne_d_import(noms, ecrit));
  }
  return commun::joindre(lignes, "\n");
}

// React is imported by hand because the guard class and the React.FC types name it, and _imports
// adds only what the blocks and the given list ask for.
std::string ecrire_l_etalonnage(const std::vector<Bloc>& blocs, const fs::path& fichier) {
  std::string texte = "import React from \"react\";\n";
  texte += _imports(blocs, fichier, {"AbsoluteFill", "Sequence"}) + "\n";
  texte += "\n" + std::string(BARRIERE) + "\n\n";
  std::vector<std::string> places;
  // Definitions are written at module level during this first pass, while the JSX waits in
  // `places` until the exported component is opened.
  for (std::size_t i = 0; i < blocs.size(); ++i) {
    Pose pose = _pose(blocs[i], "e" + std::to_string(i));
    if (!pose.definition.empty()) texte += pose.definition + "\n\n";
    places.push_back(std::move(pose.jsx));
  }
  texte += "export const " + std::string(ETALONNAGE) + ": React.FC = () => (\n  <AbsoluteFill>\n";
  for (std::size_t i = 0; i < places.size(); ++i) {
    // The index is the link back to the block: frame 0 shows blocs[0], frame 1 shows blocs[1], so
    // the order of `blocs` must be kept when frames are read.
    texte += "    <Sequence from={" + std::to_string(i) + "} durationInFrames={1}>\n";
    texte += "      <AbsoluteFill style={{ backgroundColor: \"" + std::string(MAGENTA) + "\" }}>\n";
    texte += "        <Barriere>" + places[i] + "</Barriere>\n";
    texte += "      </AbsoluteFill>\n";
    texte += "    </Sequence>\n";
  }
  texte += "  </AbsoluteFill>\n);\n";
  return texte;
}

// All checks come before the only write, so each early return leaves the root as it was. A name
// already registered returns success, which makes a repeated call harmless.
commun::Resultat<void> inscrire(const fs::path& racine, const fs::path& fichier_du_composant, std::string_view nom,
                                int duree) {
  const auto lu = lire_octets(racine);
  if (!lu) return commun::Erreur::de("racine_illisible", "the root file " + racine.string() + " cannot be read");
  const std::string& texte = *lu;
  // Text that decoding changes was not valid UTF-8; the comparison catches this before anything is
  // rebuilt from it.
  if (commun::decoder_utf8(texte) != texte)
    return commun::Erreur::de("racine_pas_en_utf8", "the root file " + racine.string() + " is not valid UTF-8");
  const std::string nom_ecrit(nom);
  if (texte.find("id=\"" + nom_ecrit + "\"") != std::string::npos) return commun::Rien{};
  const std::size_t premiere = texte.find("<Composition");
  if (premiere == std::string::npos)
    return commun::Erreur::de("racine_sans_composition",
                              "the root file " + racine.string() + " holds no <Composition> to register " + nom_ecrit +
                                  " beside");

  // The added lines end as the file's first line does: CRLF when it ends in
  // "\r\n", a bare line feed otherwise (a file without any line break too).
  const std::size_t premier_saut = texte.find('\n');
  // The `premier_saut > 0` test protects the look at the preceding byte when the file starts with
  // a line feed.
  const std::string_view fin_de_ligne =
      premier_saut != std::string::npos && premier_saut > 0 && texte[premier_saut - 1] == '\r' ? "\r\n" : "\n";

  fs::path sans_extension = fichier_du_composant;
  sans_extension.replace_extension();
  const std::string import = "import { " + nom_ecrit + " } from \"" +
                             chemin_d_import(relatif_au_dossier(sans_extension, racine.parent_path())) + "\";" +
                             std::string(fin_de_ligne);
  // The new element takes over the indentation already standing before the first `<Composition`;
  // the line break and six spaces at its end indent the old one again.
  const std::string element = "<Composition id=\"" + nom_ecrit + "\" component={" + nom_ecrit +
                              "} durationInFrames={" + std::to_string(duree) + "} fps={" + std::to_string(FPS) +
                              "} width={" + std::to_string(LARGEUR) + "} height={" + std::to_string(HAUTEUR) +
                              "} />" + std::string(fin_de_ligne) + "      ";

  // A byte-order mark stays the file's first bytes.
  constexpr std::string_view BOM = "\xEF\xBB\xBF";
  const std::size_t debut = texte.rfind(BOM, 0) == 0 ? BOM.size() : 0;
  std::string nouveau;
  nouveau.reserve(texte.size() + import.size() + element.size());
  // `debut` and `premiere` are offsets into the original text, so the result is assembled from
  // slices of it; inserting the import in place would shift `premiere`.
  nouveau.append(texte, 0, debut);
  nouveau += import;
  nouveau.append(texte, debut, premiere - debut);
  nouveau += element;
  nouveau.append(texte, premiere, std::string::npos);
  return commun::ecrire_atomiquement(racine, nouveau);
}

// Both sources are checked because a file can exist without being registered, and the reverse.
// With Raradedi1 registered and Raradedi2.tsx on disk, the result is Raradedi3. The name is not
// reserved: another call before the file is written gives the same one.
std::string nom_libre(const std::vector<std::string>& noms_inscrits, const fs::path& dossier_source) {
  const std::set<std::string> pris(noms_inscrits.begin(), noms_inscrits.end());
  for (unsigned long long n = 1;; ++n) {
    std::string nom = std::string(PREFIXE) + std::to_string(n);
    if (pris.contains(nom)) continue;
    std::error_code erreur;
    if (fs::exists(dossier_source / (nom + ".tsx"), erreur)) continue;
    return nom;
  }
}

}  // namespace orvalin::video::adapters::projet
