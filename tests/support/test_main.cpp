// SPDX-License-Identifier: Apache-2.0
// gtest main of tests that need the loopback cloud: isolates the process
// before any thread exists, then runs the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "isolation.h"

int main(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
  }
  // Listing runs at build time and touches nothing; skip the namespaces.
  if (!listing) {
    std::string error;
    if (!skyquill::test::IsolateProcess(&error)) {
      std::fprintf(stderr, "cannot isolate the test process: %s\n",
                   error.c_str());
      return 1;
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
