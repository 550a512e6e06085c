/*
 * Extracts version and build texts by trying a list of regular expressions in order and taking the
 * first that fits. The three lists are compiled on first use and then shared; parse() works with
 * whichever list the caller passes. Each list ends in .*, which hands over the text as it is, so
 * more specific patterns must stand before it.
 */
#include "engine/updates/core/VersionParser.h"

#include <re2/re2.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace tovra::updates {
namespace {

using Component = VersionParser::Pattern::Component;

std::vector<VersionParser::Pattern> compile(
    std::initializer_list<std::pair<const char*, std::map<Component, int>>> list) {
    std::vector<VersionParser::Pattern> out;
    for (const auto& [expression, fields] : list) {
        auto regex = std::make_shared<const re2::RE2>(expression);
        if (!regex->ok())
            std::abort();  // the lists are constants
        out.push_back({std::move(regex), fields});
    }
    return out;
}

}  // namespace

const std::vector<VersionParser::Pattern>& VersionParser::versionNumberPatterns() {
    // A function-local static is initialised once, even with several threads calling, and the
    // returned reference stays valid afterwards.
    static const auto list = compile({
        {"Build (.*)", {{Component::versionNumber, 1}}},
        {"v(.*)", {{Component::versionNumber, 1}}},
        {"(.*)-HEAD-.*", {{Component::versionNumber, 1}}},
        {"(.*)-stable.*", {{Component::versionNumber, 1}}},
        {"(.*).osx.*", {{Component::versionNumber, 1}}},
        {"(.*) \\(r.*\\)", {{Component::versionNumber, 1}}},
        {"(.*)-release", {{Component::versionNumber, 1}}},
        {"(.*)-latest", {{Component::versionNumber, 1}}},
        {"(.*)-demo", {{Component::versionNumber, 1}}},
        {".*", {{Component::versionNumber, 0}}},
    });
    return list;
}

const std::vector<VersionParser::Pattern>& VersionParser::buildNumberPatterns() {
    // Works on the same decorated texts as the version list: from "1.0 (r55)" that one takes 1.0
    // and this one 55.
    static const auto list = compile({
        {"[A-Z]{2}-(.*)", {{Component::buildNumber, 1}}},
        {"(.*)/(.*)", {{Component::buildNumber, 2}}},
        {".* \\(r(.*)\\)", {{Component::buildNumber, 1}}},
        {".*", {{Component::buildNumber, 0}}},
    });
    return list;
}

const std::vector<VersionParser::Pattern>& VersionParser::combinedVersionPatterns() {
    // Splits at the first comma or hyphen and stops at the next: "1.2.3,456" gives version 1.2.3
    // and build 456. A text with neither falls to .* and has no build.
    static const auto list = compile({
        {"^^(?:(?:([^,-]*)[,-]){1}([^,-]*))",
         {{Component::versionNumber, 1}, {Component::buildNumber, 2}}},
        {".*", {{Component::versionNumber, 0}}},
    });
    return list;
}

Version VersionParser::parse(std::string_view text, const std::vector<Pattern>& patterns) {
    for (const Pattern& p : patterns) {
        // One more than the capturing groups, since slot 0 holds the whole match.
        const int groups = p.regex->NumberOfCapturingGroups() + 1;
        std::vector<re2::StringPiece> match(static_cast<std::size_t>(groups));
        if (!p.regex->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                            re2::RE2::UNANCHORED, match.data(), groups))
            continue;
        // .* also matches an empty text; skipping it here leaves both fields absent instead of
        // present but empty.
        if (text.empty() || p.components.empty())
            continue;
        Version v;
        bool taken = false;
        for (const auto& [field, group] : p.components) {
            // RE2 gives a null pointer for a group that took no part in the match, whereas a group
            // that matched nothing has a pointer and is stored as an empty string.
            if (group >= groups || match[static_cast<std::size_t>(group)].data() == nullptr)
                continue;
            std::string value(match[static_cast<std::size_t>(group)]);
            (field == Component::versionNumber ? v.versionNumber : v.buildNumber) =
                std::move(value);
            taken = true;
        }
        if (taken)
            return v;
    }
    return {};
}

}  // namespace tovra::updates
