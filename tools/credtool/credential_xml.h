// SPDX-License-Identifier: Apache-2.0
// What skyquill-credtool takes as the text of a credential file: XML whose
// root element holds the secret in a <corvo_key> (smart home) or <qz27_key>
// (print cloud) child, as the library reads it. Anything else would encrypt
// into a file that yields an empty secret.
#pragma once

#include <string>

namespace credtool {

// Empty when `text` is such XML; else why not, never quoting the text (it
// holds a secret). With `padded` the text ends in its pad bytes, which are
// taken off first as the library takes them off.
std::string CredentialXmlProblem(const std::string& text, bool padded);

}  // namespace credtool
