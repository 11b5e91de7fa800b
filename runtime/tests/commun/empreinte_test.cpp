// Standard Base64 both ways: the padding taken off on decoding, and texts
// that are not Base64 refused rather than decoded to garbage.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::commun {
namespace {

TEST(Base64, aller_et_retour_avec_et_sans_remplissage) {
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {std::string("\0\xff\x10", 3), "AP8Q"},
      {"façade", "ZmHDp2FkZQ=="},
  };
  for (const auto& [octets, texte] : cas) {
    EXPECT_EQ(base64(octets), texte);
    EXPECT_EQ(depuis_base64(texte), std::optional<std::string>(octets)) << texte;
  }
}

TEST(Base64, un_texte_qui_n_en_est_pas_est_refuse) {
  for (const char* texte : {"Zg=", "Zm9", "pas du base64 !", "Zm9v!!!!", "Z***"})
    EXPECT_EQ(depuis_base64(texte), std::nullopt) << texte;
}

}  // namespace
}  // namespace orvalin::commun
