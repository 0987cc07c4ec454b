// SPDX-License-Identifier: Apache-2.0
// The user the calling thread runs as.
#pragma once

#include <string>

namespace skyquill::platform {

// False when the name cannot be read.
bool CurrentUserName(std::wstring& name);

// The numeric identity of the current user, for a stable per-user text.
unsigned long CurrentUserId();

}  // namespace skyquill::platform
