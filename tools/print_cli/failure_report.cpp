// SPDX-License-Identifier: Apache-2.0
// The hints are the tool's own (they name its options and the installation's
// files); what a code means comes from the public header.
#include "failure_report.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "platform/code_page.h"
#include "platform/dynamic_library.h"
#include "skyquill/skyquill.h"

namespace skyquill::print_cli {
namespace {

// The account service's two libraries under this platform's file names.
std::string AccountLibraries() {
  using skyquill::platform::LibraryFileName;
  using skyquill::platform::WideToNarrow;
  // The names are converted to the platform's form so that the hint shows what the user would find
  // on disk, then narrowed for the output stream.
  return WideToNarrow(LibraryFileName(L"VIRorudovEvu.dll")) + " and " +
         WideToNarrow(LibraryFileName(L"lumocore_base.dll"));
}

}  // namespace

// An empty result means there is no advice, and ReportFailure() then leaves out the whole "What to
// try" line. A new result code needs a case here to get a hint.
std::string WhatToTry(int32_t code) {
  switch (code) {
    case kSuccess:
      return "Nothing.";
    case kAccountNotBound:
      return "Check that " + AccountLibraries() +
             " are beside this program and that its account service starts.";
    case kAccountStateUnusable:
      return "Sign in to the account again, then retry.";
    case kNoSmartHomeToken:
      return "Check the account service, the token endpoint in "
             "config/local_config/skyquill_config.xml and the credential "
             "file config/local_config/code_to_at.dat.";
    case kNoSmartHomeDomain:
      return "Check config/local_config/orbisConfig.json and the service "
             "country in the host settings.";
    case kNoDeviceList:
      return "Check that the smart-home cloud is reachable and that its "
             "certificate chains to config/smarthomerootcert.pem.";
    case kNoPrintCloudToken:
      return "Check the sign-in, the print scope in skyquill_config.xml and "
             "the credential file config/local_config/print_code_to_at.dat.";
    case kNoPrintServiceUrl:
      return "Check the com.orvanta.cloud.print route in orbisConfig.json.";
    case kSignInTimedOut:
      return "Check that the account service and the token endpoint respond.";
    case kTermsNotAccepted:
      return "Accept the current terms of use in the host product, then "
             "retry.";
    case kPrinterNotFound:
      return "Check --product: it must match the device's prodId exactly, "
             "letter case included.";
    case kCancelTransportFailed:
      return "Check the network and retry the cancel.";
    case kExecuteResponseNotJson:
      return "The file was uploaded; retry later.";
    // This hint and the next speak of the answer "below", which holds because ReportFailure()
    // prints it after the hint for these codes. Its list of codes and these texts have to change
    // together.
    case kResponseMemberMissing:
      return "Check --device (the device's serial number) against the print "
             "cloud's answer below.";
    case kJsonReadError:
      return "Check that --product and --device are valid UTF-8, and the "
             "print cloud's answer below.";
    case kPrintTransportFailed:
      return "Check that the print service is reachable and that the system "
             "trusts its certificate.";
    case kHeaderTextRefused:
      return "Give --device without line breaks.";
    default:
      return {};
  }
}

LogWindow::LogWindow(std::string path) : path_(std::move(path)) {}

// Call this right before the library call to be reported on; records already in the log are then
// left out.
void LogWindow::Mark() {
  std::ifstream in(path_, std::ios::binary | std::ios::ate);
  // Opened at the end, the stream's position is the file's size. A log that does not exist yet
  // gives 0, so everything the call writes to a new file counts.
  mark_ = in ? static_cast<uint64_t>(in.tellg()) : 0;
}

// Opens the file anew on each call, so it also sees records added since the last one. A log that
// cannot be opened gives an empty list, the same as a call that logged nothing.
std::vector<std::string> LogWindow::RecordsSinceMark() const {
  std::vector<std::string> records;
  std::ifstream in(path_, std::ios::binary);
  if (!in) return records;
  in.seekg(static_cast<std::streamoff>(mark_));
  std::string line;
  while (std::getline(in, line)) {
    // getline() removes only the \n, so a log with \r\n line ends would otherwise leave a \r on
    // each record and defeat the checks for a closing tag.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) records.push_back(line);
  }
  return records;
}

int RecordLevel(const std::string& record) {
  std::istringstream fields(record);
  std::string date, time;
  int level = 0;
  // A record starts with a date of 10 characters, a time of 12 and then the level. A line that
  // does not fit, such as the continuation of a longer message, gets 0 and so is not taken for an
  // error.
  if (!(fields >> date >> time >> level) || date.size() != 10 ||
      time.size() != 12) {
    return 0;
  }
  return level;
}

std::optional<std::string> LastPrintCloudAnswer(
    const std::vector<std::string>& records) {
  // "responseHeader=...,responseBody=<body>(SkyquillSdk::PrintInterface::..)"
  constexpr char kMarker[] = ",responseBody=";
  constexpr char kTag[] = "(SkyquillSdk::PrintInterface::";
  // Searched from the newest record back, so the first match is the last answer.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const size_t body = it->find(kMarker);
    // Taken from the right because the body may hold the same text; the tag that the log itself
    // adds stands at the end.
    const size_t tag = it->rfind(kTag);
    if (body != std::string::npos && tag != std::string::npos && tag > body &&
        it->back() == ')') {
      // sizeof counts the terminating null: the marker takes 15 bytes, and the body starts 14
      // after it.
      const size_t from = body + sizeof kMarker - 1;
      // The log doubles a backslash; line ends stay written as \n and \r so
      // the answer stays on one line.
      std::string answer;
      // Of two backslashes one is kept and the other skipped, so a logged C:\\tmp comes out as
      // C:\tmp, while a single backslash before n is left as it is. The test against tag keeps the
      // look-ahead inside the body.
      for (size_t i = from; i < tag; ++i) {
        answer += (*it)[i];
        if ((*it)[i] == '\\' && i + 1 < tag && (*it)[i + 1] == '\\') ++i;
      }
      return answer;
    }
  }
  return std::nullopt;
}

