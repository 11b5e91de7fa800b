#include "tools/adapters/donnees_profil.hpp"

#include "commun/commun.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "knowledge/knowledge.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {

namespace fs = std::filesystem;

namespace {

std::string_view net(std::string_view s) { return domain::sans_blancs_autour(s); }

// A cell whose trimmed text is not empty. A printable ASCII first byte is
// no white space: most cells are told without trimming them.
bool renseignee(std::string_view cellule) {
  if (!cellule.empty() && static_cast<unsigned char>(cellule.front()) - 0x21u < 0x5Fu) return true;
  return !net(cellule).empty();
}

std::string_view premiers(std::string_view texte, std::size_t n) { return commun::premiers_points(texte, n); }

std::string g12(double v) {
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%.12g", v);
  return tampon;
}

using commun::joindre;

// A table of fewer cells than that per thread is profiled on fewer threads:
// starting one would cost more than it saves.
constexpr std::size_t CELLULES_PAR_FIL = 200'000;
constexpr std::size_t FILS_MAX = 8;

// `faire(i)` for every i below `n`, over as many threads as a table of
// `cellules` cells is worth.
void pour_chaque(std::size_t n, std::size_t cellules, const std::function<void(std::size_t)>& faire) {
  commun::pour_chaque(n, std::min(FILS_MAX, cellules / CELLULES_PAR_FIL), faire);
}

// Columns by name in first-met order; a name met again replaces the cells in place.
class Colonnes {
 public:
  // The column posed, valid until the next call.
  const Colonne& poser(const std::string& nom, Cellules cellules) {
    if (const auto i = index_.find(nom); i != index_.end()) {
      liste_[i->second] = Colonne(nom, std::move(cellules));
      return liste_[i->second];
    }
    index_[nom] = liste_.size();
    return liste_.emplace_back(nom, std::move(cellules));
  }
  std::vector<Colonne> liste() && { return std::move(liste_); }

 private:
  std::vector<Colonne> liste_;
  std::map<std::string, std::size_t> index_;
};

// Most filled cells hold a ":" and a ";". Read on the cells themselves: a
// column that is no packed field is not read for it.
bool est_tassee(const Colonne& c) {
  const auto& cellules = c.cellules();
  std::size_t pleines = 0, tassees = 0;
  for (const std::string_view s : cellules) {
    if (!renseignee(s)) continue;
    ++pleines;
    tassees += s.find(':') != std::string_view::npos && s.find(';') != std::string_view::npos;
  }
  if (pleines == 0) return false;
  return static_cast<double>(tassees) >= ACCORD_MIN * static_cast<double>(pleines);
}

// Sub-columns "{name}.{key}" of a packed field, in first-met order; their
// cells are views of the packed cells.
std::vector<std::pair<std::string, Cellules>> deplier(const Colonne& c) {
  std::vector<std::pair<std::string, std::vector<Cellules::Etendue>>> sous;
  std::map<std::string, std::size_t> index;
  const auto& cellules = c.cellules();
  const char* const base = cellules.texte() ? cellules.texte()->data() : nullptr;
  for (std::size_t r = 0; r < cellules.size(); ++r) {
    std::string_view reste = cellules[r];
    for (;;) {
      const auto pv = reste.find(';');
      const std::string_view morceau = reste.substr(0, pv);
      const auto dp = morceau.find(':');
      const std::string cle(net(morceau.substr(0, dp)));
      const std::string_view valeur = dp == std::string_view::npos ? std::string_view() : net(morceau.substr(dp + 1));
      if (!cle.empty()) {
        const std::string nom = c.nom() + "." + cle;
        auto i = index.find(nom);
        if (i == index.end()) {
          i = index.emplace(nom, sous.size()).first;
          sous.emplace_back(nom, std::vector<Cellules::Etendue>(cellules.size()));
        }
        sous[i->second].second[r] =
            valeur.empty() ? Cellules::Etendue{}
                           : Cellules::Etendue{static_cast<std::uint32_t>(valeur.data() - base),
                                               static_cast<std::uint32_t>(valeur.size())};
      }
      if (pv == std::string_view::npos) break;
      reste.remove_prefix(pv + 1);
    }
  }
  std::vector<std::pair<std::string, Cellules>> colonnes;
  colonnes.reserve(sous.size());
  for (auto& [nom, etendues] : sous) colonnes.emplace_back(std::move(nom), Cellules(cellules.texte(), std::move(etendues)));
  return colonnes;
}

// How many different items among `n`, given each one's hash and a test of
// equality of two items by their numbers: an open-addressing table of item
// numbers that grows with the items kept, so that a column of few values
// does not touch a table sized for all its rows.
template <class Hache, class Egales>
std::size_t differents(std::size_t n, const Hache& hache, const Egales& egales) {
  struct Case {
    std::uint32_t numero = 0;  // the item's number + 1; 0 for an empty case
    std::uint32_t empreinte = 0;  // the high half of the item's mixed hash
  };
  unsigned bits = 6;
  std::vector<Case> cases(std::size_t{1} << bits);
  std::size_t compte = 0;
  const auto placer = [&](Case c) {
    std::size_t k = c.empreinte >> (32 - bits);
    while (cases[k].numero != 0) k = (k + 1) & (cases.size() - 1);
    cases[k] = c;
  };
  for (std::size_t i = 0; i < n; ++i) {
    // The high bits of a multiplied hash: the low bits of a combined one spread poorly.
    const auto empreinte = static_cast<std::uint32_t>((static_cast<std::uint64_t>(hache(i)) * 0x9E3779B97F4A7C15ull) >> 32);
    bool vu = false;
    for (std::size_t k = empreinte >> (32 - bits);; k = (k + 1) & (cases.size() - 1)) {
      const Case c = cases[k];
      if (c.numero == 0) break;
      if (c.empreinte == empreinte && egales(c.numero - 1, i)) {
        vu = true;
        break;
      }
    }
    if (vu) continue;
    ++compte;
    if (2 * compte > cases.size()) {
      std::vector<Case> anciennes(std::size_t{1} << ++bits);
      std::swap(anciennes, cases);
      for (const Case c : anciennes)
        if (c.numero != 0) placer(c);
    }
    placer(Case{static_cast<std::uint32_t>(i + 1), empreinte});
  }
  return compte;
}

std::pair<std::string, std::string> tete_et_dernier_mot(const std::string& nom) {
  const auto blanc = nom.find_last_of(" \t");
  if (blanc == std::string::npos) return {};
  return {nom.substr(0, blanc), nom.substr(blanc + 1)};
}

}  // namespace

