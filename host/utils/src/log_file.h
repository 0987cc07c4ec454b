// SPDX-License-Identifier: Apache-2.0
// What the logger needs from the operating system: local time, a thread
// number and an append that keeps concurrent records whole.
#pragma once

#include <ctime>
#include <string>

namespace ovutils {

std::tm LocalTime(std::time_t seconds);
unsigned long CurrentThreadNumber();
// Appends `line` to the file, creating it and its folders when missing.
void AppendToLogFile(const std::string& path, const std::string& line);

}  // namespace ovutils
