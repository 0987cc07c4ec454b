// SPDX-License-Identifier: Apache-2.0
// The print service request bodies as the print cloud expects them, written
// out independently of the code that builds them.
#pragma once

#include <cstdint>
#include <string>

namespace skyquill::test {

// "@ID@" is where the (escaped) folder identifier goes.
inline constexpr char kExpectedUploadHead[] =
    R"(--OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO
Content-Type: application/json

{
"appProperties": {
"test1":"value1"
},
"writerHasCopyPermission": true,
"description": "test_print",
"originalFilename": "test.prn",
"fileName":"test.prn",
"favorite":"true",
"properties": {
"additionalProp1": "string1",
"additionalProp2": "string2",
"additionalProp3": "string3"
},
"parents":null,
"parentFolder":"@ID@",
"writersHasSharePermission": true
}
--OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO
Content-Type: application/octet-stream

)";
inline constexpr char kExpectedUploadTail[] =
    "\n--OP8XTaXZ0UZs-Sjlefcj2OWskqXWwVQO--";

inline std::string ExpectedUploadBody(const std::string& escapedId,
                                      const std::string& file) {
  std::string head = kExpectedUploadHead;
  head.replace(head.find("@ID@"), 4, escapedId);
  return head + file + kExpectedUploadTail;
}

// The execute body of the upload flow; texts must need no JSON escaping.
inline std::string ExpectedExecuteBody(const std::string& fileId,
                                       const std::string& jobId, int32_t jobReq,
                                       int32_t jobStatus,
                                       const std::string& prodId,
                                       const std::string& sn) {
  return R"({"convertInfo":{"colorMode":"gray","exportType":"prn",)"
         R"("fitToHeight":0,"fitToWidth":0,"imageDpi":600,)"
         R"("isHorizontal":false,"paperSize":0,"quality":100,)"
         R"("range":"1-10","scale":100,"sheetCount":1,"sheetIndex":0,)"
         R"("showComments":false},"filesList":[{"id":")" +
         fileId +
         R"("}],"printInfo":{"data":"{binding_type:0,copies:1,)"
         R"(duplex_type:0,paperSize:0,paperType:0,scaling:0,jobId:\")" +
         jobId + R"(\",jobReq:)" + std::to_string(jobReq) +
         ",jobStatus:" + std::to_string(jobStatus) + R"(}","prodId":")" +
         prodId + R"(","sid":"printParameter","sn":")" + sn + R"("}})";
}

}  // namespace skyquill::test
