// The common fields of the JSON records `info --json` and `check --json` write (docs/json.md).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "zunhost/errors.h"

namespace zunhost {

// The version of the records (docs/json.md).
constexpr int kJsonSchema = 2;

// One line of JSON; bytes that are not UTF-8 become U+FFFD.
std::string dump(const nlohmann::json& j);
// A record's start: the schema and the file's name (with fileHex when the name is not UTF-8).
nlohmann::json fileRecord(const std::string& file);
// The record of a file that failed: its message (`message`, where a front end words it with
// its hints; else the error's own), code and exit status.
nlohmann::json errorJson(const std::string& file, const Error& e, const std::string& message = {});

}  // namespace zunhost
