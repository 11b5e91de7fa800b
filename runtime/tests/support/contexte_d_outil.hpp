#pragma once
// The context a tool call or a hook receives from its run, for a conversation and a run.

#include <string>

#include "kernel/kernel.hpp"

namespace orvalin::soutien {

inline kernel::ContexteOutil contexte_d_outil(const std::string& conversation, const std::string& run) {
  kernel::ContexteOutil c;
  c.conversation_id = conversation;
  c.run_id = run;
  return c;
}

}  // namespace orvalin::soutien
