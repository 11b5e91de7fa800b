#include <gtest/gtest.h>

#include <string>

#include "commun/commun.hpp"

namespace orvalin::commun {
namespace {

// Each ill-formed byte becomes one U+FFFD; everything well formed, ASCII or
// not, passes through unchanged, wherever it sits in the text.
TEST(DecoderUtf8, KeepsWellFormedTextAndReplacesEachIllFormedByte) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string octets;
    std::string attendu;
  } cas[] = {
      {"", ""},
      {"façade à Rennes", "façade à Rennes"},
      {"\xF0\x9F\x8F\xA0 maison", "\xF0\x9F\x8F\xA0 maison"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                                  // cut at the end
      {"\xC3(", r + "("},                           // continuation missing
      {"\xE2\x82", r + r},                          // cut three-byte sequence
      {"\xC0\xAF", r + r},                          // overlong
      {"\xED\xA0\x80", r + r + r},                  // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},          // above U+10FFFF
      {"ok\x80\x80\xC3\xA9", "ok" + r + r + "é"},  // stray continuations then a valid é
      // Past a run of eight ASCII bytes, and a sequence across eight bytes' edge.
      {"chantier\xFF", "chantier" + r},
      {"1234567é9abcdefgh\xC3", "1234567é9abcdefgh" + r},
  };
  for (const auto& c : cas) EXPECT_EQ(decoder_utf8(c.octets), c.attendu) << c.octets;
}

}  // namespace
}  // namespace orvalin::commun
