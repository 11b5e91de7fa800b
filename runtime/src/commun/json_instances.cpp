// The one copy of nlohmann's classes that json.hpp declares compiled elsewhere.
#include "commun/json.hpp"

NLOHMANN_JSON_NAMESPACE_BEGIN
ORVALIN_INSTANCES_JSON()
NLOHMANN_JSON_NAMESPACE_END
