// The shared XM corpus that some music tests read (TESSALY_XM_CORPUS). A user's clone has none:
// the tests that need it then skip, saying why; under CI (CI=true) a missing corpus fails them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// True under CI, where the corpus must be there.
inline bool CorpusRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Ends the current test when the corpus is missing: a skip naming the group and the path, or
// under CI a failure. Use at the top of a test body.
#define SKIP_WITHOUT_CORPUS(present, group)                                           \
  do {                                                                                \
    if (!(present)) {                                                                 \
      if (CorpusRequired()) {                                                         \
        FAIL() << group << ": corpus not found at " << TESSALY_XM_CORPUS              \
               << " (CI=true requires it)";                                           \
      }                                                                               \
      GTEST_SKIP() << group << " skipped: corpus not found at " << TESSALY_XM_CORPUS; \
    }                                                                                 \
  } while (false)
