// SPDX-License-Identifier: Apache-2.0
// Credential files written by skyquill-credtool and read back by the
// product: bounds, pad rule, XML lookup, the default file and the cipher.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/block_cipher.h"
#include "account/get_access_token_request.h"
#include "build_paths.h"
#include "host_process.h"
#include "platform/code_page.h"
#include "platform/exe_path.h"
#include "printer_util.h"
#include "secret_scan.h"
#include "skyquill_build_settings.h"
#include "temp_dir.h"

namespace skyquill::account {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// Has skyquill-credtool encrypt texts in a process of its own and reads the files back through
// GetAccessTokenRequest, so writer and reader are checked against each other. A file is 256 header
// bytes, with the IV at offset 100, followed by AES-256-CBC ciphertext in blocks of this size.
// CredentialFileTest makes a temporary folder the installation before a test body runs, because
// the secret lookup takes its file names relative to it. The BlockCipher tests skip the files'
// reader and call DecryptBlock, CbcDecrypt and PadLength directly. Tool and reader must hold the
// same key, which the tests take from SKYQUILL_CREDENTIAL_KEY_PATH.
constexpr size_t kBlock = 16;

// Builds one 16-byte block with `tail` at its very end, dots filling the gap and a head that is
// too long cut. Block("abc", "\x11") is "abc", twelve dots and the byte 17. The tail must not
// exceed 16 bytes, or the unsigned subtraction wraps around.
std::string Block(const std::string& head, const std::string& tail) {
  std::string block = head;
  block.resize(kBlock - tail.size(), '.');
  return block + tail;
}

// Runs the credential tool; false with its exit code in the failure.
::testing::AssertionResult MakeCredentialFile(
    const std::string& path, const std::string& text, bool pad = true,
    const std::string& keyFile = SKYQUILL_CREDENTIAL_KEY_PATH) {
  // Any text: these files test the reader, also on what is no credential.
  std::vector<std::string> args = {"--key-file", keyFile, "--out", path,
                                   "--any-text"};
  // Without the tool's pad the text must already be whole 16-byte blocks; this is how a test
  // chooses the final bytes itself.
  if (!pad) args.push_back("--no-pad");
  const test::HostResult result = test::RunProgramWithInput(
      test::BinDir() + "/skyquill-credtool", args, text);
  if (result.exitCode != 0) {
    return ::testing::AssertionFailure()
           << "skyquill-credtool exit code " << result.exitCode;
  }
  return ::testing::AssertionSuccess();
}

// Cuts the file or extends it with "x" bytes. A failed ASSERT_TRUE leaves only this helper, so the
// calling test is marked as failed but runs on.
void Resize(const std::string& path, size_t size) {
  std::string bytes = ReadFileBytes(path);
  bytes.resize(size, 'x');
  ASSERT_TRUE(WriteFileBytes(path, bytes));
}

// Turns the first word of the key file into bytes, two hex digits each, so 64 digits give 32
// bytes. An unreadable file gives an empty key, which the caller has to catch by checking the
// size.
std::vector<uint8_t> BuildKey() {
  std::ifstream in(SKYQUILL_CREDENTIAL_KEY_PATH);
  std::string hex;
  in >> hex;
  std::vector<uint8_t> key;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    key.push_back(
        static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return key;
}

class CredentialFileTest : public ::testing::Test {
 protected:
  // Both setters get the same path, so platform and PrinterUtil agree on the folder. No file is
  // created at that path.
  void SetUp() override {
    // The host executable's folder is the installation.
    platform::SetExecutablePathForTesting(dir_ / "host");
    PrinterUtil::SetExecutablePathForTesting(dir_ / "host");
    ASSERT_TRUE(test::MakeDirs(dir_ / "config/local_config"));
  }
  std::string Path(const std::string& name) const { return dir_ / name; }
  // The reader reports a refusal as an empty string, which becomes nullopt here. A file that
  // really holds an empty text would look the same, so no case may expect one.
  std::optional<std::string> Read(const std::string& name) {
    const std::string text = GetAccessTokenRequest().ReadEncryptedFile(
        platform::NarrowToWide(Path(name)));
    if (text.empty()) return std::nullopt;
    return text;
  }

  test::TempDir dir_{"skyquill-cred"};
};

// One file to write and read back. The resize happens after encryption, so it damages the
// ciphertext and not the plaintext; an `expected` of nullopt means the reader must refuse the
// file.
struct FileCase {
  const char* name;
  std::string plaintext;
  bool pad;
  size_t resizeTo;  // 0: as written
  std::optional<std::string> expected;
};

// Every bound and pad rule of the reader, on files the tool wrote.
TEST_F(CredentialFileTest, ReadsOnlyWellFormedFiles) {
  // Fifteen bytes leave room for exactly one pad byte, which gives one block and a file of 256 +
  // 16 = 272 bytes.
  const std::string fifteen = "<r><k>s</k></r>";
  const std::string data = "ABCDEFGHIJKLMNOP";
  // Cutting 272 bytes to 271 leaves 15 bytes of ciphertext, and growing them to 280 leaves 24;
  // neither is a multiple of 16. The last text has 106 bytes, so 6 pad bytes bring it to 112, or
  // seven blocks.
  const std::vector<FileCase> cases = {
      {"single block of 272 bytes", fifteen, true, 0, fifteen},
      {"271 bytes", fifteen, true, 271, std::nullopt},
      {"24 bytes of ciphertext", fifteen, true, 280, std::nullopt},
      // The pad rule itself is BlockCipher.PadRule's; here one pad the
      // reader takes off and one it refuses, through the tool's files, and
      // a zero byte that stays in the text.
      {"last byte 0 keeps the whole block",
       Block("<r><k>s</k></r>", std::string(1, '\0')), false, 0,
       Block("<r><k>s</k></r>", std::string(1, '\0'))},
      {"last byte 16 removes the whole block", data + std::string(16, '\x10'),
       false, 0, data},
      {"last byte 17", Block("abc", "\x11"), false, 0, std::nullopt},
      {"text across several blocks", std::string(100, 'q') + "<end/>", true, 0,
       std::string(100, 'q') + "<end/>"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string("case.dat");
    ASSERT_TRUE(MakeCredentialFile(Path(file), c.plaintext, c.pad));
    if (c.resizeTo != 0) Resize(Path(file), c.resizeTo);
    if (c.resizeTo == 0 && c.plaintext.size() <= 15) {
      EXPECT_EQ(ReadFileBytes(Path(file)).size(), 272u);
    }
    const std::optional<std::string> text = Read(file);
    // Presence is compared first and the text only when both sides have one, so a wrong refusal
    // fails the case without reading an empty optional.
    EXPECT_EQ(text.has_value(), c.expected.has_value());
    if (text && c.expected) {
      EXPECT_EQ(*text, *c.expected);
    }
  }
}

TEST_F(CredentialFileTest, HonoursTheUpperSizeBound) {
  // The sums below work only while this bound is a multiple of 16. With any other value the padded
  // file misses kMax, and the size assertion stops the test.
  constexpr size_t kMax = kMaxCredentialFileSize;
  // 256 header bytes plus ciphertext of exactly kMax - 256 bytes: one pad
  // byte after kMax - 257 bytes of text.
  const std::string largest(kMax - 256 - 1, 'x');
  ASSERT_TRUE(MakeCredentialFile(Path("max.dat"), largest));
  ASSERT_EQ(ReadFileBytes(Path("max.dat")).size(), kMax);
  const std::optional<std::string> text = Read("max.dat");
  ASSERT_TRUE(text.has_value());
  // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of nearly kMax bytes.
  EXPECT_TRUE(*text == largest);

  // The extra byte breaks the block length as well as the bound. The next file consists of whole
  // blocks, so there the size alone is the reason for refusal.
  Resize(Path("max.dat"), kMax + 1);
  EXPECT_FALSE(Read("max.dat").has_value());

  // Well formed but one block over the bound.
  ASSERT_TRUE(
      MakeCredentialFile(Path("over.dat"), largest + std::string(16, 'y')));
  ASSERT_EQ(ReadFileBytes(Path("over.dat")).size(), kMax + 16);
  EXPECT_FALSE(Read("over.dat").has_value());
}

TEST_F(CredentialFileTest, MissingOrEmptyPathReadsNothing) {
  EXPECT_FALSE(Read("absent.dat").has_value());
  EXPECT_TRUE(GetAccessTokenRequest().ReadEncryptedFile(L"").empty());
  // A path that exists but is a folder must end like a missing file, with no text.
  ASSERT_TRUE(test::MakeDirs(Path("folder.dat")));
  EXPECT_FALSE(Read("folder.dat").has_value());
}

struct SecretCase {
  const char* name;
  std::string xml;
  const char* element;
  std::string expected;
};

TEST_F(CredentialFileTest, TakesTheFirstChildOfTheElementName) {
  // Only direct children of the root count, and the first match wins. Entities are decoded, so
  // "s3&amp;c=r+t" gives "s3&c=r+t" with its plus sign intact. In the last case the wanted element
  // is complete, but the unclosed root still makes the whole document yield nothing.
  const std::vector<SecretCase> cases = {
      {"the element's text", "<c><corvo_key>s3&amp;c=r+t</corvo_key></c>",
       "corvo_key", "s3&c=r+t"},
      {"a root of any name with other children",
       "<?xml version=\"1.0\"?><any "
       "a=\"1\"><x>1</x><qz27_key>p</qz27_key></any>",
       "qz27_key", "p"},
      {"a second child never read",
       "<c><corvo_key>first</corvo_key><corvo_key>second</corvo_key></c>",
       "corvo_key", "first"},
      {"no child of that name", "<c><qz27_key>p</qz27_key></c>", "corvo_key",
       ""},
      {"only deeper than a child", "<c><x><corvo_key>d</corvo_key></x></c>",
       "corvo_key", ""},
      {"not well-formed XML", "<c><corvo_key>s</corvo_key>", "corvo_key", ""},
  };
  for (const SecretCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MakeCredentialFile(Path("config/local_config/s.dat"), c.xml));
    // The name is relative and uses backslashes, while the file was written under a path with
    // slashes. The lookup succeeds only if the name is resolved against the installation folder
    // and its separators are converted.
    EXPECT_EQ(GetAccessTokenRequest().GetSecretByKey(
                  c.element, L"config\\local_config\\s.dat"),
              c.expected);
  }
}

TEST_F(CredentialFileTest, FileOfAnotherKeyYieldsNoSecret) {
  const std::string otherKey = Path("other.hex");
  // These 64 digits form a key of valid length, so the tool accepts it and the file is well
  // formed. Decrypting it with the product's key gives noise, which must end as an empty secret.
  ASSERT_TRUE(WriteFileBytes(otherKey, std::string(64, '7') + "\n"));
  ASSERT_TRUE(MakeCredentialFile(Path("config/local_config/s.dat"),
                                 "<c><corvo_key>secret</corvo_key></c>", true,
                                 otherKey));
  EXPECT_EQ(GetAccessTokenRequest().GetSecretByKey(
                "corvo_key", L"config\\local_config\\s.dat"),
            "");
}

TEST_F(CredentialFileTest, EmptyFileNameReadsTheSmartHomeFile) {
  ASSERT_TRUE(MakeCredentialFile(Path("config/local_config/code_to_at.dat"),
                                 "<c><corvo_key>home</corvo_key></c>"));
  // The second file holds the same element with another value, so the result shows which of the
  // two was read.
  ASSERT_TRUE(
      MakeCredentialFile(Path("config/local_config/print_code_to_at.dat"),
                         "<c><corvo_key>print</corvo_key></c>"));
  EXPECT_EQ(GetAccessTokenRequest().GetSecretByKey("corvo_key", L""), "home");
}

TEST_F(CredentialFileTest, InstallationPathOverTheLimitYieldsNoSecret) {
  // A name of 230 characters still fits the 255-byte limit of a Linux file name, so the folder can
  // be created while the full path grows long.
  const std::string deep = dir_.Path() + "/" + std::string(230, 'd');
  ASSERT_TRUE(test::MakeDirs(deep + "/config/local_config"));
  ASSERT_TRUE(MakeCredentialFile(deep + "/config/local_config/code_to_at.dat",
                                 "<c><corvo_key>home</corvo_key></c>"));
  // The file in the deep folder is complete and carries the right key, so the empty result comes
  // from the path's length and not from a missing file.
  platform::SetExecutablePathForTesting(deep + "/host");
  EXPECT_EQ(GetAccessTokenRequest().GetSecretByKey("corvo_key", L""), "");
}

TEST(CredentialTool, RefusesBadKeysAndUnpaddedText) {
  test::TempDir dir("skyquill-credtool");
  const std::string tool = test::BinDir() + "/skyquill-credtool";
  const std::string shortKey = dir / "short.hex";
  const std::string badDigit = dir / "bad.hex";
  ASSERT_TRUE(WriteFileBytes(shortKey, std::string(62, 'a')));
  ASSERT_TRUE(WriteFileBytes(badDigit, std::string(63, 'a') + "g"));
  // 62 digits make only 31 key bytes, and the second key has the right length but ends in a "g".
  // The remaining entries are a missing key file, an empty text, 17 bytes with the pad turned off,
  // and no key option at all.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused =
      {
          {{"--key-file", shortKey, "--out", dir / "o"}, "<c/>"},
          {{"--key-file", badDigit, "--out", dir / "o"}, "<c/>"},
          {{"--key-file", dir / "missing.hex", "--out", dir / "o"}, "<c/>"},
          {{"--key-file", SKYQUILL_CREDENTIAL_KEY_PATH, "--out", dir / "o"},
           ""},
          {{"--key-file", SKYQUILL_CREDENTIAL_KEY_PATH, "--out", dir / "o",
            "--no-pad"},
           "seventeen bytes!!"},
          {{"--out", dir / "o"}, "<c/>"},
      };
  for (const auto& [args, input] : refused) {
    const test::HostResult result =
        test::RunProgramWithInput(tool, args, input);
    EXPECT_NE(result.exitCode, 0);
    // A refusal must not leave an output file behind. All the runs share this path, so a file left
    // by one also fails those after it.
    EXPECT_FALSE(test::FileExists(dir / "o"));
  }
}

TEST(CredentialTool, NeverPrintsTheKey) {
  test::TempDir dir("skyquill-credtool");
  std::string key = ReadFileBytes(SKYQUILL_CREDENTIAL_KEY_PATH);
  // With its line end still attached, the key would not be found in output that prints it without
  // one.
  while (!key.empty() && (key.back() == '\n' || key.back() == ' '))
    key.pop_back();
  const test::HostResult ok = test::RunProgramWithInput(
      test::BinDir() + "/skyquill-credtool",
      {"--key-file", SKYQUILL_CREDENTIAL_KEY_PATH, "--out", dir / "o"},
      "<c><corvo_key>s</corvo_key></c>");
  EXPECT_EQ(ok.exitCode, 0);
  // Five bytes without a pad are no whole block, so this run ends in the tool's error path, whose
  // messages must not show the key either.
  const test::HostResult refused =
      test::RunProgramWithInput(test::BinDir() + "/skyquill-credtool",
                                {"--key-file", SKYQUILL_CREDENTIAL_KEY_PATH,
                                 "--out", dir / "o", "--no-pad"},
                                "short");
  EXPECT_NE(refused.exitCode, 0);
  for (const test::HostResult* result : {&ok, &refused}) {
    EXPECT_TRUE(test::ContainsNoSecret(result->out + result->err, {key}));
  }
}

// The header bytes are free; only the IV at offset 100 matters.
TEST_F(CredentialFileTest, IgnoresTheFreeHeaderBytes) {
  ASSERT_TRUE(MakeCredentialFile(Path("h.dat"), "<c><k>v</k></c>"));
  std::string bytes = ReadFileBytes(Path("h.dat"));
  // The two loops overwrite bytes 0 to 99 and 116 to 255 and leave the 16 bytes of the IV between
  // them.
  for (size_t i = 0; i < 100; ++i) bytes[i] = '\0';
  for (size_t i = 116; i < 256; ++i) bytes[i] = '\xff';
  ASSERT_TRUE(WriteFileBytes(Path("h.dat"), bytes));
  EXPECT_EQ(Read("h.dat").value_or(""), "<c><k>v</k></c>");
  // CBC XORs the IV into the first decrypted block, so this flips one bit of the first character:
  // "<" (0x3C) becomes "=" (0x3D). The pad in byte 15 is untouched, so the file still decrypts,
  // but to another text.
  bytes[100] ^= 0x01;  // the first block now decrypts differently
  ASSERT_TRUE(WriteFileBytes(Path("h.dat"), bytes));
  EXPECT_NE(Read("h.dat").value_or(""), "<c><k>v</k></c>");
}

TEST(BlockCipher, DecryptBlockInvertsAes256WithTheBuildKey) {
  const std::vector<uint8_t> key = BuildKey();
  // OpenSSL reads 32 bytes from the key pointer without knowing the vector's size, so a shorter
  // key must stop the test here.
  ASSERT_EQ(key.size(), 32u);
  const uint8_t plain[kBlock] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                                 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                 0xcc, 0xdd, 0xee, 0xff};
  // The second block is spare room, as EVP_EncryptUpdate may write up to a block more than its
  // input.
  uint8_t cipher[kBlock + kBlock];
  int length = 0;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
      EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  ASSERT_EQ(EVP_EncryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr,
                               key.data(), nullptr),
            1);
  // ECB on one full block is the bare cipher, which makes OpenSSL an independent reference for
  // DecryptBlock. With padding off no final call is needed: the update already delivers all 16
  // bytes.
  EVP_CIPHER_CTX_set_padding(context.get(), 0);
  ASSERT_EQ(EVP_EncryptUpdate(context.get(), cipher, &length, plain, kBlock),
            1);
  ASSERT_EQ(length, static_cast<int>(kBlock));
  uint8_t out[kBlock] = {};
  DecryptBlock(cipher, out);
  EXPECT_EQ(std::memcmp(out, plain, kBlock), 0);
}

