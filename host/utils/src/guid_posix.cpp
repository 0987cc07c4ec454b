// SPDX-License-Identifier: Apache-2.0
// Random identifiers from libuuid.
#include <uuid/uuid.h>

#include "papyra_util.h"

namespace PapyraUtil {
namespace TimeUtils {

std::string GenerateGUID() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string("{") + text + "}";
}

}  // namespace TimeUtils
}  // namespace PapyraUtil
