// SPDX-License-Identifier: Apache-2.0
// A console through _isatty.
#include <io.h>

#include <cstdio>

#include "print_file.h"

namespace skyquill::print_cli {

bool StandardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace skyquill::print_cli
