#include "knowledge/domain/index.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "knowledge/domain/pages.hpp"

namespace orvalin::knowledge::domain {

namespace {

// Line ends as a text's lines are split everywhere else (\n, \r, \v, \f, the
// file, group and record separators, NEL, the line and paragraph separators).
bool fin_de_ligne(UChar32 c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) || c == 0x85 ||
         c == 0x2028 || c == 0x2029;
}

std::string utf8(const icu::UnicodeString& u) {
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
  const icu::UnicodeString texte = icu::UnicodeString::fromUTF8(icu::StringPiece(page.data(), page.size()));
  std::vector<std::string> parties;
  std::int32_t debut = 0;
  auto couper = [&](std::int32_t fin) {
    if (fin > debut) {
      const std::string partie(sans_blancs_autour(utf8(texte.tempSubStringBetween(debut, fin))));
      if (!partie.empty()) parties.push_back(partie);
    }
  };
  for (std::int32_t i = 0; i < texte.length(); i = texte.moveIndex32(i, 1)) {
    if (fin_de_ligne(texte.char32At(i))) {
      couper(i);
      debut = texte.moveIndex32(i, 1);
    }
  }
  couper(texte.length());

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
    if (debut >= 0 && n >= 2) mots.push_back(utf8(texte.tempSubStringBetween(debut, fin)));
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
