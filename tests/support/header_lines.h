// SPDX-License-Identifier: Apache-2.0
// Exact comparison of the header lines a request carried, leaving out only
// the lines libcurl writes on its own, without ever printing a header value.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorded_request.h"

namespace skyquill::test {

// The raw header lines of `request` in arrival order, without:
//  - "Host" and "Content-Length": libcurl writes them from the URL and the
//    body length (the body itself is compared byte for byte elsewhere);
//  - the exact line "Accept: */*": libcurl's default, written only when the
//    caller sends no Accept line (a caller's Accept line is kept).
// Everything else stays, libcurl's default "Content-Type" of a POST body
// included: it goes out only when the caller names no content type, so it
// shows a Content-Type line added or lost.
std::vector<std::string> OwnHeaderLines(const cloud::RecordedRequest& request);

// Success when OwnHeaderLines(request) equals `expected` line for line. The
// failure message shows each line's name and value length, never a value
// (the lines carry bearer tokens).
::testing::AssertionResult HeaderLinesAre(
    const cloud::RecordedRequest& request,
    const std::vector<std::string>& expected);

}  // namespace skyquill::test
