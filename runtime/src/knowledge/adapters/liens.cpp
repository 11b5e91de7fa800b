#include "knowledge/adapters/liens.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "commun/commun.hpp"

namespace orvalin::knowledge::adapters {

namespace fs = std::filesystem;
using domain::Lien;

namespace {

// The extensions as a pattern alternative.
std::string extensions_du_motif() {
  std::vector<std::string> e;
  for (std::string_view x : domain::EXTENSIONS) e.emplace_back(x.substr(1));
  return commun::joindre(e, "|");
}

// An absolute path in either dialect, the shortest that ends with a citable
// extension, then maybe a page: « C:\Marché\2_CCAP.pdf, p. 4 », « /srv/affaire/RC.pdf ».
const std::string SUITE_DE_CHEMIN = "(?![\\p{L}\\p{N}_])(?:`?\\s*,?\\s*(?:pp\\.|p\\.|pages|page)\\s*(\\d{1,5})(?!\\d))?";
const commun::Motif& motif_windows() {
  static const commun::Motif m("(?i)([a-z]:\\\\[^\\r\\n\"<>|?*`]{1,400}?\\.(?:" + extensions_du_motif() + "))" +
                               SUITE_DE_CHEMIN);
  return m;
}
const commun::Motif& motif_posix() {
  static const commun::Motif m("(?i)(?<![\\p{L}\\p{N}_.:/\\\\~-])(/[^\\r\\n\"<>|?*`]{1,400}?\\.(?:" +
                               extensions_du_motif() + "))" + SUITE_DE_CHEMIN);
  return m;
}

std::string cle_de(const std::string& chemin) {
  std::error_code ec;
  const fs::path absolu = fs::absolute(chemin, ec);
  return (ec ? fs::path(chemin) : absolu).lexically_normal().string();
}

// A folder's files before its sub-folders; links to folders are not followed;
// stops after the folder in which the count reached the bound.
void marcher(const fs::path& dossier, std::vector<std::string>& fichiers, std::size_t& trouves) {
  std::vector<fs::path> sous;
  std::error_code ec;
  fs::directory_iterator it(dossier, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code err;
    if (it->is_directory(err) && !it->is_symlink(err)) sous.push_back(it->path());
    else if (domain::est_citable(it->path().filename().string()) && it->is_regular_file(err)) {
      fichiers.push_back(it->path().string());
      ++trouves;
    }
  }
  for (const auto& s : sous) {
    if (trouves >= domain::FICHIERS_PAR_DOSSIER_MAX) return;
    marcher(s, fichiers, trouves);
  }
}

std::u32string points(std::string_view texte, std::vector<std::size_t>& octets) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), texte.size()));
  std::u32string sortie;
  // Byte offset of each code point in the UTF-8 text, and of its end.
  std::size_t o = 0;
  for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
    const UChar32 c = u.char32At(i);
    octets.push_back(o);
    o += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    sortie.push_back(static_cast<char32_t>(c));
  }
  octets.push_back(o);
  return sortie;
}

std::u32string en_points(const std::string& texte) {
  std::vector<std::size_t> ignores;
  return points(texte, ignores);
}

bool blanc(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) || (c >= 0x1C && c <= 0x1F); }
bool mot(char32_t c) { return u_isalnum(static_cast<UChar32>(c)) || c == U'_'; }

std::u32string resserrer(const std::u32string& texte) {
  std::u32string sortie;
  for (char32_t c : texte) {
    if (blanc(c)) {
      if (!sortie.empty() && sortie.back() != U' ') sortie.push_back(U' ');
    } else {
      sortie.push_back(c);
    }
  }
  while (!sortie.empty() && sortie.back() == U' ') sortie.pop_back();
  return sortie;
}

// The names under which candidates are filed, looked up at a position by
// their first two characters and then by length, longest first.
class Repertoire {
 public:
  void classer(const std::u32string& nom, std::size_t candidat) {
    auto& liste = noms_[nom];
    if (std::find(liste.begin(), liste.end(), candidat) == liste.end()) liste.push_back(candidat);
    auto& longueurs = longueurs_[tete(nom, 0)];
    if (std::find(longueurs.begin(), longueurs.end(), nom.size()) == longueurs.end()) {
      longueurs.push_back(nom.size());
      std::sort(longueurs.rbegin(), longueurs.rend());
    }
  }
  // Each name starting at `debut` and followed by no word character, longest first.
  template <typename F>
  bool essayer(const std::u32string& texte, std::size_t debut, F&& accepter) const {
    if (debut + 2 > texte.size()) return false;
    const auto l = longueurs_.find(tete(texte, debut));
    if (l == longueurs_.end()) return false;
    for (std::size_t n : l->second) {
      if (debut + n > texte.size()) continue;
      if (debut + n < texte.size() && mot(texte[debut + n])) continue;
      const auto trouve = noms_.find(texte.substr(debut, n));
      if (trouve != noms_.end() && accepter(debut + n, trouve->second)) return true;
    }
    return false;
  }

