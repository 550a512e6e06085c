#pragma once

// Cuts the version and build numbers out of decorated version texts (Build 512, v2.1,
// 3.0-stable, a cask's 1.2.3,456) with ordered lists of regular expressions.

#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/updates/core/Version.h"

namespace re2 {
class RE2;
}

namespace tovra::updates {

struct VersionParser {
    struct Pattern {
        enum class Component { buildNumber, versionNumber };
        std::shared_ptr<const re2::RE2> regex;
        std::map<Component, int> components;  // field -> capture group (0: the whole match)
    };

    static const std::vector<Pattern>& versionNumberPatterns();
    static const std::vector<Pattern>& buildNumberPatterns();
    static const std::vector<Pattern>& combinedVersionPatterns();

    // Never fails: when no pattern fits, both fields are absent.
    static Version parse(std::string_view text, const std::vector<Pattern>& patterns);
};

}  // namespace tovra::updates
