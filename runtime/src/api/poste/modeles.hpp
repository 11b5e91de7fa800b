#pragma once
// The closed values of the workstation's choices: models, efforts, approval
// modes and head shapes.

#include <array>
#include <string_view>

namespace orvalin::api {

// The hub models in the order of the hub catalogue, then the model of this
// computer. The first is the default.
inline constexpr std::array<std::string_view, 5> IDENTIFIANTS_DES_MODELES{
    "gpt-5.6-luna", "gpt-5.6-terra", "gpt-5-mini", "mistral-large", "local"};
inline constexpr std::string_view MODELE_PAR_DEFAUT = IDENTIFIANTS_DES_MODELES[0];
inline constexpr std::string_view MODELE_LOCAL = "local";

inline constexpr std::array<std::string_view, 3> EFFORTS{"low", "medium", "high"};
inline constexpr std::string_view EFFORT_PAR_DEFAUT = "low";

inline constexpr std::array<std::string_view, 2> MODES{"copilot", "autopilot"};
inline constexpr std::string_view MODE_PAR_DEFAUT = "copilot";

inline constexpr std::array<std::string_view, 7> FORMES_DE_TETE{"boule",  "cube", "hexa",    "pilule",
                                                                 "tambour", "tele", "triangle"};

const std::array<std::string_view, 5>& identifiants_des_modeles();

bool est_un_modele(std::string_view identifiant);
// One of the hub models (every identifier but "local").
bool est_un_modele_du_hub(std::string_view identifiant);
bool est_un_effort(std::string_view effort);
bool est_un_mode(std::string_view mode);
bool est_une_forme(std::string_view forme);

}  // namespace orvalin::api
