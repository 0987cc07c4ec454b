// SPDX-License-Identifier: Apache-2.0
// The cloud's wire readers on their own: what they accept, and the byte
// offset each refusal names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cloud_fixture.h"
#include "cloud_state.h"
#include "form_codec.h"
#include "http_exchange.h"
#include "job_text.h"
#include "multipart_related.h"
#include "request_body.h"
#include "temp_dir.h"

namespace skyquill::test {
namespace {

using namespace skyquill::cloud;

// One row for a reader that yields a single text; both the percent-decoding and the boundary test
// use it.
struct TextCase {
  std::string input;
  bool ok;
  // Which of the two applies follows from ok: a decoded value must match in full, while an error
  // only has to contain this text.
  std::string expect;  // decoded value, or a part of the error
};

// The second argument of PercentDecode is where the input sits in the larger text, and errors
// count from there. With 10 as the base, the "%" at index 2 of "ab%" is reported at 12, and the
// blank at index 1 of "a b" at 11.
TEST(FormCodecTest, PercentDecodingIsStrictAboutEscapesAndRawBytes) {
  const TextCase cases[] = {
      {"lumo%3A%2F%2Fredirect%5Furi", true, "lumo://redirect_uri"},
      {"a%2fb%3d", true, "a/b="},
      {"a+b", true, "a b"},
      {"4/0Ab-._~:", true, "4/0Ab-._~:"},
      {"", true, ""},
      {"ab%", false, "byte offset 12: \"%\" must be followed"},
      {"ab%4", false, "byte offset 12: \"%\""},
      {"ab%G1", false, "byte offset 12: \"%\""},
      {"a b", false, "byte offset 11: raw byte 0x20"},
      {"a\xc3\xa9", false, "byte offset 11: raw byte 0xC3"},
      {"a=b", false, "byte offset 11: raw \"=\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string out, error;
    // An ASSERT, because out is meaningful only after success and error only after a refusal. It
    // ends the whole test, so later rows do not run after a mismatch.
    ASSERT_EQ(PercentDecode(c.input, 10, true, &out, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(out, c.expect);
    } else {
      EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
  }
  // With the flag off, "+" is an ordinary character, which suits text where it does not stand for
  // a blank.
  std::string out, error;
  ASSERT_TRUE(PercentDecode("a+b", 0, false, &out, &error));
  EXPECT_EQ(out, "a+b");
}

TEST(FormCodecTest, FormFieldsKeepOrderAndOffsets) {
  std::vector<FormField> fields;
  std::string error;
  ASSERT_TRUE(ParseFormFields("b=1&a=%41&c=", "form", true, &fields, &error));
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0].name, "b");
  EXPECT_EQ(fields[1].value, "A");
  // Offsets count bytes of the raw text, before decoding: "b=1" fills 0 to 2, "&" is 3, so the
  // second field starts at 4.
  EXPECT_EQ(fields[1].offset, 4u);
  EXPECT_EQ(fields[2].value, "");
  // The whole message is compared, label included. In "a=1&&b=2" the empty field would start at 4,
  // after the first "&"; in "a=1&" the error points at the "&" itself, byte 3.
  const std::pair<const char*, const char*> refused[] = {
      {"a=1&&b=2", "form byte offset 4: empty field"},
      {"a=1&b", "form byte offset 4: field without \"=\""},
      {"a=1&", "form byte offset 3: trailing \"&\""},
  };
  for (const auto& [text, message] : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseFormFields(text, "form", true, &fields, &error));
    EXPECT_EQ(error, message);
  }
}

TEST(FormCodecTest, Base64RoundTripsAndRefusesBadPadding) {
  // Lengths 0 to 3 cover every padding case: one byte left over needs two "=", two bytes need one,
  // and a multiple of three needs none.
  for (std::string text : {"", "a", "ab", "abc", "alice:p@ss:word"}) {
    std::string back;
    ASSERT_TRUE(Base64Decode(Base64Encode(text), &back)) << text;
    EXPECT_EQ(back, text);
  }
  std::string out;
  // In turn: padding left out, too much padding, data after padding, a character outside the
  // alphabet, and a line break after an otherwise good text.
  for (const char* bad : {"YQ", "Y===", "YQ=a", "Y!==", "YWJj\n"}) {
    EXPECT_FALSE(Base64Decode(bad, &out)) << bad;
  }
  // The encoder writes a blank as "%20", never "+", so its output decodes alike whichever way the
  // decoder's plus flag is set.
  EXPECT_EQ(FormEncode("a b/c~"), "a%20b%2Fc~");
}

// Type and parameter names match in any case, other parameters are passed over, and a quoted
// boundary loses its quotes. An empty boundary is refused like an absent one.
TEST(MultipartTest, BoundaryComesFromTheContentTypeHeader) {
  const TextCase cases[] = {
      {"multipart/related;boundary=OP8X", true, "OP8X"},
      {"multipart/related; boundary=\"a b\"", true, "a b"},
      {"Multipart/Related ;charset=x; Boundary=z", true, "z"},
      {"multipart/form-data;boundary=x", false, "multipart/form-data"},
      {"multipart/related", false, "boundary"},
      {"multipart/related;boundary=", false, "boundary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::string boundary, error;
    ASSERT_EQ(MultipartBoundary(c.input, &boundary, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(boundary, c.expect);
    } else {
      EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
  }
}

TEST(MultipartTest, SplitsTheUploadBodyExactly) {
  // The content holds a complete delimiter line, which must not end the file part. The explicit
  // length 38 (2 bytes, a 34-byte delimiter, LF, NUL) keeps the NUL, where a plain literal would
  // stop.
  const std::string file =
      std::string("x\n--OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO\n\0", 38);
  for (const std::string& folder : {std::string("fld-1"), std::string()}) {
    // A trailing CR belongs to the file: only the LF is the delimiter's.
    for (const std::string& bytes : {file, std::string(), std::string("\r")}) {
      std::string body = UploadBody(folder, bytes);
      // The fixed 535 bytes are the 498 before the file when the folder is empty, plus 37 for the
      // closing delimiter: LF, "--", the 32-byte boundary and "--".
      ASSERT_EQ(body.size(), 535 + folder.size() + bytes.size());
      std::vector<MultipartPart> parts;
      std::string error;
      ASSERT_TRUE(ParseMultipartRelated(
          body, "OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO", 2, &parts, &error))
          << error;
      ASSERT_EQ(parts.size(), 2u);
      EXPECT_EQ(parts[0].headerLines,
                std::vector<std::string>{"Content-Type: application/json"});
      EXPECT_EQ(parts[0].contentOffset, 67u);
      EXPECT_EQ(parts[0].contentLength, 355 + folder.size());
      // The JSON ends at 67 + 355 = 422 plus the folder's length. The delimiter with an LF on both
      // sides takes 36 more, which gives 458.
      EXPECT_EQ(parts[1].headerOffset, 458 + folder.size());
      EXPECT_EQ(parts[1].contentOffset, 498 + folder.size());
      // Compared inside EXPECT_TRUE, so a failure does not print the raw file bytes.
      EXPECT_TRUE(body.substr(parts[1].contentOffset, parts[1].contentLength) ==
                  bytes);
    }
  }
}

// Part framing uses a bare LF, so a CR is an error at its own offset: byte 34 right after the
// 34-byte opening delimiter, byte 65 after the 30-byte header line that starts at 35.
TEST(MultipartTest, RefusalsNameTheByteOffset) {
  const std::string good = UploadBody("f", "data");
  struct Case {
    const char* name;
    std::string body;
    const char* message;
  };
  const Case cases[] = {
      {"no opening delimiter", "x" + good,
       "byte offset 0: body must begin with"},
      {"CR after delimiter",
       Replaced(good, "WwVQO\nContent-Type: application/json",
                "WwVQO\r\nContent-Type: application/json"),
       "byte offset 34: CR after a delimiter"},
      {"CR in part header", Replaced(good, "json\n\n{", "json\r\n\n{"),
       "byte offset 65: CR before LF"},
      {"header without colon",
       Replaced(good, "Content-Type: application/json",
                "Content-Type application/json"),
       "byte offset 35: part header line without \":\""},
      {"epilogue", good + "\n", "bytes after the closing delimiter"},
      {"one part only", "--B\nContent-Type: application/json\n\n{}\n--B--",
       "expected 2 parts, found 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // rfind with position 0 is a prefix test. Only the one-part body begins with "--B"; the others
    // use the upload's boundary, even the one with "x" in front.
    std::string boundary =
        c.body.rfind("--B", 0) == 0 ? "B" : "OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO";
    std::vector<MultipartPart> parts;
    std::string error;
    EXPECT_FALSE(ParseMultipartRelated(c.body, boundary, 2, &parts, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The Ends reader sees only the first and last bytes plus the total size, and must report the same
// parts as a read of the whole body. Offsets and lengths therefore refer to the full body, not to
// the two pieces.
TEST(MultipartTest, EndsOfALargeBodyReadAsTheWholeBody) {
  const std::string boundary = "OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO";
  std::string file(300 * 1024, 'x');
  // Plants both a delimiter and a closing delimiter inside the file, where neither reader may
  // stop. It swaps 40 bytes for 73, so the file grows to 307233 bytes; later checks use
  // file.size() for that reason.
  file.replace(1000, 40, "\n--" + boundary + "\n--" + boundary + "--\n");
  const std::string body = UploadBody("fld-1", file);
  std::vector<MultipartPart> whole, ends;
  std::string error;
  ASSERT_TRUE(ParseMultipartRelated(body, boundary, 2, &whole, &error));
  // Slicing a view copies nothing, but body has to outlive it.
  const std::string_view view = body;
  // With the folder "fld-1" the file starts at 503, so a head of 600 bytes holds everything before
  // it, and a tail of 100 has room for the 37-byte closing delimiter. The planted delimiters lie
  // in the unseen middle.
  ASSERT_TRUE(ParseMultipartRelatedEnds(
      view.substr(0, 600), view.substr(body.size() - 100), body.size(),
      boundary, 2, &ends, &error))
      << error;
  ASSERT_EQ(ends.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(ends[i].headerLines, whole[i].headerLines);
    EXPECT_EQ(ends[i].contentOffset, whole[i].contentOffset);
    EXPECT_EQ(ends[i].contentLength, whole[i].contentLength);
  }
  EXPECT_EQ(ends[1].contentLength, file.size());

  struct Case {
    const char* name;
    std::string body;
    size_t headSize;
    size_t tailSize;
    std::string message;
  };
  // The JSON spans bytes 67 to 426, so a head of 300 cuts it and the error names its start. A head
  // of 480 cuts the file part's headers, which run from 463 to 502. A tail of 10 cannot hold the
  // closing delimiter. The epilogue's offset is the old body size, the first byte after that
  // delimiter.
  const Case cases[] = {
      {"description beyond the head", body, 300, 100,
       "byte offset 67: the parts before the last must end within the first "
       "300 bytes"},
      {"file part headers beyond the head", body, 480, 100,
       "byte offset 463: the parts before the last must end within the first "
       "480 bytes"},
      {"epilogue", body + "--\n", 600, 100,
       "byte offset " + std::to_string(body.size()) +
           ": bytes after the closing delimiter"},
      {"tail too short for the closing delimiter", body, 600, 10,
       "body must end with"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view b = c.body;
    EXPECT_FALSE(ParseMultipartRelatedEnds(
        b.substr(0, c.headSize), b.substr(b.size() - c.tailSize), b.size(),
        boundary, 2, &ends, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(RequestBodyTest, SpoolsPastTheCapAndReadsBackByRange) {
  TempDir dir;
  std::string bytes(1000, '\0');
  // The values repeat every 256 bytes, so a range read from a slightly wrong offset does not
  // compare equal.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  // Counts the entries in the directory, so no other file may lie there when it is called.
  const auto spooled = [&] {
    return std::distance(std::filesystem::directory_iterator(dir.Path()),
                         std::filesystem::directory_iterator());
  };
  // The cap is inclusive: 1000 bytes under a cap of 1000 stay in memory. With chunks of 250, a cap
  // of 300 is crossed by the second append and a cap of 0 by the first.
  for (size_t cap : {size_t{1000}, size_t{300}, size_t{0}}) {
    SCOPED_TRACE(cap);
    RequestBodyWriter writer(dir.Path(), cap);
    std::string error;
    for (size_t at = 0; at < bytes.size(); at += 250) {
      ASSERT_TRUE(writer.Append(bytes.data() + at, 250, &error)) << error;
    }
    std::shared_ptr<const RequestBody> body = writer.Finish();
    EXPECT_EQ(body->Spooled(), cap < bytes.size());
    EXPECT_EQ(spooled(), cap < bytes.size() ? 1 : 0);
    EXPECT_EQ(body->Size(), bytes.size());
    std::string part;
    // Read cuts a range to what exists and still succeeds: 100 bytes from 990 yield the last 10,
    // and a start past the end yields an empty text.
    ASSERT_TRUE(body->Read(990, 100, &part));
    EXPECT_EQ(part, bytes.substr(990));
    ASSERT_TRUE(body->Read(2000, 1, &part));
    EXPECT_EQ(part, "");
    EXPECT_TRUE(body->Text() == bytes);
    std::string copyPath = dir / "copy";
    int fd = ::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(body->CopyTo(10, 500, fd));
    // CopyTo is stricter than Read: 900 + 101 is one byte past the end, so it refuses. The
    // comparison below also proves that it wrote nothing before refusing, as the file holds just
    // the 500 bytes of the first copy.
    EXPECT_FALSE(body->CopyTo(900, 101, fd));
    ::close(fd);
    EXPECT_TRUE(ReadFileBytes(copyPath) == bytes.substr(10, 500));
    // The copy sits in the directory that spooled() counts, so it has to go before the last check.
    std::filesystem::remove(copyPath);
    // Drops the last reference to the body. The spool file must vanish with it while the writer is
    // still in scope, so its lifetime hangs on the body, not the writer.
    body.reset();
    EXPECT_EQ(spooled(), 0);
  }
  // The missing directory does no harm until the cap is passed: ten bytes fit in memory, and the
  // eleventh needs the spool file and fails.
  RequestBodyWriter nowhere(dir / "missing", 10);
  std::string error;
  EXPECT_TRUE(nowhere.Append("0123456789", 10, &error));
  EXPECT_FALSE(nowhere.Append("x", 1, &error));
  EXPECT_NE(error.find("cannot make a spool file in"), std::string::npos);
}

TEST(JobTextTest, ReadsTheJobTextAndRefusesAnyDeviation) {
  JobText job;
  std::string error;
  // The largest 32-bit value must pass here, and 2147483648, one more, is refused below.
  ASSERT_TRUE(ParseJobText(JobTextFor("{A-1}", -7, 2147483647), &job, &error))
      << error;
  EXPECT_EQ(job.jobId, "{A-1}");
  EXPECT_EQ(job.jobReq, -7);
  EXPECT_EQ(job.jobStatus, 2147483647);
  ASSERT_EQ(job.settings.size(), 6u);
  EXPECT_EQ(job.settings[1], (std::pair<std::string, int64_t>{"copies", 1}));
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int
  // before the minus applies. An empty jobId is accepted as well.
  ASSERT_TRUE(ParseJobText(JobTextFor("", 0, -2147483647 - 1), &job, &error));

  const std::string good = JobTextFor("j", 1, 2);
  // The text looks like JSON but is not read as such: names are unquoted, case matters, members
  // have a fixed order, and a backslash in jobId is refused instead of being unescaped.
  const std::pair<std::string, const char*> refused[] = {
      {"", "byte offset 0: expected \"{\""},
      {Replaced(good, "copies", "Copies"),
       "byte offset 16: expected \"copies:\""},
      {Replaced(good, "jobReq:1", "jobReq:01"), "byte offset 90: leading zero"},
      {Replaced(good, "jobReq:1", "jobReq:2147483648"), "out of 32-bit range"},
      {Replaced(good, "jobReq:1", "jobReq:"), "expected a decimal integer"},
      {Replaced(good, "\"j\"", "j"), "jobId must be a quoted text"},
      {Replaced(good, "\"j\"", "\"j\\\"\""), "backslash inside jobId"},
      {good + " ", "bytes after the closing \"}\""},
      {Replaced(good, ",jobStatus:2}", "}"), "expected \",\""},
  };
  for (const auto& [text, message] : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseJobText(text, &job, &error));
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

TEST(RequestHeadTest, KeepsHeaderLinesAsTheyArrivedAndRefusesBadFraming) {
  RecordedRequest r;
  std::string error;
  ASSERT_TRUE(
      ParseRequestHead("POST /a?b=1 HTTP/1.1\r\nHost: "
                       "x\r\nZ:1\r\nAuthorization:Bearer t\r\n\r\n",
                       &r, &error))
      << error;
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/a?b=1");
  // Lines are kept byte for byte, with or without a blank after the colon, so code that checks the
  // exact form can still see it. Header() works on top of them: it ignores case in the name and
  // returns the value alone.
  EXPECT_EQ(r.headerLines, (std::vector<std::string>{
                               "Host: x", "Z:1", "Authorization:Bearer t"}));
  EXPECT_EQ(r.Header("authorization"), "Bearer t");
  EXPECT_EQ(r.Path(), "/a");
  EXPECT_EQ(r.Query(), "b=1");

  using namespace std::string_literals;
  // The s suffix keeps the NUL inside two of the heads; as plain literals they would end there.
  // "GET / HTTP/1.1" is 14 bytes long, so the bare LF after it is byte 14.
  const std::pair<std::string, const char*> refused[] = {
      {"GET / HTTP/1.1\nHost: x\r\n\r\n", "byte offset 14: bare LF"},
      {"G\0T / HTTP/1.1\r\n\r\n"s, "method is not a token"},
      {"GET / HTTP/1.1\r\nA\0: x\r\n\r\n"s,
       "header line 1: header name holds byte 1 outside the token set"},
      {"GET / HTTP/1.0\r\n\r\n", "only HTTP/1.1"},
      {"GET  / HTTP/1.1\r\n\r\n", "request line must be"},
      {"GET x HTTP/1.1\r\n\r\n", "target must begin with \"/\""},
      {"GET / HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", "obsolete line folding"},
      {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", "outside the token set"},
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", "no \"name:\""},
  };
  for (const auto& [head, message] : refused) {
    SCOPED_TRACE(QuotableText(head));
    RecordedRequest bad;
    EXPECT_FALSE(ParseRequestHead(head, &bad, &error));
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

TEST(RequestHeadTest, BodyFramingComesFromContentLengthOnly) {
  struct Case {
    std::vector<std::string> headers;
    bool ok;
    size_t length;
    // Checked for refused requests too, unlike length and expectContinue, which count only when ok
    // is true.
    bool close;
    bool expectContinue;
    const char* message;
  };
  // The limit of 2048 is inclusive, and no Content-Length means an empty body. Two Content-Length
  // headers are refused even when they agree, and a 13-digit number is refused as not decimal, not
  // as too long.
  const Case cases[] = {
      {{"Host: x"}, true, 0, false, false, ""},
      {{"Host: x", "Content-Length: 1024", "connection: Close",
        "Expect: 100-continue"},
       true,
       1024,
       true,
       true,
       ""},
      {{"Host: x", "Content-Length: 2048"}, true, 2048, false, false, ""},
      {{"Host: x", "Content-Length: 2049"},
       false,
       0,
       false,
       false,
       "body longer than 2048 bytes"},
      {{"Host: x", "Content-Length: 1", "Content-Length: 1"},
       false,
       0,
       false,
       false,
       "more than one Content-Length header"},
      {{"Host: x", "Content-Length: -1"},
       false,
       0,
       false,
       false,
       "not a decimal number"},
      {{"Host: x", "Content-Length: 1234567890123"},
       false,
       0,
       false,
       false,
       "not a decimal number"},
      {{"Host: x", "Transfer-Encoding: chunked", "Connection: close"},
       false,
       0,
       true,
       false,
       "Transfer-Encoding is not accepted"},
      {{}, false, 0, false, false, "exactly one Host header"},
      {{"Host: x", "host: y"},
       false,
       0,
       false,
       false,
       "exactly one Host header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.headers));
    RecordedRequest r;
    // The lines are set directly, so framing is tested without going through ParseRequestHead.
    r.headerLines = c.headers;
    BodyFraming framing;
    std::string error;
    ASSERT_EQ(ParseBodyFraming(r, 2048, &framing, &error), c.ok) << error;
    // Stands outside the branch on purpose: the chunked request is refused, yet its "Connection:
    // close" still has to be reported.
    EXPECT_EQ(framing.close, c.close);
    if (c.ok) {
      EXPECT_EQ(framing.length, c.length);
      EXPECT_EQ(framing.expectContinue, c.expectContinue);
    } else {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

TEST(QuotableTextTest, KeepsWellFormedUtf8AndEscapesEveryOtherByte) {
  // Every byte of a malformed sequence is escaped on its own as four ASCII characters, and reading
  // resumes at the next byte: in "\xC3(" the bracket survives. A NUL is well-formed UTF-8 and
  // stays as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"plain \"text\"", "plain \"text\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xFF", "\\xFF"},
      {"\x80x", "\\x80x"},
      {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong "/"
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},           // overlong, three bytes
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xC3", "\\xC3"},                             // cut short at the end
      {"\xE2\x82", "\\xE2\\x82"},
      {"\xC3(", "\\xC3("},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(QuotableText(input), expected);
    // What the answers are built from: never an exception.
    EXPECT_NO_THROW(HttpResponse::Error(400, input));
    EXPECT_NO_THROW(HttpResponse::OAuthError(400, input, input));
  }
  // The last argument turns parse exceptions off; a bad body would give a discarded value instead.
  nlohmann::json answer = nlohmann::json::parse(
      HttpResponse::Error(400, "got \"\xFF\"").body, nullptr, false);
  EXPECT_EQ(answer["error"]["message"], "got \"\\xFF\"");
}

TEST(CloudStateTest, RoundTripsAndNamesTheBrokenMember) {
  CloudState state;
  CloudUser user;
  user.name = "u";
  user.password = "p";
  user.devices = nlohmann::json::array({MakeDevice("d", "P", "S", "N")});
  state.users.push_back(user);
  // The values go in by position, so the order of the client's members matters; the third is
  // redirectUri, as checked below.
  state.clients.push_back({"1", "s", "r", "sc"});
  state.printOutputDir = "/out";
  state.printDelayMs = 5;
  CloudState back;
  std::string error;
  // Goes through text, not just the JSON value, and asserts success before the first user and
  // client are indexed below.
  ASSERT_TRUE(ParseCloudState(CloudStateToJson(state).dump(), &back, &error));
  EXPECT_EQ(back.users[0].devices, state.users[0].devices);
  EXPECT_EQ(back.clients[0].redirectUri, "r");
  EXPECT_EQ(back.printDelayMs, 5);

  // Each error names the member at fault, with the index for one inside an array, as in
  // "users[0]". A negative delay is refused, and printOutputDir may not be left out even when both
  // lists are empty.
  const std::pair<const char*, const char*> refused[] = {
      {"[]", "not a JSON object"},
      {"{\"clients\":[]}", "\"users\" must be an array"},
      {"{\"users\":[{\"name\":\"u\"}],\"clients\":[]}",
       "users[0]: member \"password\" must be a string"},
      {"{\"users\":[],\"clients\":[],\"printOutputDir\":\"/o\","
       "\"printDelayMs\":-1}",
       "printDelayMs"},
      {"{\"users\":[],\"clients\":[]}", "\"printOutputDir\" must be a string"},
  };
  for (const auto& [text, message] : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseCloudState(text, &back, &error));
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace skyquill::test