std::string message_du_lecteur(const fs::filesystem_error& e) {
  return e.path1().string() + " : " + e.code().message();
}

namespace {

// A trimmed text that is a number and nothing else: one sign at most, "+"
// allowed, then what from_chars reads whole.
std::optional<double> nombre_net(std::string_view t) {
  // Up to 15 digits, with or without a minus sign, are a whole number that a
  // double holds exactly: what from_chars gives, without its work.
  const bool moins = !t.empty() && t.front() == '-';
  if (t.size() > moins && t.size() - moins <= 15) {
    std::uint64_t entier = 0;
    bool chiffres_seuls = true;
    for (std::size_t i = moins; i < t.size() && chiffres_seuls; ++i) {
      const auto c = static_cast<unsigned char>(t[i] - '0');
      chiffres_seuls = c <= 9;
      entier = entier * 10 + c;
    }
    if (chiffres_seuls) return moins ? -static_cast<double>(entier) : static_cast<double>(entier);
  }
  std::string_view chiffres = t;
  if (!chiffres.empty() && chiffres.front() == '+') chiffres.remove_prefix(1);
  if (chiffres.empty() || (chiffres.front() == '-' && t.front() == '+')) return std::nullopt;
  double v = 0;
  const auto [p, e] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), v);
  if (e != std::errc() || p != chiffres.data() + chiffres.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> nombre_du_profil(std::string_view cellule) {
  // Digits alone, the common cell, need neither trimming nor marks dropped.
  if (!cellule.empty() && cellule.front() >= '0' && cellule.front() <= '9' && cellule.size() <= 15 &&
      std::all_of(cellule.begin(), cellule.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return nombre_net(cellule);
  // Most cells hold no space, no comma and no UTF-8 sequence: they are read
  // as they stand.
  if (cellule.find_first_of(" ,\xC2") == std::string_view::npos) return nombre_net(net(cellule));
  std::string s;
  s.reserve(cellule.size());
  for (std::size_t i = 0; i < cellule.size(); ++i) {
    if (cellule[i] == ' ') continue;
    if (cellule.compare(i, 2, "\xC2\xA0") == 0) {
      ++i;
      continue;
    }
    s += cellule[i] == ',' ? '.' : cellule[i];
  }
  return nombre_net(net(s));
}

Colonne::Colonne(std::string nom, Cellules cellules)
    : nom_(std::move(nom)), cellules_(std::move(cellules)), lecture_(std::make_unique<Lecture>()) {}

const Colonne::Lecture& Colonne::lecture() const {
  std::call_once(lecture_->faite, [this] {
    Lecture& l = *lecture_;
    // One pass over the cells: each is told filled and read as a number while
    // its bytes are at hand. The filled cells are copied out only once a
    // blank one shows, from the cells before it.
    const auto& etendues = cellules_.etendues();
    const std::size_t n = cellules_.size();
    std::vector<Cellules::Etendue> pleines;
    bool trouee = false;
    bool nombres = true;
    l.nombres.reserve(n);
    for (std::size_t r = 0; r < n; ++r) {
      const std::string_view cellule = cellules_[r];
      if (!renseignee(cellule)) {
        if (!trouee) {
          trouee = true;
          pleines.reserve(n);
          pleines.assign(etendues.begin(), etendues.begin() + static_cast<std::ptrdiff_t>(r));
        }
        continue;
      }
      if (trouee) pleines.push_back(etendues[r]);
      if (!nombres) continue;
      const auto v = nombre_du_profil(cellule);
      if (!v) {
        nombres = false;
        continue;
      }
      l.nombres.push_back(*v);
      l.zeros += *v == 0.0;
    }
    if (!nombres) {
      l.nombres.clear();
      l.nombres.shrink_to_fit();
      l.zeros = 0;
    }
    l.toutes_renseignees = !trouee;
    if (trouee) {
      pleines.shrink_to_fit();
      l.renseignees = Cellules(cellules_.texte(), std::move(pleines));
    }
  });
  return *lecture_;
}

std::size_t Colonne::zeros() const { return lecture().zeros; }

std::size_t Colonne::distinctes() const {
  const Cellules& pleines = renseignees();
  return differents(
      pleines.size(), [&](std::size_t i) { return std::hash<std::string_view>{}(pleines[i]); },
      [&](std::size_t a, std::size_t b) { return pleines[a] == pleines[b]; });
}

std::string Colonne::resume() const { return resume(distinctes()); }

std::string Colonne::resume(std::size_t distinctes) const {
  std::vector<std::string> parties;
  parties.push_back(nom_ + " (" + std::string(genre()) + ")");
  parties.push_back(std::to_string(distinctes) + " distinctes");
  if (vides()) parties.push_back(std::to_string(vides()) + " vides");
  const auto& valeurs_lues = nombres();
  const auto& pleines = renseignees();
  if (!valeurs_lues.empty()) {
    // The median needs the middle values only, not a sorted copy.
    std::vector<double> valeurs = valeurs_lues;
    const std::size_t n = valeurs.size();
    const auto milieu = valeurs.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(valeurs.begin(), milieu, valeurs.end());
    const double haute = *milieu;
    const double mediane = n % 2 ? haute : (*std::max_element(valeurs.begin(), milieu) + haute) / 2;
    const auto [plus_petit, plus_grand] = std::minmax_element(valeurs_lues.begin(), valeurs_lues.end());
    parties.push_back("min " + g12(*plus_petit) + ", médiane " + g12(mediane) + ", max " + g12(*plus_grand));
    if (zeros()) parties.push_back(std::to_string(zeros()) + " zéros");
    const auto negatifs = std::count_if(valeurs_lues.begin(), valeurs_lues.end(), [](double v) { return v < 0; });
    if (negatifs) parties.push_back(std::to_string(negatifs) + " négatifs");
  } else if (!pleines.empty()) {
    std::vector<std::string> exemples;
    std::set<std::string_view> vus;
    for (const std::string_view c : pleines) {
      if (!vus.insert(c).second) continue;
      exemples.emplace_back(premiers(c, 30));
      if (exemples.size() == 3) break;
    }
    parties.push_back("ex. " + joindre(exemples, " | "));
  }
  return joindre(parties, " ; ");
}

std::vector<std::string> Profil::identifiants() const {
  std::vector<std::size_t> distinctes(colonnes_.size(), 0);
  for (std::size_t i = 0; i < colonnes_.size(); ++i)
    if (colonnes_[i].vides() == 0) distinctes[i] = colonnes_[i].distinctes();
  return identifiants(distinctes);
}

std::vector<std::string> Profil::identifiants(const std::vector<std::size_t>& distinctes) const {
  std::vector<std::string> sortie;
  if (lignes_ == 0) return sortie;
  // A column without a blank cell has every cell filled: its distinct
  // filled cells are its distinct cells.
  for (std::size_t i = 0; i < colonnes_.size(); ++i)
    if (colonnes_[i].vides() == 0 && distinctes[i] == lignes_) sortie.push_back(colonnes_[i].nom());
  return sortie;
}

namespace {

struct ComptesDuBloc {
  std::uint32_t communes = 0;  // rows filled in both columns
  std::uint32_t accord3 = 0;   // of which with the same first 3 characters
  std::uint32_t accord2 = 0;   // of which with the same first 2
};

// One block of rows of two columns, as the numbers of their cells' first 3 and
// first 2 characters (0 for a blank cell). The hot loop of the disagreement
// check: also built for AVX2, chosen at run time where the processor has it;
// the same integer sums either way.
__attribute__((target_clones("avx2", "default"))) ComptesDuBloc compter_le_bloc(
    const std::uint32_t* a3, const std::uint32_t* b3, const std::uint32_t* a2, const std::uint32_t* b2,
    std::size_t n) {
  std::uint32_t communes = 0, accord3 = 0, accord2 = 0;
  for (std::size_t r = 0; r < n; ++r) {
    const std::uint32_t plein_a = a3[r] != 0;
    communes += plein_a & static_cast<std::uint32_t>(b3[r] != 0);
    // Equal numbers that are not 0 are two filled cells.
    accord3 += plein_a & static_cast<std::uint32_t>(a3[r] == b3[r]);
    accord2 += plein_a & static_cast<std::uint32_t>(a2[r] == b2[r]);
  }
  return {communes, accord3, accord2};
}

}  // namespace

std::vector<std::string> Profil::alertes() const {
  std::vector<std::string> alertes;
  if (lu_en_partie_) alertes.emplace_back(LU_EN_PARTIE);
  const auto lignes = static_cast<double>(lignes_);
  for (const auto& c : colonnes_) {
    const auto pleines = c.renseignees().size();
    if (!c.nombres().empty() && static_cast<double>(c.zeros()) > PART_DE_ZEROS * static_cast<double>(pleines))
      alertes.push_back(c.nom() + " : " + std::to_string(c.zeros()) + " zéros sur " + std::to_string(pleines) +
                        " valeurs — non déclaré, ou vraie valeur ? Décide avant de calculer une évolution ou une "
                        "moyenne.");
    if (static_cast<double>(c.vides()) > PART_DE_VIDES * lignes && c.vides() < lignes_)
      alertes.push_back(c.nom() + " : vide sur " + std::to_string(c.vides()) + " lignes sur " +
                        std::to_string(lignes_) + ".");
  }
  std::vector<std::string> vides;
  if (lignes_ > 0)
    for (const auto& c : colonnes_)
      if (c.vides() == lignes_) vides.push_back(c.nom());
  if (!vides.empty()) alertes.push_back("colonnes entièrement vides : " + joindre(vides, ", ") + ".");

  // The pairwise checks compare only the columns that could be part of an
  // alert, and the first COLONNES_COMPAREES_MAX of them: a column filled on
  // fewer than LIGNES_MIN rows shares fewer rows than that with any other, and
  // a twin needs another number column under the same head.
  std::unordered_map<std::string, std::size_t> tetes;
  std::vector<std::pair<std::string, std::string>> tete_et_mot(colonnes_.size());
  for (std::size_t i = 0; i < colonnes_.size(); ++i) {
    if (colonnes_[i].genre() != "nombre") continue;
    tete_et_mot[i] = tete_et_dernier_mot(colonnes_[i].nom());
    if (!tete_et_mot[i].first.empty() || !tete_et_mot[i].second.empty()) ++tetes[tete_et_mot[i].first];
  }
  const auto jumelable = [&](std::size_t i) {
    const auto& [tete, mot] = tete_et_mot[i];
    return (!tete.empty() || !mot.empty()) && tetes[tete] > 1;
  };
  const auto comparable = [&](const Colonne& c) {
    return c.renseignees().size() >= LIGNES_MIN && c.nom().find('.') == std::string::npos;
  };
  std::vector<const Colonne*> candidates;
  std::vector<std::size_t> jumelables;
  std::size_t comparees = 0, laissees = 0;
  for (std::size_t i = 0; i < colonnes_.size(); ++i) {
    const bool pour_l_accord = comparable(colonnes_[i]);
    const bool pour_les_jumelles = jumelable(i);
    if (!pour_l_accord && !pour_les_jumelles) continue;
    if (comparees == COLONNES_COMPAREES_MAX) {
      ++laissees;
      continue;
    }
    ++comparees;
    if (pour_l_accord) candidates.push_back(&colonnes_[i]);
    if (pour_les_jumelles) jumelables.push_back(i);
  }

  // Two columns that carry the same information and disagree. Each cell's
  // first 3 and first 2 characters are numbered once (0 for a blank cell), so
  // that columns compare as rows of integers, every pair over one block of
  // rows at a time while the block is in cache.
  // A prefix of at most three ASCII bytes is its own number (its length and
  // its 7-bit bytes packed, below 2^23); any other prefix is numbered from
  // 2^24 on, so two prefixes get one number exactly when they are equal.
  const auto numero = [](std::string_view tete, std::unordered_map<std::string_view, std::uint32_t>& numeros) {
    std::uint32_t paquet = 0;
    bool ascii = tete.size() <= 3;
    for (const char o : tete) {
      ascii = ascii && static_cast<unsigned char>(o) < 0x80;
      paquet = paquet << 7 | (static_cast<unsigned char>(o) & 0x7Fu);
    }
    // The length tells "a" from "\0a"; + 1 keeps a blank cell's 0 apart.
    if (ascii) return (paquet | static_cast<std::uint32_t>(tete.size()) << 21) + 1;
    return numeros.try_emplace(tete, static_cast<std::uint32_t>((1u << 24) + numeros.size())).first->second;
  };
  struct Comptes {
    std::size_t communes = 0;  // rows filled in both
    std::size_t accord[2] = {0, 0};  // of which with the same first 3, first 2 characters
  };
  const std::size_t m = candidates.size();
  // The pair i < j at i * (2m - i - 1) / 2 + j - i - 1.
  const auto paire = [m](std::size_t i, std::size_t j) { return i * (2 * m - i - 1) / 2 + j - i - 1; };
  std::vector<Comptes> comptes(m * (m - (m > 0)) / 2);
  if (m > 1) {
    // The numbers of one block of rows of every column, made when the block
    // comes: the columns are never numbered whole.
    constexpr std::size_t BLOC = 4096;
    std::unordered_map<std::string_view, std::uint32_t> numeros3, numeros2;
    std::vector<std::uint32_t> ids3(m * BLOC), ids2(m * BLOC);
    std::size_t rangees = 0;
    for (const Colonne* c : candidates) rangees = std::max(rangees, c->cellules().size());
    for (std::size_t debut = 0; debut < rangees; debut += BLOC) {
      for (std::size_t i = 0; i < m; ++i) {
        const Cellules& cellules = candidates[i]->cellules();
        std::uint32_t* const a3 = ids3.data() + i * BLOC;
        std::uint32_t* const a2 = ids2.data() + i * BLOC;
        for (std::size_t r = debut; r < std::min(debut + BLOC, cellules.size()); ++r) {
          const std::string_view cellule = cellules[r];
          if (!renseignee(cellule)) {
            a3[r - debut] = a2[r - debut] = 0;
            continue;
          }
          a3[r - debut] = numero(premiers(cellule, 3), numeros3);
          a2[r - debut] = numero(premiers(cellule, 2), numeros2);
        }
      }
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = i + 1; j < m; ++j) {
          const std::size_t fin =
              std::min({debut + BLOC, candidates[i]->cellules().size(), candidates[j]->cellules().size()});
          if (debut >= fin) continue;
          const auto bloc = compter_le_bloc(ids3.data() + i * BLOC, ids3.data() + j * BLOC, ids2.data() + i * BLOC,
                                            ids2.data() + j * BLOC, fin - debut);
          auto& c = comptes[paire(i, j)];
          c.communes += bloc.communes;
          c.accord[0] += bloc.accord3;
          c.accord[1] += bloc.accord2;
        }
    }
  }
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = i + 1; j < m; ++j) {
      const Colonne& a = *candidates[i];
      const Colonne& b = *candidates[j];
      const Comptes& c = comptes[paire(i, j)];
      if (c.communes < LIGNES_MIN) continue;
      const std::size_t n = std::min(a.cellules().size(), b.cellules().size());
      for (std::size_t k : {std::size_t{3}, std::size_t{2}}) {
        bool trop_court = false;
        for (std::size_t r = 0, vues = 0; r < n && vues < LIGNES_MIN; ++r) {
          if (net(a.cellules()[r]).empty() || net(b.cellules()[r]).empty()) continue;
          ++vues;
          if (domain::caracteres(a.cellules()[r]) <= k || domain::caracteres(b.cellules()[r]) <= k)
            trop_court = true;
        }
        if (trop_court) continue;
        const std::size_t d_accord = c.accord[k == 3 ? 0 : 1];
        if (static_cast<double>(d_accord) >= ACCORD_MIN * static_cast<double>(c.communes) && d_accord < c.communes) {
          const std::string complete = a.vides() <= b.vides() ? a.nom() : b.nom();
          alertes.push_back(a.nom() + " et " + b.nom() + " portent la même information (" + std::to_string(k) +
                            " premiers caractères) sans concorder : mêmes sur " + std::to_string(d_accord) +
                            " lignes sur " + std::to_string(c.communes) + " renseignées des deux, " +
                            std::to_string(c.communes - d_accord) + " divergent ; vides : " + a.nom() + " " +
                            std::to_string(a.vides()) + ", " + b.nom() + " " + std::to_string(b.vides()) +
                            ". La plus complète : " + complete + ". Choisis-en une et dis pourquoi.");
          break;
        }
      }
    }
  }

  // Twin columns (same head, another last word) that run in opposite
  // directions: each number column is paired with those of its head only.
  struct Paire {
    const Colonne* a;
    const Colonne* b;
    int sens;
  };
  std::unordered_map<std::string, std::vector<std::size_t>> par_tete;
  for (const std::size_t i : jumelables) par_tete[tete_et_mot[i].first].push_back(i);
  std::vector<std::pair<std::pair<std::string, std::string>, std::vector<Paire>>> par_cle;
  std::map<std::pair<std::string, std::string>, std::size_t> index_des_cles;
  for (const std::size_t i : jumelables) {
    const Colonne& a = colonnes_[i];
    const auto& [tete_a, mot_a] = tete_et_mot[i];
    for (const std::size_t j : par_tete[tete_a]) {
      const Colonne& b = colonnes_[j];
      const std::string& mot_b = tete_et_mot[j].second;
      if (i == j || mot_b.empty() || !(mot_b > mot_a)) continue;
      std::size_t plus = 0, moins = 0;
      for (std::size_t r = 0; r < a.cellules().size() && r < b.cellules().size(); ++r) {
        const auto va = nombre_du_profil(a.cellules()[r]);
        const auto vb = nombre_du_profil(b.cellules()[r]);
        if (!va || !vb) continue;
        if (*va > *vb) ++plus;
        if (*va < *vb) ++moins;
      }
      if ((plus == 0) == (moins == 0)) continue;
      auto cle = std::make_pair(mot_a, mot_b);
      const auto [place, nouvelle] = index_des_cles.try_emplace(cle, par_cle.size());
      if (nouvelle) par_cle.emplace_back(std::move(cle), std::vector<Paire>{});
      par_cle[place->second].second.push_back({&a, &b, plus ? 1 : -1});
    }
  }
  for (const auto& [cle, paires] : par_cle) {
    const bool haut = std::any_of(paires.begin(), paires.end(), [](const Paire& p) { return p.sens > 0; });
    const bool bas = std::any_of(paires.begin(), paires.end(), [](const Paire& p) { return p.sens < 0; });
    if (!haut || !bas) continue;
    std::vector<std::string> morceaux;
    for (const auto& p : paires) morceaux.push_back(p.b->nom() + (p.sens > 0 ? " ≤ " : " ≥ ") + p.a->nom());
    alertes.push_back("colonnes jumelles qui ne vont pas dans le même sens, ligne à ligne : " +
                      joindre(morceaux, " ; ") +
                      ". Vérifie laquelle porte quoi avant d'en tirer un minimum ou un maximum.");
  }
  if (laissees)
    alertes.push_back("comparaison deux à deux limitée aux " + std::to_string(COLONNES_COMPAREES_MAX) +
                      " premières colonnes : " + std::to_string(laissees) +
                      " colonnes de plus n'y sont pas comparées (même information, jumelles).");

  if (doublons_) alertes.push_back(std::to_string(doublons_) + " lignes en double exact.");
  return alertes;
}

