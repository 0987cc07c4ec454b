// SPDX-License-Identifier: Apache-2.0
// Per-process network and mount isolation for tests: each test process gets
// its own loopback (so every 127.x address has its own port 443) and no route
// to any real network.
#pragma once

#include <string>

namespace skyquill::test {

// Unshares the network and mount namespaces (and, when not root, the user
// namespace), makes every mount private and brings "lo" up. Call once,
// before any thread starts. False with the reason when the kernel refuses.
bool IsolateProcess(std::string* error = nullptr);

// True once IsolateProcess succeeded in this process (or an ancestor's
// namespace was inherited through SKYQUILL_ISOLATED=1).
bool IsIsolated();

// libcurl's default CA file (curl_version_info()->cainfo), e.g.
// /etc/ssl/certs/ca-certificates.crt.
std::string DefaultCurlCaFile();

// Bind-mounts `caBundlePath` over libcurl's default CA file, inside this
// process's private mount namespace only: code that uses libcurl's default
// trust store then trusts the test CA and nothing else. Child processes
// inherit it. Requires IsolateProcess.
// A second call replaces the first.
bool TrustInSystemStore(const std::string& caBundlePath,
                        std::string* error = nullptr);

// Undoes TrustInSystemStore in this process.
void RestoreSystemStore();

}  // namespace skyquill::test
