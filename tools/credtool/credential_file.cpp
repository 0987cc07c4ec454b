// SPDX-License-Identifier: Apache-2.0
// Encryption of credential files through OpenSSL's libcrypto.
#include "credential_file.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <iterator>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace credtool {
namespace {

// Turns the hexadecimal text of a key into 32 raw bytes and a plaintext into the image of an
// encrypted file, all in memory. ReadKeyFile loads a key file and leaves the decoding to
// ParseHexKey, which also serves callers that hold the text already. BuildCredentialFile then
// takes the key and returns the image, leaving it to the caller to write it to disk and to wipe
// the key.
constexpr size_t kHeaderSize = 256;
constexpr size_t kIvOffset = 100;
constexpr size_t kIvSize = 16;
constexpr size_t kBlockSize = 16;

// Returns -1 for a character that is no hex digit, which ParseHexKey tests for before it combines
// two digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

KeyFileRead ReadKeyFile(const std::string& path, Key& key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return KeyFileRead::kUnreadable;
  std::string text(std::istreambuf_iterator<char>(in), {});
  const bool parsed = ParseHexKey(text, key);
  OPENSSL_cleanse(&text[0], text.size());
  return parsed ? KeyFileRead::kOk : KeyFileRead::kNotAKey;
}

bool ParseHexKey(const std::string& text, Key& key) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
    ++begin;
  }
  while (end > begin &&
         std::isspace(static_cast<unsigned char>(text[end - 1]))) {
    --end;
  }
  // Only the trimmed length counts, so 64 digits and a final newline pass. A wrong length leaves
  // `key` untouched, while a bad digit further down clears it, so half a key is never left behind.
  if (end - begin != key.size() * 2) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const int high = HexDigit(text[begin + 2 * i]);
    const int low = HexDigit(text[begin + 2 * i + 1]);
    if (high < 0 || low < 0) {
      OPENSSL_cleanse(key.data(), key.size());
      return false;
    }
    // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
    key[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

bool BuildCredentialFile(const Key& key, const std::string& plaintext, bool pad,
                         std::string& image, std::string& error) {
  // Empty text needs its own test because 0 % 16 is 0 and would pass as a multiple.
  if (!pad && (plaintext.empty() || plaintext.size() % kBlockSize != 0)) {
    error = "without padding the text must be a non-zero multiple of 16 bytes";
    return false;
  }
  // libcrypto counts in int; the block held back leaves room for the pad in `written + tail`.
  if (plaintext.size() > static_cast<size_t>(INT_MAX) - kBlockSize) {
    error = "the text is too long";
    return false;
  }
  // Bytes outside the initialisation vector are free; random ones tell
  // nothing about the content.
  std::string out(kHeaderSize + plaintext.size() + kBlockSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(&out[0]);
  // This fills the whole header, bytes 100 to 115 included, so each file gets a fresh
  // initialisation vector, which the cipher reads from there below.
  if (RAND_bytes(bytes, static_cast<int>(kHeaderSize)) != 1) {
    error = "no random bytes";
    return false;
  }

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
      EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int written = 0;
  int tail = 0;
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(),
                         bytes + kIvOffset) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), pad ? 1 : 0) != 1 ||
      EVP_EncryptUpdate(
          context.get(), bytes + kHeaderSize, &written,
          reinterpret_cast<const unsigned char*>(plaintext.data()),
          static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), bytes + kHeaderSize + written,
                          &tail) != 1) {
    error = "encryption failed";
    return false;
  }
  static_assert(kIvOffset + kIvSize <= kHeaderSize,
                "the IV lies in the header");
  // Cuts the spare room off: 20 bytes of padded text give 32 of ciphertext and an image of 288; 32
  // bytes give 48 and 304, since a full block gets a whole block of pad.
  out.resize(kHeaderSize + static_cast<size_t>(written + tail));
  // `image` changes only here, so a failure leaves the caller's string as it was.
  image.swap(out);
  return true;
}

}  // namespace credtool
