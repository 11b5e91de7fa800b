#pragma once
// A costing made a quote for the document subsystem, its issuer read from the
// company profile, and the text the model reads back.

#include <chrono>
#include <string>

#include "commun/commun.hpp"
#include "documents/documents.hpp"
#include "tenders/domain/chiffrage.hpp"

namespace orvalin::tenders::domain::chiffrage {

// The issuer from the profile's `identite` and its first ten-year liability
// insurance; a mention the profile lacks stays empty.
documents::Emetteur emetteur_du_profil(const commun::Json& profil);

struct PrecisionsDuDevis {
  std::string client{};
  std::string objet{};
  std::string lieu{};
  std::string numero{};  // empty: "D-" and the day
  std::chrono::year_month_day jour{};
  std::string source{};  // the bill's file name
};

// Today as a calendar day (UTC).
std::chrono::year_month_day aujourd_hui();

documents::Devis devis_du_chiffrage(const Chiffrage& chiffrage, const documents::Emetteur& emetteur,
                                    const PrecisionsDuDevis& precisions);

// The lines returned to the model: the files, the counts, the totals to copy
// as they stand, and the prices to ask the user for.
std::string resume(const Chiffrage& chiffrage, const std::string& pdf, const std::string& docx,
                   const std::string& copie);

}  // namespace orvalin::tenders::domain::chiffrage
