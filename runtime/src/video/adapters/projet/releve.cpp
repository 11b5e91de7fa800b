/*
 * Surveys the sources of a Remotion project for parts that can be shown alone: component usages,
 * images, the main font and two accent colours. `relever_les_blocs` takes each self-closing usage
 * of an imported component and has `_suivre` trace every name its attributes read, through
 * `_resoudre`, `_definir` and `_par_les_props`, until imports or constants explain them all. The
 * outcome is a JSX text plus the constants and imports it needs. A file is indexed once in
 * FichierSuivi, shared by the Suivi of each of its usages, and attempts run on copies that are
 * taken over when they succeed. Reading is done with patterns over the text, not with a parser, so
 * what a pattern does not recognise is left out.
 */
#include "video/adapters/projet/releve.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <tuple>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "video/domain/ecriture.hpp"

namespace orvalin::video::adapters::projet {

namespace du_releve {

// What the tracker's file index holds: a top-level declaration, a one-line
// constant, an arrow function with destructured props.
struct Declaration {
  // Byte offset in the file's text; the index keeps declarations in ascending order, which the
  // binary search of `_resoudre` relies on.
  std::size_t debut = 0;
  std::string nom;
};

// `debut` and `fin` bound the whole matched line in the text, `fin` excluded; `expression` is what
// stands between the equals sign and the last semicolon.
struct Constante {
  std::size_t debut = 0;
  std::size_t fin = 0;
  std::string nom;
  std::string expression;
};

// The span runs from the opening parenthesis past the arrow, and `parametres` is the raw text
// between the braces: for `({ titre, delai }) =>` it holds ` titre, delai `.
struct Fleche {
  std::size_t debut = 0;
  std::size_t fin = 0;
  std::string parametres;
};

namespace {

namespace fs = std::filesystem;

// A source file larger than this is a generated bundle, not the project's own code.
constexpr std::size_t OCTETS_MAX = 16u << 20;

// The attribute forms of a usage: a double-quoted text, or an expression in
// braces holding at most one nested level of braces.
constexpr std::string_view FORMES_D_ATTRIBUT = R"~((\w+)=("[^"]*"|\{(?:[^{}]|\{[^{}]*\})*\}))~";

// Group 0 is the first capture, not the whole match. A group that took no part in the match gives
// an empty text, as does an index past the last group.
std::string groupe(std::string_view texte, const commun::Correspondance& c, std::size_t i) {
  if (i >= c.groupes.size() || !c.groupes[i]) return {};
  return std::string(texte.substr(c.groupes[i]->first, c.groupes[i]->second - c.groupes[i]->first));
}

// The result is a view into `t`, so it lives no longer than the text it was given.
std::string_view sans_espaces_autour(std::string_view t) {
  const auto debut = t.find_first_not_of(" \t\r\n");
  if (debut == std::string_view::npos) return {};
  const auto fin = t.find_last_not_of(" \t\r\n");
  return t.substr(debut, fin - debut + 1);
}

bool contient(std::string_view texte, std::string_view morceau) { return texte.find(morceau) != std::string_view::npos; }

// A file's text as UTF-8 (undecodable bytes replaced), Windows line ends
// made plain so that the patterns over lines see them; "" when unreadable.
std::string lire_texte(const fs::path& chemin) {
  // The limit is 16 × 2^20 = 16,777,216 bytes. Any state other than LU gives an empty text, which
  // holds no usage, colour or font and so drops out of the survey by itself.
  const auto lu = commun::lire_fichier_entier(chemin, OCTETS_MAX);
  if (lu.etat != commun::EtatDuFichier::LU) return {};
  std::string texte = commun::decoder_utf8(lu.contenu);
  if (texte.find('\r') == std::string::npos) return texte;
  std::string plat;
  plat.reserve(texte.size());
  // A carriage return is dropped when a line feed follows it; one that stands alone is kept.
  for (std::size_t i = 0; i < texte.size(); ++i)
    if (!(texte[i] == '\r' && i + 1 < texte.size() && texte[i + 1] == '\n')) plat += texte[i];
  return plat;
}

// The status is that of the path itself, not of a link's target, so a link is refused. A missing
// file or an error gives a status that is not regular, hence false without an exception.
bool regulier(const fs::path& chemin) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(chemin, ec));
}

// The regular files under `dossier` at any depth that `garder` accepts, in
// path order; no link is followed, and unreadable folders are passed over.
template <typename Garder>
std::vector<fs::path> fichiers_sous(const fs::path& dossier, Garder garder) {
  std::vector<fs::path> trouves;
  std::error_code ec;
  fs::recursive_directory_iterator it(dossier, fs::directory_options::skip_permission_denied, ec);
  // An error while advancing ends the walk, and the files found so far are still answered.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code etat;
    if (!fs::is_regular_file(it->symlink_status(etat)) || etat) continue;
    if (garder(it->path())) trouves.push_back(it->path());
  }
  // Directory iteration has no defined order. Sorting makes the survey repeatable, since the first
  // file met settles ties, colour values and the recorded source.
  std::sort(trouves.begin(), trouves.end());
  return trouves;
}

bool est_tsx(const fs::path& p) { return p.extension() == ".tsx"; }
// Compares the start of the extension, so that .ts and .tsx both pass.
bool en_ts(const fs::path& p) { return p.extension().string().rfind(".ts", 0) == 0; }

// Registration files and the compositions the system wrote hold no block.
bool sans_blocs(std::string_view texte) { return contient(texte, "<Composition") || contient(texte, MARQUE); }

// The path of a file of `public` that a literal names (leading slashes
// removed), or none: a literal that leaves `public`, or names a folder, a
// link or nothing, names no file of it.
std::optional<std::string> fichier_du_public(const fs::path& public_, std::string_view chemin) {
  while (!chemin.empty() && chemin.front() == '/') chemin.remove_prefix(1);
  // A literal made of slashes alone is empty by now and names nothing.
  if (chemin.empty()) return std::nullopt;
  // Normalising first gathers any leftover `..` at the front, so testing the first component is
  // enough: `a/../b.png` becomes `b.png` and is accepted, while `a/../../b.png` becomes `../b.png`
  // and is refused.
  const fs::path relatif = fs::path(std::string(chemin)).lexically_normal();
  if (relatif.empty() || relatif.is_absolute() || *relatif.begin() == ".." || relatif == ".") return std::nullopt;
  if (!regulier(public_ / relatif)) return std::nullopt;
  return relatif.generic_string();
}

