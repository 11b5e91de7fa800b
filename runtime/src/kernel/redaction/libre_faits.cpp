// The facts of free drafting: the means (equipment, a depot, a product, a
// reference) that a section presents once, recognised by their proper nouns
// and acronyms, and the points where presenting them again is in place.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/libre.hpp"
#include "kernel/redaction/libre_interne.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace {
namespace libre_faits {

using commun::Motif;

// The register entries whose values name means.
constexpr std::array<std::string_view, 7> CLES_DES_MOYENS = {
    "depot", "produits", "fournisseurs", "materiel_acces", "reference_sante", "materiel_poncage", "materiel_application"};

// The pieces of a designation, cut at ";", ",", "(", ")", ":" and "—".
std::vector<std::string> morceaux(std::string_view texte) {
  // The dash takes several bytes in UTF-8, so it is compared as a substring, while the other
  // separators are single bytes that cannot occur inside a multi-byte character.
  constexpr std::string_view tiret = "—";
  // Starting with one empty piece keeps `back()` valid from the first byte. Adjoining or trailing
  // separators leave empty pieces, which are harmless because the caller finds no word in them:
  // "Dépôt (Lyon)" gives "Dépôt ", "Lyon" and "".
  std::vector<std::string> sortie(1);
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (std::string_view(";,():").find(texte[i]) != std::string_view::npos) {
      sortie.emplace_back();
    } else if (texte.substr(i).starts_with(tiret)) {
      sortie.emplace_back();
      // The loop's own increment steps over the last byte of the dash.
      i += tiret.size() - 1;
    } else {
      sortie.back() += texte[i];
    }
  }
  return sortie;
}

// Looks for a lowercase letter rather than requiring capitals, so digits and hyphens pass, and so
// does an empty word. Malformed UTF-8 makes the answer false.
bool tout_en_capitales(std::string_view mot) {
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(mot.size());) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(mot.data()), i, static_cast<std::int32_t>(mot.size()), c);
    if (c < 0 || u_isULowercase(c)) return false;
  }
  return true;
}

}  // namespace libre_faits
}  // namespace

// Gathers the texts that name means, cuts them into pieces and keeps the words shaped like names.
// The key is the normalised word, which `faits_cites` searches for; the value is the trimmed piece
// it came from.
FaitsCles cles_des_faits(const Registre& registre, const std::vector<LigneDeMoyens>& moyens) {
  namespace lf = libre_faits;
  static const commun::Motif mot(R"([\p{L}\p{N}-]+)");
  // Either two capitals followed by capitals, digits or hyphens, as in "PVC-U", or one capital
  // followed by lowercase letters or hyphens, as in "Lyon". A word mixing the two shapes is no
  // name.
  static const commun::Motif nom_propre(R"(^(?:\p{Lu}{2}[\p{Lu}\p{N}-]*|\p{Lu}[\p{Ll}-]+)$)");
  std::vector<std::string> textes;
  auto valeur = [&](std::string_view cle) {
    const auto it = registre.find(std::string(cle));
    if (it != registre.end() && !rogne(it->second).empty()) textes.push_back(it->second);
  };
  for (const auto cle : lf::CLES_DES_MOYENS) valeur(cle);
  // Other "materiel_" entries count as well; those in the fixed list were read just above and are
  // skipped.
  for (const auto& [cle, v] : registre)
    if (cle.starts_with("materiel_") &&
        std::find(lf::CLES_DES_MOYENS.begin(), lf::CLES_DES_MOYENS.end(), cle) == lf::CLES_DES_MOYENS.end())
      valeur(cle);
  // A row of people reads "<name>, <role>": its name is no means.
  for (const auto& ligne : moyens)
    if (ligne[0].find(", ") == std::string::npos && !rogne(ligne[0]).empty()) textes.push_back(ligne[0]);
  std::vector<std::string> identite;
  for (const auto cle : IDENTITE) {
    const auto it = registre.find(std::string(cle));
    if (it != registre.end()) identite.push_back(it->second);
  }
  // Words of the identity entries are refused as facts below, so both sides of that comparison
  // must be normalised.
  const std::string texte_d_identite = normaliser(commun::joindre(identite, " "));
  FaitsCles faits;
  for (const auto& texte : textes) {
    for (const auto& morceau : lf::morceaux(texte)) {
      bool premier = true;
      for (const auto& c : mot.toutes(morceau)) {
        const std::string_view m = std::string_view(morceau).substr(c.debut, c.fin - c.debut);
        // A piece's first word may owe its capital to its position, so it counts only when written
        // without lowercase. From "Dépôt de Lyon", "Dépôt" is dropped and "Lyon" is kept. The flag
        // falls before the tests, so a rejected first word still uses up the position.
        const bool est_premier = premier;
        premier = false;
        if (commun::longueur_utf8(m) < 3 || !nom_propre.trouve_dans(m)) continue;
        if (est_premier && !lf::tout_en_capitales(m)) continue;
        std::string cle = normaliser(m);
        if (libre_interne::mot_entier(texte_d_identite, cle) != std::string::npos) continue;
        faits.emplace(std::move(cle), rogne(morceau));
      }
    }
  }
  return faits;
}

std::set<std::string> faits_cites(std::string_view texte, const FaitsCles& faits) {
  const std::string n = normaliser(texte);
  std::set<std::string> sortie;
  for (const auto& [cle, libelle] : faits)
    if (libre_interne::mot_entier(n, cle) != std::string::npos) sortie.insert(cle);
  return sortie;
}

// A fact is at home at the points marked as means and at the library points having a slot whose
// register value cites it.
FoyersDesFaits foyers_des_faits(const FaitsCles& faits, const Registre& registre,
                                const std::vector<PointDeTrame>& trame, const Bibliotheque& bibliotheque) {
  FoyersDesFaits foyers;
  std::set<std::string> des_moyens;
  for (const auto& p : trame)
    if (p.moyens) des_moyens.insert(p.titre);
  // The facts each slot's value cites, read once a slot.
  std::map<std::string, std::set<std::string>> cites_par_emplacement;
  // The returned reference stays valid while later slots are added, because `std::map` does not
  // move its nodes. A slot absent from the register is remembered as an empty set.
  auto cites = [&](const std::string& emplacement) -> const std::set<std::string>& {
    auto it = cites_par_emplacement.find(emplacement);
    if (it != cites_par_emplacement.end()) return it->second;
    const auto v = registre.find(emplacement);
    return cites_par_emplacement.emplace(emplacement, v == registre.end() ? std::set<std::string>{}
                                                                           : faits_cites(v->second, faits))
        .first->second;
  };
  std::map<std::string, std::set<std::string>> points_par_fait;
  for (const auto& [titre, paragraphes] : bibliotheque)
    for (const auto& p : paragraphes)
      for (const auto& texte : p.textes)
        for (const auto& e : emplacements_du_texte(texte))
          for (const auto& cle : cites(e)) points_par_fait[cle].insert(titre);
  // Going through `faits` rather than `points_par_fait` gives an entry even to a fact that no
  // library slot cites.
  for (const auto& [cle, libelle] : faits) {
    auto& foyer = foyers[cle];
    foyer = des_moyens;
    if (const auto it = points_par_fait.find(cle); it != points_par_fait.end())
      foyer.insert(it->second.begin(), it->second.end());
  }
  return foyers;
}

}  // namespace orvalin::kernel::redaction
