#include "kernel/domain/ecriture_coupee.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace orvalin::kernel::domain {

namespace {

bool blanc(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Position of the quote that closes a string opened just before `debut`, or
// npos when the text ends inside it.
std::size_t fin_de_chaine(std::string_view texte, std::size_t debut) {
  for (std::size_t i = debut; i < texte.size(); ++i) {
    if (texte[i] == '\\') {
      ++i;
    } else if (texte[i] == '"') {
      return i;
    }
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

// The runs of escape sequences of a string body, and the array of them the
// JSON reader is given. The text between them must be well-formed UTF-8
// (checked with ICU) without a bare quote (REFUSE otherwise); a raw control
// character anywhere gives CONTROLE: the body needs those escaped first, and
// a backslash before one then escapes the escape. What lies inside the runs
// the reader checks itself.
Decoupage decouper(std::string_view texte, std::vector<std::pair<std::size_t, std::size_t>>& suites,
                   std::string& tableau) {
  suites.clear();
  tableau.assign("[");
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
    // A sequence of four hex digits runs six characters, any other two; a high
    // surrogate and its low half stay in one run.
    while (i < longueur && texte[i] == '\\') i += i + 1 < longueur && texte[i + 1] == 'u' ? 6 : 2;
    i = std::min(i, longueur);
    const std::string_view suite = texte.substr(debut, i - debut);
    if (std::any_of(suite.begin(), suite.end(), [](char o) { return static_cast<unsigned char>(o) < 0x20; }))
      return Decoupage::CONTROLE;
    suites.emplace_back(debut, i);
    if (tableau.size() > 1) tableau += ',';
    tableau += '"';
    tableau.append(suite);
    tableau += '"';
  }
  tableau += ']';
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
// admitted. The reader sees only the escape sequences, each run of them one
// string of a single array; what lies between them is copied as it stands,
// which is what the reader would make of it once it is known to be
// well-formed UTF-8 without a bare quote.
std::optional<std::string> decoder(std::string_view corps) {
  std::vector<std::pair<std::size_t, std::size_t>> suites;
  std::string tableau;
  std::string_view texte = corps;
  std::string sans;
  Decoupage decoupage = decouper(texte, suites, tableau);
  if (decoupage == Decoupage::CONTROLE) {
    sans = sans_controles(corps);
    texte = sans;
    decoupage = decouper(texte, suites, tableau);
  }
  if (decoupage != Decoupage::LU) return std::nullopt;
  std::string sortie;
  sortie.reserve(texte.size());
  std::size_t copie = 0;
  std::size_t rang = 0;
  LecteurDesSequences lecteur([&](std::string& decodee) {
    const auto [debut, fin] = suites[rang++];
    sortie.append(texte.substr(copie, debut - copie));
    sortie += decodee;
    copie = fin;
  });
  if (!suites.empty() && (!commun::Json::sax_parse(tableau, &lecteur) || rang != suites.size())) return std::nullopt;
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