// The name a piece of an import's braces gives the file: "type " left out,
// the part after "as" when there is one.
std::string nom_importe(std::string_view morceau) {
  // Works on whole words: `type Foo as Bar` gives four, loses `type`, and then answers Bar because
  // the second word left is `as`. A lone `type` is kept as an ordinary name.
  std::vector<std::string_view> mots;
  std::size_t i = 0;
  while (i < morceau.size()) {
    while (i < morceau.size() && std::isspace(static_cast<unsigned char>(morceau[i]))) ++i;
    const std::size_t debut = i;
    while (i < morceau.size() && !std::isspace(static_cast<unsigned char>(morceau[i]))) ++i;
    if (i > debut) mots.push_back(morceau.substr(debut, i - debut));
  }
  if (mots.size() > 1 && mots.front() == "type") mots.erase(mots.begin());
  if (mots.empty()) return {};
  if (mots.size() >= 3 && mots[1] == "as") return std::string(mots[2]);
  return std::string(mots.front());
}

std::vector<std::string> noms_des_accolades(std::string_view accolades) {
  std::vector<std::string> noms;
  std::size_t debut = 0;
  // The last piece ends at the text's size, which puts `debut` one past it and ends the loop. A
  // trailing comma yields an empty piece, dropped by the test on the name.
  while (debut <= accolades.size()) {
    const auto virgule = std::min(accolades.find(',', debut), accolades.size());
    if (auto nom = nom_importe(accolades.substr(debut, virgule - debut)); !nom.empty()) noms.push_back(std::move(nom));
    debut = virgule + 1;
  }
  return noms;
}

// Changes the ASCII letters and leaves other bytes as they are, so UTF-8 sequences stay whole.
std::string en_minuscules(std::string_view texte) {
  std::string sortie(texte);
  for (char& c : sortie)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return sortie;
}

// Expects a pattern whose first capture is the name and whose second is the expression.
std::vector<Constante> constantes(const commun::Motif& motif, std::string_view texte) {
  std::vector<Constante> trouvees;
  for (const auto& c : motif.toutes(texte, true))
    trouvees.push_back({c.debut, c.fin, groupe(texte, c, 0), groupe(texte, c, 1)});
  return trouvees;
}

// The tag opened at `debut` closes itself ("<svg />"): its end, past quoted
// texts and expressions in braces, is "/>".
bool se_ferme_seule(std::string_view texte, std::size_t debut) {
  // Follows the tag one character at a time. In `<svg onClick={() => f()} />` the arrow's `>`
  // stands at brace depth 1 and is ignored; the final `>` stands at depth 0 after a slash, so the
  // answer is true.
  int accolades = 0;
  char guillemet = 0;
  for (std::size_t i = debut + 1; i < texte.size(); ++i) {
    const char c = texte[i];
    // Inside a quoted text only the matching quote counts, so braces and angle brackets written in
    // a value do not disturb the depth.
    if (guillemet) {
      if (c == guillemet) guillemet = 0;
    } else if (c == '"' || c == '\'') {
      guillemet = c;
    } else if (c == '{') {
      ++accolades;
    } else if (c == '}') {
      --accolades;
    } else if (accolades <= 0 && c == '<') {
      // Another tag opens before this one has ended, so it is not taken as self-closing.
      return false;
    } else if (accolades <= 0 && c == '>') {
      return texte[i - 1] == '/';
    }
  }
  return false;
}

// Where each tag starts, for counting the ones before a position. A tag that
// closes itself opens nothing that later elements could stand in.
std::vector<std::size_t> ouvertures(std::string_view texte, std::string_view balise, bool ouvrante,
                                    bool suivie_d_un_blanc) {
  std::vector<std::size_t> positions;
  for (auto p = texte.find(balise); p != std::string_view::npos; p = texte.find(balise, p + 1)) {
    // Keeps `<g` from matching longer names such as `<glyph`: a space, a tab, a line feed or `>`
    // must follow it.
    if (suivie_d_un_blanc) {
      const std::size_t apres = p + balise.size();
      if (apres >= texte.size()) continue;
      const char c = texte[apres];
      if (c != ' ' && c != '\t' && c != '\n' && c != '>') continue;
    }
    if (ouvrante && se_ferme_seule(texte, p)) continue;
    positions.push_back(p);
  }
  return positions;
}

// Counts the positions strictly before `position`. The list must be ascending, as `ouvertures`
// builds it.
std::size_t avant(const std::vector<std::size_t>& positions, std::size_t position) {
  return static_cast<std::size_t>(std::lower_bound(positions.begin(), positions.end(), position) - positions.begin());
}

// One key of a catalogue with its double-quoted value.
struct Cle {
  // Offsets in the gathered catalogue text, covering the key, the colon and the quoted value; the
  // text after `fin` is where an entry's description is looked for.
  std::size_t debut = 0;
  std::size_t fin = 0;
  std::string cle;
  std::string valeur;
};

// The texts of a usage's modules gathered as one catalogue.
std::string texte_du_catalogue(const std::vector<std::string>& modules) {
  std::vector<std::string> textes;
  // A module is an import path without its extension. A folder gives its direct .ts and .tsx
  // files, without going deeper; any other path is tried with both extensions, and one that
  // matches no file adds nothing.
  for (const auto& module : modules) {
    const fs::path chemin(module);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(chemin, ec))) {
      std::vector<fs::path> fichiers;
      for (fs::directory_iterator it(chemin, fs::directory_options::skip_permission_denied, ec);
           !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code etat;
        if (fs::is_regular_file(it->symlink_status(etat)) && !etat && en_ts(it->path())) fichiers.push_back(it->path());
      }
      // Sorted so that the catalogue, and the order of the values taken from it, do not depend on
      // the file system.
      std::sort(fichiers.begin(), fichiers.end());
      for (const auto& f : fichiers) textes.push_back(lire_texte(f));
      continue;
    }
    for (const char* extension : {".ts", ".tsx"})
      if (const fs::path f = module + extension; regulier(f)) textes.push_back(lire_texte(f));
  }
  return commun::joindre(textes, "\n");
}

