// SPDX-License-Identifier: Apache-2.0
// Parsed with tinyxml2, the parser the host's XML utility wraps.
#include "credential_xml.h"

#include <tinyxml2.h>

#include <openssl/crypto.h>

namespace credtool {
namespace {

constexpr const char* kSecretElements[] = {"corvo_key", "qz27_key"};
constexpr size_t kBlockSize = 16;

// The text without its pad: a last byte p of 1 to 16 with p - 1 bytes of p
// before it. False when the pad is not one the library takes off.
bool WithoutPad(const std::string& text, std::string& out) {
  if (text.empty()) return false;
  const size_t pad = static_cast<unsigned char>(text.back());
  if (pad == 0) {
    out = text;
    return true;
  }
  if (pad > kBlockSize || pad > text.size()) return false;
  for (size_t i = text.size() - pad; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) != pad) return false;
  }
  out = text.substr(0, text.size() - pad);
  return true;
}

class WipedText {
 public:
  ~WipedText() {
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
  }
  std::string text;
};

}  // namespace

std::string CredentialXmlProblem(const std::string& text, bool padded) {
  WipedText xml;
  if (!padded) {
    xml.text = text;
  } else if (!WithoutPad(text, xml.text)) {
    return "its pad bytes are not a valid pad";
  }
  tinyxml2::XMLDocument document;
  if (document.Parse(xml.text.data(), xml.text.size()) !=
      tinyxml2::XML_SUCCESS) {
    return "it is not well-formed XML (line " +
           std::to_string(document.ErrorLineNum()) + ")";
  }
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root == nullptr) return "it has no root element";
  for (const char* name : kSecretElements) {
    const tinyxml2::XMLElement* secret = root->FirstChildElement(name);
    if (secret == nullptr) continue;
    const char* value = secret->GetText();
    if (value == nullptr || *value == '\0') {
      return std::string("its <") + name + "> is empty";
    }
    return {};
  }
  return "its root element has no <corvo_key> or <qz27_key> child";
}

}  // namespace credtool
