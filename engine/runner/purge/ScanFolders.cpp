/*
 * Turns the text of purge-paths.list into the folders to search. readScanFolders loads the file
 * and hands its text, or nothing when there is no file, to parseScanFolders, which splits, trims
 * and checks the lines before it expands and filters them. A refusal returns with `error` set and
 * `folders` empty, so callers need to check `error` before taking an empty list at face value.
 */
#include "engine/runner/purge/ScanFolders.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/AtomicFile.h"
#include "base/EngineLists.h"
#include "base/Utf8.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace {

// The length of the line break at `at`, 0 when there is none: LF, VT, FF, CR (CR LF counts
// once), NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
std::size_t lineBreak(std::string_view t, std::size_t at) {
    const unsigned char c = static_cast<unsigned char>(t[at]);
    if (c == '\r')
        return at + 1 < t.size() && t[at + 1] == '\n' ? 2 : 1;
    if (c >= '\n' && c <= '\f')
        return 1;
    if (c == 0xC2 && at + 1 < t.size() && static_cast<unsigned char>(t[at + 1]) == 0x85)
        return 2;
    if (c == 0xE2 && at + 2 < t.size() && static_cast<unsigned char>(t[at + 1]) == 0x80 &&
        (static_cast<unsigned char>(t[at + 2]) == 0xA8 ||
         static_cast<unsigned char>(t[at + 2]) == 0xA9))
        return 3;
    return 0;
}

// Only "~" and a leading "~/" are replaced: with home "/home/a", "~/src" becomes "/home/a/src", as
// substr(1) keeps the slash.
std::string expand(const std::string& entry, const std::string& home) {
    if (entry == "~")
        return home;
    if (entry.starts_with("~/"))
        return home + entry.substr(1);
    return entry;
}

}  // namespace

ScanFolders parseScanFolders(std::optional<std::string_view> text, const std::string& home) {
    ScanFolders out;
    std::vector<std::string> entries;
    if (text) {
        if (!base::isValidUtf8(*text)) {
            out.error = "purge-paths.list is not UTF-8 text; fix or reset it in Settings";
            return out;
        }
        std::size_t start = 0, line = 0;
        // Runs one step past the last byte, where a pretended break of length 1 closes a final
        // line without one: "a\nb" yields "a" at 1 and "b" at 3.
        for (std::size_t at = 0; at <= text->size();) {
            const std::size_t br = at < text->size() ? lineBreak(*text, at) : 1;
            if (br == 0) {
                ++at;
                continue;
            }
            std::string entry(text->substr(start, at - start));
            // Blank and comment lines count too, so the error names the line's place in the file.
            ++line;
            at += br;
            start = at;
            entry.erase(0, entry.find_first_not_of(" \t"));
            // For a blank line npos + 1 wraps to 0, which is valid on the emptied string.
            entry.erase(entry.find_last_not_of(" \t") + 1);
            if (entry.empty() || entry[0] == '#')
                continue;
            // A control character could make a line that names another folder than it shows.
            if (std::any_of(entry.begin(), entry.end(), [](char c) {
                    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                })) {
                out.error = "purge-paths.list line " + std::to_string(line) +
                            " holds a control character; fix or reset it in Settings";
                return out;
            }
            entries.push_back(entry);
        }
    }
    // Tested before the filtering below: a list holding just "src" gives no folders and no error,
    // not the defaults.
    if (entries.empty())
        for (std::string_view d : base::engine_lists::purgeDefaults)
            entries.emplace_back(d);
    for (const std::string& e : entries) {
        std::string folder = expand(e, home);
        // Trimmed before the duplicate check, so "/a/" and "/a" are one folder; the size test
        // keeps "/" itself.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        // Only absolute folders say where they are; "~user" and relative entries are left out.
        if (folder.empty() || folder[0] != '/')
            continue;
        if (std::find(out.folders.begin(), out.folders.end(), folder) == out.folders.end())
            out.folders.push_back(folder);
    }
    return out;
}

ScanFolders readScanFolders() {
    const std::filesystem::path file = platform::appSupportDir() / "purge-paths.list";
    auto text = base::readRegularFile(file, 1024 * 1024);
    // Only a missing file leads to the defaults; any other failure is reported, so they never
    // silently replace a list that could not be read.
    if (!text && text.error().code != std::errc::no_such_file_or_directory) {
        ScanFolders out;
        out.error = "purge-paths.list cannot be read: " + text.error().message() +
                    "; fix or reset it in Settings";
        return out;
    }
    const std::string home = platform::homeDir().string();
    return text ? parseScanFolders(std::string_view(text.value()), home)
                : parseScanFolders(std::nullopt, home);
}

}  // namespace tovra::engine
