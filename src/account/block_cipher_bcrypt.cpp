// SPDX-License-Identifier: Apache-2.0
// AES-256 block decryption through Windows CNG with the build's key.
#include <windows.h>
// After windows.h: bcrypt.h needs its types.
#include <bcrypt.h>

#include <climits>
#include <cstring>
#include <memory>

#include "account/block_cipher.h"

namespace skyquill::account {
namespace {

// Generated per build from SKYQUILL_CREDENTIAL_KEY_FILE; a key never lives
// in the sources.
const unsigned char kKey[] = {
#include "credential_key.inc"
};
static_assert(sizeof(kKey) == 32, "AES-256 takes a 32-byte key");

struct AlgorithmCloser {
  void operator()(void* algorithm) const {
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};
struct KeyDestroyer {
  void operator()(void* key) const { BCryptDestroyKey(key); }
};

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

bool DecryptBlocks(const uint8_t* in, size_t size, uint8_t* out) {
  if (size % kCipherBlockSize != 0 || size > static_cast<size_t>(ULONG_MAX)) {
    return false;
  }
  BCRYPT_ALG_HANDLE rawAlgorithm = nullptr;
  if (!Succeeded(BCryptOpenAlgorithmProvider(
          &rawAlgorithm, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
    return false;
  }
  std::unique_ptr<void, AlgorithmCloser> algorithm(rawAlgorithm);
  // ECB over whole blocks is DecryptBlock applied to each in turn; the chain
  // itself is CbcDecrypt's.
  static const wchar_t kEcb[] = BCRYPT_CHAIN_MODE_ECB;
  if (!Succeeded(BCryptSetProperty(
          rawAlgorithm, BCRYPT_CHAINING_MODE,
          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(kEcb)), sizeof(kEcb),
          0))) {
    return false;
  }
  BCRYPT_KEY_HANDLE rawKey = nullptr;
  if (!Succeeded(BCryptGenerateSymmetricKey(rawAlgorithm, &rawKey, nullptr, 0,
                                            const_cast<PUCHAR>(kKey),
                                            sizeof(kKey), 0))) {
    return false;
  }
  std::unique_ptr<void, KeyDestroyer> key(rawKey);
  ULONG written = 0;
  return Succeeded(BCryptDecrypt(rawKey, const_cast<PUCHAR>(in),
                                 static_cast<ULONG>(size), nullptr, nullptr, 0,
                                 out, static_cast<ULONG>(size), &written, 0)) &&
         written == size;
}

void DecryptBlock(const uint8_t* in, uint8_t* out) {
  if (!DecryptBlocks(in, kCipherBlockSize, out)) {
    std::memset(out, 0, kCipherBlockSize);
  }
}

}  // namespace skyquill::account