 private:
  static std::uint64_t tete(const std::u32string& t, std::size_t i) {
    return (static_cast<std::uint64_t>(t[i]) << 32) | static_cast<std::uint64_t>(t[i + 1]);
  }
  std::unordered_map<std::u32string, std::vector<std::size_t>> noms_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> longueurs_;
};

bool lit(const std::u32string& t, std::size_t& i, std::u32string_view mot_lu) {
  if (t.compare(i, mot_lu.size(), mot_lu) != 0) return false;
  i += mot_lu.size();
  return true;
}

void espace(const std::u32string& t, std::size_t& i) {
  if (i < t.size() && t[i] == U' ') ++i;
}

// « p. 8 », « pp.12 », « page 3 »: the page number and where it ends.
std::optional<std::pair<int, std::size_t>> reference_de_page(const std::u32string& t, std::size_t i) {
  for (std::u32string_view cle : {U"pp.", U"p.", U"pages", U"page"}) {
    std::size_t j = i;
    if (!lit(t, j, cle)) continue;
    espace(t, j);
    std::size_t k = j;
    while (k < t.size() && k - j < 6 && t[k] >= U'0' && t[k] <= U'9') ++k;
    if (k == j || k - j > 5) continue;
    int page = 0;
    for (std::size_t x = j; x < k; ++x) page = page * 10 + static_cast<int>(t[x] - U'0');
    return std::make_pair(page, k);
  }
  return std::nullopt;
}

// After a name: maybe « , art. 4.2 », then « , p. 11 ».
std::optional<std::pair<int, std::size_t>> page_apres_le_nom(const std::u32string& t, std::size_t i) {
  std::vector<std::size_t> departs;
  std::size_t j = i;
  espace(t, j);
  if (j < t.size() && t[j] == U',') ++j;
  espace(t, j);
  for (std::u32string_view mot_lu : {U"art.", U"article", U"§", U"section", U"chapitre"}) {
    std::size_t k = j;
    if (!lit(t, k, mot_lu)) continue;
    espace(t, k);
    std::size_t n = 0;
    while (k < t.size() && n < 20 && (u_isalnum(static_cast<UChar32>(t[k])) || t[k] == U'.')) ++k, ++n;
    departs.push_back(k);
    break;
  }
  departs.push_back(i);
  for (std::size_t depart : departs) {
    std::size_t k = depart;
    espace(t, k);
    if (k < t.size() && t[k] == U',') ++k;
    espace(t, k);
    if (auto page = reference_de_page(t, k)) return page;
  }
  return std::nullopt;
}

struct Trouve {
  std::size_t debut;  // bytes of the answer
  std::size_t fin;
  Lien lien;
};

}  // namespace

