// SPDX-License-Identifier: Apache-2.0
// Reading and writing the state file.
#include "cloud_state.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ipp_forwarder.h"

namespace skyquill::cloud {

// Turns the state file's JSON text into a CloudState and back. Loading reads the whole file and
// hands it to ParseCloudState, which fills a separate CloudState and moves it to the caller only
// once the checks have passed. Parsing lifts a device's "ippUri" into a map keyed by devInfo.sn,
// writing puts it back, and PrinterUriOf searches that map before using the state-wide printer.
// DeviceSn supplies the key both ways; it returns a pointer into the device object, good only
// while that object keeps its "sn", and null for odd shapes.
const nlohmann::json* DeviceSn(const nlohmann::json& device) {
  if (!device.is_object()) return nullptr;
  auto info = device.find("devInfo");
  if (info == device.end() || !info->is_object()) return nullptr;
  auto sn = info->find("sn");
  return sn != info->end() && sn->is_string() ? &*sn : nullptr;
}

namespace {

// A missing member and one of another type give the same message, such as: users[0]: member "name"
// must be a string. An empty string passes.
bool StringMember(const nlohmann::json& object, const char* name,
                  const std::string& where, std::string* out,
                  std::string* error) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) {
    *error = where + ": member \"" + name + "\" must be a string";
    return false;
  }
  *out = it->get<std::string>();
  return true;
}

// Moves each device's "ippUri" out of the device object into `user`.
bool TakeIppUris(const std::string& where, CloudUser* user,
                 std::string* error) {
  for (size_t i = 0; i < user->devices.size(); ++i) {
    nlohmann::json& d = user->devices[i];
    // Devices without "ippUri" stay as they are, whatever their shape; only those with one must
    // have a serial number, because it becomes the map key.
    if (!d.is_object() || !d.contains("ippUri")) continue;
    std::string at = where + ".devices[" + std::to_string(i) + "]";
    const nlohmann::json* sn = DeviceSn(d);
    if (!sn || !d["ippUri"].is_string()) {
      *error = at + ": member \"ippUri\" must be a string, on a device " +
               "with devInfo.sn";
      return false;
    }
    // The parsed address is dropped: parsing only checks the URI here, and the map keeps the text
    // as written, so saving gives back the same string.
    IppPrinterAddress address;
    std::string why;
    if (!ParseIppPrinterUri(d["ippUri"], &address, &why)) {
      *error = at + ": " + why;
      return false;
    }
    // Copied before the erase below removes it. If two devices of one user share an sn, they share
    // one entry and the later URI wins.
    user->ippUris[sn->get<std::string>()] = d["ippUri"];
    d.erase("ippUri");
  }
  return true;
}

}  // namespace

bool ParseCloudState(const std::string& text, CloudState* state,
                     std::string* error) {
  // The false turns exceptions off, so bad JSON comes back as a discarded value and ends in the
  // error below.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *error = "state: not a JSON object";
    return false;
  }
  // Filled apart from *state, so a failed parse leaves the caller's state untouched. Success
  // replaces all of it, including forwardIppUri, which is never read here and ends up empty; set
  // that one after loading.
  CloudState parsed;
  auto users = doc.find("users");
  if (users == doc.end() || !users->is_array()) {
    *error = "state: member \"users\" must be an array";
    return false;
  }
  for (size_t i = 0; i < users->size(); ++i) {
    const auto& u = (*users)[i];
    std::string where = "users[" + std::to_string(i) + "]";
    if (!u.is_object()) {
      *error = where + ": not an object";
      return false;
    }
    CloudUser user;
    if (!StringMember(u, "name", where, &user.name, error) ||
        !StringMember(u, "password", where, &user.password, error)) {
      return false;
    }
    // "devices" may be absent, which leaves the user an empty array; if present it must be an
    // array, but its elements are not checked for shape.
    if (u.contains("devices")) {
      if (!u["devices"].is_array()) {
        *error = where + ": member \"devices\" must be an array";
        return false;
      }
      user.devices = u["devices"];
      if (!TakeIppUris(where, &user, error)) return false;
    }
    parsed.users.push_back(std::move(user));
  }
  auto clients = doc.find("clients");
  if (clients == doc.end() || !clients->is_array()) {
    *error = "state: member \"clients\" must be an array";
    return false;
  }
  for (size_t i = 0; i < clients->size(); ++i) {
    const auto& c = (*clients)[i];
    std::string where = "clients[" + std::to_string(i) + "]";
    if (!c.is_object()) {
      *error = where + ": not an object";
      return false;
    }
    CloudClient client;
    if (!StringMember(c, "clientId", where, &client.clientId, error) ||
        !StringMember(c, "secret", where, &client.secret, error) ||
        !StringMember(c, "redirectUri", where, &client.redirectUri, error) ||
        !StringMember(c, "scope", where, &client.scope, error)) {
      return false;
    }
    parsed.clients.push_back(std::move(client));
  }
  if (!StringMember(doc, "printOutputDir", "state", &parsed.printOutputDir,
                    error)) {
    return false;
  }
  if (doc.contains("printDelayMs")) {
    const auto& delay = doc["printDelayMs"];
    // The type test comes first because get would throw on a string, and it also turns away 1.5.
    // The upper limit keeps the later conversion to int within range.
    if (!delay.is_number_integer() || delay.get<int64_t>() < 0 ||
        delay.get<int64_t>() > 3600000) {
      *error = "state: member \"printDelayMs\" must be an integer 0..3600000";
      return false;
    }
    parsed.printDelayMs = delay.get<int>();
  }
  if (doc.contains("ippTimeoutMs")) {
    const auto& timeout = doc["ippTimeoutMs"];
    // Unlike the print delay, 0 is refused here: 1 is the smallest time-out.
    if (!timeout.is_number_integer() || timeout.get<int64_t>() < 1 ||
        timeout.get<int64_t>() > 600000) {
      *error = "state: member \"ippTimeoutMs\" must be an integer 1..600000";
      return false;
    }
    parsed.ippTimeoutMs = timeout.get<int>();
  }
  *state = std::move(parsed);
  return true;
}

