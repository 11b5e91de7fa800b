/*
 * Puts the GMime and libgsf readers behind one interface, reached through a C entry point.
 */
#include "mail/modules/courriel/courriel.hpp"

namespace orvalin::mail::modules {
namespace {

class FormatsGMimeEtGsf final : public adapters::FormatsDeCourriel {
 public:
  domain::Courriel eml(std::string_view octets) override { return courriel_par_gmime(octets); }
  domain::Courriel msg(std::string_view octets) override { return courriel_par_gsf(octets); }
};

}  // namespace
}  // namespace orvalin::mail::modules

// The module's entry (platform/modules.hpp).
extern "C" void* orvalin_module_courriel() {
  // One instance, owned by the module. It is cast to the interface before becoming void*, so the
  // pointer converts back to that interface.
  static orvalin::mail::modules::FormatsGMimeEtGsf formats;
  return static_cast<orvalin::mail::adapters::FormatsDeCourriel*>(&formats);
}
