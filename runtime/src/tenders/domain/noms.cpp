#include "tenders/domain/noms.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "commun/commun.hpp"

namespace orvalin::tenders::domain {

std::string garde_pour_un_nom(std::string_view texte) {
  std::string sortie;
  for (std::size_t i = 0; i < texte.size();) {
    UChar32 c;
    int32_t k = static_cast<int32_t>(i);
    U8_NEXT(texte.data(), k, static_cast<int32_t>(texte.size()), c);
    const std::size_t n = static_cast<std::size_t>(k) - i;
    if (c == '_' || c == '-' || c == ' ' || (c >= 0 && u_isalnum(c))) sortie.append(texte.substr(i, n));
    i += n;
  }
  const std::size_t debut = sortie.find_first_not_of(' ');
  if (debut == std::string::npos) return {};
  return sortie.substr(debut, sortie.find_last_not_of(' ') - debut + 1);
}

Recevables ids_recevables(std::vector<Avis> avis) {
  Recevables r;
  for (auto& a : avis) {
    const std::size_t n = commun::longueur_utf8(a.id);
    if (n >= 1 && n <= ID_MAX) {
      r.avis.push_back(std::move(a));
    } else {
      // Named cut short: the whole id is what could not be shown.
      r.refuses.push_back(n > 60 ? commun::tronquer_utf8(a.id, 60) + "…" : a.id);
    }
  }
  return r;
}

}  // namespace orvalin::tenders::domain
