// SPDX-License-Identifier: Apache-2.0
// The token request's cookie file: saved by one exchange in an installation
// whose user folder has no "log" folder yet, sent back by the next; private
// to its user whatever it was before; its value never in the log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "account/get_access_token_request.h"
#include "account/token_cache.h"
#include "account_fixture.h"
#include "cloud_topology.h"
#include "skyquill/skyquill.h"

namespace skyquill::account {
namespace {

using cloud::Service;

class CookieFileTest : public SignInFixture {};

TEST_F(CookieFileTest, SecondExchangeCarriesTheCookieOfTheFirst) {
  ASSERT_TRUE(StartAndBind());
  const std::filesystem::path logFolder =
      std::filesystem::path(installation_->UserAppData()) / "log";
  // As the installation tool lays it out: no "log" folder for the cookies.
  std::filesystem::remove_all(logFolder);

  std::string first;
  ASSERT_EQ(FetchDomoraToken(first), kSuccess);
  std::string second;
  ASSERT_EQ(FetchDomoraToken(second), kSuccess);

  const auto requests = cloud_->RequestsTo(Service::kOAuth, cloud::kTokenPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].HasHeader("Cookie"));
  // The cloud sets "sq_session=<random text>" with every token.
  const std::string cookie = requests[1].Header("Cookie");
  EXPECT_EQ(cookie.rfind("sq_session=", 0), 0u);
  EXPECT_GT(cookie.size(), 11u);
  EXPECT_TRUE(std::filesystem::is_regular_file(logFolder / "cookie_cur.txt"));

  // The session cookie is a credential: its record keeps the header's form
  // without the value.
  const std::string value = cookie.substr(11);
  const std::string log = installation_->ReadLog();
  EXPECT_EQ(log.find(value), std::string::npos);
  EXPECT_EQ(CountLogStartingWith("receive header: HTTP/1.1 200", 3), 2u);
  size_t redacted = 0;
  for (const test::LogEntry& entry : Log()) {
    if (entry.text.find("\r\nSet-Cookie: <redacted>\r\n") !=
        std::string::npos) {
      ++redacted;
    }
  }
  EXPECT_EQ(redacted, 2u);
}

// What the jar was before the first sign-in: missing, or there with a mode
// other users could read.
struct JarCase {
  const char* name;
  bool exists;
  mode_t mode;
};

void PrintTo(const JarCase& c, std::ostream* out) { *out << c.name; }

class CookieFileModeTest : public SignInFixture,
                           public ::testing::WithParamInterface<JarCase> {};

TEST_P(CookieFileModeTest, IsPrivateAfterTheFirstSignIn) {
  const JarCase& c = GetParam();
  // What a host usually runs with: new files readable by everyone.
  const mode_t umaskBefore = ::umask(022);
  ASSERT_TRUE(StartAndBind());
  const std::filesystem::path jar =
      std::filesystem::path(installation_->UserAppData()) / "log" /
      "cookie_cur.txt";
  const std::string earlier =
      "127.0.0.11\tFALSE\t/\tTRUE\t0\tsq_earlier\tkept\n";
  if (c.exists) {
    std::filesystem::create_directories(jar.parent_path());
    ASSERT_TRUE(test::WriteFileBytes(jar.string(), earlier));
    ASSERT_EQ(::chmod(jar.c_str(), c.mode), 0);
  } else {
    std::filesystem::remove_all(jar.parent_path());
  }

  std::string token;
  ASSERT_EQ(FetchDomoraToken(token), kSuccess);
  ::umask(umaskBefore);
  struct stat info {};
  ASSERT_EQ(::stat(jar.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto requests = cloud_->RequestsTo(Service::kOAuth, cloud::kTokenPath);
  ASSERT_EQ(requests.size(), 1u);
  // Narrowed, not emptied: the cookies it held still went out.
  EXPECT_EQ(requests[0].Header("Cookie"), c.exists ? "sq_earlier=kept" : "");
}

INSTANTIATE_TEST_SUITE_P(
    SignIn, CookieFileModeTest,
    ::testing::Values(JarCase{"Missing", false, 0},
                      JarCase{"ReadableByAll", true, 0644},
                      JarCase{"WritableByGroup", true, 0660},
                      JarCase{"AlreadyPrivate", true, 0600}),
    [](const ::testing::TestParamInfo<JarCase>& info) {
      return std::string(info.param.name);
    });

// The record of the answer's header lines: a Set-Cookie value never, the
// rest as it came.
TEST(HeaderTextForLog, WritesNoCookieValue) {
  struct Case {
    std::string header;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\nSet-Cookie: sq=abc; Path=/\r\nPragma: no-cache\r\n"
       "\r\n",
       "HTTP/1.1 200 OK\r\nSet-Cookie: <redacted>\r\nPragma: no-cache\r\n\r\n"},
      // Any case of the name, several of them, a bare LF, a last line cut
      // short.
      {"set-cookie:a=1\nSET-COOKIE: b=2\r\nX-Set-Cookie: c=3\r\n"
       "Set-Cookie: d=4",
       "set-cookie: <redacted>\nSET-COOKIE: <redacted>\r\nX-Set-Cookie: c=3\r\n"
       "Set-Cookie: <redacted>"},
      {"Set-Cookie:\r\n", "Set-Cookie: <redacted>\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderTextForLog(c.header), c.logged) << c.header;
  }
}

}  // namespace
}  // namespace skyquill::account
