#pragma once
// The member's rights in the active workspace, and the active workspace
// itself, as the access token carries them (claims `space`, `space_role`,
// `perms`). The token is read here, not verified: the workspace services
// verify its signature and check every act again, so these records serve
// display and local gating only (the members offered, the documents listed).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::identity::domain {

// `use_agents` opening every agent.
inline constexpr std::string_view TOUS = "*";
// Id and local folder of the personal workspace.
inline constexpr std::string_view PERSONNEL = "personnel";
inline constexpr std::string_view COULEUR_D_ESPACE = "#6B7280";

// The defaults open everything: those of the personal workspace and of a
// token without the `perms` claim.
struct Droits {
  bool manage_members = true;
  bool manage_roles = true;
  bool manage_billing = true;
  bool manage_agents = true;
  bool manage_library = true;
  // Nothing: every agent ("*"); else the ids of the agents the member may use.
  std::optional<std::vector<std::string>> use_agents{};
  std::string library = "full";  // "none", "partial" or "full"
  std::vector<std::string> library_folders{};
  bool publish = true;
  std::string billing = "own";  // "space" or "own"
  std::optional<std::int64_t> credit_cap_cents{};

  // From a `perms` claim: every key missing or unreadable takes its narrowest
  // value; a claim that is not an object narrows every key.
  static Droits depuis(const commun::Json& perms);
  // Whether one of these ids (a team member's id, the id of its card) may be used.
  bool agent_autorise(const std::vector<std::string>& ids) const;
  // Whether a folder is open: by the role first, then by the member's shares.
  bool dossier_lisible(std::string_view dossier, const std::vector<std::string>& partages) const;
  // The administration tabs the rights open in a workspace of this kind.
  std::vector<std::string> sections(std::string_view kind) const;
  // The eleven rights by name; `use_agents` as "*" or a list.
  commun::Json forme_publique() const;

  bool operator==(const Droits&) const = default;
};

struct SectionDAdministration {
  std::string_view nom;
  bool Droits::*droit;
};
inline constexpr std::array<SectionDAdministration, 4> SECTIONS_D_ADMINISTRATION{{
    {"members", &Droits::manage_members},
    {"roles", &Droits::manage_roles},
    {"invitations", &Droits::manage_members},
    {"credits", &Droits::manage_billing},
}};

// A default-built record is the personal workspace, every right open.
struct EspaceActif {
  std::string id{PERSONNEL};
  std::string kind = "personal";  // "personal" or "team"
  std::string name = "Mon espace";
  std::string color{COULEUR_D_ESPACE};
  std::string role = "owner";
  Droits droits{};

  // The workspace's local folder: "personnel", or the team workspace's id.
  std::string dossier() const;
  // `id`, `kind`, `name`, `color`, `role`.
  commun::Json forme_publique() const;

  bool operator==(const EspaceActif&) const = default;
};

// The personal workspace.
inline const EspaceActif MON_ESPACE{};

// The active workspace an access token names; `MON_ESPACE` for a token that
// cannot be decoded or has no `space` claim.
EspaceActif espace_du_jeton(std::string_view jeton);

}  // namespace orvalin::identity::domain
