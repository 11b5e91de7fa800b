#pragma once
// A body run in a fresh copy of the test binary (a death test that must end
// well), for what a process loads once and keeps: a table or a setting read
// at first use. The body reports its failures on standard error with
// `verifier` and returns whether all held.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace orvalin::tests {

inline void dans_un_processus_neuf(const std::function<bool()>& corps) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool ok = corps();
        std::fflush(nullptr);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

inline bool verifier(bool condition, const char* quoi) {
  if (!condition) std::fprintf(stderr, "ÉCHEC : %s\n", quoi);
  return condition;
}

}  // namespace orvalin::tests
