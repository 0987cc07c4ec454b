// SPDX-License-Identifier: Apache-2.0
// Reading "lumo_account.json".
#include "account_config.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace lumo {
namespace {

// A member may be one value or a sequence of them.
template <typename T, typename Convert>
void ReadSequence(const nlohmann::json& document, const char* name,
                  std::vector<T>& out, Convert convert) {
  // An absent member leaves "out" alone, so the default set by AccountConfig stays in force.
  const auto member = document.find(name);
  if (member == document.end()) return;
  std::vector<T> values;
  T value{};
  if (member->is_array()) {
    for (const nlohmann::json& item : *member) {
      // Items that do not convert are dropped, not replaced, so later ones move up: [0, "x", 5]
      // read with ToInt becomes {0, 5}, and the second call gets 5.
      if (convert(item, value)) values.push_back(value);
    }
  } else if (convert(*member, value)) {
    values.push_back(value);
  }
  // An empty array, or one where nothing converts, keeps the default, so parsing leaves no
  // sequence empty.
  if (!values.empty()) out = values;
}

bool ToInt(const nlohmann::json& item, int32_t& value) {
  // The JSON type must be an integer: 1.0, true and "1" are rejected.
  if (!item.is_number_integer()) return false;
  value = item.get<int32_t>();
  return true;
}

// Names match case-sensitively. An unknown one returns false, and ReadSequence then skips it.
bool ToDelivery(const nlohmann::json& item, Delivery& value) {
  if (!item.is_string()) return false;
  const std::string name = item.get<std::string>();
  if (name == "thread")
    value = Delivery::kThread;
  else if (name == "inline")
    value = Delivery::kInline;
  else if (name == "never")
    value = Delivery::kNever;
  else if (name == "null")
    value = Delivery::kNull;
  else if (name == "othertype")
    value = Delivery::kOtherType;
  else
    return false;
  return true;
}

bool ToText(const nlohmann::json& item, std::string& value) {
  if (!item.is_string()) return false;
  value = item.get<std::string>();
  return true;
}

// A missing member and one that is not a string both read as empty text.
std::string Text(const nlohmann::json& document, const char* name) {
  const auto member = document.find(name);
  return member != document.end() && member->is_string()
             ? member->get<std::string>()
             : std::string();
}

}  // namespace

AccountConfig ParseAccountConfig(const std::string& text) {
  AccountConfig config;
  const nlohmann::json document =
      nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed text parses to a discarded value, which is no object either, so
  // it ends here with the defaults, as a top-level array does.
  if (!document.is_object()) return config;
  config.authorizeUrl = Text(document, "authorizeUrl");
  config.caFile = Text(document, "caFile");
  config.user = Text(document, "user");
  config.password = Text(document, "password");
  config.callLog = Text(document, "callLog");
  ReadSequence(document, "initResults", config.initResults, ToInt);
  ReadSequence(document, "uninitResults", config.uninitResults, ToInt);
  ReadSequence(document, "registerNotifyResults", config.registerNotifyResults,
               ToInt);
  ReadSequence(document, "signInResults", config.signInResults, ToInt);
  ReadSequence(document, "isAccountLoggedIn", config.isAccountLoggedIn, ToInt);
  ReadSequence(document, "delivery", config.delivery, ToDelivery);
  ReadSequence(document, "deliveryDelayMs", config.deliveryDelayMs, ToInt);
  ReadSequence(document, "deliverOnFile", config.deliverOnFile, ToText);
  return config;
}

// A file that cannot be opened yields empty text, which is not valid JSON, so the caller gets the
// defaults and no error.
AccountConfig LoadAccountConfig(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return ParseAccountConfig(text.str());
}

}  // namespace lumo
