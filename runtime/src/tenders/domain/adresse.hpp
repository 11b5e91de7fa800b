#pragma once
// An address split into its parts, as far as the watch compares them: no
// resolution, no normalisation beyond the host's case.

#include <optional>
#include <string>
#include <string_view>

namespace orvalin::tenders::domain {

struct AdresseDecoupee {
  std::string hote;     // lower case, without user, port or brackets
  std::string chemin;
  std::string requete;  // as written, without "?"
};

AdresseDecoupee decouper(std::string_view adresse);
// The first non-empty value of the query key, percent-decoded ("+" as a space).
std::optional<std::string> valeur_de_requete(std::string_view requete, std::string_view cle);
// The host, lower case, without a leading "www.".
std::string hote_sans_www(std::string_view adresse);

}  // namespace orvalin::tenders::domain
