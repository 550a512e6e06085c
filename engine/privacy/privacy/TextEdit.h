#pragma once

// Edits inside settings files that must survive: one member of a JSON document, one parameter
// (or a whole section) of an INI file. The rest of the file stays as the format allows.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Expected.h"

namespace tovra::privacy {

// A JSON value that keeps member order, repeated keys and the literal text of numbers.
struct OrderedValue {
    enum class Kind { null, boolean, number, string, array, object };
    struct kv;
    Kind kind = Kind::null;
    bool boolean = false;
    std::string text;  // a number's literal text or a string's bytes
    std::vector<OrderedValue> items;
    std::vector<kv> object;
};
struct OrderedValue::kv {
    std::string key;
    OrderedValue val;
};

base::Expected<OrderedValue, std::string> parseOrdered(std::string_view text);
base::Expected<OrderedValue, std::string> readJSON(const std::string& path);
std::vector<std::string> jsonPath(std::string_view address);
bool removeAt(OrderedValue& value, const std::vector<std::string>& names);
OrderedValue trimmed(OrderedValue value);
std::string encodeOrdered(const OrderedValue& value);

bool probeJSON(const std::string& path, const std::string& address);
base::Expected<bool, std::string> applyJSON(const std::string& path, const std::string& address);

struct IniResult {
    std::string content;
    bool found = false;
    bool complete = true;  // false when a line was too long to read
};
IniResult iniEdit(std::string_view content, const std::string& section,
                  const std::string& parameter);
bool probeINI(const std::string& path, const std::string& section, const std::string& parameter);
base::Expected<bool, std::string> applyINI(const std::string& path, const std::string& section,
                                           const std::string& parameter);

// Replaces the file's content keeping its permission bits. A symbolic link is followed: the
// file it points at is replaced in its own folder and the link stays. Refused when that file is
// not a regular file of this user.
std::string writeKeepingMode(const std::string& path, std::string_view content);

}  // namespace tovra::privacy
