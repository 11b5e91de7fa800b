// The tools' test program. The isolated script runner starts the program it
// runs in again, in script mode, as the sandboxed child: like the runtime,
// this program runs that one script before anything else, in every build type.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/tools.hpp"

int main(int argc, char** argv) {
  if (const auto statut = orvalin::tools::mode_script(argc, argv)) return *statut;
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