std::vector<Lien> liens_du_texte(std::string_view reponse, const std::vector<std::string>& pieces,
                                 const std::vector<std::string>& lues, const Lisible& lisible,
                                 const CompteurDePages& pages_de) {
  // Offsets are taken in valid UTF-8 only.
  const std::string propre = commun::decoder_utf8(reponse);
  const std::string_view texte = propre;
  // Candidate files: the granted files, the citable files of the granted
  // folders, the citable files read.
  std::vector<std::string> racines = pieces;
  for (const auto& l : lues)
    if (domain::est_citable(l)) racines.push_back(l);
  std::vector<std::string> trouves;
  for (const auto& racine : racines) {
    std::error_code ec;
    if (fs::is_directory(racine, ec)) {
      std::size_t n = 0;
      marcher(racine, trouves, n);
    } else {
      trouves.push_back(racine);
    }
  }
  std::vector<std::string> candidats;
  std::unordered_set<std::string> cles;
  for (const auto& chemin : trouves)
    if (cles.insert(cle_de(chemin)).second && lisible(chemin)) candidats.push_back(chemin);
  std::unordered_set<std::string> cles_lues;
  for (const auto& l : lues) cles_lues.insert(cle_de(l));

  Repertoire repertoire;
  Repertoire fichiers_nommes;  // names that are whole file names, for a citation without page
  for (std::size_t i = 0; i < candidats.size(); ++i)
    for (const std::string& nom : domain::alias_de_piece(candidats[i])) {
      const std::u32string n = resserrer(en_points(nom));
      if (n.size() < 2) continue;
      repertoire.classer(n, i);
      if (domain::est_citable(nom)) fichiers_nommes.classer(n, i);
    }

  std::vector<Trouve> liens;
  auto libre = [&](std::size_t debut, std::size_t fin) {
    return std::none_of(liens.begin(), liens.end(), [&](const Trouve& t) { return debut < t.fin && t.debut < fin; });
  };
  auto lier = [&](std::size_t debut, std::size_t fin, const std::string& chemin, std::optional<int> page) {
    const std::optional<int> total = pages_de(chemin);
    Lien lien{.match = std::string(texte.substr(debut, fin - debut)),
              .kind = "file",
              .path = chemin,
              .name = domain::nom_de_fichier(chemin)};
    if (page && total) {
      if (*page < 1 || *page > *total) return;
      lien.kind = "page";
      lien.page = page;
      lien.page_count = total;
    } else if (!page) {
      lien.page_count = total;
    }
    liens.push_back(Trouve{debut, fin, std::move(lien)});
  };
  auto resoudre = [&](const std::vector<std::size_t>& possibles) -> std::optional<std::string> {
    if (possibles.size() == 1) return candidats[possibles[0]];
    std::optional<std::string> lu;
    for (std::size_t i : possibles)
      if (cles_lues.contains(cle_de(candidats[i]))) {
        if (lu) return std::nullopt;
        lu = candidats[i];
      }
    return lu;
  };

  // 1. Absolute paths.
  for (const commun::Motif* motif : {&motif_windows(), &motif_posix()})
    for (const auto& c : motif->toutes(texte)) {
      const auto [debut, fin] = *c.groupes[0];
      const std::string chemin(texte.substr(debut, fin - debut));
      if (!libre(debut, fin) || !lisible(chemin)) continue;
      std::optional<int> page;
      if (c.groupes[1]) page = std::stoi(std::string(texte.substr(c.groupes[1]->first, c.groupes[1]->second - c.groupes[1]->first)));
      lier(debut, fin, chemin, page);
    }

  // 2. Names, on the folded answer with its blank runs made one space.
  std::vector<std::size_t> octets;
  const std::u32string plie = domain::plier_points(points(texte, octets));
  std::u32string t;
  std::vector<std::size_t> origine;  // index in `plie` of each character of `t`
  for (std::size_t i = 0; i < plie.size(); ++i) {
    if (blanc(plie[i])) {
      if (!t.empty() && t.back() == U' ') continue;
      t.push_back(U' ');
    } else {
      t.push_back(plie[i]);
    }
    origine.push_back(i);
  }
  auto octets_de = [&](std::size_t debut, std::size_t fin) {
    return std::make_pair(octets[origine[debut]], octets[origine[fin - 1] + 1]);
  };
  auto apres_un_nom_possible = [&](std::size_t i) {
    return i == 0 || !(mot(t[i - 1]) || t[i - 1] == U'\\' || t[i - 1] == U'.');
  };
  auto retenir = [&](std::size_t debut, std::size_t fin, const std::vector<std::size_t>& possibles,
                     std::optional<int> page) {
    const auto [d, f] = octets_de(debut, fin);
    if (!libre(d, f)) return;
    if (const auto chemin = resoudre(possibles)) lier(d, f, *chemin, page);
  };

  // Name, then page: « CCTP, p. 8 », « CCAP, art. 4.2, p. 11 ».
  for (std::size_t i = 0; i < t.size();) {
    std::size_t suite = i + 1;
    if (apres_un_nom_possible(i))
      repertoire.essayer(t, i, [&](std::size_t fin_du_nom, const std::vector<std::size_t>& possibles) {
        const auto page = page_apres_le_nom(t, fin_du_nom);
        if (!page) return false;
        retenir(i, page->second, possibles, page->first);
        suite = page->second;
        return true;
      });
    i = suite;
  }
  // Page, then name: « p. 6 du CCAP ».
  for (std::size_t i = 0; i < t.size();) {
    std::size_t suite = i + 1;
    const auto page = (i == 0 || !mot(t[i - 1])) ? reference_de_page(t, i) : std::nullopt;
    if (page && page->second < t.size() && t[page->second] == U' ') {
      for (std::u32string_view liant : {U"du ", U"de la ", U"de l'", U"de ", U"des "}) {
        std::size_t j = page->second + 1;
        if (!lit(t, j, liant)) continue;
        espace(t, j);
        const bool fait = repertoire.essayer(t, j, [&](std::size_t fin, const std::vector<std::size_t>& possibles) {
          retenir(i, fin, possibles, page->first);
          suite = fin;
          return true;
        });
        if (fait) break;
      }
    }
    i = suite;
  }
  // A whole file name alone: « 4_BPU.xlsx ».
  for (std::size_t i = 0; i < t.size();) {
    std::size_t suite = i + 1;
    if (apres_un_nom_possible(i))
      fichiers_nommes.essayer(t, i, [&](std::size_t fin, const std::vector<std::size_t>& possibles) {
        retenir(i, fin, possibles, std::nullopt);
        suite = fin;
        return true;
      });
    i = suite;
  }

  // 3. In the order of the answer, each link once.
  std::stable_sort(liens.begin(), liens.end(), [](const Trouve& a, const Trouve& b) { return a.debut < b.debut; });
  std::vector<Lien> sortie;
  for (auto& l : liens) {
    if (std::find(sortie.begin(), sortie.end(), l.lien) != sortie.end()) continue;
    sortie.push_back(std::move(l.lien));
    if (sortie.size() == domain::LIENS_MAX) break;
  }
  return sortie;
}

}  // namespace orvalin::knowledge::adapters
