// SPDX-License-Identifier: Apache-2.0
// Every result code of the library has one disposition for an IPP job, and
// its message tells the code's meaning from the public header.
#include "job_outcome.h"

#include <gtest/gtest.h>
#include <pappl/pappl.h>

#include "skyquill/skyquill.h"

namespace skyquill::printer_app {
namespace {

// Checks how a result code of the library is turned into the fate of an IPP job: printed, aborted,
// tried again, or held with the printer stopped. A table pairs codes with dispositions, and the
// parameterized test checks that the job reasons and the message agree with each pair. Separate
// tests cover success, the unknown printer and the step that ends a job after repeated attempts.
struct CodeCase {
  int32_t code;
  Disposition disposition;
};

class OutcomeOfCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(OutcomeOfCode, HasItsDispositionReasonsAndMeaning) {
  const JobOutcome outcome =
      OutcomeOf("SkyquillDataUpload", GetParam().code, "SQ-P100");
  EXPECT_EQ(outcome.disposition, GetParam().disposition);
  const ResultCodeText* text = FindResultCodeText(GetParam().code);
  // Stops the test here if the code has no text, because the next check dereferences the pointer.
  ASSERT_NE(text, nullptr);
  EXPECT_NE(outcome.message.find(text->meaning), std::string::npos)
      << outcome.message;
  EXPECT_NE(outcome.message.find(std::to_string(GetParam().code)),
            std::string::npos);
  // The job reasons are bit flags, so each one is tested by itself. A stopped printer carries the
  // aborted flag as well; what tells a plain abort apart is that the stopped flag is missing.
  switch (GetParam().disposition) {
    case Disposition::kStopPrinter:
      EXPECT_TRUE(outcome.jobReasons & PAPPL_JREASON_PRINTER_STOPPED);
      EXPECT_TRUE(outcome.jobReasons & PAPPL_JREASON_ABORTED_BY_SYSTEM);
      EXPECT_NE(outcome.message.find("resume"), std::string::npos);
      break;
    case Disposition::kAbortJob:
      EXPECT_TRUE(outcome.jobReasons & PAPPL_JREASON_ABORTED_BY_SYSTEM);
      EXPECT_FALSE(outcome.jobReasons & PAPPL_JREASON_PRINTER_STOPPED);
      break;
    case Disposition::kRetry:
      EXPECT_TRUE(outcome.jobReasons & PAPPL_JREASON_JOB_QUEUED);
      EXPECT_NE(outcome.message.find("tried again"), std::string::npos);
      break;
    // No row of the table expects this value; success is checked in its own test below.
    case Disposition::kPrinted:
      break;
  }
}

// The table is kept by hand, so a new result code needs a row here. Account, terms and
// printer-not-found codes stop the printer, a failed transport or a missing token, domain, list or
// URL is retried, and answers that cannot be used abort the job.
INSTANTIATE_TEST_SUITE_P(
    Codes, OutcomeOfCode,
    ::testing::Values(
        CodeCase{kAccountNotBound, Disposition::kStopPrinter},
        CodeCase{kAccountStateUnusable, Disposition::kStopPrinter},
        CodeCase{kNoSmartHomeToken, Disposition::kRetry},
        CodeCase{kNoSmartHomeDomain, Disposition::kRetry},
        CodeCase{kNoDeviceList, Disposition::kRetry},
        CodeCase{kNoPrintCloudToken, Disposition::kRetry},
        CodeCase{kNoPrintServiceUrl, Disposition::kRetry},
        CodeCase{kTermsNotAccepted, Disposition::kStopPrinter},
        CodeCase{kPrinterNotFound, Disposition::kStopPrinter},
        CodeCase{kExecuteResponseNotJson, Disposition::kAbortJob},
        CodeCase{kResponseMemberMissing, Disposition::kAbortJob},
        CodeCase{kJsonReadError, Disposition::kAbortJob},
        CodeCase{kPrintTransportFailed, Disposition::kRetry},
        CodeCase{kHeaderTextRefused, Disposition::kAbortJob}),
    [](const ::testing::TestParamInfo<CodeCase>& info) {
      // The code becomes part of the test name, which works for non-negative values only, as a
      // minus sign is not allowed there.
      return "Code" + std::to_string(info.param.code);
    });

TEST(OutcomeOf, SuccessIsPrintedWithoutAMessage) {
  const JobOutcome outcome = OutcomeOf("SkyquillDataUpload", kSuccess, "P");
  EXPECT_EQ(outcome.disposition, Disposition::kPrinted);
  EXPECT_TRUE(outcome.jobReasons & PAPPL_JREASON_JOB_COMPLETED_SUCCESSFULLY);
  EXPECT_TRUE(outcome.message.empty());
}

// The message carries the name of the call, the number 1010 behind kPrinterNotFound, the product
// id that was looked for, and the form a device URI must have.
TEST(OutcomeOf, UnknownPrinterNamesTheProductAndTheUri) {
  const JobOutcome outcome = OutcomeOf("StartSkyquill", kPrinterNotFound,
                                       "SQ-X9");
  EXPECT_NE(outcome.message.find("StartSkyquill returned 1010"),
            std::string::npos);
  EXPECT_NE(outcome.message.find("product id SQ-X9"), std::string::npos);
  EXPECT_NE(outcome.message.find("skyquill://PRODUCT-ID/DEVICE-ID"),
            std::string::npos);
}

// GiveUp() takes the outcome of the last attempt and the number of attempts. It turns a retry into
// an abort and must also drop the promise of another try from the message, since none will follow.
TEST(GiveUp, EndsARetriedJobWithAnError) {
  const JobOutcome outcome =
      GiveUp(OutcomeOf("SkyquillDataUpload", kPrintTransportFailed, "P"), 3);
  EXPECT_EQ(outcome.disposition, Disposition::kAbortJob);
  EXPECT_TRUE(outcome.jobReasons & PAPPL_JREASON_ABORTED_BY_SYSTEM);
  EXPECT_EQ(outcome.message.find("tried again"), std::string::npos)
      << outcome.message;
  EXPECT_NE(outcome.message.find("Gave up after 3 attempts"),
            std::string::npos);
}

}  // namespace
}  // namespace skyquill::printer_app
