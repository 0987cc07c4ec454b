// SPDX-License-Identifier: Apache-2.0
// The README's by-hand steps work as written: its marked block runs as a
// script against this build and prints a file byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "build_paths.h"
#include "host_process.h"
#include "temp_dir.h"

namespace skyquill::test {
namespace {

constexpr char kMarker[] = "<!-- by-hand: the tests run the block below -->";

// The fenced block right after the marker line; empty when there is none.
std::string MarkedBlock(const std::string& readme) {
  const size_t marker = readme.find(kMarker);
  if (marker == std::string::npos) return {};
  const size_t open = readme.find("\n```bash\n", marker);
  if (open == std::string::npos) return {};
  const size_t from = open + 9;
  const size_t close = readme.find("\n```\n", from);
  if (close == std::string::npos) return {};
  return readme.substr(from, close + 1 - from);
}

TEST(ReadmeByHand, PrintsAFileThroughACloudInANamespaceOfItsOwn) {
  const std::string block = MarkedBlock(
      ReadFileBytes(std::string(SKYQUILL_SOURCE_DIR) + "/README.md"));
  ASSERT_FALSE(block.empty()) << "README.md has no block after " << kMarker;
  TempDir dir;
  const std::string document = "%!PS by hand\n" + std::string(3000, '\x1b');
  ASSERT_TRUE(WriteFileBytes(dir / "doc.prn", document));
  // Whatever the block does, its cloud is stopped at the end.
  ASSERT_TRUE(WriteFileBytes(
      dir / "by-hand.sh",
      "trap 'kill \"$(cat \"$work/cloud.pid\" 2>/dev/null)\" 2>/dev/null' "
      "EXIT\n" +
          block));
  const HostResult r = RunProgram(
      "/bin/bash", {dir / "by-hand.sh"},
      {{"build", BuildDir()}, {"work", dir / "work"}, {"file", dir / "doc.prn"}},
      std::chrono::seconds(120), SKYQUILL_SOURCE_DIR);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Done: the print task was started."), std::string::npos)
      << r.out << r.err;
  const size_t task = r.out.find("      task ");
  ASSERT_NE(task, std::string::npos) << r.out;
  const std::string taskId =
      r.out.substr(task + 11, r.out.find('\n', task) - task - 11);
  EXPECT_EQ(ReadFileBytes(dir / ("work/inst/printed/SN100001/" + taskId + ".prn")),
            document);
  EXPECT_NE(ReadFileBytes(dir / "work/cloud.log").find("stopped on signal 15"),
            std::string::npos);
}

}  // namespace
}  // namespace skyquill::test
