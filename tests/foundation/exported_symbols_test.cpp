// SPDX-License-Identifier: Apache-2.0
// The product library exports its interface and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

// Linker-made markers that every shared library carries.
bool IsLinkerSymbol(const std::string& name) {
  static const std::set<std::string> kMarkers = {
      "_init", "_fini", "__bss_start", "_edata", "_end"};
  // Names matched here are skipped before any sorting, so they count neither as interface nor as
  // unexpected.
  return kMarkers.count(name) != 0;
}

// Returns what the command wrote to its standard output. A pipe that cannot be opened gives an
// empty string, and the exit status is dropped, so callers must treat empty output as the failure.
std::string RunCommand(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"),
                                             pclose);
  std::string output;
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe.get())) > 0) {
    output.append(buffer, n);
  }
  return output;
}

TEST(ExportedSymbols, ExactlyTheSixFunctionsAndIEProxyHelper) {
  // -D reads the dynamic symbol table, --defined-only leaves out imports and -C demangles. The
  // quotes keep a path with blanks in one piece.
  const std::string output = RunCommand(
      "nm -D --defined-only -C '" + std::string(SKYQUILL_LIBRARY_PATH) + "'");
  ASSERT_FALSE(output.empty()) << "nm gave no output";

  // Compared as bare names: a function with C++ linkage would be listed with its parameter types,
  // miss this set and land among the unexpected.
  const std::set<std::string> functions = {
      "InitLumoModule",     "UninitLumoModule", "StartSkyquill",
      "SkyquillDataUpload", "CancelSkyquill",   "StopSkyquill"};
  std::set<std::string> seenFunctions;
  std::set<std::string> helperMembers;
  std::set<std::string> unexpected;

  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // "<address> <type> <name>"; the name may contain blanks once demangled.
    const size_t first = line.find(' ');
    const size_t second =
        first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) continue;
    // For "0000000000001139 T StopSkyquill" the blanks are at 16 and 18, so the name starts at 19.
    const std::string name = line.substr(second + 1);
    if (IsLinkerSymbol(name)) continue;
    if (functions.count(name)) {
      seenFunctions.insert(name);
    } else if (name.rfind("IEProxyHelper::", 0) == 0) {
      // Any member of the class passes; only the two checked below are required.
      helperMembers.insert(name);
    } else {
      unexpected.insert(name);
    }
  }

  EXPECT_EQ(seenFunctions, functions);
  EXPECT_EQ(helperMembers.count("IEProxyHelper::GetInstance()"), 1u);
  EXPECT_EQ(helperMembers.count("IEProxyHelper::GetDefaultIEProxy()"), 1u);
  std::string list;
  for (const auto& name : unexpected) list += "\n  " + name;
  EXPECT_TRUE(unexpected.empty()) << "exported beyond the interface:" << list;
}

}  // namespace
