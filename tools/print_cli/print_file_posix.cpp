// SPDX-License-Identifier: Apache-2.0
// A terminal through isatty.
#include <unistd.h>

#include "print_file.h"

namespace skyquill::print_cli {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace skyquill::print_cli
