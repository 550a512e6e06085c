/*
 * Finds the name and runtime of simulator devices from the device.plist in each device folder. The
 * listing picks out folders with UUID names and hands each one to a reader, which bounds the file,
 * turns a binary list into XML and passes the text to the parser. The parser accepts the data only
 * if its UDID matches the folder's name, so a plist copied from another device gives no details. A
 * device that fails at any step is left out of the map.
 */
#include "engine/analyze/Simulators.h"

#include <dirent.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <pugixml.hpp>
#include <regex>
#include <vector>

#include "base/Utf8.h"
#include "engine/analyze/FolderScan.h"
#include "platform/Paths.h"

namespace tovra::analyze {
namespace {

// The file and its XML form are bounded separately, because a binary list can grow when it is
// written out as XML.
constexpr std::size_t kPlistReadLimit = 65536;
constexpr std::size_t kPlistOutputLimit = 262144;
constexpr std::size_t kNamesPerBatch = 32;

// Compiled once, on first use. Upper and lower case hex digits both match.
const std::regex& deviceFolderPattern() {
    static const std::regex pattern("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$",
                                    std::regex::icase);
    return pattern;
}

std::string lastElement(const std::string& path) {
    // Without a slash, npos + 1 wraps to 0 and the whole text is returned.
    return path.substr(path.find_last_of('/') + 1);
}

// A device name may hold anything; what reaches the screen has no escape sequences, no control
// characters and no blank ends.
std::string cleanName(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0x1b && i + 1 < text.size() && (text[i + 1] == '[' || text[i + 1] == ']')) {
            // After ESC, '[' opens a sequence that ends at a byte from 0x40 to 0x7e, while ']'
            // opens one that ends at BEL or at ESC followed by a backslash.
            const bool csi = text[i + 1] == '[';
            std::size_t j = i + 2;
            while (j < text.size()) {
                const auto d = static_cast<unsigned char>(text[j]);
                if (csi && d >= 0x40 && d <= 0x7e)
                    break;
                if (!csi &&
                    (d == 0x07 || (d == 0x1b && j + 1 < text.size() && text[j + 1] == '\\')))
                    break;
                ++j;
            }
            // Leaves `i` on the last byte of the sequence, and the loop's own step moves past it.
            // In "A", ESC, "[31mB" the 'm' is at index 5, so copying resumes at 'B' and gives
            // "AB". An unterminated sequence swallows the rest of the text.
            i = (!csi && j < text.size() && text[j] == 0x1b) ? j + 1 : j;
            continue;
        }
        // An ESC that opens neither kind of sequence also lands here and becomes a space.
        if (c < 0x20 || c == 0x7f) {
            out += ' ';
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            out += ' ';  // a C1 control, U+0080 to U+009F
            // The control takes two bytes in UTF-8; skipping the second avoids leaving a stray
            // continuation byte behind.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    const auto first = out.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// "com.apple.CoreSimulator.SimRuntime.iOS-17-2" becomes "iOS 17.2", and an xrOS identifier is
// shown as visionOS. Any other form gives an empty text.
std::string runtimeText(const std::string& identifier) {
    static const std::regex pattern(
        "^com\\.apple\\.CoreSimulator\\.SimRuntime\\.(iOS|tvOS|watchOS|xrOS|visionOS)-([0-9]+(?:-["
        "0-9]+)*)$");
    std::smatch m;
    if (!std::regex_match(identifier, m, pattern))
        return "";
    std::string platform = m[1].str() == "xrOS" ? "visionOS" : m[1].str();
    std::string version = m[2].str();
    std::replace(version.begin(), version.end(), '-', '.');
    return platform + " " + version;
}

// Binary property lists are turned into XML in-process by libplist.
base::Expected<std::string, Error> binaryToXml(const std::string& data) {
    plist_t root = nullptr;
    plist_from_bin(data.data(), static_cast<uint32_t>(data.size()), &root);
    if (!root)
        return base::unexpected(plainError("invalid simulator plist file"));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    // The XML is a buffer of its own, so the tree can go before the result is checked, on success
    // and failure alike.
    plist_free(root);
    if (!xml)
        return base::unexpected(plainError("invalid simulator plist file"));
    std::string out(xml, length);
    // `out` has its own copy by now; freeing before the size check covers both returns.
    std::free(xml);
    if (out.size() > kPlistOutputLimit)
        return base::unexpected(plainError("simulator plist output too large"));
    return out;
}

}  // namespace

std::string simulatorDevicesPath() {
    if (homeFolder().empty())
        return "";
    return platform::mapMacPath("~/Library/Developer/CoreSimulator/Devices").string();
}

bool isSimulatorEntry(const DirEntry& entry) {
    if (!entry.IsDir)
        return false;
    const auto slash = entry.Path.find_last_of('/');
    if (slash == std::string::npos)
        return false;
    const std::string devices = simulatorDevicesPath();
    const std::string name = entry.Path.substr(slash + 1);
    // The emptiness test matters for an entry directly under "/": its parent text is empty too and
    // would otherwise equal an unknown devices path.
    return !devices.empty() && entry.Path.substr(0, slash) == devices &&
           std::regex_match(name, deviceFolderPattern()) && entry.Name == name;
}

base::Expected<SimulatorInfo, Error> parseSimulatorPlist(std::string_view data,
                                                         const std::string& expectedID) {
    pugi::xml_document doc;
    const auto parsed = doc.load_buffer(data.data(), data.size());
    if (!parsed)
        return base::unexpected(
            plainError(std::string("invalid simulator plist: ") + parsed.description()));
    const pugi::xml_node dict = doc.child("plist").child("dict");
    if (!dict)
        return base::unexpected(plainError("invalid simulator dictionary"));
    std::map<std::string, pugi::xml_node> values;
    // A plist dictionary is a flat run of key and value elements, so each round consumes a pair. A
    // key without a value, or another element where a key belongs, rejects the whole dictionary.
    for (pugi::xml_node key = dict.first_child(); key; key = key.next_sibling()) {
        if (key.type() != pugi::node_element)
            continue;
        pugi::xml_node value = key.next_sibling();
        // Whitespace text and comments between the elements are nodes as well and are stepped
        // over.
        while (value && value.type() != pugi::node_element)
            value = value.next_sibling();
        if (std::string_view(key.name()) != "key" || !value)
            return base::unexpected(plainError("invalid simulator dictionary"));
        // A repeated key is an error, so no choice between two values is ever made.
        if (!values.emplace(key.child_value(), value).second)
            return base::unexpected(plainError("duplicate simulator key"));
        // The loop's step then starts behind the value, at the next key.
        key = value;
    }
    // A missing key and a value that is not a string element look the same to the callers below.
    auto text = [&](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end() || std::string_view(it->second.name()) != "string")
            return std::nullopt;
        return std::string(it->second.child_value());
    };
    const auto udid = text("UDID");
    // Only the UDID is required, compared without regard to case; a missing name or runtime leaves
    // its field empty.
    if (!udid || base::asciiLower(*udid) != base::asciiLower(expectedID))
        return base::unexpected(plainError("simulator identifier mismatch"));
    SimulatorInfo info;
    if (const auto name = text("name"))
        info.name = cleanName(*name);
    if (const auto runtime = text("runtime"))
        info.runtime = runtimeText(*runtime);
    return info;
}

base::Expected<SimulatorInfo, Error> readSimulatorInfo(const Context& ctx,
                                                       const std::string& folder) {
    if (ctx.ended())
        return base::unexpected(*ctx.err());
    struct stat st {};
    // lstat does not follow links, so a link to a device folder is refused.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return base::unexpected(plainError("simulator directory unavailable"));
    const std::string file = folder + "/device.plist";
    // O_NOFOLLOW refuses a link in place of the plist, and O_NONBLOCK keeps the open from hanging
    // on a FIFO before the type check below can reject it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return base::unexpected(systemError(errno, "open " + file));
    // One byte above the limit, so a file that grows after the size check shows itself: reading
    // 65537 bytes exceeds 65536 and fails.
    std::string data(kPlistReadLimit + 1, '\0');
    std::size_t got = 0;
    bool readFailed = false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > static_cast<off_t>(kPlistReadLimit)) {
        ::close(fd);
        return base::unexpected(plainError("invalid simulator plist file"));
    }
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readFailed = true;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (readFailed || got > kPlistReadLimit)
        return base::unexpected(plainError("simulator plist exceeds read limit"));
    data.resize(got);
    // Binary lists start with these letters; other data goes to the XML parser as it is.
    if (data.rfind("bplist", 0) == 0) {
        auto xml = binaryToXml(data);
        if (!xml)
            return base::unexpected(xml.error());
        data = std::move(xml.value());
    }
    return parseSimulatorPlist(data, lastElement(folder));
}

std::map<std::string, SimulatorInfo> readSimulatorDevices(const Context& ctx,
                                                          const std::string& folder) {
    std::map<std::string, SimulatorInfo> devices;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return devices;
    bool more = true;
    // When the context ends, the devices read so far are still returned.
    while (more && !ctx.ended()) {
        std::vector<std::string> batch;
        while (batch.size() < kNamesPerBatch) {
            const dirent* entry = ::readdir(dir);
            if (!entry) {
                more = false;
                break;
            }
            batch.emplace_back(entry->d_name);
        }
        for (const auto& name : batch) {
            if (ctx.ended())
                break;
            // This also drops "." and "..", which readdir returns as well.
            if (!std::regex_match(name, deviceFolderPattern()))
                continue;
            const std::string path = folder + "/" + name;
            if (auto info = readSimulatorInfo(ctx, path))
                devices[path] = info.value();
        }
    }
    ::closedir(dir);
    return devices;
}

}  // namespace tovra::analyze
