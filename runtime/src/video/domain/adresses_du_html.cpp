#include "video/domain/adresses_du_html.hpp"

#include <algorithm>
#include <filesystem>

#include <unicode/unistr.h>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"
#include "tools/tools.hpp"

namespace orvalin::video::domain {

namespace {

const commun::Motif& motif_du_reseau() {
  static const commun::Motif motif(
      R"motif((?i)\b(?:https?|wss?|ftp)://[^\s"'<>)]+|(?<=["'(=])\s*//[\w-]+(?:\.[\w-]+)+[^\s"'<>)]*)motif");
  return motif;
}

// A quoted address runs to its quote (a path may hold spaces), one in
// url(...) to its parenthesis, unless another address follows within (a
// srcset's list); a bare one runs to the first space or delimiter.
const commun::Motif& motif_des_fichiers() {
  static const commun::Motif motif(
      R"motif((?i)(?<=")file:(?:(?!file:)[^"])*(?=")|(?<=')file:(?:(?!file:)[^'])*(?=')|)motif"
      R"motif((?<=\()file:(?:(?!file:)[^)"'\n])*(?=\))|file:[^\s"'<>()]*)motif");
  return motif;
}

// A value that loads something: an attribute's (quoted either way or bare),
// a url(...) or an @import's string.
const commun::Motif& motif_des_references() {
  static const commun::Motif motif(
      R"motif((?i)(?<![\w:-])(?:src|href|srcset|poster|data|action|formaction|background|xlink:href)\s*=\s*)motif"
      R"motif((?:"(?<a>[^"]*)"|'(?<b>[^']*)'|(?<c>[^\s"'>]+))|)motif"
      R"motif(url\(\s*(?:"(?<d>[^"]*)"|'(?<e>[^']*)'|(?<f>[^)\s]*))\s*\)|)motif"
      R"motif(@import\s+(?:"(?<g>[^"]*)"|'(?<h>[^']*)'))motif");
  return motif;
}

const commun::Motif& motif_du_schema() {
  static const commun::Motif motif(R"motif(^[A-Za-z][A-Za-z0-9+.-]*:)motif");
  return motif;
}

std::string sans_blancs_d_adresse(std::string_view t) {
  const auto blanc = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!t.empty() && blanc(t.front())) t.remove_prefix(1);
  while (!t.empty() && blanc(t.back())) t.remove_suffix(1);
  return std::string(t);
}

bool chiffre_hexadecimal_css(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// CSS escapes as a style sheet reads them: "\66 " (up to six hexadecimal
// digits and one optional white space) is that character, "\:" is ":", and a
// backslash before a line break joins the lines.
std::string sans_echappements_css(std::string_view t) {
  std::string sortie;
  sortie.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\\' || i + 1 == t.size()) {
      sortie += t[i];
      continue;
    }
    std::size_t j = i + 1;
    if (chiffre_hexadecimal_css(t[j])) {
      char32_t point = 0;
      while (j < t.size() && j < i + 7 && chiffre_hexadecimal_css(t[j])) {
        const char c = t[j++];
        point = point * 16 + static_cast<char32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      if (j + 1 < t.size() && t[j] == '\r' && t[j + 1] == '\n') j += 2;
      else if (j < t.size() && (t[j] == ' ' || t[j] == '\t' || t[j] == '\n' || t[j] == '\r' || t[j] == '\f')) ++j;
      if (point == 0 || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) point = 0xFFFD;
      icu::UnicodeString(static_cast<UChar32>(point)).toUTF8String(sortie);
      i = j - 1;
    } else if (t[j] == '\n' || t[j] == '\r' || t[j] == '\f') {
      i = j;  // a line continuation
    } else {
      sortie += t[j];
      i = j;
    }
  }
  return sortie;
}