std::string Profil::texte() const {
  // Each column's distinct cells are counted once, for the identifying
  // columns and the summaries alike; the columns are read, counted and
  // summed up side by side, each on its own.
  std::vector<std::size_t> distinctes(colonnes_.size(), 0);
  std::vector<std::string> resumes(std::min(colonnes_.size(), COLONNES_MAX));
  pour_chaque(colonnes_.size(), colonnes_.size() * lignes_, [&](std::size_t i) {
    if (i < COLONNES_MAX || colonnes_[i].vides() == 0) distinctes[i] = colonnes_[i].distinctes();
    if (i < COLONNES_MAX) resumes[i] = colonnes_[i].resume(distinctes[i]);
  });
  const auto ids = identifiants(distinctes);
  std::vector<std::string> lignes;
  lignes.push_back("[Profil de " + source_ + " — " + std::to_string(lignes_) + " lignes, " +
                   std::to_string(colonnes_.size()) + " colonnes ; colonne qui identifie une ligne : " +
                   (ids.empty() ? std::string("aucune") : joindre(ids, ", ")) + " ; calculé par le code]");
  for (auto& resume : resumes) lignes.push_back("- " + std::move(resume));
  if (colonnes_.size() > COLONNES_MAX) {
    std::vector<std::string> autres;
    for (std::size_t i = COLONNES_MAX; i < colonnes_.size(); ++i)
      autres.push_back(colonnes_[i].nom() + " (" + std::string(colonnes_[i].genre()) + ")");
    lignes.push_back("- " + std::to_string(colonnes_.size() - COLONNES_MAX) +
                     " colonnes de plus, profilées sur demande (compute_data) : " + joindre(autres, ", "));
  }
  const auto alertes_ = alertes();
  if (!alertes_.empty()) {
    lignes.push_back("Alertes, à régler dans la méthode avant l'analyse :");
    for (const auto& a : alertes_) lignes.push_back("- " + a);
  }
  return joindre(lignes, "\n");
}

