// The timing and paging of the caption words, and the speech bounds of a
// line's samples.
#include "video/domain/sous_titres.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace orvalin::video::domain {
namespace {

// The code point at byte i of a UTF-8 text, i moved past it (U+FFFD for an
// ill-formed sequence).
UChar32 point_suivant(std::string_view texte, std::size_t& i) {
  UChar32 c = 0;
  int32_t k = static_cast<int32_t>(i);
  U8_NEXT_OR_FFFD(texte.data(), k, static_cast<int32_t>(texte.size()), c);
  i = static_cast<std::size_t>(k);
  return c;
}

UChar32 dernier_point(std::string_view texte) {
  if (texte.empty()) return U_SENTINEL;
  UChar32 c = 0;
  int32_t k = static_cast<int32_t>(texte.size());
  U8_PREV_OR_FFFD(texte.data(), 0, k, c);
  return c;
}

UChar32 premier_point(std::string_view texte) {
  if (texte.empty()) return U_SENTINEL;
  std::size_t i = 0;
  return point_suivant(texte, i);
}

bool voyelle(UChar32 c) {
  switch (u_tolower(c)) {
    case U'a': case U'e': case U'i': case U'o': case U'u': case U'y':
    case U'à': case U'â': case U'ä': case U'é': case U'è': case U'ê': case U'ë':
    case U'î': case U'ï': case U'ô': case U'ö': case U'û': case U'ù': case U'ü':
    case U'œ': case U'æ':
      return true;
    default:
      return false;
  }
}

bool finit_une_phrase(std::string_view mot) {
  const UChar32 c = dernier_point(mot);
  return c == U'.' || c == U'!' || c == U'?' || c == U'…';
}

bool finit_une_incise(std::string_view mot) {
  const UChar32 c = dernier_point(mot);
  return c == U',' || c == U';' || c == U':';
}

bool chiffre(UChar32 c) { return c != U_SENTINEL && u_isdigit(c); }

// Vowel runs and digits, at least 1, then the pause of its final punctuation.
double poids(std::string_view mot) {
  int syllabes = 0;
  int chiffres = 0;
  bool dans_une_voyelle = false;
  for (std::size_t i = 0; i < mot.size();) {
    const UChar32 c = point_suivant(mot, i);
    const bool v = voyelle(c);
    if (v && !dans_une_voyelle) ++syllabes;
    dans_une_voyelle = v;
    if (chiffre(c)) ++chiffres;
  }
  double p = std::max(syllabes + SYLLABES_PAR_CHIFFRE * chiffres, 1.0);
  if (finit_une_phrase(mot))
    p += PAUSE_PHRASE;
  else if (finit_une_incise(mot))
    p += PAUSE_VIRGULE;
  return p;
}

std::vector<std::string_view> mots_du_texte(std::string_view texte) {
  std::vector<std::string_view> mots;
  std::size_t debut = std::string_view::npos;
  for (std::size_t i = 0; i < texte.size();) {
    const std::size_t ici = i;
    const UChar32 c = point_suivant(texte, i);
    if (u_isUWhiteSpace(c)) {
      if (debut != std::string_view::npos) mots.push_back(texte.substr(debut, ici - debut));
      debut = std::string_view::npos;
    } else if (debut == std::string_view::npos) {
      debut = ici;
    }
  }
  if (debut != std::string_view::npos) mots.push_back(texte.substr(debut));
  return mots;
}

}  // namespace

std::string Page::texte() const {
  std::string t;
  for (const Mot& m : mots) {
    if (!t.empty()) t += ' ';
    t += m.texte;
  }
  return t;
}

std::vector<Mot> mots_horodates(std::string_view texte, double debut, double fin) {
  const std::vector<std::string_view> mots = mots_du_texte(texte);
  std::vector<double> poids_des_mots;
  poids_des_mots.reserve(mots.size());
  double total = 0.0;
  for (std::string_view m : mots) {
    poids_des_mots.push_back(poids(m));
    total += poids_des_mots.back();
  }
  if (mots.empty()) total = 1.0;
  const double etendue = fin - debut;
  std::vector<Mot> sortie;
  sortie.reserve(mots.size());
  double avant = 0.0;
  for (std::size_t k = 0; k < mots.size(); ++k) {
    const double jusqu_ici = avant + poids_des_mots[k];
    sortie.push_back({std::string(mots[k]), debut + etendue * avant / total, debut + etendue * jusqu_ici / total});
    avant = jusqu_ici;
  }
  return sortie;
}

