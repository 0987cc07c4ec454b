// Access tokens of the two scopes: the smart-home token fetched on demand,
// the print-cloud token cached and renewed after 3420 seconds.
#pragma once

#include <cstdint>
#include <string>

namespace skyquill::account {

int32_t FetchPrintCloudToken(std::string& token);
int32_t FetchDomoraToken(std::string& token);

// 0 with a non-empty copy of the cached token, or 1006. The copy is taken
// under the cache lock so a concurrent renewal never tears it.
int32_t EnsurePrintCloudToken(std::string& token);

}  // namespace skyquill::account
