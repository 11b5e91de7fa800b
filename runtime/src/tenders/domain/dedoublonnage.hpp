#pragma once
// Folding the several publications of one market into one notice: by
// corrigendum link, procedure, documents address, and buyer-platform notices
// into the official notice of the same market.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tenders/domain/avis.hpp"

namespace orvalin::tenders::domain {

// A comparable key of a documents address: the two address forms of one
// consultation on a buyer platform give one key. None for an empty address or
// a platform root.
std::optional<std::string> cle_de_dossier(std::string_view adresse);
// The two subjects share, over the smaller set of their words, at least `seuil`.
bool objets_proches(std::string_view a, std::string_view b, double seuil = PROCHES);
// The notices that remain, each possibly enriched by those merged into it.
std::vector<Avis> dedoublonner(std::vector<Avis> avis);

}  // namespace orvalin::tenders::domain