// The local path of a "file:" address, or nothing when it names no file.
std::string chemin_de_l_adresse(std::string_view adresse) {
  std::string reste = sans_blancs_d_adresse(adresse.substr(5));
  // Tabs and line breaks inside an address are dropped by the browser.
  std::erase_if(reste, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  reste = reste.substr(0, reste.find_first_of("?#"));
  std::replace(reste.begin(), reste.end(), '\\', '/');
  std::string_view vue = reste;
  const auto hote_local = [](std::string_view t) {
    constexpr std::string_view LOCAL = "//localhost/";
    return t.size() >= LOCAL.size() && std::equal(LOCAL.begin(), LOCAL.end(), t.begin(), [](char a, char b) {
             return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
           });
  };
  if (hote_local(vue)) vue.remove_prefix(11);
  while (!vue.empty() && vue.front() == '/') vue.remove_prefix(1);
  if (vue.empty()) return {};
  return std::filesystem::path("/" + tools::decoder_pourcents(vue)).lexically_normal().string();
}

}  // namespace

std::vector<std::string> adresses_du_reseau(std::string_view fragment) {
  const std::string texte = commun::decoder_utf8(fragment);
  std::vector<std::string> adresses;
  for (const commun::Correspondance& c : motif_du_reseau().toutes(texte, true)) {
    std::string a = sans_blancs_d_adresse(std::string_view(texte).substr(c.debut, c.fin - c.debut));
    if (std::find(adresses.begin(), adresses.end(), a) == adresses.end()) adresses.push_back(std::move(a));
  }
  return adresses;
}

std::vector<std::string> adresses_de_fichier_du_html(std::string_view html) {
  const std::string brut = commun::decoder_utf8(html);
  const std::string decode = knowledge::decoder_references(brut);
  std::vector<std::string> chemins;
  const auto relever = [&](const std::string& texte, const commun::Motif& motif) {
    for (const commun::Correspondance& c : motif.toutes(texte, true)) {
      std::string chemin = chemin_de_l_adresse(std::string_view(texte).substr(c.debut, c.fin - c.debut));
      if (!chemin.empty() && std::find(chemins.begin(), chemins.end(), chemin) == chemins.end())
        chemins.push_back(std::move(chemin));
    }
  };
  // The browser decodes references in attributes, not inside a style sheet,
  // and a backslash outside CSS is a path separator: each reading is taken.
  for (const std::string& texte : {sans_echappements_css(decode), decode, sans_echappements_css(brut), brut})
    relever(texte, motif_des_fichiers());
  return chemins;
}

std::vector<std::string> references_relatives_du_html(std::string_view html) {
  const std::string texte = sans_echappements_css(knowledge::decoder_references(commun::decoder_utf8(html)));
  const commun::Motif& motif = motif_des_references();
  std::vector<std::string> references;
  const auto retenir = [&](std::string_view valeur) {
    std::string v = sans_blancs_d_adresse(valeur);
    if (v.empty() || v.front() == '#' || motif_du_schema().trouve_dans(v)) return;
    if (std::find(references.begin(), references.end(), v) == references.end()) references.push_back(std::move(v));
  };
  for (const commun::Correspondance& c : motif.toutes(texte, true)) {
    const std::string_view attribut = std::string_view(texte).substr(c.debut, c.fin - c.debut);
    for (const char* nom : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
      const std::optional<std::string_view> valeur = motif.nomme(texte, c, nom);
      if (!valeur) continue;
      // A srcset lists candidates separated by commas, each an address and
      // its width or density.
      const bool liste = attribut.size() > 6 && std::equal(attribut.begin(), attribut.begin() + 6, "srcset",
                                                           [](char a, char b) { return (a | 0x20) == b; });
      if (!liste) {
        retenir(*valeur);
        continue;
      }
      std::size_t debut = 0;
      while (debut <= valeur->size()) {
        const std::size_t virgule = std::min(valeur->find(',', debut), valeur->size());
        std::string candidat = sans_blancs_d_adresse(valeur->substr(debut, virgule - debut));
        retenir(std::string_view(candidat).substr(0, candidat.find_first_of(" \t\n")));
        debut = virgule + 1;
      }
    }
  }
  return references;
}

}  // namespace orvalin::video::domain
