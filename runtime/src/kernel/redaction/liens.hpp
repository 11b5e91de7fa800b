#pragma once
// A trade's links: for each constraint a tender file may impose, the index
// words that recognise it in a quotation, the frame points that answer it and
// the standard provision that answers it. Also the index matching that the
// library and the reading share: whole words, accents ignored, agreement
// endings admitted, standards and classes written alike.

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/enregistrements.hpp"

namespace orvalin::kernel::redaction {

inline constexpr std::size_t LIENS_SERVIS_MAX = 6;

// `EMPLACEMENT`, a named slot: "\{([a-z_]+)\}", its name in the first group.
const commun::Motif& EMPLACEMENT();

struct Lien {
  std::string id{};
  std::string contrainte{};
  std::vector<std::string> indices{};
  std::vector<std::string> points{};
  std::string reponse{};
  std::string paragraphe{};
  std::vector<std::string> contextes{};
  bool operator==(const Lien&) const = default;
};

// The table's links in file order; a missing required key fails with DonneesInvalides.
std::vector<Lien> liens_depuis(const commun::JsonOrdonne& table);

// The canonical form of a text for index matching (after `normaliser`):
// « NF C15-100 » and « nfc 15-100 » both give « nf c 15.100 ».
std::string canonique(std::string_view texte);

// Whether the index word occurs in a text already in canonical form. The index
// word's pattern is compiled once per process and shared by threads.
bool indice_present(std::string_view indice, std::string_view texte_canonique);

// The links served to a point, with their provisions filled from the register:
// the point is one of the link's points, its contexts all hold, an index word
// is in the quotations, every slot of its provision has a value. At most
// LIENS_SERVIS_MAX, in table order.
std::vector<std::pair<Lien, std::string>> liens_du_point(const std::vector<Lien>& liens, std::string_view titre,
                                                         const std::vector<std::string>& citations,
                                                         const Registre& registre,
                                                         const std::set<std::string>& contextes);

}  // namespace orvalin::kernel::redaction
