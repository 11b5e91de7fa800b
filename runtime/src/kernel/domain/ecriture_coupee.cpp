#include "kernel/domain/ecriture_coupee.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace orvalin::kernel::domain {

namespace {

bool blanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Position of the quote that closes a string opened just before `debut`, or
// npos when the text ends inside it. Quotes are found by memchr: a cut write
// may be a megabyte. A quote closes the string when the backslashes just
// before it, back to `debut`, are even in number, each pair being one escape.
std::size_t fin_de_chaine(std::string_view texte, std::size_t debut) {
  for (std::size_t i = debut; i < texte.size();) {
    const void* trouve = std::memchr(texte.data() + i, '"', texte.size() - i);
    if (trouve == nullptr) break;
    const auto guillemet = static_cast<std::size_t>(static_cast<const char*>(trouve) - texte.data());
    std::size_t barres = 0;
    while (guillemet - barres > debut && texte[guillemet - barres - 1] == '\\') ++barres;
    if (barres % 2 == 0) return guillemet;
    i = guillemet + 1;
  }
  return std::string_view::npos;
}

// The body with each raw control character written as its six-character
// escape, as the JSON reader wants it.
std::string sans_controles(std::string_view corps) {
  std::string texte;
  texte.reserve(corps.size() + 64);
  // Runs without control characters go in whole: a cut write may be a megabyte.
  std::size_t debut = 0;
  for (std::size_t i = 0; i < corps.size(); ++i) {
    const auto c = static_cast<unsigned char>(corps[i]);
    if (c >= 0x20) continue;
    static constexpr char HEX[] = "0123456789abcdef";
    texte.append(corps.substr(debut, i - debut));
    texte += "\\u00";
    texte += HEX[(c >> 4) & 0xF];
    texte += HEX[c & 0xF];
    debut = i + 1;
  }
  texte.append(corps.substr(debut));
  return texte;
}

enum class Decoupage { LU, REFUSE, CONTROLE };

// A run of escape sequences: where it starts in the body, and its rank among
// the runs the JSON reader is given.
struct Suite {
  std::size_t debut = 0;
  std::size_t rang = 0;
};

// The end of the run of escape sequences that starts at `i`. A sequence of
// four hex digits runs six characters, any other two; a high surrogate and its
// low half stay in one run.
std::size_t fin_de_suite(std::string_view texte, std::size_t i) {
  while (i < texte.size() && texte[i] == '\\') i += i + 1 < texte.size() && texte[i + 1] == 'u' ? 6 : 2;
  return std::min(i, texte.size());
}

// The runs of a body, and the array of the runs the JSON reader decodes. A
// body mostly holds a few runs (\n, \", \u00e9…) met again and again: each
// is given to the reader once. A run `\X` is looked up in a table of its byte;
// a longer one in a small cache of the last ones met, so that a body of many
// different runs (a text written in \u escapes) costs no more than before.
struct Decoupe {
  std::vector<Suite> suites;
  std::string tableau;
  std::size_t distinctes = 0;
  std::array<std::size_t, 256> par_echappement{};                        // the rank of each run `\X`
  std::array<std::pair<std::string_view, std::size_t>, 512> recentes{};  // a run and its rank, by hash

  void vider() {
    suites.clear();
    tableau.assign("[");
    distinctes = 0;
    par_echappement.fill(std::string_view::npos);
    recentes.fill({std::string_view(), std::string_view::npos});
  }

  std::size_t& rang_de(std::string_view suite) {
    if (suite.size() == 2) return par_echappement[static_cast<std::uint8_t>(suite[1])];
    auto& place = recentes[std::hash<std::string_view>{}(suite) % recentes.size()];
    if (place.first != suite) place = {suite, std::string_view::npos};
    return place.second;
  }

