/*
 * Builds the request for one guided step that answers in JSON, and tidies the answer read back. On
 * the way out, a step's schema is given a title and all its fields made required; the request then
 * carries a schema twice, as readable lines in the system prompt and as the JSON format. On the
 * way back, unknown or empty fields are dropped and strings that reach their length limit are cut
 * back to a word. Those limits come from the same schema, once references and nullable choices are
 * resolved.
 */
#include "kernel/application/pas_guide.hpp"

namespace orvalin::kernel::application {

using commun::Json;
using commun::JsonOrdonne;

namespace {

std::string en_texte(const JsonOrdonne& valeur) {
  return valeur.is_string() ? valeur.get<std::string>() : commun::ecrire_json(valeur, commun::FormeJson::lisible());
}

// One static object, so callers can hold a reference to it or look into it after the call returns.
const JsonOrdonne& vide() {
  static const JsonOrdonne objet = JsonOrdonne::object();
  return objet;
}

// A property as its description reads it: a reference followed into `$defs`,
// a "this or null" choice reduced to the "this", overlaid with the property's
// own annotations.
// Whether the schema's "type" is that one text. Compared as a text: GCC 12
// at -O3 takes the library's comparison with a literal for an out-of-bounds
// read (-Warray-bounds) in some units.
bool a_pour_type(const JsonOrdonne& schema, std::string_view type) {
  if (!schema.is_object()) return false;
  const auto t = schema.find("type");
  return t != schema.end() && t->is_string() && t->get_ref<const std::string&>() == type;
}

// For example, `anyOf` of {type: string, maxLength: 80} and {type: null}, beside a description,
// becomes one object with the type, the maxLength and that description. Anything that is not an
// object, or a reference with no definition, gives an empty object, so callers can search the
// result without checking it.
JsonOrdonne resolu(const JsonOrdonne& propriete, const JsonOrdonne& definitions) {
  if (!propriete.is_object()) return vide();
  if (const auto ref = propriete.find("$ref"); ref != propriete.end() && ref->is_string()) {
    const std::string chemin = ref->get<std::string>();
    // Keeps what follows the last slash: "#/$defs/Item" looks up "Item".
    const std::string nom = chemin.substr(chemin.rfind('/') == std::string::npos ? 0 : chemin.rfind('/') + 1);
    if (definitions.is_object())
      if (const auto def = definitions.find(nom); def != definitions.end() && def->is_object()) return *def;
    return vide();
  }
  if (const auto variantes = propriete.find("anyOf"); variantes != propriete.end() && variantes->is_array()) {
    for (const auto& variante : *variantes) {
      if (a_pour_type(variante, "null")) continue;
      JsonOrdonne sortie = resolu(variante, definitions);
      // Written after the variant's own keys, so the property's value wins when both have the same
      // key.
      for (auto it = propriete.begin(); it != propriete.end(); ++it)
        if (it.key() != "anyOf") sortie[it.key()] = it.value();
      return sortie;
    }
  }
  return propriete;
}

// A type list is joined, so ["string", "null"] reads "string | null"; a schema without a type
// reads "value".
std::string type_de(const JsonOrdonne& schema) {
  const auto type = schema.find("type");
  if (type == schema.end()) return "value";
  if (type->is_array()) {
    std::string joints;
    for (const auto& t : *type) joints += (joints.empty() ? "" : " | ") + en_texte(t);
    return joints;
  }
  return en_texte(*type);
}

std::string description_de(const JsonOrdonne& propriete, const JsonOrdonne& definitions) {
  const JsonOrdonne p = resolu(propriete, definitions);
  std::vector<std::string> parts;
  // Tested before the type, since an enum usually has one too and its permitted values tell more.
  if (const auto valeurs = p.find("enum"); valeurs != p.end() && valeurs->is_array()) {
    std::string joints;
    for (const auto& v : *valeurs) joints += (joints.empty() ? "" : " | ") + en_texte(v);
    parts.push_back(joints);
  } else if (a_pour_type(p, "boolean")) {
    parts.emplace_back("true | false");
  } else if (a_pour_type(p, "array")) {
    const JsonOrdonne elements = resolu(p.value("items", JsonOrdonne::object()), definitions);
    std::string liste = "list of ";
    if (const auto proprietes = elements.find("properties"); proprietes != elements.end() && proprietes->is_object()) {
      std::string noms;
      for (auto it = proprietes->begin(); it != proprietes->end(); ++it) noms += (noms.empty() ? "" : ", ") + it.key();
      liste += "{" + noms + "}";
    } else {
      liste += type_de(elements);
    }
    parts.push_back(liste);
    // `p` is const, and its operator[] requires the key to exist, hence the `contains` test first.
    if (p.contains("maxItems")) parts.push_back("at most " + en_texte(p["maxItems"]) + " items");
  } else {
    parts.push_back(type_de(p));
  }
  if (p.contains("maxLength")) parts.push_back("at most " + en_texte(p["maxLength"]) + " characters");
  std::string texte;
  for (const auto& part : parts) texte += (texte.empty() ? "" : ", ") + part;
  if (const auto d = p.find("description"); d != p.end() && !d->is_null()) texte += " — " + en_texte(*d);
  return texte;
}

// The exported schema of one field, resolved.
JsonOrdonne propriete_de(const ModeleDePas& modele, std::string_view champ) {
  const JsonOrdonne schema = modele.schema();
  const JsonOrdonne& proprietes = schema.contains("properties") ? schema["properties"] : vide();
  const auto it = proprietes.find(champ);
  if (it == proprietes.end()) return vide();
  return resolu(*it, schema.value("$defs", JsonOrdonne::object()));
}

std::optional<std::int64_t> entier_de(const JsonOrdonne& schema, std::string_view cle) {
  const auto it = schema.find(cle);
  if (it == schema.end() || !it->is_number()) return std::nullopt;
  return it->get<std::int64_t>();
}

// Zero, false and an empty object are not empty here: they are real answers and `lu_du_pas` keeps
// them.
bool est_vide(const JsonOrdonne& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) || (v.is_array() && v.empty());
}

// Trailing characters that never end a cut text well.
bool retire_une_fin(std::string& texte) {
  // The en dash takes several bytes, so endings are compared and erased as strings, not as single
  // chars. One ending goes per call; the caller repeats until none is left.
  for (std::string_view fin : {" ", ",", ";", ":", "-", "–"}) {
    if (texte.ends_with(fin)) {
      texte.erase(texte.size() - fin.size());
      return true;
    }
  }
  return false;
}

}  // namespace

