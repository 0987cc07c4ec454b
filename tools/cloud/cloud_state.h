// SPDX-License-Identifier: Apache-2.0
// The local cloud's state file: users with their devices, OAuth clients,
// and where printed files land.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace skyquill::cloud {

struct CloudUser {
  std::string name;
  std::string password;
  // Device objects exactly as the device list answers them; each normally
  // {"devId": ..., "devInfo": {"prodId": ..., "sn": ..., "devName": ...}}.
  // Odd shapes are kept so tests can hand the library odd device lists.
  nlohmann::json devices = nlohmann::json::array();
  // devInfo.sn -> the IPP printer its printed tasks go to: a device's
  // "ippUri" in the file, kept out of the device list's answer.
  std::map<std::string, std::string> ippUris;
};

struct CloudClient {
  std::string clientId;
  std::string secret;
  std::string redirectUri;
  std::string scope;
};

constexpr int kDefaultIppTimeoutMs = 10000;

struct CloudState {
  std::vector<CloudUser> users;
  std::vector<CloudClient> clients;
  std::string printOutputDir;
  int printDelayMs = 0;
  // The printer of every device that names none (--forward-ipp; not kept in
  // the file).
  std::string forwardIppUri;
  // Bounds each connect to and each wait for a printer.
  int ippTimeoutMs = kDefaultIppTimeoutMs;
};

// A device object's "devInfo.sn" when it is a string; else null.
const nlohmann::json* DeviceSn(const nlohmann::json& device);

// The printer URI a task of `user`'s device `sn` goes to; empty: none.
std::string PrinterUriOf(const CloudState& state, const std::string& user,
                         const std::string& sn);

// Reads the JSON state text; false with a message naming the member.
bool ParseCloudState(const std::string& text, CloudState* state,
                     std::string* error);
bool LoadCloudState(const std::string& path, CloudState* state,
                    std::string* error);
nlohmann::json CloudStateToJson(const CloudState& state);
bool SaveCloudState(const std::string& path, const CloudState& state,
                    std::string* error);

// A device object of the usual shape.
nlohmann::json MakeDevice(const std::string& devId, const std::string& prodId,
                          const std::string& sn, const std::string& devName);

}  // namespace skyquill::cloud
