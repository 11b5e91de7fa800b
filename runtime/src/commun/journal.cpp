#include "commun/journal.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <typeinfo>

namespace orvalin::commun {
namespace {

struct Registre {
  std::mutex verrou;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> journaux;  // guarded by verrou
  spdlog::level::level_enum niveau = spdlog::level::info;                       // guarded by verrou
  std::shared_ptr<spdlog::sinks::dist_sink_mt> destinations =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
};

Registre& registre() {
  static Registre* r = new Registre();  // lives until the process ends, for late loggers
  return *r;
}

}  // namespace

std::shared_ptr<spdlog::logger> journal(std::string_view nom) {
  auto& r = registre();
  std::lock_guard verrou(r.verrou);
  if (auto it = r.journaux.find(nom); it != r.journaux.end()) return it->second;
  auto j = std::make_shared<spdlog::logger>(std::string(nom), r.destinations);
  j->set_level(r.niveau);
  r.journaux.emplace(std::string(nom), j);
  return j;
}

std::shared_ptr<spdlog::sinks::dist_sink_mt> destinations_du_journal() {
  return registre().destinations;
}

void fixer_niveau_du_journal(spdlog::level::level_enum niveau) {
  auto& r = registre();
  std::lock_guard verrou(r.verrou);
  r.niveau = niveau;
  for (auto& [nom, j] : r.journaux) j->set_level(niveau);
}

std::string texte_d_exception(const std::exception& e) {
  const char* brut = typeid(e).name();
  int statut = 0;
  char* lisible = abi::__cxa_demangle(brut, nullptr, nullptr, &statut);
  std::string type = (statut == 0 && lisible) ? lisible : brut;
  std::free(lisible);
  return type + ": " + e.what();
}

}  // namespace orvalin::commun