RequeteLLM requete_de_pas(std::string_view instruction, std::string_view matiere, const JsonOrdonne& schema,
                          NaturePas nature, std::vector<domain::ImageVue> images) {
  RequeteLLM requete;
  requete.systeme = std::string(instruction) + "\n\n" + std::string(ENTETE) + "\n" + schema_en_texte(schema);
  requete.messages.push_back(
      domain::Message{.role = domain::Role::UTILISATEUR, .texte = std::string(matiere), .images = std::move(images)});
  requete.format_json = schema;
  requete.nature = std::string(domain::code_de_nature(nature));
  return requete;
}

std::string schema_en_texte(const JsonOrdonne& schema) {
  if (!schema.is_object()) return {};
  const auto proprietes = schema.find("properties");
  if (proprietes == schema.end() || !proprietes->is_object()) return {};
  const JsonOrdonne definitions = schema.value("$defs", JsonOrdonne::object());
  std::string texte;
  // A string field `titre` with maxLength 80 and description "Nom" gives "- titre: string, at most
  // 80 characters — Nom".
  for (auto it = proprietes->begin(); it != proprietes->end(); ++it)
    texte += (texte.empty() ? "" : "\n") + std::string("- ") + it.key() + ": " + description_de(it.value(), definitions);
  return texte;
}

