/*
 * Decodes one cask object of Homebrew's JSON into a CaskEntry. decodeCaskEntry checks the required
 * keys in turn and gives up at the first bad one, while decodeArtifact turns the artifacts one by
 * one into names and identifiers that are merged into the entry's sets. Artifacts of an unfamiliar
 * shape add nothing and do not fail the cask. An OperatingSystemVersionError from reading the
 * macOS version is turned into an error value.
 */
#include "engine/updates/core/CaskRecord.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace tovra::updates {
namespace {

using nlohmann::json;

// A value read as one string or else as an array of strings; none when it is neither.
std::optional<std::vector<std::string>> stringOrStrings(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_string())
        return std::vector<std::string>{it->get<std::string>()};
    if (!it->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const json& e : *it) {
        // One element of another type spoils the whole list, so a caller sees none and not a
        // partial list.
        if (!e.is_string())
            return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

// The first object of an array-valued key, or null when there is none.
const json* firstObject(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array() || it->empty() || !it->front().is_object())
        return nullptr;
    return &it->front();
}

// Path pieces as the system's path helpers take them: trailing slashes do not count.
std::string lastComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
// "Foo.app/" gives "app"; a leading or trailing dot, as in ".app" or "Foo.", gives no extension.
std::string extensionOf(const std::string& path) {
    const std::string last = lastComponent(path);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size())
        return "";
    return last.substr(dot + 1);
}

struct Artifact {
    std::set<std::string> names, identifiers;
};

// None means that this is no usable app artifact, which is not the same as an empty set: an empty
// "app" array still makes decodeArtifact stop there.
std::optional<std::set<std::string>> appNames(const json& artifact) {
    auto it = artifact.find("app");
    if (it == artifact.end() || !it->is_array())
        return std::nullopt;
    std::set<std::string> names;
    for (const json& e : *it) {
        if (e.is_object()) {
            auto target = e.find("target");
            // A target is the name the app is installed under, so ["Foo.app", {"target":
            // "Bar.app"}] yields both names. An object without a text target fails the array.
            if (target != e.end() && target->is_string()) {
                names.insert(target->get<std::string>());
                continue;
            }
        }
        if (!e.is_string())
            return std::nullopt;
        names.insert(e.get<std::string>());
    }
    return names;
}

std::optional<Artifact> decodeArtifact(const json& element) {
    if (!element.is_object())
        return std::nullopt;
    if (auto names = appNames(element))
        return Artifact{std::move(*names), {}};
    std::vector<std::string> sources;  // trash paths, then identifiers of the uninstall part
    if (const json* zap = firstObject(element, "zap"))
        if (auto trash = stringOrStrings(*zap, "trash"))
            sources = std::move(*trash);
    Artifact a;
    if (const json* uninstall = firstObject(element, "uninstall")) {
        // Deleted paths count as names if they end in ".app": "/Applications/Foo.app" gives
        // "Foo.app".
        if (auto deleted = stringOrStrings(*uninstall, "delete"))
            for (const std::string& path : *deleted)
                if (extensionOf(path) == "app")
                    a.names.insert(lastComponent(path));
        for (const char* key : {"pkgutil", "quit"})
            if (auto ids = stringOrStrings(*uninstall, key))
                sources.insert(sources.end(), ids->begin(), ids->end());
    }
    // A trash path ending in "com.example.app.plist" yields that name and "com.example.app", as
    // the extension and its dot take off six characters. An identifier such as "com.example.app"
    // likewise adds "com.example". Both forms are kept because the text does not tell whether its
    // last part is an extension.
    for (const std::string& s : sources) {
        const std::string ext = extensionOf(s);
        if (ext.empty())
            continue;
        const std::string last = lastComponent(s);
        a.identifiers.insert(last);
        a.identifiers.insert(last.substr(0, last.size() - ext.size() - 1));
    }
    return a;
}

}  // namespace

base::Expected<CaskEntry, std::string> decodeCaskEntry(const json& cask) {
    auto missing = [](const char* key) {
        return base::unexpected(std::string("\"") + key + "\" missing or of the wrong type");
    };
    if (!cask.is_object())
        return base::unexpected(std::string("a cask is not an object"));
    CaskEntry e;
    auto version = cask.find("version");
    if (version == cask.end() || !version->is_string())
        return missing("version");
    e.rawVersion = version->get<std::string>();
    auto token = cask.find("token");
    if (token == cask.end() || !token->is_string())
        return missing("token");
    e.token = token->get<std::string>();
    auto artifacts = cask.find("artifacts");
    if (artifacts == cask.end() || !artifacts->is_array())
        return missing("artifacts");
    for (const json& element : *artifacts)
        if (auto a = decodeArtifact(element)) {
            e.names.insert(a->names.begin(), a->names.end());
            e.bundleIdentifiers.insert(a->identifiers.begin(), a->identifiers.end());
        }
    auto depends = cask.find("depends_on");
    // The object itself is required, but "macos" and ">=" inside it may be absent or null, which
    // leaves the minimum unset.
    if (depends == cask.end() || !depends->is_object())
        return missing("depends_on");
    auto macos = depends->find("macos");
    if (macos == depends->end() || macos->is_null())
        return e;
    if (!macos->is_object())
        return missing("macos");
    auto atLeast = macos->find(">=");
    if (atLeast == macos->end() || atLeast->is_null())
        return e;
    if (!atLeast->is_array())
        return missing(">=");
    // Every element is checked for its type, though the first alone supplies the version.
    for (const json& v : *atLeast)
        if (!v.is_string())
            return missing(">=");
    if (atLeast->empty())
        return e;
    try {
        e.minimumOSVersion = operatingSystemVersion(atLeast->front().get<std::string>());
    } catch (const OperatingSystemVersionError& err) {
        return base::unexpected(std::string(err.what()));
    }
    return e;
}

}  // namespace tovra::updates