bool LoadCloudState(const std::string& path, CloudState* state,
                    std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read state file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  // An empty file gives empty text, which the parser then refuses as not a JSON object.
  text << in.rdbuf();
  return ParseCloudState(text.str(), state, error);
}

nlohmann::json CloudStateToJson(const CloudState& state) {
  nlohmann::json users = nlohmann::json::array();
  for (const auto& u : state.users) {
    // A copy, so the URIs added below reach the file but not the device objects in the state.
    nlohmann::json devices = u.devices;
    for (auto& d : devices) {
      const nlohmann::json* sn = DeviceSn(d);
      if (!sn) continue;
      auto uri = u.ippUris.find(sn->get<std::string>());
      // Undoes what parsing took out: a device read with an "ippUri" is written with it again.
      if (uri != u.ippUris.end()) d["ippUri"] = uri->second;
    }
    users.push_back(
        {{"name", u.name}, {"password", u.password}, {"devices", devices}});
  }
  nlohmann::json clients = nlohmann::json::array();
  for (const auto& c : state.clients) {
    clients.push_back({{"clientId", c.clientId},
                       {"secret", c.secret},
                       {"redirectUri", c.redirectUri},
                       {"scope", c.scope}});
  }
  nlohmann::json doc = {{"users", users},
                        {"clients", clients},
                        {"printOutputDir", state.printOutputDir},
                        {"printDelayMs", state.printDelayMs}};
  // Left out at the default: 10000 is not written, and a file without the member reads back as
  // 10000.
  if (state.ippTimeoutMs != kDefaultIppTimeoutMs) {
    doc["ippTimeoutMs"] = state.ippTimeoutMs;
  }
  return doc;
}

bool SaveCloudState(const std::string& path, const CloudState& state,
                    std::string* error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << CloudStateToJson(state).dump(2) << "\n";
  // A failed open also lands here, since writing to a failed stream does nothing and leaves it
  // failed.
  if (!out) {
    *error = "cannot write state file " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string PrinterUriOf(const CloudState& state, const std::string& user,
                         const std::string& sn) {
  for (const auto& u : state.users) {
    if (u.name != user) continue;
    auto it = u.ippUris.find(sn);
    // A match without an entry for this sn does not end the search, so an unknown user and a
    // device without its own printer both reach the fallback below.
    if (it != u.ippUris.end()) return it->second;
  }
  return state.forwardIppUri;
}

nlohmann::json MakeDevice(const std::string& devId, const std::string& prodId,
                          const std::string& sn, const std::string& devName) {
  // A braced list of pairs that each begin with a string becomes a JSON object, so this gives an
  // object with "devInfo" nested in it.
  return {{"devId", devId},
          {"devInfo", {{"prodId", prodId}, {"sn", sn}, {"devName", devName}}}};
}

}  // namespace skyquill::cloud
