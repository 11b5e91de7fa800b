#pragma once
#include <string_view>

namespace orvalin::commun {

// Names that become folder or file names (conversation, run, workspace, member,
// project): 1 to 64 characters among A-Z, a-z, 0-9, "_" and "-". Nothing else
// can reach the disk, so such a name never climbs out of its folder.
bool est_identifiant_valide(std::string_view nom);

}  // namespace orvalin::commun
