// SPDX-License-Identifier: Apache-2.0
// AES-256 decryption of the credential files: single blocks through the
// cipher library, and the cipher-block chain with its pad rule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skyquill::account {

constexpr size_t kCipherBlockSize = 16;

// Decrypts one block with the build's key. A failure of the cipher library
// leaves zeros, which no credential file's pad rule accepts as real text.
void DecryptBlock(const uint8_t* in, uint8_t* out);

// DecryptBlock over `size` bytes (a multiple of the block size), in one pass
// of the cipher library; false when the library fails.
bool DecryptBlocks(const uint8_t* in, size_t size, uint8_t* out);

// 0 with `outLength` the plaintext length without its pad bytes, or -1.
// `out` has room for `size` bytes; of the last block only the bytes before
// the pad are written.
int32_t CbcDecrypt(const uint8_t* iv, const uint8_t* cipher, size_t size,
                   uint8_t* out, size_t* outLength);

// Pad bytes at the end of a last plaintext block, or -1 when they break the
// rule: at most one block, and for 2 or more the bytes before the last all
// equal to it. 0 is accepted and removes nothing.
int PadLength(const uint8_t* lastBlock);

}  // namespace skyquill::account
