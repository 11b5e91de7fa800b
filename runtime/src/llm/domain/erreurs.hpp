#pragma once
// The model failures of every client of the domain.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "kernel/kernel.hpp"

namespace orvalin::llm::domain {

// The model gave no usable answer (network, server, unreadable answer). Its
// message is a short French diagnostic, or a sentence meant for the user.
class ErreurLLM : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server refused a prompt larger than its context. The engine catches it as
// its own ContexteDepasse to compact and replay the turn.
//
// It derives from ContexteDepasse alone: deriving from ErreurLLM as well would
// give it two std::exception bases, and a `catch (const std::exception&)` would
// then miss it.
class ErreurContexteDepasse : public kernel::ContexteDepasse {
 public:
  using kernel::ContexteDepasse::ContexteDepasse;
};

}  // namespace orvalin::llm::domain
