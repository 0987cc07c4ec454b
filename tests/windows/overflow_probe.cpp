// SPDX-License-Identifier: Apache-2.0
// overflow_probe.exe fortified|stack|none: overflows a fixed buffer the
// named way, for hardening_win32_test. With the project's flags libssp stops
// each overflow with an illegal instruction; "none" stays within bounds.
#include <windows.h>

#include <cstddef>
#include <cstring>

namespace {

// Volatile, so the compiler cannot prove the overflow and refuse to build.
volatile size_t g_length = 8;
const char g_source[64] = "0123456789abcdef0123456789abcdef";
volatile char g_sink;

// A static array, away from any guard word: only the fortified copy, which
// knows the array's size, can see the overflow; without it the bytes past
// the end land in other data and nothing stops.
char g_target[8];
char g_beyond[32];

__attribute__((noinline)) void FortifiedCopy() {
  std::memcpy(g_target, g_source, g_length);
  g_sink = g_beyond[0];
}

// Past the end of a local array, over the protector's guard word.
__attribute__((noinline)) void LoopPastTheEnd() {
  char buffer[8];
  for (size_t i = 0; i < g_length; ++i) {
    reinterpret_cast<volatile char*>(buffer)[i] = 'x';
  }
  g_sink = buffer[0];
}

// Ends with the exception's code at once, never through Wine's debugger.
LONG WINAPI EndWithTheExceptionsCode(EXCEPTION_POINTERS* info) {
  TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(&EndWithTheExceptionsCode);
  if (argc != 2) return 2;
  g_length = std::strcmp(argv[1], "none") == 0 ? 8 : 16;
  FortifiedCopy();
  if (std::strcmp(argv[1], "fortified") == 0) return 0;
  LoopPastTheEnd();
  return 0;
}