namespace {

// Rows turned into columns as they are read: the first non-blank row is the
// header, and each later non-blank row gives every header column its cell
// (empty past the row's end; cells past the header's width are dropped). The
// cells are views of one text: the text read, then the cells that are not
// pieces of it.
class EnColonnes {
 public:
  explicit EnColonnes(std::string texte = {}) : texte_(std::move(texte)) {}

  const std::string& texte() const { return texte_; }

  // Room for about that many rows in each column, once the header is known.
  void prevoir(std::size_t lignes) { prevues_ = lignes; }

  // A cell of the current row: a view of the text, or any other text, copied.
  void cellule(std::string_view valeur, bool du_texte) {
    Cellules::Etendue e{0, static_cast<std::uint32_t>(valeur.size())};
    if (du_texte) {
      e.debut = static_cast<std::uint32_t>(valeur.data() - texte_.data());
    } else {
      e.debut = static_cast<std::uint32_t>(texte_.size() + copies_.size());
      copies_.append(valeur);
    }
    if (valeur.size() > UINT32_MAX || texte_.size() + copies_.size() > UINT32_MAX)
      throw std::length_error("tableau de plus de 4 Gio");
    // One filled cell is enough to tell the row is not blank.
    blanche_ = blanche_ && !renseignee(valeur);
    rangee_.push_back(e);
  }