// Finds the list of choices that a constant of the block picks from. With the definition `const
// style = "fade";` and a catalogue holding `id: "fade"` and later `id: "slide"`, the literal fade
// leads to the key `id`, and every distinct value of that key becomes a choice: fade, slide.
// Literals are tried in the order written, and the first whose key gives at least CATALOGUE_MIN
// values wins; otherwise the result is empty.
Gestes gestes_du_catalogue(const std::vector<std::string>& definitions, std::string_view catalogue) {
  static const commun::Motif motif_litteral(R"~("([^"\\\n]*)")~");
  static const commun::Motif motif_cle(R"~((\w+)\s*:\s*"((?:[^"\\\n]|\\.)*)")~");
  if (catalogue.empty()) return {};
  std::vector<Cle> cles;
  for (const auto& c : motif_cle.toutes(catalogue, true))
    cles.push_back({c.debut, c.fin, groupe(catalogue, c, 0), groupe(catalogue, c, 1)});
  const std::string texte = commun::joindre(definitions, "\n");
  for (const auto& l : motif_litteral.toutes(texte, true)) {
    const std::string litteral = groupe(texte, l, 0);
    // The first key holding this value decides which key name is followed. A value written with an
    // escape cannot be found here, since the literal pattern refuses backslashes.
    const auto tenue = std::find_if(cles.begin(), cles.end(), [&](const Cle& c) { return c.valeur == litteral; });
    if (tenue == cles.end()) continue;
    std::vector<const Cle*> entrees;
    for (const auto& c : cles)
      if (c.cle == tenue->cle) entrees.push_back(&c);
    Gestes gestes;
    for (std::size_t i = 0; i < entrees.size(); ++i) {
      const std::string& valeur = entrees[i]->valeur;
      // A repeated value is listed once, and its first entry provides the description.
      if (std::find(gestes.gestes.begin(), gestes.gestes.end(), valeur) != gestes.gestes.end()) continue;
      // An entry's text runs up to the next entry of the same key, repeated or not, or to the
      // catalogue's end for the last one.
      const std::size_t fin = i + 1 < entrees.size() ? entrees[i + 1]->debut : catalogue.size();
      // `gestes` and `descriptions` grow together: the same index speaks of the same choice, even
      // when its description is empty.
      gestes.gestes.push_back(valeur);
      gestes.descriptions.push_back(_description(catalogue.substr(entrees[i]->fin, fin - entrees[i]->fin), valeur));
    }
    if (gestes.gestes.size() >= CATALOGUE_MIN) {
      gestes.geste = litteral;
      return gestes;
    }
  }
  return {};
}

// One usage met: the block it gives and what ranks it.
struct Releve {
  Bloc bloc;
  // Attributes `_suivre` had to leave out; fewer of them ranks the block higher.
  int abandonnes = 0;
};

// Hue, saturation and value, each from 0 to 1.
struct Teinte {
  double h = 0;
  double s = 0;
  double v = 0;
};

// Expects six hexadecimal digits without the leading #; `std::stoi` throws on a pair that starts
// with anything else. For FF8000 the channels are 1, 0.502 and 0, so saturation and value are 1
// and the hue is (1 - 0.498) / 6, about 0.084.
Teinte teinte(std::string_view hexa) {
  const auto canal = [&](std::size_t i) { return std::stoi(std::string(hexa.substr(i, 2)), nullptr, 16) / 255.0; };
  const double r = canal(0), g = canal(2), b = canal(4);
  const double haut = std::max({r, g, b}), bas = std::min({r, g, b});
  Teinte t{0, 0, haut};
  // A grey has no hue, and returning here also avoids dividing by a zero spread, or by a zero
  // maximum for black.
  if (haut == bas) return t;
  const double ecart = haut - bas;
  t.s = ecart / haut;
  const double rc = (haut - r) / ecart, gc = (haut - g) / ecart, bc = (haut - b) / ecart;
  double h = r == haut ? bc - gc : g == haut ? 2.0 + rc - bc : 4.0 + gc - rc;
  h /= 6.0;
  // Brings a negative hue back into range: FF0080 gives about -0.084, whose floor is -1, hence
  // 0.916.
  h -= std::floor(h);
  t.h = h;
  return t;
}

// Picks the vivid colour most used within a range of hues, both ends included. Candidates are
// compared by number of uses, then saturation times value, then name: three uses at 0.5 beat two
// uses at 0.9. The name makes the choice the same on every run. `defaut` is answered when no
// colour qualifies.
std::string couleur_choisie(const std::vector<std::pair<std::string, std::string>>& nommees,
                            const std::map<std::string, std::size_t, std::less<>>& emplois, std::pair<double, double> teintes,
                            std::string_view defaut) {
  const std::pair<std::string, std::string>* choisie = nullptr;
  std::tuple<std::size_t, double, std::string> meilleur{};
  for (const auto& nommee : nommees) {
    const Teinte t = teinte(nommee.second);
    if (t.h < teintes.first || t.h > teintes.second || t.s < VIVE || t.v < VIVE) continue;
    const auto emploi = emplois.find(nommee.first);
    std::tuple<std::size_t, double, std::string> rang{emploi == emplois.end() ? 0 : emploi->second, t.s * t.v,
                                                      nommee.first};
    if (!choisie || rang > meilleur) {
      choisie = &nommee;
      meilleur = std::move(rang);
    }
  }
  return choisie ? "#" + choisie->second : std::string(defaut);
}

}  // namespace
}  // namespace du_releve

namespace fs = std::filesystem;

// The index of one source file, filled by the constructor of Suivi and only read afterwards. Every
// offset in it refers to `texte`, and every list is in ascending order of position.
struct FichierSuivi {
  std::string texte;
  std::map<std::string, std::string> importes;
  std::set<std::string> de_remotion;
  std::vector<du_releve::Declaration> declarations;  // top-level, in order
  std::vector<du_releve::Constante> locales;         // indented one-line constants
  std::vector<du_releve::Constante> du_module;       // one-line constants at column 0
  std::vector<du_releve::Fleche> fleches;            // arrow functions with destructured props
  std::vector<std::size_t> svg_ouverts, svg_fermes, g_ouverts, g_fermes;
};

Suivi::Suivi(std::string texte, std::map<std::string, std::string> importes, std::set<std::string> de_remotion)
    : resolutions(std::make_shared<std::size_t>(0)) {
  using namespace du_releve;
  // Anchored at column 0, so what it finds are the file's top-level declarations; `_resoudre` uses
  // them to know which component a position belongs to.
  static const commun::Motif motif_declaration(R"~((?m)^(?:export\s+)?(?:const|function)\s+(\w+))~");
  // Needs indentation, a single name and an expression that ends with a semicolon on its line. A
  // destructured constant, or an object spread over several lines, is not indexed, and a name that
  // depends on it stays unresolved.
  static const commun::Motif motif_locale(R"~((?m)^[ \t]+const\s+(\w+)(?:\s*:[^=\n]+)?\s*=\s*(.+);[ \t]*$)~");
  static const commun::Motif motif_du_module(R"~((?m)^(?:export[ \t]+)?const\s+(\w+)(?:\s*:[^=\n]+)?\s*=\s*(.+);[ \t]*$)~");
  static const commun::Motif motif_fleche(R"~(\(\s*\{([^}]*)\}\s*(?::[^)]*)?\)\s*=>)~");
  auto f = std::make_shared<FichierSuivi>();
  f->texte = std::move(texte);
  f->importes = std::move(importes);
  f->de_remotion = std::move(de_remotion);
  // Taken after the text has moved into the index, so the view points at the string that stays.
  const std::string_view t = f->texte;
  for (const auto& c : motif_declaration.toutes(t, true)) f->declarations.push_back({c.debut, groupe(t, c, 0)});
  f->locales = constantes(motif_locale, t);
  f->du_module = constantes(motif_du_module, t);
  for (const auto& c : motif_fleche.toutes(t, true)) f->fleches.push_back({c.debut, c.fin, groupe(t, c, 0)});
  f->svg_ouverts = ouvertures(t, "<svg", true, false);
  f->svg_fermes = ouvertures(t, "</svg>", false, false);
  // The blank is required for `<g` alone: `<svg` and the closing tags are distinctive enough to be
  // searched as they are.
  f->g_ouverts = ouvertures(t, "<g", true, true);
  f->g_fermes = ouvertures(t, "</g>", false, false);
  fichier = std::move(f);
}

Suivi Suivi::nouveau() const {
  Suivi suivi;
  suivi.fichier = fichier;
  // A counter of its own gives each usage the full RESOLUTIONS_MAX; otherwise the first usages of
  // a long file would use up the budget of the later ones.
  suivi.resolutions = std::make_shared<std::size_t>(0);
  return suivi;
}

const std::string& Suivi::texte() const { return fichier->texte; }
const std::map<std::string, std::string>& Suivi::importes() const { return fichier->importes; }
const std::set<std::string>& Suivi::de_remotion() const { return fichier->de_remotion; }

// Null when the name has no definition yet. Read the answer before adding another definition,
// which may move the stored texts.
const std::string* Suivi::definition(std::string_view nom) const {
  for (const auto& [n, e] : definitions)
    if (n == nom) return &e;
  return nullptr;
}

// A JSON string is also a valid double-quoted JavaScript literal, so quotes and backslashes in the
// text come out escaped.
std::string _js(std::string_view texte) { return commun::ecrire_json(commun::Json(std::string(texte))); }

std::vector<std::string> _parametres(std::string_view texte) {
  // A spread or a nested destructuring gives its first name.
  static const commun::Motif motif_premier(R"~(^\s*(?:\.\.\.)?[{\[]?\s*([^\W\d]\w*))~");
  // Splits at each comma and keeps the first identifier of a piece: `titre, delai = 0, ...reste`
  // gives titre, delai and reste. A piece that starts with something else, such as a number, gives
  // nothing.
  std::vector<std::string> noms;
  std::size_t debut = 0;
  while (debut <= texte.size()) {
    const auto virgule = std::min(texte.find(',', debut), texte.size());
    const std::string_view morceau = texte.substr(debut, virgule - debut);
    if (const auto c = motif_premier.premiere(morceau)) noms.push_back(du_releve::groupe(morceau, *c, 0));
    debut = virgule + 1;
  }
  return noms;
}

// The free names an expression reads, found by removing in turn everything that only looks like
// one. `interpolate(frame, [0, n], { extrapolateRight: "clamp" })` loses the text clamp, then the
// key extrapolateRight, and leaves interpolate, frame and n. The order matters: texts go before
// arrows and keys are looked for, so that words or punctuation inside them are not taken for code.
std::set<std::string> _noms(std::string_view expression) {
  using du_releve::groupe;
  static const commun::Motif motif_gabarit(R"~(`[^`]*`)~");
  static const commun::Motif motif_emplacement(R"~(\$\{([^}]*)\})~");
  static const commun::Motif motif_chaine(R"~("(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')~");
  static const commun::Motif motif_fleche(R"~(\(([^()]*)\)\s*(?::\s*[\w.<>\[\]| ]+?)?\s*=>|\b([A-Za-z_]\w*)\s*=>)~");
  static const commun::Motif motif_cle(R"~(([{,])\s*[^\W\d]\w*\s*\??\s*:)~");
  static const commun::Motif motif_conversion(R"~(\bas\s+[^\W\d][\w.]*)~");
  static const commun::Motif motif_depliement(R"~(\.\.\.)~");
  static const commun::Motif motif_identifiant(R"~((?<![\w.$])[^\W\d]\w*)~");

  // A template is reduced to what its placeholders hold, so `${x}px` between backquotes leaves x
  // and not px.
  std::string texte = motif_gabarit.remplacer(expression, [&](const commun::Correspondance& c) {
    const std::string_view gabarit = expression.substr(c.debut, c.fin - c.debut);
    std::vector<std::string> contenus;
    for (const auto& e : motif_emplacement.toutes(gabarit, true)) contenus.push_back(groupe(gabarit, e, 0));
    return " " + commun::joindre(contenus, " ") + " ";
  });
  texte = motif_chaine.remplacer(texte, [](const commun::Correspondance&) { return std::string("\"\""); });
  std::set<std::string> parametres;
  // The callback reads the text as it was before this replacement, since the assignment takes
  // place once the call has returned; the match offsets stay right.
  texte = motif_fleche.remplacer(texte, [&](const commun::Correspondance& c) {
    if (c.groupes[0]) {
      for (auto& p : _parametres(groupe(texte, c, 0))) parametres.insert(std::move(p));
    } else {
      parametres.insert(groupe(texte, c, 1));
    }
    return std::string(" => ");
  });
  // Keeps the brace or comma and drops the key with its colon. A shorthand property such as `{
  // couleur }` has no colon and so rightly remains a name that is read.
  texte = motif_cle.remplacer(texte, [&](const commun::Correspondance& c) { return groupe(texte, c, 0); });
  texte = motif_conversion.remplacer(texte, [](const commun::Correspondance&) { return std::string(" "); });
  // A spread reads the name it spreads: it is no property access.
  texte = motif_depliement.remplacer(texte, [](const commun::Correspondance&) { return std::string(" "); });
  std::set<std::string> noms;
  // The look-behind leaves out property names: in `theme.bleu` only theme is a name to resolve.
  for (const auto& c : motif_identifiant.toutes(texte, true)) {
    std::string nom = texte.substr(c.debut, c.fin - c.debut);
    if (std::find(MOTS.begin(), MOTS.end(), nom) != MOTS.end() || parametres.count(nom)) continue;
    noms.insert(std::move(nom));
  }
  return noms;
}

// Inside when more tags were opened than closed before the position. With `<svg` at 10 and
// `</svg>` at 90, a usage at 50 counts 1 against 0 and is inside, while one at 120 counts 1
// against 1 and is not. The `<g` test also covers a file that writes a group without its own
// `<svg`.
bool _dans_un_svg(const Suivi& suivi, std::size_t position) {
  using du_releve::avant;
  const FichierSuivi& f = *suivi.fichier;
  return avant(f.svg_ouverts, position) > avant(f.svg_fermes, position) ||
         avant(f.g_ouverts, position) > avant(f.g_fermes, position);
}

// Records `nom` as a constant of the block once every name its expression reads is resolved. A
// failure can leave some of those names recorded in `suivi`; that is why `_suivre` and
// `_par_les_props` pass a copy and discard it.
bool _definir(const std::string& nom, const std::string& expression, std::size_t position, Suivi& suivi,
              int profondeur) {
  // The definitions form one flat list of constants, so a name may carry a single expression.
  // Meeting it again with the same one is a success, with another one a failure.
  if (const auto* deja = suivi.definition(nom)) return *deja == expression;
  const auto noms = _noms(expression);
  // A constant cannot be defined from itself.
  if (noms.count(nom)) return false;
  for (const auto& n : noms)
    if (!_resoudre(n, position, suivi, profondeur + 1)) return false;
  // Reached again while its own names were followed: one expression only.
  if (const auto* deja = suivi.definition(nom)) return *deja == expression;
  // Added after the names it depends on, so the list can be written out in order with each
  // constant declared before its use.
  suivi.definitions.emplace_back(nom, expression);
  return true;
}

// Explains one name as seen from `position`, nearest scope first once imports are ruled out: an
// earlier constant of the same component, then a prop of that component, then a constant of the
// module. False means that whatever reads the name cannot stand alone.
bool _resoudre(const std::string& nom, std::size_t position, Suivi& suivi, int profondeur) {
  // Counts every call, imports included, and bounds the work when names fan out into many others;
  // PROFONDEUR bounds only the length of one chain.
  if (++*suivi.resolutions > RESOLUTIONS_MAX) return false;
  const FichierSuivi& f = *suivi.fichier;
  // Tested before the depth limit, so an imported name ends a chain even at its deepest point.
  // `lus` collects what the block will have to import.
  if (f.importes.count(nom) || f.de_remotion.count(nom)) {
    suivi.lus.insert(nom);
    return true;
  }
  if (profondeur > PROFONDEUR) return false;

  // The search gives the first declaration that starts at or after the position, so the one before
  // it is the declaration the position falls under. None before means the position precedes every
  // declaration.
  const auto apres = std::lower_bound(f.declarations.begin(), f.declarations.end(), position,
                                      [](const du_releve::Declaration& d, std::size_t p) { return d.debut < p; });
  const du_releve::Declaration* englobante = apres == f.declarations.begin() ? nullptr : &*std::prev(apres);
  const std::size_t debut = englobante ? englobante->debut : 0;

  const du_releve::Constante* locale = nullptr;
  for (const auto& c : f.locales) {
    if (c.debut >= position) break;
    // No break here: the last match before the position wins, as the nearest constant would. The
    // test on `fin` keeps out the constant whose own expression contains the position.
    if (c.debut >= debut && c.fin <= position && c.nom == nom) locale = &c;
  }
  // The expression is then followed from where the constant is written, so it sees the constants
  // above it and not those that come later.
  if (locale) return _definir(nom, locale->expression, locale->debut, suivi, profondeur);

  if (englobante) {
    // The first arrow function with destructured parameters after the declaration is taken for the
    // component itself; later ones, such as callbacks, are not looked at.
    const auto fleche = std::find_if(f.fleches.begin(), f.fleches.end(), [&](const du_releve::Fleche& a) {
      return a.debut >= debut && a.fin <= position;
    });
    if (fleche != f.fleches.end() && fleche->debut < position) {
      const auto parametres = _parametres(fleche->parametres);
      // A prop hides a module constant of the same name, so the answer is final here, even when no
      // usage gives the prop a value that resolves.
      if (std::find(parametres.begin(), parametres.end(), nom) != parametres.end())
        return _par_les_props(nom, englobante->nom, suivi, profondeur);
    }
  }

  // No test on position: a component may read a module constant written further down the file.
  for (const auto& c : f.du_module)
    if (c.nom == nom) return _definir(nom, c.expression, c.debut, suivi, profondeur);
  return false;
}

// Gives a prop the value it receives where the same file uses the component. Elements are tried in
// order, and the first whose value resolves completely is kept; one that omits the prop or leads
// nowhere is passed over.
bool _par_les_props(const std::string& nom, const std::string& composant, Suivi& suivi, int profondeur) {
  using du_releve::groupe;
  static const commun::Motif motif_element(
      R"~(\G<(\w+)((?:\s+\w+=(?:"[^"]*"|\{(?:[^{}]|\{[^{}]*\})*\}))*)\s*/?>)~");
  static const commun::Motif motif_attribut{du_releve::FORMES_D_ATTRIBUT};
  const std::string& texte = suivi.texte();
  const std::string ouvrant = "<" + composant;
  for (auto p = texte.find(ouvrant); p != std::string::npos; p = texte.find(ouvrant, p + 1)) {
    const auto element = motif_element.premiere(texte, p, true);
    // The search text is only a prefix: looking for `<Carte` also stops at `<CarteLarge`, which
    // the full tag name rules out here.
    if (!element || element->debut != p || groupe(texte, *element, 0) != composant) continue;
    const std::string attributs = groupe(texte, *element, 1);
    std::optional<std::string> valeur;
    for (const auto& a : motif_attribut.toutes(attributs, true)) {
      if (groupe(attributs, a, 0) != nom) continue;
      std::string v = groupe(attributs, a, 1);
      // A quoted value keeps its quotes and so stays a literal once written as a constant; an
      // expression loses its braces, so `{ delai * 2 }` becomes `delai * 2`.
      valeur = v.front() == '"' ? v : std::string(du_releve::sans_espaces_autour(std::string_view(v).substr(1, v.size() - 2)));
      break;
    }
    if (!valeur) continue;
    // Each element is tried on a copy, so the definitions of a failed attempt do not clash with
    // those of the next.
    Suivi essai = suivi.copie();
    // For `titre={titre}` a constant would define itself, so the name is followed instead from
    // where the element stands.
    const bool suivi_jusqu_au_bout = *valeur == nom ? _resoudre(nom, p, essai, profondeur + 1)
                                                    : _definir(nom, *valeur, p, essai, profondeur + 1);
    if (suivi_jusqu_au_bout) {
      suivi.prendre(essai);
      return true;
    }
  }
  return false;
}

// Rewrites a usage so that it stands alone. Quoted attributes are kept, expressions are kept when
// all their names resolve, and the others are dropped and counted. The definitions and imports
// found on the way accumulate in `suivi`.
std::optional<Suite> _suivre(std::string_view nom, std::string_view attributs, std::size_t position,
                              Suivi& suivi) {
  using du_releve::groupe;
  static const commun::Motif motif_attribut{du_releve::FORMES_D_ATTRIBUT};
  static const commun::Motif motif_blancs(R"~(\s+)~");
  std::vector<std::string> gardes;
  int nombre = 0;
  int abandonnes = 0;
  for (const auto& a : motif_attribut.toutes(attributs, true)) {
    ++nombre;
    const std::string ecrit(attributs.substr(a.debut, a.fin - a.debut));
    const std::string valeur = groupe(attributs, a, 1);
    if (valeur.front() == '"') {
      gardes.push_back(ecrit);
      continue;
    }
    // One copy per attribute makes it all or nothing: when its third name fails, what the first
    // two added goes away with the copy.
    Suivi essai = suivi.copie();
    bool resolu = true;
    for (const auto& n : _noms(std::string_view(valeur).substr(1, valeur.size() - 2)))
      if (!_resoudre(n, position, essai, 0)) {
        resolu = false;
        break;
      }
    if (resolu) {
      suivi.prendre(essai);
      gardes.push_back(ecrit);
    } else if (groupe(attributs, a, 0) == "id") {
      // Gradients and masks are referenced by id: the placement needs one.
      gardes.push_back("id=" + _js(du_releve::en_minuscules(nom)));
    } else {
      ++abandonnes;
    }
  }
  // Refused when more than half the attributes are lost: 2 of 4 passes, since 4 is not above 4,
  // while 3 of 5 gives 6 above 5 and is refused. A usage without attributes passes.
  if (abandonnes * 2 > nombre) return std::nullopt;
  std::string jsx = "<" + std::string(nom);
  for (const auto& g : gardes) jsx += " " + g;
  jsx += " />";
  // Folding blanks makes usages that differ only in line breaks produce the same text, which is
  // what `relever_les_blocs` compares to count duplicates.
  return Suite{motif_blancs.remplacer(jsx, [](const commun::Correspondance&) { return std::string(" "); }), abandonnes};
}

std::string _description(std::string_view entree, std::string_view valeur) {
  static const commun::Motif motif_titre(R"~(\b(?:titre|title|label|libelle|description)\s*:\s*"([^"\n]*)")~");
  const std::string pliee = domain::plier_la_casse(valeur);
  std::vector<std::string> textes;
  for (const auto& c : motif_titre.toutes(entree, true)) {
    std::string texte = du_releve::groupe(entree, c, 0);
    // A title that merely repeats the value once case is folded says nothing new: for the value
    // `fondu`, the title `Fondu` is skipped and a description beside it is kept.
    if (texte.empty() || domain::plier_la_casse(texte) == pliee) continue;
    if (std::find(textes.begin(), textes.end(), texte) == textes.end()) textes.push_back(std::move(texte));
  }
  return kernel::couper_au_mot(commun::joindre(textes, " / "), static_cast<std::int64_t>(DESCRIPTION_MAX));
}

Gestes _catalogue(const std::vector<std::string>& definitions, const std::vector<std::string>& modules) {
  return du_releve::gestes_du_catalogue(definitions, du_releve::texte_du_catalogue(modules));
}

// Works in two stages: every file is read and its usages are followed and merged when identical,
// then the results are ranked and cut down. The cut has to wait for the end, because the number of
// uses and the scenes are known only after the last file.
std::vector<Bloc> relever_les_blocs(const fs::path& dossier) {
  using namespace du_releve;
  static const commun::Motif motif_import(
      R"~((?m)^import\s+(?:type\s+)?\{([^}]*)\}\s*from\s*(["'])(\.\.?/[^"'\n]*)\2;?)~");
  static const commun::Motif motif_de_remotion(R"~((?m)^import\s+\{([^}]*)\}\s*from\s*(["'])remotion\2)~");
  static const commun::Motif motif_usage(
      R"~(<([A-Z]\w*)((?:\s+\w+=(?:"[^"]*"|\{(?:[^{}]|\{[^{}]*\})*\}))*)\s*/>)~");
  static const commun::Motif motif_definition(R"~(\b(?:const|function)\s+(\w+)\b)~");

  std::error_code ec;
  // Absolute and normalised, because the relative paths below are computed on the text of the
  // paths and need a common start.
  const fs::path source = fs::absolute(dossier, ec).lexically_normal();
  std::vector<Releve> releves;
  // From a block's JSX and definitions to its index in `releves`; the definitions count too, as
  // the same JSX may read constants with different values.
  std::map<std::pair<std::string, std::vector<std::string>>, std::size_t> deja;
  // Per component name: every file that defines it plays a sequence.
  std::map<std::string, bool> scenes;
  // Keyed by the list of modules, so that usages sharing the same imports read those files once.
  std::map<std::vector<std::string>, std::string> catalogues;

  for (const auto& chemin : fichiers_sous(source, est_tsx)) {
    const std::string texte = lire_texte(chemin);
    const bool sequence = contient(texte, "<Sequence") || contient(texte, "<Series");
    // Done before `sans_blocs` skips the file, so a component defined in a registration file is
    // judged as well.
    for (const auto& c : motif_definition.toutes(texte, true)) {
      const auto [place, nouveau] = scenes.emplace(groupe(texte, c, 0), sequence);
      if (!nouveau) place->second = place->second && sequence;
    }
    if (sans_blocs(texte)) continue;

    const fs::path relatif = chemin.lexically_relative(source);
    // A component's neighbours in its own first-level folder are not shared.
    const std::string dossier_propre =
        std::distance(relatif.begin(), relatif.end()) > 1 ? relatif.begin()->string() : std::string();
    std::map<std::string, std::string> importes;
    for (const auto& c : motif_import.toutes(texte, true)) {
      fs::path module = (chemin.parent_path() / groupe(texte, c, 2)).lexically_normal();
      // An import ending with a slash has no file name after normalising; its parent is the folder
      // meant.
      if (!module.has_filename()) module = module.parent_path();
      const fs::path dans_la_source = module.lexically_relative(source);
      // Leaves out a module outside the source folder, and the source folder itself.
      if (dans_la_source.empty() || dans_la_source == "." || *dans_la_source.begin() == "..") continue;
      if (!dossier_propre.empty() && dans_la_source.begin()->string() == dossier_propre) continue;
      for (auto& nom : noms_des_accolades(groupe(texte, c, 0))) importes.emplace(std::move(nom), module.generic_string());
    }
    std::set<std::string> de_remotion;
    for (const auto& c : motif_de_remotion.toutes(texte, true))
      for (auto& nom : noms_des_accolades(groupe(texte, c, 0))) de_remotion.insert(std::move(nom));

    std::vector<commun::Correspondance> usages;
    for (auto& c : motif_usage.toutes(texte, true))
      if (importes.count(groupe(texte, c, 0))) usages.push_back(std::move(c));
    if (usages.empty()) continue;

    // The index is built once per file, and `nouveau` lends it to each usage with empty results.
    const Suivi du_fichier(texte, importes, de_remotion);
    for (const auto& usage : usages) {
      const std::string nom = groupe(texte, usage, 0);
      Suivi suivi = du_fichier.nouveau();
      // The component itself must be among the names read, or the block would lack its own import.
      suivi.lus.insert(nom);
      const auto suite = _suivre(nom, groupe(texte, usage, 1), usage.debut, suivi);
      if (!suite) continue;
      std::vector<std::string> definitions;
      for (const auto& [n, e] : suivi.definitions) definitions.push_back("const " + n + " = " + e + ";");
      // The index stored is the one the block will take at the end of this pass. No step between
      // here and the push may skip, or the map would point at the wrong block.
      const auto [place, nouveau] = deja.emplace(std::make_pair(suite->jsx, definitions), releves.size());
      if (!nouveau) {
        ++releves[place->second].bloc.compte;
        continue;
      }
      Bloc bloc{.nom = nom, .jsx = suite->jsx};
      std::set<std::string> modules;
      for (const auto& lu : suivi.lus) {
        const auto importe = importes.find(lu);
        bloc.imports.emplace_back(lu, importe == importes.end() ? std::string("remotion") : importe->second);
        // Modules of the project alone are kept for the catalogue; remotion has no source to read
        // here.
        if (importe != importes.end()) modules.insert(importe->second);
      }
      std::sort(bloc.imports.begin(), bloc.imports.end());
      bloc.svg = _dans_un_svg(suivi, usage.debut);
      bloc.compte = 1;
      bloc.source = relatif.generic_string();
      bloc.anime = suivi.lus.count("useCurrentFrame") > 0;
      // The search starts from literals in the definitions, so without any there is no point in
      // reading the modules.
      if (!definitions.empty()) {
        const std::vector<std::string> liste(modules.begin(), modules.end());
        auto catalogue = catalogues.find(liste);
        if (catalogue == catalogues.end()) catalogue = catalogues.emplace(liste, texte_du_catalogue(liste)).first;
        auto gestes = gestes_du_catalogue(definitions, catalogue->second);
        bloc.geste = std::move(gestes.geste);
        bloc.gestes = std::move(gestes.gestes);
        bloc.descriptions = std::move(gestes.descriptions);
      }
      // Moved last, because the search for choices above still reads it.
      bloc.definitions = std::move(definitions);
      releves.push_back({std::move(bloc), suite->abandonnes});
    }
  }

  const auto rang = [](const Releve& r) {
    // Compared left to right, smaller first, and false comes before true: a block with choices
    // precedes one without, then an animated one, then fewer dropped attributes, more uses and
    // shorter JSX.
    return std::make_tuple(r.bloc.gestes.empty(), !r.bloc.anime, r.abandonnes, -r.bloc.compte,
                           commun::longueur_utf8(r.bloc.jsx));
  };
  // Stable, so equal blocks stay in the order of the files.
  std::stable_sort(releves.begin(), releves.end(),
                   [&](const Releve& a, const Releve& b) { return rang(a) < rang(b); });
  std::vector<Bloc> blocs;
  std::map<std::string, std::size_t> par_nom;
  for (auto& r : releves) {
    if (blocs.size() >= BLOCS_MAX) break;
    const auto scene = scenes.find(r.bloc.nom);
    // Skipped before the counters move, so a scene takes no place in either quota.
    if (scene != scenes.end() && scene->second) continue;
    if (par_nom[r.bloc.nom] >= VARIANTES) continue;
    ++par_nom[r.bloc.nom];
    blocs.push_back(std::move(r.bloc));
  }
  return blocs;
}

// Counts the image literals that name a real file of `public` and turns the most used ones into
// blocks of their own. Counts are per file of `public`, so `/a.png` and `a.png` add up.
std::vector<Bloc> relever_les_images(const fs::path& dossier, const fs::path& public_) {
  using namespace du_releve;
  static const commun::Motif motif_image(
      R"~((?i)"([^\s"'`$]+\.(?:png|jpe?g|webp))"|'([^\s"'`$]+\.(?:png|jpe?g|webp))')~");
  std::error_code ec;
  const fs::path source = fs::absolute(dossier, ec).lexically_normal();
  std::map<std::string, std::pair<int, std::string>> nommees;  // path → count, first file
  for (const auto& chemin : fichiers_sous(source, est_tsx)) {
    const std::string texte = lire_texte(chemin);
    if (sans_blocs(texte)) continue;
    for (const auto& c : motif_image.toutes(texte, true)) {
      const auto fichier = fichier_du_public(public_, groupe(texte, c, c.groupes[0] ? 0 : 1));
      if (!fichier) continue;
      auto& [compte, premier] = nommees[*fichier];
      // The count is still zero at the first sighting, which is when the source is recorded.
      if (compte++ == 0) premier = chemin.lexically_relative(source).generic_string();
    }
  }
  std::vector<std::pair<std::string, std::pair<int, std::string>>> ordre(nommees.begin(), nommees.end());
  // The map gave the paths in alphabetical order, and a stable sort keeps it among images used
  // equally often.
  std::stable_sort(ordre.begin(), ordre.end(),
                   [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
  std::vector<Bloc> blocs;
  for (const auto& [fichier, vu] : ordre) {
    if (blocs.size() >= IMAGES_RELEVEES_MAX) break;
    Bloc bloc{.nom = "Img",
              .jsx = "<Img src={staticFile(" + _js(fichier) + ")} style={{ " + std::string(BOITE_DE_L_IMAGE) + " }} />"};
    bloc.imports = {{"Img", "remotion"}, {"staticFile", "remotion"}};
    bloc.compte = vu.first;
    bloc.source = vu.second;
    bloc.fichier = fichier;
    blocs.push_back(std::move(bloc));
  }
  return blocs;
}

// True as soon as one double-quoted media name has no regular file under `public`. A web address
// matches no such file and so counts as absent too.
bool nomme_un_absent(std::string_view jsx, const fs::path& public_) {
  static const commun::Motif motif_media(
      R"~((?i)"([^\s"]*\.(?:mp4|webm|mov|mp3|wav|png|jpg|jpeg|webp|gif|svg|glb|gltf|json))")~");
  for (const auto& c : motif_media.toutes(jsx))
    if (!du_releve::fichier_du_public(public_, du_releve::groupe(jsx, c, 0))) return true;
  return false;
}

namespace {

// What each string literal holds, left to right: between double or single
// quotes on one line; a quote left open at its line's end opens none.
std::vector<std::string_view> litteraux_d_une_ligne(std::string_view texte) {
  // The contents are views into `texte`, which must outlive them.
  std::vector<std::string_view> contenus;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char guillemet = texte[i];
    if (guillemet != '"' && guillemet != '\'') continue;
    const std::size_t fin = texte.find(guillemet, i + 1);
    // Only this quote is skipped, not the rest of the line: the apostrophe of an unclosed word
    // does not hide the literals after it.
    if (fin == std::string_view::npos || texte.substr(i + 1, fin - i - 1).find('\n') != std::string_view::npos)
      continue;
    contenus.push_back(texte.substr(i + 1, fin - i - 1));
    // Resumes after the closing quote, which would otherwise open a false literal.
    i = fin;
  }
  return contenus;
}

bool hexadecimal(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool mot_ascii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The matches of the named-colour pattern in `texte`, as the pattern finds
// them over the whole text, but looked for only before each quoted
// "#RRGGBB": a match ends at one, and before it holds only word characters,
// spaces and the colon. The pattern then runs from the last ASCII byte
// outside those (other bytes may be letters or spaces of Unicode's).
std::vector<commun::Correspondance> couleurs_nommees(const commun::Motif& motif, const std::string& texte) {
  std::vector<commun::Correspondance> trouvees;
  std::size_t deja = 0;  // end of the last match
  // Starts at 1 so that there is a character before the # to read as the opening quote.
  for (std::size_t diese = texte.find('#', 1); diese != std::string::npos; diese = texte.find('#', diese + 1)) {
    const std::size_t ouvre = diese - 1;
    const char guillemet = texte[ouvre];
    // One # plus six digits plus the quote make 8: with the # at 11, the digits fill 12 to 17, the
    // quote is at 18 and `fin` is 19. The size is tested before that quote is read.
    const std::size_t fin = diese + 8;  // past the closing quote
    if ((guillemet != '"' && guillemet != '\'') || fin > texte.size() || texte[fin - 1] != guillemet ||
        !std::all_of(texte.begin() + static_cast<std::ptrdiff_t>(diese + 1),
                     texte.begin() + static_cast<std::ptrdiff_t>(fin - 1), hexadecimal) ||
        ouvre < deja)
      continue;
    std::size_t debut = ouvre;
    // Steps back over what a name, blanks and a colon may hold, but not into the previous match,
    // so matches do not overlap.
    while (debut > deja) {
      const char c = texte[debut - 1];
      if (static_cast<unsigned char>(c) < 0x80 && !mot_ascii(c) && c != ':' && !std::isspace(static_cast<unsigned char>(c)))
        break;
      --debut;
    }
    // The text is cut at the closing quote, so the pattern cannot run on to a later colour.
    if (auto c = motif.premiere(std::string_view(texte).substr(0, fin), debut, true)) {
      deja = c->fin;
      trouvees.push_back(std::move(*c));
    }
  }
  return trouvees;
}

// The names the property pattern reads after each dot, as it finds them
// over the whole text. A word of ASCII letters, digits and underscores is
// read here; one that goes on with other bytes is left to the pattern, which
// knows Unicode's letters.
std::vector<std::string_view> proprietes_lues(const commun::Motif& motif, std::string_view texte) {
  std::vector<std::string_view> noms;
  // The position moves forward at every turn: in `a.b.c` the word after the first dot ends on the
  // second, which is found next.
  for (std::size_t point = texte.find('.'); point != std::string::npos; point = texte.find('.', point)) {
    std::size_t fin = point + 1;
    while (fin < texte.size() && mot_ascii(texte[fin])) ++fin;
    if (fin < texte.size() && static_cast<unsigned char>(texte[fin]) >= 0x80) {
      // The word cannot go past the next ASCII byte that is no part of one.
      std::size_t borne = fin;
      while (borne < texte.size() && (static_cast<unsigned char>(texte[borne]) >= 0x80 || mot_ascii(texte[borne])))
        ++borne;
      const auto c = motif.premiere(texte.substr(0, borne), point, true);
      // The pattern found no word right after this dot, so the search goes on from the next
      // character.
      if (!c || c->debut != point) {
        ++point;
        continue;
      }
      fin = c->fin;
    }
    // Two dots in a row, as in a spread, leave an empty word, which is not a name.
    if (fin > point + 1) noms.push_back(texte.substr(point + 1, fin - point - 1));
    point = std::max(fin, point + 1);
  }
  return noms;
}

}  // namespace

SourcesDuProjet lire_les_sources(const fs::path& source) {
  using namespace du_releve;
  SourcesDuProjet sources;
  for (auto& chemin : fichiers_sous(source, en_ts)) {
    // Read before the path is moved into the list on the next line.
    std::string texte = lire_texte(chemin);
    sources.fichiers.emplace_back(std::move(chemin), std::move(texte));
  }
  return sources;
}

std::string police_du_projet(const fs::path& source) { return police_du_projet(lire_les_sources(source)); }

// The literal naming a font family that occurs most often, whole, as it would stand in a
// `fontFamily` value. Searching for serif finds sans-serif too. Without any, a system font is
// answered.
std::string police_du_projet(const SourcesDuProjet& sources) {
  using namespace du_releve;
  std::vector<std::pair<std::string, std::size_t>> comptes;  // in the order met
  for (const auto& [chemin, texte] : sources.fichiers) {
    if (!est_tsx(chemin)) continue;
    // A cheap test on the whole file, which spares splitting into literals a text that cannot hold
    // a match.
    if (!contient(texte, "serif") && !contient(texte, "system-ui")) continue;
    for (const std::string_view contenu : litteraux_d_une_ligne(texte)) {
      if (!contient(contenu, "serif") && !contient(contenu, "system-ui")) continue;
      auto place = std::find_if(comptes.begin(), comptes.end(), [&](const auto& p) { return p.first == contenu; });
      if (place == comptes.end()) comptes.emplace_back(std::string(contenu), 1);
      else ++place->second;
    }
  }
  const std::pair<std::string, std::size_t>* meilleure = nullptr;
  // The strict comparison leaves a tie to the literal met first.
  for (const auto& p : comptes)
    if (!meilleure || p.second > meilleure->second) meilleure = &p;
  return meilleure ? meilleure->first : std::string("system-ui, sans-serif");
}

CouleursDuProjet couleurs_du_projet(const fs::path& source) { return couleurs_du_projet(lire_les_sources(source)); }

// Gathers the named colours of all the sources first, then counts how often each name is read as a
// property, as in `theme.accent`. The second pass cannot be merged with the first: a file may read
// a name that a later one defines.
CouleursDuProjet couleurs_du_projet(const SourcesDuProjet& sources) {
  using namespace du_releve;
  static const commun::Motif motif_nommee(R"~((\w+)\s*:\s*(?:"#([0-9A-Fa-f]{6})"|'#([0-9A-Fa-f]{6})'))~");
  static const commun::Motif motif_propriete(R"~(\.(\w+))~");
  std::vector<std::pair<std::string, std::string>> nommees;  // name → "RRGGBB", first value met
  std::map<std::string, std::size_t, std::less<>> emplois;  // by name, looked up by views
  for (const auto& [chemin, texte] : sources.fichiers) {
    for (const auto& c : couleurs_nommees(motif_nommee, texte)) {
      std::string nom = groupe(texte, c, 0);
      // The first value met for a name stands, in path order; later ones are ignored.
      if (emplois.count(nom)) continue;
      std::string hexa = groupe(texte, c, c.groupes[1] ? 1 : 2);
      for (char& h : hexa) h = static_cast<char>(std::toupper(static_cast<unsigned char>(h)));
      // Entered at zero, so a colour that is defined but not read can still be chosen, behind
      // those in use.
      emplois.emplace(nom, 0);
      nommees.emplace_back(std::move(nom), std::move(hexa));
    }
  }
  if (nommees.empty()) return {};
  for (const auto& [chemin, texte] : sources.fichiers)
    for (const auto& nom : proprietes_lues(motif_propriete, texte)) {
      // The map's transparent comparison looks a view up directly, without building a string for
      // each property read.
      const auto emploi = emplois.find(nom);
      if (emploi != emplois.end()) ++emploi->second;
    }
  return {couleur_choisie(nommees, emplois, TEINTES_BLEU, BLEU), couleur_choisie(nommees, emplois, TEINTES_ORANGE, ORANGE)};
}

}  // namespace orvalin::video::adapters::projet
