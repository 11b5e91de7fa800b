#pragma once
// Named loggers under the product logger "orvalin". Every logger writes to the
// same destinations, which the runtime's start-up sets once (standard error and
// the rotating log file, each behind the secret mask).

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>

namespace orvalin::commun {

inline constexpr std::string_view NOM_DU_JOURNAL = "orvalin";

// The logger of one area: "orvalin" or a name below it ("orvalin.kernel").
std::shared_ptr<spdlog::logger> journal(std::string_view nom);

// The destinations every logger shares.
std::shared_ptr<spdlog::sinks::dist_sink_mt> destinations_du_journal();

// Level of every logger that has not been given one of its own.
void fixer_niveau_du_journal(spdlog::level::level_enum niveau);

// "TypeDeLException: message", the text of an exception as logs show it.
std::string texte_d_exception(const std::exception& e);

}  // namespace orvalin::commun
