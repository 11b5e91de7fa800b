#pragma once
// Small rules on tender documents that every drafting path uses: the nature
// of a document from its name, the lot numbers a text names, whether a text
// belongs to other lots than ours, and the actor a sentence names.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace orvalin::kernel::redaction {

// Lower case, "’" made straight, "œ" and "æ" spelled out, accents removed,
// blanks collapsed: the form quotations and names are compared in.
std::string aplatir(std::string_view texte);

// One of "reglement_interieur", "rc", "ccap", "cctp", "prevention", "bpu",
// "autre": *Lot_03-CCTP.pdf* is a "cctp", *DQE lot 5.xlsx* a "bpu".
std::string nature_de_la_piece(std::string_view nom);

// A document as a reader names it: "CCTP", "CCAP", "RC", "plan de
// prévention", "règlement intérieur", "bordereau des prix" after its nature;
// any other, its file name without the last extension and without leading
// digits, dots, "_", blanks and "-".
std::string piece_en_clair(std::string_view nom);

// The last component of a path, whichever separator it uses.
std::string nom_de_fichier(std::string_view chemin);

// The lot numbers a text names: *lots 06 à 08* names 6, 7 and 8; *lot 03 sous
// 48 heures* names 3 only.
std::set<std::int64_t> numeros_de_lots(std::string_view texte);

// The text names lots, ours is known, and they share none (an interface
// between lots never belongs to other lots).
bool d_un_autre_lot(std::string_view texte, std::string_view notre_lot);

// "maître d'œuvre", "maître d'ouvrage", "exploitant", "coordonnateur SPS", or "".
std::string acteur_de(std::string_view phrase);

}  // namespace orvalin::kernel::redaction
