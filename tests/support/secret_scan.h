// SPDX-License-Identifier: Apache-2.0
// Checks that no secret text appears in a log or an output without ever
// printing the secret itself.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace skyquill::test {

// Success when none of `secrets` (empty ones skipped) occurs in `text`, or
// in its log-escaped form; a failure names `what` and the secret's index and
// length, never its value.
::testing::AssertionResult ContainsNoSecret(
    const std::string& text, const std::vector<std::string>& secrets,
    const std::string& what = "text");

// Every byte but ASCII letters and digits as "%XX", the library's form
// encoding, written independently of it.
std::string PercentEncoded(const std::string& text);

// Equality of two secret texts whose failure message shows only their
// lengths: EXPECT_TRUE(SameSecret(actual, expected)).
::testing::AssertionResult SameSecret(const std::string& actual,
                                      const std::string& expected);

}  // namespace skyquill::test