  // The current row ends. It is placed once the next one ends, so that the
  // last one can still be dropped.
  void fin_de_ligne() {
    if (en_attente_) poser(attente_, attente_blanche_);
    std::swap(rangee_, attente_);
    attente_blanche_ = blanche_;
    en_attente_ = true;
    rangee_.clear();
    blanche_ = true;
  }

  struct Table {
    std::vector<std::string> entete;
    // One per header cell, all of the same length: one cell per row.
    std::vector<Cellules> colonnes;
  };

  // The table, without the last row ended when `sans_la_derniere` (a row the
  // read bound cut).
  Table finir(bool sans_la_derniere) && {
    if (en_attente_ && !sans_la_derniere) poser(attente_, attente_blanche_);
    texte_ += copies_;
    const auto texte = std::make_shared<const std::string>(std::move(texte_));
    Table table;
    for (const auto& e : entete_) table.entete.emplace_back(texte->data() + e.debut, e.taille);
    table.colonnes.reserve(colonnes_.size());
    for (auto& c : colonnes_) table.colonnes.emplace_back(texte, std::move(c));
    return table;
  }

 private:
  void poser(const std::vector<Cellules::Etendue>& rangee, bool blanche) {
    if (blanche) return;
    if (!entete_lue_) {
      entete_ = rangee;
      entete_lue_ = true;
      colonnes_.resize(rangee.size());
      for (auto& c : colonnes_) c.reserve(prevues_);
      return;
    }
    const std::size_t n = std::min(rangee.size(), colonnes_.size());
    for (std::size_t i = 0; i < n; ++i) colonnes_[i].push_back(rangee[i]);
    for (std::size_t i = n; i < colonnes_.size(); ++i) colonnes_[i].emplace_back();
  }

