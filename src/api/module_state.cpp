// SPDX-License-Identifier: Apache-2.0
// The module's process-wide state, made by static initialisation at load.
#include "api/module_state.h"

namespace skyquill {
namespace {

std::mutex printLock;
std::map<std::string, int32_t> jobRegistry;

}  // namespace

std::mutex& PrintLock() { return printLock; }

std::map<std::string, int32_t>& JobRegistry() { return jobRegistry; }

}  // namespace skyquill
