// SPDX-License-Identifier: Apache-2.0
// Percent-encoding, code-page conversion and file sizes of the transport.
#include "transport/text_encoding.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "scoped_environment.h"
#include "temp_dir.h"

namespace skyquill::transport {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// Checks the transport's text and file-size helpers against fixed values. The conversions keep raw
// bytes but, unlike the platform ones, end at an embedded zero. GetFileSizeByPath reports no
// failure of its own, so a missing path, a folder and an empty file alike read as 0.
TEST(UrlEncodeTest, KeepsOnlyLettersAndDigits) {
  // Stricter than RFC 3986, whose unreserved marks "-._~" are escaped here too; a space becomes
  // %20, not "+".
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09", "AZaz09"},
      {"-._~", "%2D%2E%5F%7E"},
      {"a b", "a%20b"},
      {"\xE4", "%E4"},
      {std::string("\0", 1), "%00"},
      {"", ""},
      {"+/=&?%", "%2B%2F%3D%26%3F%25"},
      {"\xFF\x80\x7F", "%FF%80%7F"},
      {"https://x/cb?a=1", "https%3A%2F%2Fx%2Fcb%3Fa%3D1"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(UrlEncode(in), out) << out;
  }
}

TEST(Conversion, RoundTripsAndStopsAtTheFirstZero) {
  EXPECT_EQ(WideToNarrow(L""), "");
  EXPECT_EQ(NarrowToWide(""), L"");
  EXPECT_EQ(WideToNarrow(L"\u00E4\u20AC"), "\xC3\xA4\xE2\x82\xAC");
  EXPECT_EQ(NarrowToWide("\xC3\xA4\xE2\x82\xAC"), L"\u00E4\u20AC");
  // A lone 0xE4 is not valid UTF-8, yet it must survive the trip through wide text.
  EXPECT_EQ(WideToNarrow(NarrowToWide("raw \xE4 byte")), "raw \xE4 byte");
  EXPECT_EQ(WideToNarrow(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(NarrowToWide(std::string("ab\0cd", 5)), L"ab");
}

TEST(FileSize, FolderMissingSmallAndSparseFiles) {
  TempDir folder;
  ASSERT_TRUE(WriteFileBytes(folder / "small", std::string(272, 'x')));
  ASSERT_TRUE(WriteFileBytes(folder / "empty", ""));
  const std::string sparse = folder / "sparse \xE4.bin";
  const int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t{4} << 30) + 10), 0);
  close(fd);

  EXPECT_EQ(GetFileSizeByPath(folder / "small"), 272u);
  EXPECT_EQ(GetFileSizeByPath(folder / "empty"), 0u);
  // The length is 2^32 + 10, and the result holds its low 32 bits, hence 10.
  EXPECT_EQ(GetFileSizeByPath(sparse), 10u);
  EXPECT_EQ(GetFileSizeByPath(folder.Path()), 0u);
  EXPECT_EQ(GetFileSizeByPath(folder / "missing"), 0u);
  EXPECT_EQ(GetFileSizeByPath(""), 0u);
}

}  // namespace
}  // namespace skyquill::transport