  std::string texte_;
  std::size_t prevues_ = 0;
  std::string copies_;
  std::vector<Cellules::Etendue> rangee_;
  bool blanche_ = true;
  std::vector<Cellules::Etendue> attente_;
  bool attente_blanche_ = true;
  bool en_attente_ = false;
  bool entete_lue_ = false;
  std::vector<Cellules::Etendue> entete_;
  std::vector<std::vector<Cellules::Etendue>> colonnes_;
};

Profil profil_de_la_table(std::string source, EnColonnes::Table table, bool lu_en_partie) {
  if (table.colonnes.empty()) return Profil(std::move(source), 0, {}, 0, lu_en_partie);
  const std::size_t largeur = table.colonnes.size();
  const std::size_t lignes = table.colonnes.front().size();

  // Rows equal cell for cell, counted by their hashes: each row's cells
  // hashed in column order, the rows in slices side by side.
  std::vector<std::size_t> haches(lignes);
  constexpr std::size_t TRANCHE = 16'384;
  pour_chaque((lignes + TRANCHE - 1) / TRANCHE, lignes * largeur, [&](std::size_t t) {
    for (std::size_t r = t * TRANCHE; r < std::min(lignes, (t + 1) * TRANCHE); ++r) {
      std::size_t h = largeur;
      for (const auto& c : table.colonnes) h = h * 1000003u ^ std::hash<std::string_view>{}(c[r]);
      haches[r] = h;
    }
  });
  const std::size_t doublons =
      lignes - differents(
                   lignes, [&](std::size_t r) { return haches[r]; },
                   [&](std::size_t a, std::size_t b) {
                     return std::all_of(table.colonnes.begin(), table.colonnes.end(),
                                        [&](const Cellules& c) { return c[a] == c[b]; });
                   });

  // A packed cell holds a ":": a text without one has no packed field.
  const auto& texte = table.colonnes.front().texte();
  const bool deux_points = texte && texte->find(':') != std::string::npos;
  Colonnes colonnes;
  for (std::size_t i = 0; i < largeur; ++i) {
    const std::string_view titre = net(table.entete[i]);
    const std::string nom = titre.empty() ? "colonne " + std::to_string(i + 1) : std::string(titre);
    const Colonne& colonne = colonnes.poser(nom, std::move(table.colonnes[i]));
    if (deux_points && est_tassee(colonne)) {
      auto sous = deplier(colonne);
      for (auto& [sous_nom, sous_cellules] : sous) colonnes.poser(sous_nom, std::move(sous_cellules));
    }
  }
  return Profil(std::move(source), lignes, std::move(colonnes).liste(), doublons, lu_en_partie);
}

}  // namespace

