// A small JSON reader, enough for Google Benchmark's output: objects, arrays, strings,
// numbers (including the inf and nan it may print), true, false and null.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct Json {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;                            // kArray
  std::vector<std::pair<std::string, Json>> members;  // kObject, in file order

  // The member `key` of an object, or nullptr.
  const Json* Find(const std::string& key) const;
};

// Parses `text`; false (with `error` saying where) when it is not one JSON value.
bool ParseJson(const std::string& text, Json* value, std::string* error);
