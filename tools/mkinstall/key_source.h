// SPDX-License-Identifier: Apache-2.0
// Where skyquill-mkinstall takes the credential key from: --key-file, else
// the environment variable, else the system's key file. Never a path of the
// machine the tool was built on.
#pragma once

#include <string>

namespace skyquill::install {

inline constexpr char kKeyFileVariable[] = "SKYQUILL_CREDENTIAL_KEY_FILE";

struct KeySource {
  std::string path;  // empty: none of the three names a file
  std::string from;  // "--key-file", "$SKYQUILL_CREDENTIAL_KEY_FILE", "the
                     // system key file"
};

// `option` is the value of --key-file (empty: not given), `variable` that of
// the environment variable (null: unset), `systemFile` the system's key file.
KeySource FindKeySource(const std::string& option, const char* variable,
                        const std::string& systemFile);

}  // namespace skyquill::install
