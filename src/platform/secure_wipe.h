// SPDX-License-Identifier: Apache-2.0
// Wiping secrets from memory in a way the compiler cannot drop: one helper
// for every copy of a token, code or key, wherever it lives.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace skyquill::platform {

void SecureWipe(void* data, size_t size);

// Wipes the text's bytes and empties it: for a copy of a secret that is
// done with. Its buffer stays with it, so a later assignment that fits
// reuses the wiped bytes rather than leaving them to the allocator.
inline void WipeText(std::string& text) {
  if (!text.empty()) SecureWipe(&text[0], text.size());
  text.clear();
}

inline void WipeTexts(std::vector<std::string>& texts) {
  for (std::string& text : texts) WipeText(text);
}

// Wipes what it watches when the scope ends, on every way out of it.
class ScopedWipe {
 public:
  explicit ScopedWipe(std::string& text) : text_(&text) {}
  explicit ScopedWipe(std::vector<std::string>& texts) : texts_(&texts) {}
  ~ScopedWipe() {
    if (text_ != nullptr) WipeText(*text_);
    if (texts_ != nullptr) WipeTexts(*texts_);
  }
  ScopedWipe(const ScopedWipe&) = delete;
  ScopedWipe& operator=(const ScopedWipe&) = delete;

 private:
  std::string* text_ = nullptr;
  std::vector<std::string>* texts_ = nullptr;
};

}  // namespace skyquill::platform
