/*
 * Reads the parsed engagements file into typed records and throws at the first entry that breaks a
 * rule, so a caller gets the whole list or nothing. Text fields go through one reader that tells
 * an absent key from a value of the wrong type; blank checks then follow for the fields that must
 * say something. Errors about a field carry the entry's rank, since the id may be the very field
 * that fails.
 */
#include "kernel/redaction/engagements.hpp"

#include <string_view>

#include "kernel/redaction/enregistrements.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace {

using commun::JsonOrdonne;

[[noreturn]] void engagement_invalide(std::size_t rang, std::string_view cle, std::string_view attendu) {
  throw DonneesInvalides("engagements illisibles : type n° " + std::to_string(rang) + " : « " + std::string(cle) +
                         " » " + std::string(attendu));
}

// `requis` concerns absence alone: an empty text passes here, so the caller tests for blanks
// itself.
std::string texte_du_type(const JsonOrdonne& type, std::string_view cle, std::size_t rang, bool requis) {
  const JsonOrdonne* v = champ_de_table(type, cle);
  if (!v) {
    if (requis) engagement_invalide(rang, cle, "manque");
    return {};
  }
  if (!v->is_string()) engagement_invalide(rang, cle, "doit être un texte");
  return v->get<std::string>();
}

}  // namespace

std::vector<TypeDEngagement> types_d_engagement_depuis(const JsonOrdonne& fichier) {
  std::vector<TypeDEngagement> types;
  const JsonOrdonne* it = champ_de_table(fichier, "types");
  if (!it) return types;
  if (!it->is_array()) throw DonneesInvalides("engagements illisibles : « types » doit être une liste de tables");
  std::size_t rang = 0;
  for (const auto& entree : *it) {
    // Ranks count from 1: the first table is "type n° 1" in an error.
    ++rang;
    if (!entree.is_object()) throw DonneesInvalides("engagements illisibles : « types » doit être une liste de tables");
    TypeDEngagement type;
    type.id = texte_du_type(entree, "id", rang, true);
    // The blank test works on a trimmed copy; the stored id keeps any blanks written around it.
    if (rogne(type.id).empty()) engagement_invalide(rang, "id", "est vide");
    type.nom = texte_du_type(entree, "nom", rang, false);
    if (type.nom.empty()) type.nom = type.id;
    type.gabarit = rogne(texte_du_type(entree, "gabarit", rang, true));
    // A blank template would write a blank engagement.
    if (type.gabarit.empty()) engagement_invalide(rang, "gabarit", "est vide");
    type.moyen = rogne(texte_du_type(entree, "moyen", rang, false));
    if (const JsonOrdonne* indices = champ_de_table(entree, "indices")) {
      if (!indices->is_array()) engagement_invalide(rang, "indices", "doit être une liste de textes");
      for (const auto& i : *indices) {
        if (!i.is_string()) engagement_invalide(rang, "indices", "doit être une liste de textes");
        type.indices.push_back(i.get<std::string>());
      }
    }
    types.push_back(std::move(type));
  }
  return types;
}

}  // namespace orvalin::kernel::redaction
