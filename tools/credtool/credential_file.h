// SPDX-License-Identifier: Apache-2.0
// Building a credential file: free header bytes, the initialisation vector
// at offset 100 and the AES-256-CBC ciphertext from offset 256.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace credtool {

using Key = std::array<uint8_t, 32>;

// 64 hexadecimal digits, surrounding white space allowed.
bool ParseHexKey(const std::string& text, Key& key);

// The key of a key file (64 hexadecimal digits); the file's text is wiped
// before this returns.
enum class KeyFileRead { kOk, kUnreadable, kNotAKey };
KeyFileRead ReadKeyFile(const std::string& path, Key& key);

// With `pad` the text gets 1 to 16 pad bytes of its count; without, the
// text already ends in its pad and must be a non-zero multiple of 16 bytes.
bool BuildCredentialFile(const Key& key, const std::string& plaintext, bool pad,
                         std::string& image, std::string& error);

}  // namespace credtool