std::optional<int> CancelAnswerStatus(const std::vector<std::string>& records) {
  // The cancel's response record, as the print request code writes it:
  // "responseHeader=HTTP/1.1 409 ...(SkyquillSdk::PrintInterface::CancelPrint)".
  // An interim answer ("HTTP/1.1 100 Continue") comes first in the same
  // header text, its line ends logged as \r\n; the last status line is the
  // answer.
  constexpr char kMarker[] = "responseHeader=";
  constexpr char kStatusLine[] = "HTTP/";
  constexpr char kLineEnd[] = "\\n";
  constexpr char kTag[] = "(SkyquillSdk::PrintInterface::CancelPrint)";
  // Reads the three digits after the first space. In "HTTP/1.1 409 Conflict" the space is at
  // offset 8, and the digits at 9 to 11 build 4, 40 and 409.
  auto statusAt = [](const std::string& record, size_t at) -> std::optional<int> {
    const size_t space = record.find(' ', at);
    if (space == std::string::npos || space + 3 >= record.size()) {
      return std::nullopt;
    }
    int status = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
      if (record[i] < '0' || record[i] > '9') return std::nullopt;
      status = status * 10 + (record[i] - '0');
    }
    return status;
  };
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const std::string& record = *it;
    const size_t header = record.find(kMarker);
    // The length is tested first because the subtraction below is unsigned and would wrap for a
    // record shorter than the tag.
    if (header == std::string::npos || record.size() < sizeof kTag - 1 ||
        record.compare(record.size() - (sizeof kTag - 1), sizeof kTag - 1,
                       kTag) != 0) {
      continue;
    }
    // Limits the scan to the header, so a line in the body that begins with HTTP/ is not read as a
    // status. Without a body this is npos and the whole record is scanned.
    const size_t body = record.find(",responseBody=", header);
    std::optional<int> last;
    size_t line = header + sizeof kMarker - 1;
    while (line != std::string::npos && line < body) {
      if (record.compare(line, sizeof kStatusLine - 1, kStatusLine) == 0) {
        // A status line without three digits leaves the earlier value in place.
        if (auto status = statusAt(record, line)) last = status;
      }
      // The log holds a line end as the two characters backslash and n, so the search is for those
      // and skips 2. A header with "HTTP/1.1 100 Continue" and then "HTTP/1.1 409 Conflict" sets
      // last to 100, then to 409.
      line = record.find(kLineEnd, line);
      if (line != std::string::npos) line += sizeof kLineEnd - 1;
    }
    // A cancel record without a readable status is passed over, and the search goes on to an older
    // one.
    if (last.has_value()) return last;
  }
  return std::nullopt;
}

void WriteLogErrors(std::ostream& err, const LogWindow& log) {
  std::vector<std::string> errors;
  for (const std::string& record : log.RecordsSinceMark()) {
    // Level 4 is the log's error level; a line that RecordLevel() cannot read gives 0 and is left
    // out.
    if (RecordLevel(record) == 4) errors.push_back(record);
  }
  err << "  The library's log: " << log.Path() << "\n";
  if (errors.empty()) {
    err << "  The call wrote no error record there.\n";
  } else {
    err << "  The errors the call wrote there:\n";
    for (const std::string& record : errors) err << "    " << record << "\n";
  }
  err << std::flush;
}

void ReportFailure(std::ostream& err, const char* function, int32_t code,
                   const LogWindow& log) {
  // Null for a code the public header does not list; the number is then printed without a name and
  // with a general sentence.
  const ResultCodeText* text = FindResultCodeText(code);
  err << "skyquill-print: " << function << " returned " << code;
  if (text != nullptr) err << " (" << text->name << ")";
  err << "\n  What it means: "
      << (text != nullptr ? text->meaning
                          : "This code is not one the library produces.")
      << "\n";
  const std::string hint = WhatToTry(code);
  if (!hint.empty()) err << "  What to try: " << hint << "\n";
  // These codes are about what the print cloud answered, and its answer
  // (error messages and identifiers, never a token) usually says why.
  if (code == kResponseMemberMissing || code == kJsonReadError ||
      code == kExecuteResponseNotJson) {
    // If no print answer was logged since the mark, the line is simply left out.
    if (auto answer = LastPrintCloudAnswer(log.RecordsSinceMark())) {
      err << "  The print cloud's last answer: " << *answer << "\n";
    }
  }
  WriteLogErrors(err, log);
}

}  // namespace skyquill::print_cli
