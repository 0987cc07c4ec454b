// SPDX-License-Identifier: Apache-2.0
// AES-256 block decryption through OpenSSL's libcrypto with the build's key.
#include <climits>
#include <cstring>
#include <memory>

#include <openssl/evp.h>

#include "account/block_cipher.h"

namespace skyquill::account {
namespace {

// Generated per build from SKYQUILL_CREDENTIAL_KEY_FILE; a key never lives
// in the sources.
const unsigned char kKey[] = {
#include "credential_key.inc"
};
static_assert(sizeof(kKey) == 32, "AES-256 takes a 32-byte key");

using CipherContext =
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

bool DecryptBlocks(const uint8_t* in, size_t size, uint8_t* out) {
  if (size % kCipherBlockSize != 0 || size > static_cast<size_t>(INT_MAX)) {
    return false;
  }
  // ECB over whole blocks is DecryptBlock applied to each in turn; the chain
  // itself is CbcDecrypt's.
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, kKey,
                         nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    return false;
  }
  int written = 0;
  if (EVP_DecryptUpdate(context.get(), out, &written, in,
                        static_cast<int>(size)) != 1 ||
      static_cast<size_t>(written) != size) {
    return false;
  }
  int tail = 0;
  return EVP_DecryptFinal_ex(context.get(), out + written, &tail) == 1 &&
         tail == 0;
}

void DecryptBlock(const uint8_t* in, uint8_t* out) {
  if (!DecryptBlocks(in, kCipherBlockSize, out)) {
    std::memset(out, 0, kCipherBlockSize);
  }
}

}  // namespace skyquill::account
