#include "knowledge/domain/index.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "knowledge/domain/pages.hpp"

namespace orvalin::knowledge::domain {

namespace {

// Line ends as a text's lines are split everywhere else (\n, \r, \v, \f, the
// file, group and record separators, NEL, the line and paragraph separators):
// the length in bytes of the one that starts at `i` of a valid UTF-8 text, or 0.
std::size_t fin_de_ligne(std::string_view texte, std::size_t i) {
  const auto octet = [&](std::size_t k) { return k < texte.size() ? static_cast<unsigned char>(texte[k]) : 0u; };
  const unsigned c = octet(i);
  if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E)) return 1;
  if (c == 0xC2 && octet(i + 1) == 0x85) return 2;                                             // U+0085
  if (c == 0xE2 && octet(i + 1) == 0x80 && (octet(i + 2) == 0xA8 || octet(i + 2) == 0xA9)) return 3;  // U+2028, U+2029
  return 0;
}

std::string utf8_de_l_index(const icu::UnicodeString& u) {
  std::string s;
  u.toUTF8String(s);
  return s;
}

}  // namespace

bool dossier_ignore_par_l_index(std::string_view nom) {
  if (nom.starts_with('.')) return true;
  return std::find(DOSSIERS_IGNORES_DE_L_INDEX.begin(), DOSSIERS_IGNORES_DE_L_INDEX.end(), nom) !=
         DOSSIERS_IGNORES_DE_L_INDEX.end();
}

std::vector<std::string> morceaux(std::string_view page) {
  // Ill-formed bytes read as U+FFFD; the lines are then cut on the bytes of
  // their ends, a walk by code point through UTF-16 having cost a fifth of an
  // index's reading.
  const std::string texte = utf8_de_l_index(icu::UnicodeString::fromUTF8(icu::StringPiece(page.data(), page.size())));
  std::vector<std::string> parties;
  std::size_t debut = 0;
  auto couper = [&](std::size_t fin) {
    if (fin > debut) {
      const std::string partie(sans_blancs_autour(std::string_view(texte).substr(debut, fin - debut)));
      if (!partie.empty()) parties.push_back(partie);
    }
  };
  for (std::size_t i = 0; i < texte.size();) {
    if (const std::size_t n = fin_de_ligne(texte, i)) {
      couper(i);
      i += n;
      debut = i;
    } else {
      ++i;
    }
  }
  couper(texte.size());

  std::vector<std::string> sortie;
  std::string courant;
  std::size_t taille = 0;  // of `courant`, in code points
  for (const std::string& partie : parties) {
    const std::size_t n = longueur(partie);
    if (!courant.empty() && taille + n + 1 > TAILLE_DE_MORCEAU) {
      sortie.push_back(std::move(courant));
      courant.clear();
      taille = 0;
    }
    if (!courant.empty()) {
      courant += '\n';
      ++taille;
    }
    courant += partie;
    taille += n;
    while (taille > TAILLE_DE_MORCEAU) {
      const std::string_view tete = premiers(courant, TAILLE_DE_MORCEAU);
      sortie.emplace_back(tete);
      courant.erase(0, tete.size());
      taille -= TAILLE_DE_MORCEAU;
    }
  }
  if (!courant.empty()) sortie.push_back(std::move(courant));
  return sortie;
}

std::vector<std::string> mots_de_requete(std::string_view requete) {
  icu::UnicodeString texte = icu::UnicodeString::fromUTF8(icu::StringPiece(requete.data(), requete.size()));
  texte.toLower(icu::Locale::getRoot());
  std::vector<std::string> mots;
  std::int32_t debut = -1;
  std::int32_t n = 0;
  auto fermer = [&](std::int32_t fin) {
    if (debut >= 0 && n >= 2) mots.push_back(utf8_de_l_index(texte.tempSubStringBetween(debut, fin)));
    debut = -1;
    n = 0;
  };
  for (std::int32_t i = 0; i < texte.length(); i = texte.moveIndex32(i, 1)) {
    const UChar32 c = texte.char32At(i);
    if (u_isalnum(c) || c == '_') {
      if (debut < 0) debut = i;
      ++n;
    } else {
      fermer(i);
    }
  }
  fermer(texte.length());
  return mots;
}

}  // namespace orvalin::knowledge::domain
