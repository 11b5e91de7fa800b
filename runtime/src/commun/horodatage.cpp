#include "commun/horodatage.hpp"

#include <ctime>

#include <fmt/format.h>

namespace orvalin::commun {

std::string horodatage_utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(t.time_since_epoch());
  auto secondes = duration_cast<seconds>(ms);
  auto reste = (ms - secondes).count();
  if (reste < 0) {  // before 1970: floor, not truncate
    reste += 1000;
    secondes -= seconds(1);
  }
  const std::time_t tt = static_cast<std::time_t>(secondes.count());
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, reste);
}

std::string horodatage_utc_a_la_seconde(std::chrono::system_clock::time_point t) {
  std::string texte = horodatage_utc(t);
  return texte.erase(texte.find('.'), 4);
}

}  // namespace orvalin::commun