JsonOrdonne schema_du_pas(const ModeleDePas& modele, std::string_view titre) {
  JsonOrdonne schema = modele.schema();
  schema["title"] = std::string(titre);
  JsonOrdonne requis = JsonOrdonne::array();
  for (const auto& nom : modele.champs()) requis.push_back(nom);
  // Replaces whatever the model's schema required: every field must be written, even if empty, and
  // `lu_du_pas` then drops the empty ones.
  schema["required"] = std::move(requis);
  return schema;
}

JsonOrdonne lu_du_pas(const JsonOrdonne& reponse, const ModeleDePas& modele) {
  JsonOrdonne lu = JsonOrdonne::object();
  if (!reponse.is_object()) return lu;
  for (auto it = reponse.begin(); it != reponse.end(); ++it) {
    // A dropped field is absent from the result, not null, so readers must test for its presence.
    if (!modele.type_du_champ(it.key()) || est_vide(it.value())) continue;
    const JsonOrdonne& valeur = it.value();
    if (valeur.is_array()) {
      const auto borne = borne_des_elements(modele, it.key());
      JsonOrdonne elements = JsonOrdonne::array();
      // Only strings are cut, each against the limit of the items; other elements pass unchanged.
      for (const auto& e : valeur) elements.push_back(e.is_string() ? JsonOrdonne(entier(e.get<std::string>(), borne)) : e);
      lu[it.key()] = std::move(elements);
    } else if (valeur.is_string()) {
      lu[it.key()] = entier(valeur.get<std::string>(), borne_du_champ(modele, it.key()));
    } else {
      lu[it.key()] = valeur;
    }
  }
  return lu;
}

std::string couper_au_mot(std::string_view texte, std::int64_t borne) {
  // `entier` passes -1 when the limit is 0; without this clamp the cast to an unsigned size would
  // turn it into a huge limit.
  if (borne < 0) borne = 0;
  const auto n = static_cast<std::size_t>(borne);
  if (commun::longueur_utf8(texte) <= n) return std::string(texte);
  const std::string debut = commun::tronquer_utf8(texte, n);
  std::string coupe = debut;
  // With "alpha beta, gamma" and a limit of 12, the cut text is "alpha beta, "; erasing from the
  // last space leaves "alpha beta,", and the loop then removes the comma.
  if (const auto espace = coupe.rfind(' '); espace != std::string::npos) coupe.erase(espace);
  while (retire_une_fin(coupe)) {
  }
  // A text made only of such endings would be stripped to nothing; the raw cut is returned
  // instead.
  return coupe.empty() ? debut : coupe;
}

std::string entier(std::string_view texte, std::optional<std::int64_t> borne) {
  // A text that reaches the limit is treated as cut off in mid-word, even at exactly that length.
  // With a limit of 10, "one two th" has 10 characters and becomes "one two", while a text of 9 is
  // kept whole.
  if (!borne || static_cast<std::int64_t>(commun::longueur_utf8(texte)) < *borne) return std::string(texte);
  return couper_au_mot(texte, *borne - 1);
}

std::optional<std::int64_t> borne_du_champ(const ModeleDePas& modele, std::string_view champ) {
  const JsonOrdonne p = propriete_de(modele, champ);
  // The unit depends on the field: characters when `maxLength` is present, otherwise a number of
  // items for an array.
  if (auto longueur = entier_de(p, "maxLength")) return longueur;
  if (a_pour_type(p, "array")) return entier_de(p, "maxItems");
  return std::nullopt;
}

std::optional<std::int64_t> borne_des_elements(const ModeleDePas& modele, std::string_view champ) {
  const JsonOrdonne p = propriete_de(modele, champ);
  if (!p.contains("items")) return std::nullopt;
  const JsonOrdonne schema = modele.schema();
  // The items may themselves be a reference, so they are resolved against the full schema's
  // `$defs`, which the property alone does not carry.
  return entier_de(resolu(p["items"], schema.value("$defs", JsonOrdonne::object())), "maxLength");
}

}  // namespace orvalin::kernel::application