TEST(BlockCipher, CbcDecryptRejectsBadLengthsAndMissingBuffers) {
  uint8_t iv[kBlock] = {};
  uint8_t data[48] = {};
  uint8_t out[48] = {};
  size_t length = 0;
  // No bytes at all, one byte either side of a block, and a length between two and three blocks;
  // all stay within the 48-byte buffers.
  for (size_t size : {size_t{0}, size_t{15}, size_t{17}, size_t{40}}) {
    EXPECT_EQ(CbcDecrypt(iv, data, size, out, &length), -1) << size;
  }
  EXPECT_EQ(CbcDecrypt(nullptr, data, 16, out, &length), -1);
  EXPECT_EQ(CbcDecrypt(iv, nullptr, 16, out, &length), -1);
  EXPECT_EQ(CbcDecrypt(iv, data, 16, nullptr, &length), -1);
  EXPECT_EQ(CbcDecrypt(iv, data, 16, out, nullptr), -1);
}

// Of the last block only the text before the pad reaches the caller.
TEST_F(CredentialFileTest, WritesNoPadBytesIntoTheOutput) {
  ASSERT_TRUE(MakeCredentialFile(Path("p.dat"), std::string(20, 't')));
  const std::string image = ReadFileBytes(Path("p.dat"));
  ASSERT_EQ(image.size(), 256u + 32u);
  const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
  // The 20 bytes of text get 12 pad bytes of value 0x0C. The filler 0xAA differs from both the pad
  // and "t", so a pad byte written to the output shows up in the last loop.
  std::vector<uint8_t> out(32, 0xAA);
  size_t length = 0;
  ASSERT_EQ(CbcDecrypt(bytes + 100, bytes + 256, 32, out.data(), &length), 0);
  EXPECT_EQ(length, 20u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 20), std::string(20, 't'));
  for (size_t i = 20; i < 32; ++i) EXPECT_EQ(out[i], 0xAA) << i;
}

