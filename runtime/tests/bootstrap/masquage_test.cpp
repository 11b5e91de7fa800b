#include <gtest/gtest.h>

#include "bootstrap/bootstrap.hpp"

namespace orvalin::bootstrap {
namespace {

TEST(Masquage, masque_les_secrets_reconnus) {
  const std::pair<std::string, std::string> cas[] = {
      {"Authorization: Bearer abc.DEF_123-xyz", "Authorization: Bearer [MASQUÉ]"},
      {"basic   dXNlcjpwYXNzd29yZA==", "basic   [MASQUÉ]"},
      {"token Lamartine fin", "token [MASQUÉ] fin"},
      {"TOKEN abcdefgh", "TOKEN [MASQUÉ]"},
      {"Bearer abcdefg suite", "Bearer abcdefg suite"},  // 7 characters: not a secret value
      {R"({"password": "hunter22", "user": "ana"})", R"({"password": "[MASQUÉ]", "user": "ana"})"},
      {R"({"refresh_token":"r-1.2/3","x":1})", R"({"refresh_token":"[MASQUÉ]","x":1})"},
      {"api-key=abc; next", "api-key=[MASQUÉ]; next"},
      {"client_secret : s3cr3t}", "client_secret : [MASQUÉ]}"},
      {"PRIVATE_KEY=xyz", "PRIVATE_KEY=[MASQUÉ]"},
      {"cle sk-ant-api03-abcdefghijklmnopqrstuv fin", "cle [MASQUÉ] fin"},
      {"sk-proj-ABCDEFGHIJKLMNOPQRSTUVWX1234", "[MASQUÉ]"},
      {"ghp_" + std::string(36, 'a'), "[MASQUÉ]"},
      {"github_pat_" + std::string(40, 'b'), "[MASQUÉ]"},
      {"id AKIAABCDEFGHIJKLMNOP", "id [MASQUÉ]"},
      {"AIza" + std::string(35, 'c'), "[MASQUÉ]"},
      {"xoxb-1234567890-abc", "[MASQUÉ]"},
      {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N", "jwt [MASQUÉ]"},
      {"a\n-----BEGIN RSA PRIVATE KEY-----\nMIIB\nxyz\n-----END RSA PRIVATE KEY-----\nb", "a\n[MASQUÉ]\nb"},
      {"rien de secret ici, 1234 €", "rien de secret ici, 1234 €"},
  };
  for (const auto& [entree, attendu] : cas) {
    SCOPED_TRACE(entree);
    EXPECT_EQ(masquer(entree), attendu);
  }
}

// Linux file names are arbitrary bytes: an invalid sequence before, inside or
// after a secret neither stops the masking nor leaves part of the secret; it
// reaches the log as U+FFFD, one a byte.
TEST(Masquage, l_utf8_invalide_n_arrete_pas_le_masquage) {
  const std::string invalide = "\xff\xfe";
  const std::string remplace = "\uFFFD\uFFFD";
  const std::pair<std::string, std::string> cas[] = {
      {invalide + " Bearer abcdefghijklmnop password=hunter22", remplace + " Bearer [MASQUÉ] password=[MASQUÉ]"},
      {"Bearer abcdefghijklmnop " + invalide + " password=hunter22",
       "Bearer [MASQUÉ] " + remplace + " password=[MASQUÉ]"},
      {"password=hunter22 fichier /tmp/a" + invalide + ".txt", "password=[MASQUÉ] fichier /tmp/a" + remplace + ".txt"},
      {"password=hun" + invalide + "ter22 fin", "password=[MASQUÉ] fin"},
      {"\xc3 sk-proj-ABCDEFGHIJKLMNOPQRSTUVWX1234 \xe2\x82", "\uFFFD [MASQUÉ] \uFFFD\uFFFD"},
      {"déjà vu, password=été2026", "déjà vu, password=[MASQUÉ]"},
  };
  for (const auto& [entree, attendu] : cas) {
    SCOPED_TRACE(entree);
    EXPECT_EQ(masquer(entree), attendu);
  }
}

TEST(Masquage, masquer_deux_fois_ne_change_rien_de_plus) {
  for (const std::string texte : {R"({"password": "hunter22"})", "token=Bearer abcdefghijkl",
                                   "Authorization: Bearer abcdefghijkl"}) {
    const std::string une = masquer(texte);
    EXPECT_EQ(masquer(une), une) << texte;
  }
}

}  // namespace
}  // namespace orvalin::bootstrap
