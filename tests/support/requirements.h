#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace talvane::testing {

// True under continuous integration (CI set, and not to "false" or "0"):
// there every tool the tests use must be installed.
inline bool underContinuousIntegration() {
    const char* value = std::getenv("CI");
    if (value == nullptr) return false;
    const std::string_view text(value);
    return !text.empty() && text != "false" && text != "0";
}

}  // namespace talvane::testing

// Skips the current test when something it needs from the machine (a tool,
// a private bus) is missing; under continuous integration the test fails
// instead, so that a green run never hides a test that did not run.
#define TALVANE_SKIP_UNLESS(available, why)                         \
    do {                                                            \
        if (!(available)) {                                         \
            if (::talvane::testing::underContinuousIntegration()) { \
                FAIL() << why << " (under CI every test must run)"; \
            } else {                                                \
                GTEST_SKIP() << why;                                \
            }                                                       \
        }                                                           \
    } while (false)
