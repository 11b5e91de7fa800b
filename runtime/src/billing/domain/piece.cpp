#include "billing/domain/piece.hpp"

#include <cstdio>

namespace orvalin::billing::domain {

namespace {

// 1215 → "12,15".
std::string deux_decimales(std::int32_t centiemes) {
  char tampon[32];
  std::snprintf(tampon, sizeof tampon, "%d,%02d", centiemes / 100, centiemes % 100);
  return tampon;
}

std::string rang(int semestre) { return semestre == 1 ? "1er" : "2e"; }

}  // namespace

int semestre_de(std::chrono::year_month_day jour) {
  return static_cast<unsigned>(jour.month()) <= 6 ? 1 : 2;
}

std::optional<std::int32_t> taux_legal(std::chrono::year_month_day jour) {
  const int annee = static_cast<int>(jour.year());
  const int semestre = semestre_de(jour);
  for (const auto& t : TAUX_LEGAL_DES_PENALITES)
    if (t.annee == annee && t.semestre == semestre) return t.centiemes;
  return std::nullopt;
}

std::map<std::string, std::string> montants_legaux(std::chrono::year_month_day jour) {
  const std::string annee = std::to_string(static_cast<int>(jour.year()));
  const int semestre = semestre_de(jour);
  std::string taux;
  if (auto centiemes = taux_legal(jour))
    taux = deux_decimales(*centiemes) + " % (" + rang(semestre) + " semestre " + annee + ")";
  else
    taux = "taux du " + rang(semestre) + " semestre " + annee + " à confirmer (" + FICHE_DES_PENALITES + ")";
  return {
      {"indemnite_forfaitaire", std::to_string(INDEMNITE_FORFAITAIRE) + " €"},
      {"taux_des_penalites", std::move(taux)},
      {"delai_de_paiement_par_defaut", std::to_string(DELAI_PAR_DEFAUT) + " jours"},
  };
}

}  // namespace orvalin::billing::domain