Profil profil_des_lignes(std::string source, std::vector<std::vector<std::string>> lignes, bool lu_en_partie) {
  EnColonnes table;
  for (const auto& l : lignes) {
    for (const auto& c : l) table.cellule(c, false);
    table.fin_de_ligne();
  }
  return profil_de_la_table(std::move(source), std::move(table).finir(false), lu_en_partie);
}

char delimiteur_devine(std::string_view echantillon, std::string_view candidats) {
  // Complete lines only: the sample may stop in the middle of one.
  const auto fin = echantillon.find_last_of("\r\n");
  if (fin != std::string_view::npos && fin + 1 < echantillon.size()) echantillon = echantillon.substr(0, fin + 1);
  char meilleur = 0;
  double meilleure_regularite = 0;
  for (const char d : candidats) {
    const auto lignes = lignes_csv(echantillon, d);
    std::map<std::size_t, std::size_t> largeurs;
    std::size_t non_vides = 0;
    for (const auto& l : lignes) {
      if (l.size() == 1 && l.front().empty()) continue;
      ++largeurs[l.size()];
      ++non_vides;
    }
    if (non_vides == 0) continue;
    const auto mode = std::max_element(largeurs.begin(), largeurs.end(),
                                       [](const auto& x, const auto& y) { return x.second < y.second; });
    if (mode->first < 2) continue;
    const double regularite = static_cast<double>(mode->second) / static_cast<double>(non_vides);
    if (regularite > meilleure_regularite) {
      meilleure_regularite = regularite;
      meilleur = d;
    }
  }
  return meilleur ? meilleur : ',';
}

