// SPDX-License-Identifier: Apache-2.0
// Access tokens of the two scopes: the smart-home token fetched on demand,
// the print-cloud token cached and renewed after 3420 seconds.
#pragma once

#include <cstdint>
#include <string>

namespace skyquill::account {

// 0 with the token, possibly empty: a token holding CR or LF cannot go into
// a header line and comes back empty, with a level-4 record.
int32_t FetchPrintCloudToken(std::string& token);
int32_t FetchDomoraToken(std::string& token);

// 0 with a non-empty copy of the cached token, or 1006. The copy is taken
// under the cache lock so a concurrent renewal never tears it.
int32_t EnsurePrintCloudToken(std::string& token);

// Empties the print-cloud cache, so the next upload or cancel signs in anew
// (and fails without a binding). Waits for a renewal in flight.
void ForgetPrintCloudToken();

}  // namespace skyquill::account
