// SPDX-License-Identifier: Apache-2.0
// The terms consent check against the real registry: keys the user may
// read but not change (as a standard user meets them) still gate a start.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/terms_consent.h"
#include "registry_writer.h"

namespace {

const std::wstring kTerms = L"SOFTWARE\\Orvanta\\Papyra\\TMS";
const std::wstring kLocal = kTerms + L"\\Local";
const std::wstring kSigned526 = kTerms + L"\\Signed\\526";

// Sets a key's DACL from SDDL through a handle opened for WRITE_DAC before
// the key was closed to changes, so the same handle can open it up again.
class KeyAcl {
 public:
  explicit KeyAcl(const std::wstring& subKey) {
    RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, WRITE_DAC, &key_);
  }
  ~KeyAcl() {
    if (key_ != nullptr) {
      Set(L"D:P(A;;KA;;;WD)");
      RegCloseKey(key_);
    }
  }
  KeyAcl(const KeyAcl&) = delete;
  KeyAcl& operator=(const KeyAcl&) = delete;

  bool Set(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (key_ == nullptr ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
      return false;
    }
    const LONG rc =
        RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    return rc == ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
};

LONG OpenWith(const std::wstring& subKey, REGSAM access) {
  HKEY key = nullptr;
  const LONG rc =
      RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, access, &key);
  if (rc == ERROR_SUCCESS) RegCloseKey(key);
  return rc;
}

struct ReadOnlyCase {
  const char* name;
  std::optional<std::wstring> accepted;  // Signed\526 "Version"
  bool expected;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.name; }

class ReadOnlyConsentTest : public ::testing::TestWithParam<ReadOnlyCase> {
 protected:
  void TearDown() override {
    local_.reset();
    signed_.reset();
    skyquill::test::DeleteCurrentUserTree(kTerms);
  }
  std::optional<KeyAcl> local_;
  std::optional<KeyAcl> signed_;
};

TEST_P(ReadOnlyConsentTest, ReadsKeysOpenOnlyForReading) {
  const ReadOnlyCase& c = GetParam();
  skyquill::test::DeleteCurrentUserTree(kTerms);
  ASSERT_TRUE(skyquill::test::WriteCurrentUserString(kLocal, L"526", L"3"));
  ASSERT_TRUE(skyquill::test::WriteCurrentUserString(
      kSigned526, L"Version", c.accepted.value_or(L"")));
  if (!c.accepted) {
    skyquill::test::DeleteCurrentUserValue(kSigned526, L"Version");
  }
  local_.emplace(kLocal);
  signed_.emplace(kSigned526);
  ASSERT_TRUE(local_->Set(L"D:P(A;;KR;;;WD)"));
  ASSERT_TRUE(signed_->Set(L"D:P(A;;KR;;;WD)"));
  // What a standard user meets: reading allowed, all access refused.
  ASSERT_EQ(OpenWith(kLocal, KEY_READ), ERROR_SUCCESS);
  ASSERT_EQ(OpenWith(kLocal, KEY_ALL_ACCESS), ERROR_ACCESS_DENIED);
  ASSERT_EQ(OpenWith(kSigned526, KEY_ALL_ACCESS), ERROR_ACCESS_DENIED);

  EXPECT_EQ(skyquill::CheckTermsConsent(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Registry, ReadOnlyConsentTest,
    ::testing::Values(ReadOnlyCase{"NotAccepted", std::nullopt, false},
                      ReadOnlyCase{"AcceptedOlder", L"2", false},
                      ReadOnlyCase{"AcceptedSame", L"3", true}),
    [](const ::testing::TestParamInfo<ReadOnlyCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
