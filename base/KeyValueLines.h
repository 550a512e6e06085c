#pragma once

// The key=value text of battery.conf, cut into its pairs by one reader, so that the battery tool,
// its helper and the app never read one file two ways.

#include <string_view>
#include <vector>

namespace tovra::base {

struct KeyValue {
    std::string_view key, value;
    friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

// Lines break at LF, CR, VT, FF, NEL, LS and PS (a CR LF pair is one break); a leading UTF-8
// byte-order mark belongs to no key. Each line is cut at its first "=" after any leading ones;
// a line with nothing before or after that "=" gives no pair. Key and value are trimmed of tabs
// and Unicode spaces. Pairs come in file order (a later one overrides an earlier one).
std::vector<KeyValue> keyValueLines(std::string_view utf8);

}  // namespace tovra::base
