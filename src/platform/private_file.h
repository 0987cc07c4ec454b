// SPDX-License-Identifier: Apache-2.0
// A file only its owner may read: for what holds a credential (the session
// cookie of the token request).
#pragma once

#include <string>

namespace skyquill::platform {

// Makes `path` an existing file that only the current user can read or
// write, creating its folder and the file (empty) when missing and narrowing
// a wider one, its content kept. False when that cannot be done.
bool MakeOwnerOnlyFile(const std::string& path);

}  // namespace skyquill::platform