std::vector<Page> pages(const std::vector<Mot>& mots) {
  // Numbers side by side are one word: a page never splits them.
  std::vector<Mot> soudes;
  soudes.reserve(mots.size());
  for (const Mot& m : mots) {
    if (!soudes.empty() && chiffre(dernier_point(soudes.back().texte)) && chiffre(premier_point(m.texte))) {
      soudes.back().texte += ' ';
      soudes.back().texte += m.texte;
      soudes.back().fin = m.fin;
    } else {
      soudes.push_back(m);
    }
  }

  std::vector<std::vector<Mot>> groupes;
  for (Mot& m : soudes) {
    bool nouveau = groupes.empty();
    if (!nouveau) {
      const std::vector<Mot>& g = groupes.back();
      nouveau = g.size() >= MOTS_PAR_PAGE || g.back().fin - g.front().debut > FENETRE_S ||
                finit_une_phrase(g.back().texte);
    }
    if (nouveau) groupes.emplace_back();
    groupes.back().push_back(std::move(m));
  }

  std::vector<Page> sortie;
  sortie.reserve(groupes.size());
  for (std::size_t k = 0; k < groupes.size(); ++k) {
    const double tenue = groupes[k].back().fin + TENUE_S;
    const double fin = k + 1 < groupes.size() ? std::min(tenue, groupes[k + 1].front().debut) : tenue;
    const double debut = groupes[k].front().debut;
    sortie.push_back({std::move(groupes[k]), debut, fin});
  }
  return sortie;
}

std::pair<double, double> bornes_des_echantillons(const Echantillons& e) {
  const std::size_t par_seconde =
      static_cast<std::size_t>(std::max(e.frequence, 0)) * static_cast<std::size_t>(std::max(e.canaux, 0)) *
      static_cast<std::size_t>(std::max(e.largeur, 0));
  const double duree = par_seconde == 0 ? 0.0 : static_cast<double>(e.donnees.size()) / static_cast<double>(par_seconde);
  if (e.largeur != 2 || e.donnees.empty()) return {0.0, duree};

  // Windows of 10 ms, each one's level its loudest sample.
  const std::size_t echantillons = e.donnees.size() / 2;
  if (echantillons == 0) return {0.0, duree};
  const std::size_t fenetre =
      std::max<std::size_t>(1, static_cast<std::size_t>(e.frequence) * static_cast<std::size_t>(e.canaux) / 100);
  // Read a window at a time as signed little-endian 16-bit samples; the
  // loudest is the larger of the highest and the negated lowest.
  std::vector<std::int16_t> tampon(fenetre);
  std::vector<int> niveaux;
  niveaux.reserve(echantillons / fenetre + 1);
  for (std::size_t debut = 0; debut < echantillons; debut += fenetre) {
    const std::size_t n = std::min(echantillons, debut + fenetre) - debut;
    std::memcpy(tampon.data(), e.donnees.data() + 2 * debut, 2 * n);
    if constexpr (std::endian::native == std::endian::big) {
      for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<std::uint16_t>(tampon[i]);
        tampon[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(u >> 8 | u << 8));
      }
    }
    std::int16_t haut = 0, bas = 0;
    for (std::size_t i = 0; i < n; ++i) {
      haut = std::max(haut, tampon[i]);
      bas = std::min(bas, tampon[i]);
    }
    niveaux.push_back(std::max<int>(haut, -static_cast<int>(bas)));
  }

  const double seuil = *std::max_element(niveaux.begin(), niveaux.end()) * SEUIL_PAROLE;
  const auto parle = [seuil](int niveau) { return niveau > seuil; };
  const auto premiere = std::find_if(niveaux.begin(), niveaux.end(), parle);
  if (premiere == niveaux.end()) return {0.0, duree};
  const auto derniere = std::find_if(niveaux.rbegin(), niveaux.rend(), parle);
  const auto indice_premiere = static_cast<double>(premiere - niveaux.begin());
  const auto indice_derniere = static_cast<double>(niveaux.rend() - derniere - 1);
  return {indice_premiere / 100.0, std::min(duree, (indice_derniere + 1.0) / 100.0)};
}

}  // namespace orvalin::video::domain
