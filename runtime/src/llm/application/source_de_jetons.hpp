#pragma once
// Where the hub client takes the account's bearer token. The account's token
// holder implements it; it serialises refreshes so that two runs never spend the
// same rotating refresh token.

#include <string>

namespace orvalin::llm::application {

class SourceDeJetons {
 public:
  virtual ~SourceDeJetons() = default;
  // A valid access token, refreshed when none is cached; raises domain::ErreurLLM
  // when none can be had (signed out, refresh refused).
  virtual std::string acces() = 0;
  // Forgets the cached access token, so that the next `acces` refreshes it (the
  // hub answered 401 to the cached one).
  virtual void oublier() = 0;
};

}  // namespace orvalin::llm::application
