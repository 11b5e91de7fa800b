/*
 * Builds JSON Schema fragments as ordered objects, so keys keep the order in which they are
 * inserted. The pieces nest: lists and closed objects take other fragments as arguments.
 */
#include "kernel/domain/schemas.hpp"

namespace orvalin::kernel::domain {

using commun::JsonOrdonne;

JsonOrdonne texte_decrit(std::string_view description) {
  JsonOrdonne p = JsonOrdonne::object();
  p["type"] = "string";
  p["description"] = description;
  return p;
}

JsonOrdonne objet_ferme(JsonOrdonne proprietes) {
  JsonOrdonne requis = JsonOrdonne::array();
  // The names are gathered before `proprietes` is moved away below; properties a and b give the
  // required list [a, b], and an empty object gives an empty list.
  for (const auto& [cle, valeur] : proprietes.items()) requis.push_back(cle);
  JsonOrdonne schema = JsonOrdonne::object();
  schema["type"] = "object";
  schema["properties"] = std::move(proprietes);
  schema["required"] = std::move(requis);
  schema["additionalProperties"] = false;
  return schema;
}

JsonOrdonne liste_bornee(std::string_view description, std::size_t minimum, std::size_t maximum,
                         JsonOrdonne elements) {
  JsonOrdonne liste = JsonOrdonne::object();
  liste["type"] = "array";
  liste["description"] = description;
  liste["minItems"] = minimum;
  liste["maxItems"] = maximum;
  liste["items"] = std::move(elements);
  return liste;
}

}  // namespace orvalin::kernel::domain