Profil profiler(const std::string& chemin, const std::optional<std::string>& feuille) {
  std::string extension = fs::path(chemin).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".xlsx" || extension == ".xlsm") {
    if (!fs::is_regular_file(chemin))
      throw fs::filesystem_error("fichier absent", fs::path(chemin), std::make_error_code(std::errc::no_such_file_or_directory));
    const knowledge::Classeur classeur(chemin, knowledge::FormeDesNombres::TABLEAU);
    const auto titres = classeur.titres();
    std::size_t index = 0;
    if (feuille) {
      const auto trouve = std::find(titres.begin(), titres.end(), *feuille);
      if (trouve == titres.end()) throw std::invalid_argument("feuille « " + *feuille + " » absente du classeur");
      index = static_cast<std::size_t>(trouve - titres.begin());
    }
    // A sheet stops at the text table's bound, counted in cell text: the row
    // that crosses it is dropped.
    EnColonnes table;
    std::size_t octets = 0;
    bool lu_en_partie = false;
    if (index < titres.size())
      classeur.parcourir(index, [&](std::vector<std::string>& l) {
        for (const auto& c : l) octets += c.size();
        if (octets > OCTETS_DE_TABLEAU_MAX) {
          lu_en_partie = true;
          return false;
        }
        for (const auto& c : l) table.cellule(c, false);
        table.fin_de_ligne();
        return true;
      });
    return profil_de_la_table(chemin, std::move(table).finir(false), lu_en_partie);
  }
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux)
    throw fs::filesystem_error("lecture impossible", fs::path(chemin), std::error_code(errno, std::generic_category()));
  // Room for the file as it stands, up to the bound: a small table does not
  // pay for a 20 MiB buffer.
  std::error_code e;
  const auto taille = fs::file_size(chemin, e);
  std::string octets(e ? OCTETS_DE_TABLEAU_MAX : std::min<std::uintmax_t>(taille + 1, OCTETS_DE_TABLEAU_MAX), '\0');
  flux.read(octets.data(), static_cast<std::streamsize>(octets.size()));
  if (flux.bad()) throw fs::filesystem_error("lecture interrompue", fs::path(chemin), std::make_error_code(std::errc::io_error));
  octets.resize(static_cast<std::size_t>(flux.gcount()));
  const bool lu_en_partie = octets.size() == OCTETS_DE_TABLEAU_MAX && flux.peek() != std::char_traits<char>::eof();
  // Valid UTF-8 is its own decoding, once the decoder's byte order mark is
  // dropped: the cells are then views of the bytes read, not of a copy.
  std::string_view sans_marque = octets;
  if (sans_marque.starts_with("\xEF\xBB\xBF")) sans_marque.remove_prefix(3);
  const bool tel_quel = domain::est_utf8_valide(sans_marque);
  const std::size_t debut = tel_quel ? static_cast<std::size_t>(sans_marque.data() - octets.data()) : 0;
  EnColonnes table(tel_quel ? std::move(octets) : domain::decoder_en_utf8(octets));
  const std::string_view texte = std::string_view(table.texte()).substr(debut);
  const char delimiteur = delimiteur_devine(premiers(texte, ECHANTILLON_DU_DIALECTE));
  table.prevoir(static_cast<std::size_t>(std::count(texte.begin(), texte.end(), '\n')));
  knowledge::ChampsCsv champs(texte, delimiteur);
  for (knowledge::ChampsCsv::Champ champ; champs.suivant(champ);) {
    table.cellule(champ.valeur, !champ.copie);
    if (champ.fin_de_ligne) table.fin_de_ligne();
  }
  // A quote left open would make one cell of every line after it. At the read
  // bound it may be a quoted cell the bound cut, when it opened close enough.
  const auto ouvert = champs.guillemet_ouvert();
  const bool cellule_coupee = ouvert && lu_en_partie && texte.size() - *ouvert <= CELLULE_COUPEE_MAX;
  if (ouvert && !cellule_coupee) {
    const std::string_view avant = texte.substr(0, *ouvert);
    // Lines end at "\n", "\r\n" or a lone "\r".
    std::size_t ligne = 1;
    for (std::size_t i = 0; i < avant.size(); ++i)
      ligne += avant[i] == '\n' || (avant[i] == '\r' && (i + 1 == avant.size() || avant[i + 1] != '\n'));
    throw std::invalid_argument(chemin + " : guillemet ouvert à la ligne " + std::to_string(ligne) +
                                " et jamais refermé (la suite du fichier tiendrait dans une seule cellule).");
  }
  // The bound may fall inside a row: unless the bytes read end a line outside
  // quotes, their last row is a cut one.
  const bool coupee = lu_en_partie && (cellule_coupee || (!texte.ends_with('\n') && !texte.ends_with('\r')));
  return profil_de_la_table(chemin, std::move(table).finir(coupee), lu_en_partie);
}

bool est_un_tableau(const std::string& chemin) {
  const std::string extension = domain::extension_minuscule(chemin);
  std::error_code erreur;
  return std::find(TABLEAUX.begin(), TABLEAUX.end(), extension) != TABLEAUX.end() &&
         fs::is_regular_file(chemin, erreur);
}

// --- profile_data ---------------------------------------------------------------

ProfilerDonnees::ProfilerDonnees()
    : OutilGenerique(
          "profile_data",
          "Profiles a table (CSV, XLSX) before any analysis: rows, the column that identifies a row, and per column "
          "empties, distinct values, zeros, min, median, max; packed key:value fields are unfolded. Its alerts (many "
          "zeros, empties, two columns that hold the same information but disagree) must be settled in your method "
          "before you compute.",
          kernel::Effet::LECTURE,
          modele("ArgsProfil")
              .champ("path", kernel::texte().description("Absolute path of a table: .csv, .tsv, .xlsx."))
              .champ("sheet",
                     kernel::texte().optionnel().description("XLSX only: the sheet (default: the first)."))) {}

std::vector<kernel::Cible> ProfilerDonnees::cibles_avec(const kernel::Arguments& a) const {
  return {kernel::Cible{.chemin = a.texte("path"), .niveau = kernel::Niveau::LECTURE}};
}

kernel::ResultatOutil ProfilerDonnees::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil&) {
  const std::string& chemin = a.texte("path");
  if (!est_un_tableau(chemin)) return echec(chemin + " n'est pas un tableau (.csv, .tsv, .xlsx).");
  std::string texte;
  try {
    texte = profiler(chemin, a.texte_optionnel("sheet")).texte();
  } catch (const fs::filesystem_error& e) {
    return echec(message_du_lecteur(e));
  } catch (const std::invalid_argument& e) {
    return echec(e.what());
  }
  return kernel::ResultatOutil{.ok = true, .contenu = std::move(texte), .mutation = false, .provenance = chemin, .tiers = true};
}

}  // namespace orvalin::tools::adapters