  void ajouter(std::string_view suite, std::size_t debut) {
    std::size_t& rang = rang_de(suite);
    if (rang == std::string_view::npos) {
      rang = distinctes++;
      if (tableau.size() > 1) tableau += ',';
      tableau += '"';
      tableau.append(suite);
      tableau += '"';
    }
    suites.push_back(Suite{debut, rang});
  }
};

// The runs of escape sequences of a string body. The text between them must
// be well-formed UTF-8 (checked with ICU) without a bare quote (REFUSE
// otherwise); a raw control character anywhere gives CONTROLE: the body needs
// those escaped first, and a backslash before one then escapes the escape.
// What lies inside the runs the reader checks itself.
Decoupage decouper(std::string_view texte, Decoupe& decoupe) {
  decoupe.vider();
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  const std::size_t longueur = texte.size();
  for (std::size_t i = 0; i < longueur;) {
    const std::uint8_t c = octets[i];
    if (c >= 0x80) {
      UChar32 point = 0;
      U8_NEXT(octets, i, longueur, point);
      if (point < 0) return Decoupage::REFUSE;
      continue;
    }
    if (c < 0x20) return Decoupage::CONTROLE;
    if (c == '"') return Decoupage::REFUSE;
    if (c != '\\') {
      ++i;
      continue;
    }
    const std::size_t debut = i;
    i = fin_de_suite(texte, i);
    const std::string_view suite = texte.substr(debut, i - debut);
    if (std::any_of(suite.begin(), suite.end(), [](char o) { return static_cast<unsigned char>(o) < 0x20; }))
      return Decoupage::CONTROLE;
    decoupe.ajouter(suite, debut);
  }
  decoupe.tableau += ']';
  return Decoupage::LU;
}

// Gives the decoded strings of an array, in order, to `sur_chaine`; anything
// else in it is refused.
class LecteurDesSequences final : public commun::Json::json_sax_t {
 public:
  explicit LecteurDesSequences(std::function<void(std::string&)> sur_chaine) : sur_chaine_(std::move(sur_chaine)) {}

  bool string(string_t& valeur) override {
    sur_chaine_(valeur);
    return true;
  }
  bool start_array(std::size_t) override { return !dans_le_tableau_ && (dans_le_tableau_ = true); }
  bool end_array() override { return true; }
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return false; }
  bool key(string_t&) override { return false; }
  bool end_object() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::function<void(std::string&)> sur_chaine_;
  bool dans_le_tableau_ = false;
};

// A JSON string body decoded by the JSON reader, raw control characters
// admitted. The reader sees only the escape sequences, each distinct run of
// them one string of a single array; what lies between them is copied as it
// stands, which is what the reader would make of it once it is known to be
// well-formed UTF-8 without a bare quote.
std::optional<std::string> decoder(std::string_view corps) {
  Decoupe decoupe;
  std::string_view texte = corps;
  std::string sans;
  Decoupage decoupage = decouper(texte, decoupe);
  if (decoupage == Decoupage::CONTROLE) {
    sans = sans_controles(corps);
    texte = sans;
    decoupage = decouper(texte, decoupe);
  }
  if (decoupage != Decoupage::LU) return std::nullopt;
  // The decoded runs end to end, and where each ends.
  std::string decodees;
  std::vector<std::size_t> fins{0};
  fins.reserve(decoupe.distinctes + 1);
  LecteurDesSequences lecteur([&](std::string& decodee) {
    decodees += decodee;
    fins.push_back(decodees.size());
  });
  if (!decoupe.suites.empty() &&
      (!commun::Json::sax_parse(decoupe.tableau, &lecteur) || fins.size() != decoupe.distinctes + 1))
    return std::nullopt;
  std::string sortie;
  sortie.reserve(texte.size());
  std::size_t copie = 0;
  for (const auto& suite : decoupe.suites) {
    sortie.append(texte.substr(copie, suite.debut - copie));
    sortie.append(decodees, fins[suite.rang], fins[suite.rang + 1] - fins[suite.rang]);
    copie = fin_de_suite(texte, suite.debut);
  }
  sortie.append(texte.substr(copie));
  return sortie;
}

// A string cut in its middle: an escape sequence cut at the end falls away.
std::string chaine_coupee(std::string_view corps) {
  for (std::size_t perte = 0; perte <= ECHAPPEMENT_MAX && perte <= corps.size(); ++perte)
    if (auto texte = decoder(corps.substr(0, corps.size() - perte))) return std::move(*texte);
  return {};
}

