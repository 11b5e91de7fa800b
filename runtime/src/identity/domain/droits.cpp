/*
 * Turns the claims of an access token into the active workspace and its rights, then answers what
 * those rights open. espace_du_jeton decodes the claims, fills an EspaceActif and hands the
 * `perms` claim to Droits::depuis, which starts closed and opens a right only for a value it can
 * read. The small readers champ, vrai, texte and liste test the JSON type first, so a value of the
 * wrong type falls back to a default. The other methods only read the finished record.
 */
#include "identity/domain/droits.hpp"

#include <algorithm>
#include <limits>

#include "identity/domain/jeton.hpp"

namespace orvalin::identity::domain {

namespace {

using commun::Json;

// The value of a key of an object, or nothing when the key is missing.
const Json* champ(const Json& objet, std::string_view cle) {
  if (!objet.is_object()) return nullptr;
  const auto it = objet.find(cle);
  // The pointer aims into `objet`: it is good only while that object lives unchanged.
  return it == objet.end() ? nullptr : &*it;
}

bool vrai(const Json& objet, std::string_view cle) {
  const Json* v = champ(objet, cle);
  // Only the JSON boolean true counts; 1 or "true" reads as false.
  return v && v->is_boolean() && v->get<bool>();
}

// A non-empty text value, or nothing.
std::optional<std::string> texte(const Json& objet, std::string_view cle) {
  const Json* v = champ(objet, cle);
  // The type test must come before get_ref, which throws on a value that is not text.
  if (!v || !v->is_string() || v->get_ref<const std::string&>().empty()) return std::nullopt;
  return v->get<std::string>();
}

// The items of a list as text (a text stays itself, any other value is
// written as JSON); nothing when the value is not a list.
std::optional<std::vector<std::string>> liste(const Json* v) {
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> elements;
  elements.reserve(v->size());
  for (const auto& e : *v) elements.push_back(e.is_string() ? e.get<std::string>() : e.dump(-1, ' ', true));
  return elements;
}

bool contient(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

Droits Droits::depuis(const Json& perms) {
  // Every key starts at its narrowest value; a claim that is not an object
  // leaves them all there.
  Droits d{false, false, false, false, false, std::vector<std::string>{}, "none", {}, false, "own", std::nullopt};
  if (!perms.is_object()) return d;
  d.manage_members = vrai(perms, "manage_members");
  d.manage_roles = vrai(perms, "manage_roles");
  d.manage_billing = vrai(perms, "manage_billing");
  d.manage_agents = vrai(perms, "manage_agents");
  d.manage_library = vrai(perms, "manage_library");
  d.publish = vrai(perms, "publish");

  const Json* agents = champ(perms, "use_agents");
  // An empty optional means every agent here, while liste returns one for an unreadable value.
  // Hence the value_or below: a missing key or a text other than "*" becomes an empty list, which
  // opens no agent.
  if (agents && agents->is_string() && agents->get_ref<const std::string&>() == TOUS)
    d.use_agents = std::nullopt;
  else
    d.use_agents = liste(agents).value_or(std::vector<std::string>{});

  const auto library = texte(perms, "library");
  // An unknown word, even "Full" with a capital, leaves "none" in place.
  if (library && (*library == "none" || *library == "partial" || *library == "full")) d.library = *library;
  d.library_folders = liste(champ(perms, "library_folders")).value_or(std::vector<std::string>{});

  if (texte(perms, "billing") == "space") d.billing = "space";

  const Json* plafond = champ(perms, "credit_cap_cents");
  if (plafond && plafond->is_number_integer()) {
    // The parser stores non-negative integers as unsigned, so the upper bound is tested before the
    // cast: 9223372036854775808 is one too many for int64 and leaves the cap empty.
    if (plafond->is_number_unsigned()) {
      const auto n = plafond->get<std::uint64_t>();
      if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        d.credit_cap_cents = static_cast<std::int64_t>(n);
    } else {
      d.credit_cap_cents = plafond->get<std::int64_t>();
    }
  }
  return d;
}

bool Droits::agent_autorise(const std::vector<std::string>& ids) const {
  if (!use_agents) return true;
  // One matching id is enough; an empty `ids` matches nothing once the agents are limited to a
  // list.
  return std::any_of(ids.begin(), ids.end(), [this](const std::string& id) { return contient(*use_agents, id); });
}

bool Droits::dossier_lisible(std::string_view dossier, const std::vector<std::string>& partages) const {
  if (library == "full") return true;
  if (library == "partial" && contient(library_folders, dossier)) return true;
  // Shares count even when the role's library is "none". Names are compared whole, so a share of
  // "a" does not open "a/b".
  return contient(partages, dossier);
}

std::vector<std::string> Droits::sections(std::string_view kind) const {
  std::vector<std::string> onglets;
  if (kind != "team") return onglets;
  // Tabs follow the table's order, and one right may open several: manage_members and
  // manage_billing alone give members, invitations, credits.
  for (const auto& s : SECTIONS_D_ADMINISTRATION)
    if (this->*(s.droit)) onglets.emplace_back(s.nom);
  return onglets;
}

Json Droits::forme_publique() const {
  Json f = Json::object();
  f["manage_members"] = manage_members;
  f["manage_roles"] = manage_roles;
  f["manage_billing"] = manage_billing;
  f["manage_agents"] = manage_agents;
  f["manage_library"] = manage_library;
  // Mirrors what depuis reads: the empty optional goes back to "*", an empty list stays a list.
  f["use_agents"] = use_agents ? Json(*use_agents) : Json(std::string(TOUS));
  f["library"] = library;
  f["library_folders"] = Json(library_folders);
  f["publish"] = publish;
  f["billing"] = billing;
  f["credit_cap_cents"] = credit_cap_cents ? Json(*credit_cap_cents) : Json(nullptr);
  return f;
}

std::string EspaceActif::dossier() const { return kind == "team" ? id : std::string(PERSONNEL); }

Json EspaceActif::forme_publique() const {
  return Json{{"id", id}, {"kind", kind}, {"name", name}, {"color", color}, {"role", role}};
}

EspaceActif espace_du_jeton(std::string_view jeton) {
  const auto claims = revendications(jeton);
  if (!claims) return MON_ESPACE;
  const Json* space = champ(*claims, "space");
  if (!space || !space->is_object()) return MON_ESPACE;

  EspaceActif e;
  // Any kind other than "team", or none, counts as personal and also decides the default role and
  // name below.
  const bool equipe = texte(*space, "kind") == "team";
  e.kind = equipe ? "team" : "personal";
  e.role = texte(*claims, "space_role").value_or(equipe ? "member" : "owner");
  // Without a `perms` claim the open defaults of Droits stay; a claim that is present but null
  // goes through depuis and closes every right.
  if (const Json* perms = champ(*claims, "perms")) e.droits = Droits::depuis(*perms);
  e.id = texte(*space, "id").value_or(std::string(PERSONNEL));
  e.name = texte(*space, "name").value_or(equipe ? "Espace" : "Mon espace");
  e.color = texte(*space, "color").value_or(std::string(COULEUR_D_ESPACE));
  return e;
}

}  // namespace orvalin::identity::domain
