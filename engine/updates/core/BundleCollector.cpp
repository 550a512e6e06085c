/*
 * Finds .app bundles below a folder and reads what their Info.plist says about them: name,
 * identifier, version and update feed. infoDictionary is the base; bundle, feedURL and the feed
 * environment look up their keys in the map it returns. collectBundles walks the folder and hands
 * the packages it meets to bundle, which returns null for those that do not describe themselves
 * well enough. Nothing is cached, so the property list is read from disk again on every call.
 */
#include "engine/updates/core/BundleCollector.h"

#include <pugixml.hpp>

#include "engine/updates/core/UpdateChecker.h"
#include "engine/updates/core/VersionParser.h"

namespace tovra::updates {
namespace fs = std::filesystem;
namespace {

const char* const kDevMateBase = "https://updates.devmate.com";

// For a text of quotes alone find_first_not_of returns npos, and erase then empties the string.
std::string trimQuotes(std::string s) {
    s.erase(0, s.find_first_not_of("'\""));
    while (!s.empty() && (s.back() == '\'' || s.back() == '"'))
        s.pop_back();
    return s;
}

// A URL with a scheme and no blank in it.
bool parsesAsURL(const std::string& s) {
    const auto colon = s.find(':');
    if (s.empty() || colon == std::string::npos || colon == 0)
        return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) <= ' ')
            return false;
    // What stands before the first colon must look like a scheme, so "a/b:c" is refused while
    // "x:y" passes.
    for (std::size_t i = 0; i < colon; ++i)
        if (!std::isalnum(static_cast<unsigned char>(s[i])) && s[i] != '+' && s[i] != '-' &&
            s[i] != '.')
            return false;
    return true;
}

std::optional<std::string> value(const InfoDictionary& info, const char* key) {
    auto it = info.find(key);
    if (it == info.end())
        return std::nullopt;
    return it->second;
}

}  // namespace

std::optional<InfoDictionary> infoDictionary(const fs::path& bundle) {
    pugi::xml_document doc;
    const fs::path plist = bundle / "Contents" / "Info.plist";
    if (!doc.load_file(plist.c_str()))
        return std::nullopt;
    pugi::xml_node dict = doc.child("plist").child("dict");
    if (!dict)
        return std::nullopt;
    InfoDictionary info;
    // A property list dictionary alternates key and value elements, so the value is the key's next
    // sibling. Values that are not strings are left out, and a repeated key keeps its last value.
    for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key")) {
        pugi::xml_node v = key.next_sibling();
        if (v && std::string(v.name()) == "string")
            info[key.text().get()] = v.text().get();
    }
    return info;
}

std::vector<std::shared_ptr<const App::Bundle>> BundleCollector::collectBundles(
    const fs::path& folder) {
    std::vector<std::shared_ptr<const App::Bundle>> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
    if (ec)
        return out;
    for (; it != end; it.increment(ec)) {
        if (ec)
            break;
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        // The whole path is searched, so anything below a folder with this name is skipped, and
        // the folder itself is not entered.
        if (p.string().find("Setapp") != std::string::npos) {
            it.disable_recursion_pending();
            continue;
        }
        if (!name.empty() && name[0] == '.') {  // hidden: neither collected nor entered
            it.disable_recursion_pending();
            continue;
        }
        std::error_code dirEc;
        // is_directory follows links, so a linked "Foo.app" is collected like a real one.
        const bool isDir = it->is_directory(dirEc);
        // A package is never looked into: apps inside apps are the outer app's business.
        if (isDir && p.extension() == ".app") {
            it.disable_recursion_pending();
            if (auto b = bundle(p))
                out.push_back(std::move(b));
        } else if (isDir && it->is_symlink(dirEc)) {
            it.disable_recursion_pending();
        }
    }
    return out;
}

