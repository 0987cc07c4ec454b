// SPDX-License-Identifier: Apache-2.0
// The job and printer as the execute request describes them to the print
// service ("printInfo"), and the job text that travels in its "data" member.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace SkyquillSdk {

struct PrintInfo {
  std::string data;
  std::string prodId;
  std::string sid;
  std::string sn;
};

inline void to_json(nlohmann::json& j, const PrintInfo& info) {
  j = nlohmann::json{{"data", info.data},
                     {"prodId", info.prodId},
                     {"sid", info.sid},
                     {"sn", info.sn}};
}

// The service expects this unquoted-key form, so it is not JSON; it travels
// as one JSON string.
inline std::string BuildJobText(const std::string& jobId, int32_t jobReq,
                                int32_t jobStatus) {
  return "{binding_type:0,copies:1,duplex_type:0,paperSize:0,paperType:0,"
         "scaling:0,jobId:\"" +
         jobId + "\",jobReq:" + std::to_string(jobReq) +
         ",jobStatus:" + std::to_string(jobStatus) + "}";
}

}  // namespace SkyquillSdk
