#pragma once
// Public face of the runtime front: contract v1, its session, the agent service.

#include "api/contrat/contrat_v1.hpp"
#include "api/service/ports.hpp"
#include "api/service/service_agent.hpp"
#include "api/session/flux.hpp"
#include "api/session/session.hpp"
#include "api/version.hpp"
