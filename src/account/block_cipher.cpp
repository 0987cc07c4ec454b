// SPDX-License-Identifier: Apache-2.0
// The cipher-block chain of the credential files and its pad rule.
#include "account/block_cipher.h"
#include "platform/secure_wipe.h"

#include <cstring>

namespace skyquill::account {

int PadLength(const uint8_t* lastBlock) {
  const int pad = lastBlock[kCipherBlockSize - 1];
  if (pad > static_cast<int>(kCipherBlockSize)) return -1;
  for (int i = 2; i <= pad; ++i) {
    if (lastBlock[kCipherBlockSize - i] != pad) return -1;
  }
  return pad;
}

int32_t CbcDecrypt(const uint8_t* iv, const uint8_t* cipher, size_t size,
                   uint8_t* out, size_t* outLength) {
  if (size == 0 || size % kCipherBlockSize != 0 || iv == nullptr ||
      cipher == nullptr || out == nullptr || outLength == nullptr) {
    return -1;
  }
  const size_t head = size - kCipherBlockSize;
  if (head > 0 && !DecryptBlocks(cipher, head, out)) return -1;
  for (size_t offset = 0; offset < head; offset += kCipherBlockSize) {
    const uint8_t* previous =
        offset == 0 ? iv : cipher + offset - kCipherBlockSize;
    for (size_t i = 0; i < kCipherBlockSize; ++i)
      out[offset + i] ^= previous[i];
  }

  // The last block goes through a scratch block so that its pad bytes never
  // reach the caller's buffer.
  uint8_t last[kCipherBlockSize];
  if (!DecryptBlocks(cipher + head, kCipherBlockSize, last)) return -1;
  const uint8_t* previous = head == 0 ? iv : cipher + head - kCipherBlockSize;
  for (size_t i = 0; i < kCipherBlockSize; ++i) last[i] ^= previous[i];
  const int pad = PadLength(last);
  if (pad >= 0) {
    std::memcpy(out + head, last, kCipherBlockSize - pad);
    *outLength = size - pad;
  }
  platform::SecureWipe(last, sizeof(last));
  return pad >= 0 ? 0 : -1;
}

}  // namespace skyquill::account