std::shared_ptr<const App::Bundle> BundleCollector::bundle(const fs::path& app) {
    const auto info = infoDictionary(app);
    if (!info)
        return nullptr;
    const auto build = value(*info, "CFBundleVersion");
    const auto identifier = value(*info, "CFBundleIdentifier");
    const auto versionText = value(*info, "CFBundleShortVersionString");
    const auto name = value(*info, "CFBundleName");
    // All four texts must be present; bundleVersion below is more lenient and leaves a missing
    // part unset.
    if (!build || !identifier || !versionText || !name)
        return nullptr;
    const auto source = UpdateCheckCoordinator::source(app);
    if (identifier->find("com.apple.Safari.WebApp") != std::string::npos)
        return nullptr;
    Version version;
    version.versionNumber =
        VersionParser::parse(*versionText, VersionParser::versionNumberPatterns()).versionNumber;
    version.buildNumber =
        VersionParser::parse(*build, VersionParser::buildNumberPatterns()).buildNumber;
    if (version.isEmpty())
        return nullptr;
    auto b = std::make_shared<App::Bundle>();
    b->version = version;
    b->name = *name;
    // The path serves as both identity and location, so two copies of one app stay apart even with
    // the same bundle identifier.
    b->identifier = b->fileURL = app;
    b->bundleIdentifier = *identifier;
    b->source = source.value_or(App::Source::none);
    std::error_code ec;
    // A bundle changed 60 seconds before the file clock's now gets the system clock's now minus 60
    // seconds. An unreadable time becomes the earliest moment instead of failing the bundle.
    const auto time = fs::last_write_time(app, ec);
    // The file clock's epoch differs from the system clock's; carry the offset over.
    b->modificationDate =
        ec ? std::chrono::system_clock::time_point::min()
           : std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                 time - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
    return b;
}

namespace Sparke {

std::optional<std::string> feedURL(const fs::path& bundle) {
    const auto info = infoDictionary(bundle);
    if (!info)
        return std::nullopt;
    const auto identifier = value(*info, "CFBundleIdentifier");
    if (!identifier)
        return std::nullopt;
    // A feed that does not parse as a URL is not final: control falls through to the framework
    // check. The identifier is required beforehand because that second way builds the address from
    // it.
    if (auto feed = value(*info, "SUFeedURL")) {
        const std::string url = trimQuotes(*feed);
        if (parsesAsURL(url))
            return url;
    }
    std::error_code ec;
    fs::directory_iterator it(bundle / "Contents" / "Frameworks", ec), end;
    if (ec)
        return std::nullopt;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return std::nullopt;
        // For the identifier "com.example.app" the result is the DevMate base followed by
        // "/com.example.app.xml".
        if (it->path().filename().string().find("DevMateKit") != std::string::npos)
            return std::string(kDevMateBase) + "/" + *identifier + ".xml";
    }
    return std::nullopt;
}

}  // namespace Sparke

namespace {

Version bundleVersion(const InfoDictionary& info) {
    Version v;
    if (auto text = value(info, "CFBundleShortVersionString"))
        v.versionNumber =
            VersionParser::parse(*text, VersionParser::versionNumberPatterns()).versionNumber;
    if (auto build = value(info, "CFBundleVersion"))
        v.buildNumber =
            VersionParser::parse(*build, VersionParser::buildNumberPatterns()).buildNumber;
    return v;
}

}  // namespace

FeedEnvironment bundleFeedEnvironment() {
    FeedEnvironment env;
    env.bundleFacts = [](const fs::path& bundle) -> std::optional<BundleFacts> {
        const auto info = infoDictionary(bundle);
        // Yields none both when the property list is unreadable and when it names no identifier,
        // so the one check below covers both and info can be dereferenced after it.
        const auto identifier = info ? value(*info, "CFBundleIdentifier") : std::nullopt;
        if (!identifier)
            return std::nullopt;
        return BundleFacts{*identifier, bundleVersion(*info)};
    };
    env.feedHost = [](const fs::path& bundle) -> std::optional<FeedHost> {
        auto url = Sparke::feedURL(bundle);
        if (!url)
            return std::nullopt;
        FeedHost host;
        host.feedURL = *url;
        if (const auto info = infoDictionary(bundle)) {
            // A missing key becomes an empty string, so the host is still reported with its feed.
            host.publicKey = value(*info, "SUPublicEDKey").value_or("");
            host.installedVersion = bundleVersion(*info);
        }
        return host;
    };
    return env;
}

}  // namespace tovra::updates
