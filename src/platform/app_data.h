// SPDX-License-Identifier: Apache-2.0
// The common and per-user application-data folders.
#pragma once

#include <string>

namespace skyquill::platform {

// Narrow, without a trailing separator; empty when there is none.
// POSIX: SKYQUILL_COMMON_APPDATA, else /var/lib.
std::string CommonAppDataFolder();
// POSIX: XDG_DATA_HOME, else $HOME/.local/share.
std::string UserAppDataFolder();

}  // namespace skyquill::platform