TEST(BlockCipher, PadRule) {
  struct Case {
    std::string tail;  // the end of the last block
    int pad;
  };
  // The last byte n decides: 0 removes nothing, 1 to 16 requires the last n bytes all to equal n,
  // and anything else gives -1. So 07 02 02 gives 2, since the 07 lies outside the pad, while 03
  // 02 fails because the byte before the last is not 2.
  const std::vector<Case> cases = {
      {std::string(1, '\0'), 0},
      {"\x01", 1},
      {"\x07\x02\x02", 2},
      {"\x03\x02", -1},
      {"\x05\x05\x05\x05\x05", 5},
      {"\x04\x05\x05\x05\x05\x05", 5},
      {"\x05\x05\x04\x05\x05", -1},
      {"\x03\x03\x03", 3},
      {"\x03\x04\x03", -1},
      {"\x04\x03\x03", -1},
      {std::string(16, '\x10'), 16},
      {"\x0f" + std::string(15, '\x10'), -1},
      {"\x11", -1},
      {"\xff", -1},
  };
  for (const Case& c : cases) {
    // The filler dot is 0x2E, above the largest pad value of 16, so it can never pass for a part
    // of the pad.
    const std::string block = Block("", c.tail);
    EXPECT_EQ(PadLength(reinterpret_cast<const uint8_t*>(block.data())), c.pad)
        << "tail of " << c.tail.size() << " bytes";
  }
}

}  // namespace
}  // namespace skyquill::account
