// SPDX-License-Identifier: Apache-2.0
// A throw-away certificate authority for the local cloud: server
// certificates for the three loopback services, a separate smart-home root
// and a "wrong" root for negative tests. Made with OpenSSL at run time.
#pragma once

#include <string>

namespace skyquill::cloud {

// Paths of the PEM files in a PKI folder.
struct TestPki {
  std::string dir;
  std::string caCert;               // "cacert.pem": the test root CA
  std::string caKey;                // "ca-key.pem"
  std::string smartHomeRoot;        // "smarthomerootcert.pem": its own root
  std::string smartHomeRootKey;     // "smarthome-root-key.pem"
  std::string wrongRoot;            // "wrongrootcert.pem": trusted by nobody
  std::string wrongRootKey;         // "wrong-root-key.pem"
  std::string oauthCert, oauthKey;  // IP:127.0.0.11, by caCert
  std::string printCert, printKey;  // IP:127.0.0.13, by caCert
  std::string smartHomeCert, smartHomeKey;  // IP:127.0.0.12, by smartHomeRoot
  // IP:127.0.0.11-13, issued by the wrong root: a server nobody trusts.
  std::string untrustedCert, untrustedKey;
  // Issued by both real roots' chains for IP:127.0.0.99 only: trusted
  // issuer, wrong host name. Two files, one per root.
  std::string mismatchCert, mismatchKey;                    // by caCert
  std::string smartHomeMismatchCert, smartHomeMismatchKey;  // by smartHomeRoot
};

// The file names of a PKI below `dir` (nothing is read or made).
TestPki TestPkiIn(const std::string& dir);

// Creates `dir` if needed and writes a fresh PKI into it. Keys are P-256,
// certificates valid from one hour ago for 30 days.
bool MakeTestPki(const std::string& dir, TestPki* pki, std::string* error);

// True when every file of the PKI in `dir` exists.
bool TestPkiComplete(const TestPki& pki);

}  // namespace skyquill::cloud
