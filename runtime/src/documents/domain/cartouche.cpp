/*
 * Reads a document's title block from a JSON mapping and writes it back. Two parallel tables drive
 * both directions: an incoming key is turned into its domain name, that name into its rank in
 * DU_SCHEMA, and the rank picks the member pointer in CHAMPS. The type of the member then decides
 * whether the value is read as a text or as a list. Nothing checks one table against the other, so
 * a field must be added or moved at the same rank in both.
 */
#include "documents/domain/cartouche.hpp"

#include <optional>
#include <type_traits>
#include <variant>

#include "documents/domain/composition.hpp"

namespace orvalin::documents::domain {

namespace {

using JsonDuCartouche = commun::JsonOrdonne;
using Champ = std::variant<std::string Cartouche::*, std::vector<std::string> Cartouche::*>;

// Fields in declaration order, beside their domain names in DU_SCHEMA.
const std::array<Champ, 21> CHAMPS = {
    &Cartouche::expediteur, &Cartouche::destinataire, &Cartouche::lieu,        &Cartouche::date,
    &Cartouche::objet,      &Cartouche::references,   &Cartouche::envoi,       &Cartouche::appel,
    &Cartouche::politesse,  &Cartouche::signature,    &Cartouche::pieces,      &Cartouche::periode,
    &Cartouche::perimetre,  &Cartouche::version,      &Cartouche::redacteur,   &Cartouche::verificateur,
    &Cartouche::approbateur, &Cartouche::revision,    &Cartouche::diffusion,   &Cartouche::signataires,
    &Cartouche::exemplaires,
};

// Stripped of white space at both ends as the other texts of a document, then cut to TEXTE_MAX code points.
std::string net(std::string_view texte) { return commun::tronquer_utf8(sans_blancs_autour(texte), TEXTE_MAX); }

// A text or a whole number (a truth value is not one); none for any other kind.
std::optional<std::string> texte_de(const JsonDuCartouche& valeur) {
  if (valeur.is_string()) return net(valeur.get_ref<const std::string&>());
  // A whole number such as 3 is kept as "3"; 2.5, a truth value, null or a list gives nothing, and
  // the caller leaves its field as it was.
  if (valeur.is_number_integer()) return net(valeur.dump());
  return std::nullopt;
}

// An item of a list turned into text as a reader of the list would print it.
std::string en_texte(const JsonDuCartouche& item) {
  if (item.is_string()) return item.get<std::string>();
  if (item.is_boolean()) return item.get<bool>() ? "True" : "False";
  if (item.is_null()) return "None";
  return commun::ecrire_json(item, commun::FormeJson::lisible());
}

// A lone text counts as a list of one, and a blank one as an empty list. No result at all means a
// value of the wrong kind.
std::optional<std::vector<std::string>> liste_de(const JsonDuCartouche& valeur) {
  if (!valeur.is_array()) {
    const auto texte = texte_de(valeur);
    if (!texte) return std::nullopt;
    if (texte->empty()) return std::vector<std::string>{};
    return std::vector<std::string>{*texte};
  }
  std::vector<std::string> items;
  for (const auto& item : valeur) {
    // The limit counts kept items, so blank entries use up no place: twelve blanks followed by
    // twelve texts still give twelve items.
    if (items.size() == LISTE_MAX) break;
    std::string texte = net(en_texte(item));
    if (!texte.empty()) items.push_back(std::move(texte));
  }
  return items;
}

std::optional<std::size_t> rang_du_domaine(std::string_view nom) {
  for (std::size_t i = 0; i < DU_SCHEMA.size(); ++i)
    if (DU_SCHEMA[i].second == nom) return i;
  return std::nullopt;
}

}  // namespace

std::string_view du_schema(std::string_view nom_du_schema) {
  for (const auto& [schema, domaine] : DU_SCHEMA)
    if (schema == nom_du_schema) return domaine;
  return {};
}

std::string_view vers_le_schema(std::string_view nom_du_domaine) {
  for (const auto& [schema, domaine] : DU_SCHEMA)
    if (domaine == nom_du_domaine) return schema;
  return {};
}

const std::array<std::string_view, 21>& noms_du_cartouche() {
  static const std::array<std::string_view, 21> noms = [] {
    std::array<std::string_view, 21> n{};
    for (std::size_t i = 0; i < DU_SCHEMA.size(); ++i) n[i] = DU_SCHEMA[i].second;
    return n;
  }();
  return noms;
}

Cartouche Cartouche::depuis(const JsonDuCartouche& valeurs) {
  Cartouche cartouche;
  if (!valeurs.is_object()) return cartouche;
  for (const auto& element : valeurs.items()) {
    const std::string& cle = element.key();
    const JsonDuCartouche& valeur = element.value();
    const std::string_view traduite = du_schema(cle);
    // A key that is no schema name is tried as a domain name, so the output of vers_dict can be
    // read back. When both names of one field are present, the readable value met last wins.
    const auto rang = rang_du_domaine(traduite.empty() ? std::string_view(cle) : traduite);
    if (!rang) continue;
    std::visit(
        [&](auto membre) {
          using Membre = decltype(membre);
          // The choice is made at compile time for each member type, since the two assignments
          // would not compile for the other kind.
          if constexpr (std::is_same_v<Membre, std::string Cartouche::*>) {
            if (auto texte = texte_de(valeur)) cartouche.*membre = std::move(*texte);
          } else {
            if (auto liste = liste_de(valeur)) cartouche.*membre = std::move(*liste);
          }
        },
        CHAMPS[*rang]);
  }
  return cartouche;
}

JsonDuCartouche Cartouche::vers_dict() const {
  JsonDuCartouche sortie = JsonDuCartouche::object();
  // Empty fields are written too, so a reader finds every key.
  for (std::size_t i = 0; i < CHAMPS.size(); ++i) {
    const std::string nom(DU_SCHEMA[i].second);
    std::visit([&](auto membre) { sortie[nom] = this->*membre; }, CHAMPS[i]);
  }
  return sortie;
}

}  // namespace orvalin::documents::domain