// The string members readable from the start of a cut JSON object, keys as written.
std::map<std::string, std::string> champs(std::string_view brut) {
  std::map<std::string, std::string> lus;
  std::size_t i = 0;
  while (i < brut.size() && blanc(brut[i])) ++i;
  if (i >= brut.size() || brut[i] != '{') return lus;
  ++i;
  for (;;) {
    while (i < brut.size() && (blanc(brut[i]) || brut[i] == ',')) ++i;
    if (i >= brut.size() || brut[i] != '"') return lus;
    const std::size_t fin_cle = fin_de_chaine(brut, i + 1);
    if (fin_cle == std::string_view::npos) return lus;
    const std::string cle(brut.substr(i + 1, fin_cle - i - 1));
    i = fin_cle + 1;
    while (i < brut.size() && blanc(brut[i])) ++i;
    if (i >= brut.size() || brut[i] != ':') return lus;
    ++i;
    while (i < brut.size() && blanc(brut[i])) ++i;
    if (i >= brut.size() || brut[i] != '"') return lus;
    const std::size_t fin_valeur = fin_de_chaine(brut, i + 1);
    if (fin_valeur == std::string_view::npos) {
      lus[cle] = chaine_coupee(brut.substr(i + 1));
      return lus;
    }
    lus[cle] = decoder(brut.substr(i + 1, fin_valeur - i - 1)).value_or(std::string());
    i = fin_valeur + 1;
  }
}

}  // namespace

std::string texte_ecriture_coupee(std::string_view chemin, std::int64_t lignes, std::string_view fin) {
  return "[Noyau] Ton écriture a été coupée par la limite de sortie. " + std::string(chemin) +
         " est enregistré jusqu'à sa dernière ligne complète : " + std::to_string(lignes) +
         " lignes, et il est INACHEVÉ. Il finit par :\n" + std::string(fin) +
         "\nContinue maintenant avec append_file (même path), à partir de la ligne " + std::to_string(lignes + 1) +
         " : n'écris que la suite, ne réécris pas le début.";
}

std::string texte_deja_ecrit(std::string_view chemin, std::int64_t lignes) {
  return " " + std::string(chemin) + " a déjà " + std::to_string(lignes) +
         " lignes : continue avec append_file, ne le réécris pas.";
}

std::string texte_reecriture_repetee(std::int64_t fois) {
  return "\n[Noyau] Tu as déjà écrit ce fichier " + std::to_string(fois) +
         " fois en entier. Il existe : ne le réécris plus. Vérifie-le, corrige-le avec edit_file, ou conclus.";
}

std::string texte_fichier_inacheve(std::string_view chemin, std::int64_t lignes) {
  return "[Fichier inachevé] " + std::string(chemin) + " : " + std::to_string(lignes) +
         " lignes écrites, sa suite manque.";
}

std::string texte_fichier_restaure(std::string_view chemin) {
  return "[Fichier restauré] " + std::string(chemin) + " : sa réécriture a été coupée, sa version d'origine est remise.";
}

bool est_ecriture_reprenable(std::string_view nom) { return nom == ECRITURE || nom == AJOUT; }

std::optional<EcritureRecuperee> recuperer(const AppelOutil& appel) {
  if (!est_ecriture_reprenable(appel.nom) || !appel.arguments.is_object()) return std::nullopt;
  const auto brut = appel.arguments.find(std::string(ILLISIBLES));
  if (brut == appel.arguments.end() || !brut->is_string()) return std::nullopt;
  auto lus = champs(brut->get_ref<const std::string&>());
  const auto contenu = lus.find("content");
  if (contenu == lus.end()) return std::nullopt;
  const auto dernier = contenu->second.rfind('\n');
  if (dernier == std::string::npos) return std::nullopt;
  EcritureRecuperee recuperee;
  recuperee.contenu = std::move(contenu->second);
  recuperee.contenu.resize(dernier + 1);
  recuperee.lignes = std::count(recuperee.contenu.begin(), recuperee.contenu.end(), '\n');
  if (const auto chemin = lus.find("path"); chemin != lus.end() && !chemin->second.empty())
    recuperee.chemin = chemin->second;
  return recuperee;
}

std::string dernieres_lignes(std::string_view texte, std::size_t n) {
  if (texte.ends_with('\n')) texte.remove_suffix(1);
  std::size_t debut = texte.size();
  std::size_t trouves = 0;
  while (debut > 0) {
    const auto saut = texte.rfind('\n', debut - 1);
    if (saut == std::string_view::npos) {
      debut = 0;
      break;
    }
    if (++trouves == n) {
      debut = saut + 1;
      break;
    }
    debut = saut;
  }
  return std::string(texte.substr(debut));
}

}  // namespace orvalin::kernel::domain
