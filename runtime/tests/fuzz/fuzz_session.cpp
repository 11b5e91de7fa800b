// Feeds arbitrary bytes to the session as its standard input, over fake
// facilities: whatever the lines, the session must neither crash nor write a
// line that is not one whole JSON event numbered right after the previous one.

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/api.hpp"
#include "support/service_agent_factice.hpp"

namespace {

using orvalin::commun::Json;

// Checks each line as it is written; keeps nothing.
class FluxVerifie : public orvalin::api::Flux {
 public:
  std::size_t write(std::string_view texte) override {
    if (texte.empty() || texte.back() != '\n' || texte.find('\n') != texte.size() - 1) __builtin_trap();
    Json evenement = Json::parse(texte.substr(0, texte.size() - 1), nullptr, false);
    if (evenement.is_discarded() || !evenement.is_object()) __builtin_trap();
    auto seq = evenement.find("seq");
    if (seq == evenement.end() || !seq->is_number_integer() || seq->get<std::int64_t>() != attendu_) __builtin_trap();
    ++attendu_;
    return texte.size();
  }
  void flush() override {}

 private:
  std::int64_t attendu_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orvalin::commun::fixer_niveau_du_journal(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string texte(reinterpret_cast<const char*>(donnees), taille);
  // Half the inputs go to a session without service, which refuses nearly everything.
  const bool avec_service = taille % 2 == 0;
  orvalin::soutien::ServiceAgentFactice service;
  orvalin::api::EntreeDeTexte entree(texte);
  FluxVerifie flux;
  if (orvalin::api::servir(entree, flux, avec_service ? &service : nullptr) != 0) __builtin_trap();
  return 0;
}
