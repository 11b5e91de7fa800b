#pragma once
// Public face of the runtime front: contract v1, its session, the agent service.

#include "api/assemblage/assemblage.hpp"
#include "api/contrat/contrat_v1.hpp"
#include "api/poste/compte_du_poste.hpp"
#include "api/poste/ia_locale_du_poste.hpp"
#include "api/poste/llm_du_poste.hpp"
#include "api/poste/modeles.hpp"
#include "api/poste/reglages.hpp"
#include "api/poste/serveur_llama_du_poste.hpp"
#include "api/poste/serveur_local.hpp"
#include "api/service/ports.hpp"
#include "api/service/service_agent.hpp"
#include "api/service/service_agent_du_poste.hpp"
#include "api/session/flux.hpp"
#include "api/session/session.hpp"
#include "api/version.hpp"
