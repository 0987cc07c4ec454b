// SPDX-License-Identifier: Apache-2.0
// JSON-text utilities over nlohmann json. Every operation parses without
// exceptions and guards the rest, so none of them ever throws.
#include "json_sdk.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// The top-level object of `text`; discarded when it is not one.
Json ParseObject(const std::string& text) {
  Json document = Json::parse(text, nullptr, false);
  // Arrays, scalars and failed parses all become one discarded value, so callers need only test
  // is_object().
  if (!document.is_object()) return Json(Json::value_t::discarded);
  return document;
}

}  // namespace

// Accepts any JSON value: "[1]" and "5" are valid here, while the lookups below return false for
// them.
bool JsonSdk::IsJsonValid(const std::string& text) {
  try {
    return !Json::parse(text, nullptr, false).is_discarded();
  } catch (...) {
    return false;
  }
}

// Looks at top-level keys only; a key whose value is null still counts as present.
bool JsonSdk::IsContainJsonKey(const std::string& text,
                               const std::string& key) {
  try {
    const Json document = ParseObject(text);
    return document.is_object() && document.contains(key);
  } catch (...) {
    return false;
  }
}

// No conversion takes place: for {"a":5}, key "a" gives false. value is written only on success,
// so a caller's default survives a failure.
bool JsonSdk::GetJsonStringValueByKey(const std::string& text,
                                      const std::string& key,
                                      std::string& value) {
  try {
    const Json document = ParseObject(text);
    if (!document.is_object()) return false;
    const auto found = document.find(key);
    if (found == document.end() || !found->is_string()) return false;
    value = found->get<std::string>();
    return true;
  } catch (...) {
    return false;
  }
}

// False covers both an absent key and a value of another type; an empty array gives true.
bool JsonSdk::IsJsonValueArrayType(const std::string& text,
                                   const std::string& key) {
  try {
    const Json document = ParseObject(text);
    if (!document.is_object()) return false;
    const auto found = document.find(key);
    return found != document.end() && found->is_array();
  } catch (...) {
    return false;
  }
}

// index counts from zero. In {"list":[{"id":"a"},{"id":"b"}]}, index 1 with member "id" yields
// "b", and index 2 returns false.
bool JsonSdk::GetJsonArrayStringValueByKey(const std::string& text,
                                           const std::string& arrayKey,
                                           const std::string& memberKey,
                                           std::string& value, int index) {
  try {
    const Json document = ParseObject(text);
    if (!document.is_object() || index < 0) return false;
    const auto array = document.find(arrayKey);
    if (array == document.end() || !array->is_array() ||
        static_cast<size_t>(index) >= array->size()) {
      return false;
    }
    // The bounds check above must come first, since operator[] on a const array does not check the
    // index.
    const Json& element = (*array)[static_cast<size_t>(index)];
    if (!element.is_object()) return false;
    const auto member = element.find(memberKey);
    if (member == element.end() || !member->is_string()) return false;
    value = member->get<std::string>();
    return true;
  } catch (...) {
    return false;
  }
}

// An existing key is overwritten in its place: adding b=3 to {"b":"1","a":"2"} gives
// {"b":"3","a":"2"}. On failure text keeps its old content; on success it is rewritten in compact
// form, losing its original whitespace.
bool JsonSdk::AddStringPairsToJsonString(
    std::string& text, const std::pair<std::string, std::string>& pair) {
  try {
    // ordered_json keeps members in the order they were added.
    nlohmann::ordered_json document =
        text.empty() ? nlohmann::ordered_json::object()
                     : nlohmann::ordered_json::parse(text, nullptr, false);
    // Rejects malformed text as well as arrays and scalars, on which the member assignment below
    // could throw.
    if (!document.is_object()) return false;
    document[pair.first] = pair.second;
    // Bytes that are not UTF-8 become U+FFFD instead of an exception.
    text = document.dump(-1, ' ', false, Json::error_handler_t::replace);
    return true;
  } catch (...) {
    return false;
  }
}
