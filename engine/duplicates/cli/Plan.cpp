/*
 * Writes a scan's two files and reads them back. write_plan sorts the members into a remove and a
 * keep list, while save_preview writes one row per member through a PendingFile and sweeps the
 * preview folder before and after. In the other direction, read_plan and parse_preview_row pass
 * text to parseObject, take the fields out with small typed readers, and turn a JsonError from
 * these into a refusal text or nullopt. The run id ties the files together: it stands in the plan
 * and in the preview's file name.
 */
#include "engine/duplicates/cli/Plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "base/AtomicFile.h"
#include "base/JsonText.h"
#include "base/RunId.h"
#include "engine/common/IsoTime.h"
#include "engine/duplicates/cli/Out.h"
#include "engine/duplicates/cli/Text.h"
#include "platform/Paths.h"

namespace tovra::duplicates::plan {
namespace fs = std::filesystem;
// Read into a sorted map: the insertion-ordered type looks keys up one by one, which makes a
// document of many keys quadratic to parse, and reading needs no order.
using Json = nlohmann::json;

namespace {

constexpr auto kEscaping = base::JsonEscaping::standard;

// Takes the errno value as an argument, so a call made after the failure cannot change the
// message.
std::string osError(const fs::path& path, int err) {
    return pathText(path) + ": " + std::strerror(err);
}

// The member `"path":…` of a path: one that is not UTF-8 is written readable and followed by
// its exact bytes in `pathB64`, the event protocol's lossless form.
void appendPath(std::string& out, std::string_view path) {
    out += "\"path\":";
    if (base::appendJsonString(out, path, kEscaping))
        base::appendExactTwin(out, "path", path, kEscaping);
}

// Thrown by the readers below and caught in read_plan and parse_preview_row. It does not derive
// from std::exception, so a handler for that type would let it through.
struct JsonError {
    std::string description;
};

// Finds a key given twice in one object. The DOM parser would keep the last one silently; its
// callback hook could tell, but costs a scan of the parent on every object, which is quadratic
// for a plan's long lists. This pass only tracks keys.
class DuplicateKeys {
  public:
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) {
        keys_.emplace_back();
        return true;
    }
    bool key(std::string& key) {
        // Only the innermost open object counts: {"a":{"x":1},"b":{"x":2}} passes, since each
        // inner object has its own set, while {"x":1,"x":2} stops here. Returning false ends the
        // parse.
        if (!keys_.empty() && !keys_.back().insert(key).second) {
            duplicate_ = key;
            return false;
        }
        return true;
    }
    bool end_object() {
        keys_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;  // the real parse reports it
    }
    const std::optional<std::string>& duplicate() const { return duplicate_; }

  private:
    // One set of keys per object still open, the innermost last; start_object and end_object keep
    // the two in step.
    std::vector<std::unordered_set<std::string>> keys_;
    std::optional<std::string> duplicate_;
};

// Strict reading: exactly one object, no key twice.
Json parseObject(std::string_view text) {
    // The parser takes a NUL byte for the end of its input and would accept what follows it.
    if (text.find('\0') != std::string_view::npos)
        throw JsonError{"NUL byte in the text"};
    Json value;
    try {
        // The library's exceptions are turned into JsonError here, so callers have one type to
        // catch.
        value = Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        throw JsonError{e.what()};
    }
    if (!value.is_object())
        throw JsonError{"expected an object"};
    DuplicateKeys keys;
    // The result is ignored on purpose: the text has already parsed once, so a stop in this pass
    // shows up in duplicate().
    Json::sax_parse(text.begin(), text.end(), &keys);
    if (keys.duplicate())
        throw JsonError{"duplicate field " + *keys.duplicate()};
    return value;
}

// The pointer leads into `object` and is valid only as long as that lives. With `required` set it
// is never null, because a missing field throws, so such callers use it unchecked. A field that is
// present but null is returned like any other value.
const Json* field(const Json& object, const char* key, bool required) {
    auto it = object.find(key);
    if (it == object.end()) {
        if (required)
            throw JsonError{std::string("missing field ") + key};
        return nullptr;
    }
    return &*it;
}

std::string text(const Json& object, const char* key) {
    const Json* v = field(object, key, true);
    if (!v->is_string())
        throw JsonError{std::string(key) + ": expected a string"};
    return v->get<std::string>();
}

// A path member: the exact bytes of its twin when it has one (a name that is not UTF-8), else
// its text. The readable text beside a twin never stands for a file.
std::string pathField(const Json& object) {
    // Read first, so "path" is required even when a twin gives the exact bytes.
    std::string path = text(object, "path");
    const std::string twin = base::exactKey("path");
    const Json* exact = field(object, twin.c_str(), false);
    if (!exact)
        return path;
    auto bytes = exact->is_string() ? base::fromBase64(exact->get<std::string>()) : std::nullopt;
    if (!bytes)
        throw JsonError{twin + ": expected base64 text"};
    // The twin must turn into the very text shown beside it; otherwise a plan could display one
    // name and mean another file.
    if (lossyUtf8(*bytes) != path)
        throw JsonError{twin + ": not the bytes of path"};
    return std::move(*bytes);
}

// The parser stores a whole number as unsigned only when it has no minus sign and fits 64 bits, so
// -1, 1.0 and 18446744073709551616 are all refused rather than converted.
std::uint64_t unsignedNumber(const Json& v, const char* key) {
    if (!v.is_number_unsigned())
        throw JsonError{std::string(key) + ": expected an unsigned integer"};
    return v.get<std::uint64_t>();
}

bool boolean(const Json& object, const char* key) {
    const Json* v = field(object, key, true);
    if (!v->is_boolean())
        throw JsonError{std::string(key) + ": expected a boolean"};
    return v->get<bool>();
}

// A missing list reads as an empty one, but a list of the wrong type, or one bad item in it,
// refuses the whole document.
std::vector<PlanEntry> entries(const Json& object, const char* key) {
    const Json* list = field(object, key, false);
    if (!list)
        return {};
    if (!list->is_array())
        throw JsonError{std::string(key) + ": expected an array"};
    std::vector<PlanEntry> result;
    for (const auto& item : *list) {
        if (!item.is_object())
            throw JsonError{std::string(key) + ": expected objects"};
        PlanEntry e{text(item, "group"), pathField(item), std::nullopt};
        // An absent size and a null one both leave `bytes` empty, which keeps "unknown" apart from
        // a size of 0.
        if (const Json* b = field(item, "bytes", false); b && !b->is_null()) {
            e.bytes = unsignedNumber(*b, "bytes");
        }
        result.push_back(std::move(e));
    }
    return result;
}

// Checks only the presence and type of fields; their values are judged in read_plan. Unknown
// fields are ignored, and `kind` may be absent or null.
Plan planFromJson(const Json& o) {
    Plan p;
    p.v = unsignedNumber(*field(o, "v", true), "v");
    p.command = text(o, "command");
    p.run = text(o, "run");
    p.createdAt = text(o, "createdAt");
    p.engineVersion = text(o, "engineVersion");
    if (const Json* k = field(o, "kind", false); k && !k->is_null()) {
        if (!k->is_string())
            throw JsonError{"kind: expected a string"};
        p.kind = k->get<std::string>();
    }
    p.remove = entries(o, "remove");
    p.keep = entries(o, "keep");
    return p;
}

bool badPath(const std::string& path) {
    return path.empty() || path.front() != '/' || path.find('\0') != std::string::npos;
}

// A file written under a temporary name in its final folder, then fsynced and renamed over
// the target; dropped unfinished, it removes itself.
class PendingFile {
  public:
    explicit PendingFile(const fs::path& target) : target_(target) {
        // The X's are replaced with a unique string, and the extension stays last:
        // duplicates-r_1.list is written as something like duplicates-r_1.tmp-Ab12Cd.list. That
        // name still has the prefix and suffix of a list, so one left behind by a crash is swept
        // by removeStaleLists once its hour is over.
        std::string tmpl = (target.parent_path() /
                            (target.stem().native() + ".tmp-XXXXXX" + target.extension().native()))
                               .native();
        // mkostemps needs the length of what follows the X's, here the extension with its dot: 5
        // for ".list".
        fd_ = ::mkostemps(tmpl.data(), static_cast<int>(target.extension().native().size()),
                          O_CLOEXEC);
        if (fd_ >= 0)
            tmp_ = tmpl;
        else
            error_ = errno;
    }
    ~PendingFile() {
        if (fd_ >= 0)
            ::close(fd_);
        // tmp_ is empty when creation failed or commit succeeded, so a finished file is never
        // removed here.
        if (!tmp_.empty())
            ::unlink(tmp_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int error() const { return error_; }

    // A write may take only part of the bytes, so it goes on with the rest, and an interrupted
    // call is repeated. The first error sticks: later writes and the commit then fail without
    // touching the file.
    bool write(std::string_view bytes) {
        while (!bytes.empty() && error_ == 0) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error_ = errno;
            else
                bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return error_ == 0;
    }

    bool commit() {
        if (error_ != 0)
            return false;
        // The order matters: the data reaches the disk before the rename makes it visible under
        // the final name, so a crash cannot leave that name on a half-written file. The descriptor
        // is set to -1 before closing, so that the destructor does not close the same number
        // again.
        if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0 ||
            ::rename(tmp_.c_str(), target_.c_str()) != 0) {
            error_ = errno;
            return false;
        }
        tmp_.clear();
        // Syncing the folder makes the rename itself last through a crash. A failure here is not
        // reported, since the target is already in place.
        int dir = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

  private:
    fs::path target_;
    fs::path tmp_;
    int fd_ = -1;
    int error_ = 0;
};

// A list lives its hour, whatever scans follow it, so the plan of any scan of that hour can be
// applied. A list is as large as its scan (tens of MB for a million files), so the lists together
// keep within a size budget: past it the oldest go first, each leaving a mark that tells its plan
// why it cannot be checked.
constexpr std::int64_t kListLifeSeconds = 3600;
// 512 MiB, or 536,870,912 bytes.
constexpr std::uint64_t kListsBudgetBytes = std::uint64_t{512} << 20;
constexpr std::string_view kListPrefix = "duplicates-";
constexpr std::string_view kListSuffix = ".list";
constexpr std::string_view kRemovedSuffix = ".removed";

// The length test keeps prefix and suffix from sharing characters; with ".list" a name needs at
// least 11 + 5 = 16 bytes.
bool previewName(std::string_view name, std::string_view suffix) {
    return name.size() >= kListPrefix.size() + suffix.size() && name.starts_with(kListPrefix) &&
           name.ends_with(suffix) && isUtf8(name);
}

std::string removedMarkName(std::string_view listName) {
    listName.remove_suffix(kListSuffix.size());
    return std::string(listName) + std::string(kRemovedSuffix);
}

// Lists (and marks) past their hour go; then, past the budget, the oldest lists but `own`.
void removeStaleLists(const fs::path& folder, std::string_view own) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int at = ::dirfd(dir);
    const std::int64_t now = engine::nowSeconds();
    struct Kept {
        std::int64_t mtime;
        std::string name;
        std::uint64_t bytes;
    };
    std::vector<Kept> kept;
    std::uint64_t total = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        const bool list = previewName(name, kListSuffix);
        if (!list && !previewName(name, kRemovedSuffix))
            continue;
        struct stat st {};
        if (::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // A file exactly 3600 seconds old still stays, as does one whose time lies in the future.
        if (now - static_cast<std::int64_t>(st.st_mtime) > kListLifeSeconds) {
            ::unlinkat(at, e->d_name, 0);
        } else if (list && S_ISREG(st.st_mode)) {
            const auto bytes = static_cast<std::uint64_t>(st.st_size);
            total += bytes;
            // The own list counts towards the total but is never a candidate, so it survives even
            // when it alone is over the budget. The name is copied because the directory entry may
            // be overwritten by the next readdir.
            if (name != own)
                kept.push_back({static_cast<std::int64_t>(st.st_mtime), std::string(name), bytes});
        }
    }
    // Oldest first, with the name deciding between equal times so that the order is fixed.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return std::tie(a.mtime, a.name) < std::tie(b.mtime, b.name);
    });
    // With 600 MiB in total and the oldest lists at 60 and 50 MiB, the first removal leaves 540,
    // still over 512, and the second leaves 490, which ends the loop.
    for (const Kept& list : kept) {
        if (total <= kListsBudgetBytes)
            break;
        // The mark is made before the list goes, so there is no moment at which the list is gone
        // without an explanation.
        const std::string mark = removedMarkName(list.name);
        int fd =
            ::openat(at, mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        // A list that another process has already removed frees its space just the same.
        if (::unlinkat(at, list.name.c_str(), 0) == 0 || errno == ENOENT)
            total -= list.bytes;
    }
    ::closedir(dir);
}

}  // namespace

base::Expected<void, std::string> write_plan(const fs::path& path, std::string_view run,
                                             bool images, std::string_view engineVersion,
                                             const std::vector<Group>& groups) {
    // Each list starts as "[", so a size above 1 means that an entry is already there and a comma
    // is due.
    std::string removeList = "[", keepList = "[";
    for (const auto& g : groups) {
        for (const auto& m : g.members) {
            // A member neither kept nor selected appears in neither list. From a group with A
            // kept, B selected and C neither, the plan keeps A and removes B.
            if (!m.keep && !m.selected)
                continue;
            std::string& list = m.keep ? keepList : removeList;
            if (list.size() > 1)
                list += ',';
            list += "{\"group\":";
            base::appendJsonString(list, g.id, kEscaping);
            list += ',';
            appendPath(list, m.path);
            if (!m.keep)
                list += ",\"bytes\":" + std::to_string(m.bytes);
            list += '}';
        }
    }
    std::string doc = "{\"v\":1,\"command\":\"duplicates\",\"run\":";
    base::appendJsonString(doc, run, kEscaping);
    doc += ",\"createdAt\":";
    base::appendJsonString(doc, engine::isoTime(engine::nowSeconds()), kEscaping);
    doc += ",\"engineVersion\":";
    base::appendJsonString(doc, engineVersion, kEscaping);
    doc += images ? ",\"kind\":\"images\"" : ",\"kind\":\"files\"";
    doc += ",\"remove\":" + removeList + "],\"keep\":" + keepList + "]}\n";

    auto written = base::writeFileAtomically(path, doc, 0600);
    if (!written)
        return base::unexpected(written.error().message());
    return {};
}

// An empty TOVRA_CACHE_DIR counts as unset. Run r_1 gives previews/duplicates-r_1.list below the
// cache folder; the name must keep the form of kListPrefix and kListSuffix, or the sweep would not
// find it.
fs::path preview_file(std::string_view run) {
    const char* cache = std::getenv("TOVRA_CACHE_DIR");
    fs::path folder = cache && *cache ? fs::path(cache) : platform::appCacheDir();
    return folder / "previews" / ("duplicates-" + std::string(run) + ".list");
}

base::Expected<void, std::string> save_preview(std::string_view run, bool images,
                                               const std::vector<Group>& groups) {
    fs::path file = preview_file(run);
    fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    if (auto made = base::ensurePrivateDirectory(folder); !made) {
        return base::unexpected(made.error().message());
    }
    ::chmod(folder.c_str(), 0700);
    const std::string own = file.filename().native();
    // A first sweep makes room before the new list is written.
    removeStaleLists(folder, own);

    PendingFile pending(file);
    if (pending.error())
        return base::unexpected(osError(file, pending.error()));
    const char* kind = images ? "images" : "files";
    std::string buffer;
    // Unlike the plan, the list has a row for every member, whether kept, selected or neither. The
    // rows carry the fields parse_preview_row requires, so the two must change together.
    for (const auto& g : groups) {
        for (const auto& m : g.members) {
            buffer += "{\"group\":";
            base::appendJsonString(buffer, g.id, kEscaping);
            buffer += ',';
            appendPath(buffer, m.path);
            buffer += ",\"bytes\":" + std::to_string(m.bytes);
            buffer += ",\"modified\":" + std::to_string(m.modified);
            buffer += ",\"hash\":";
            base::appendJsonString(buffer, g.hash, kEscaping);
            buffer += ",\"kind\":\"";
            buffer += kind;
            buffer += m.keep ? "\",\"keep\":true" : "\",\"keep\":false";
            buffer += m.removable ? ",\"selectable\":true}\n" : ",\"selectable\":false}\n";
            // Written out in pieces of about 8 KB, so that a large scan's list is never held in
            // memory whole.
            if (buffer.size() >= 8192) {
                if (!pending.write(buffer))
                    return base::unexpected(osError(file, pending.error()));
                buffer.clear();
            }
        }
    }
    if (!pending.write(buffer) || !pending.commit()) {
        return base::unexpected(osError(file, pending.error()));
    }
    // Its own list is now in the budget; a list of this run removed earlier is back.
    ::unlink((folder / removedMarkName(own)).c_str());
    removeStaleLists(folder, own);
    return {};
}

// Only the mark's existence counts. Marks are swept after their hour as well, and from then on the
// answer is false.
bool preview_removed_for_space(std::string_view run) {
    const fs::path list = preview_file(run);
    struct stat st {};
    return ::lstat((list.parent_path() / removedMarkName(list.filename().native())).c_str(), &st) ==
           0;
}

bool valid_run(std::string_view text) {
    return base::isValidRunId(text);
}

// Checks run from form to content, and the first failure decides the text. Fields must be present
// and well typed before the version is looked at, so a document lacking one is "not a duplicates
// plan" whatever its version.
base::Expected<Plan, std::string> read_plan(const fs::path& path, std::string_view engineVersion,
                                            std::int64_t maxAge) {
    // Opened without following a link and checked on the open descriptor, so the file read is
    // the file checked.
    auto bytes = base::readRegularFile(path, std::size_t{1} << 30);
    if (!bytes) {
        int err = bytes.error().code.value();
        // These codes mean that the path leads to no regular file, for instance a link, a folder
        // or nothing at all; others, such as a denied permission, give "unreadable".
        bool missing = err == ENOENT || err == ELOOP || err == ENOTDIR || err == EISDIR ||
                       err == EINVAL || err == ENXIO;
        return base::unexpected(std::string(missing ? "plan file not found" : "unreadable"));
    }
    if (!isUtf8(*bytes))
        return base::unexpected(std::string("unreadable"));
    Plan plan;
    try {
        plan = planFromJson(parseObject(*bytes));
    } catch (const JsonError& e) {
        return base::unexpected("not a duplicates plan (" + e.description + ")");
    }
    if (plan.v != 1)
        return base::unexpected(std::string("unsupported plan version"));
    if (plan.command != "duplicates") {
        return base::unexpected(std::string("plan is for another command"));
    }
    if (plan.engineVersion != engineVersion) {
        return base::unexpected(std::string("plan is from another engine version"));
    }
    auto created = engine::parseIsoTime(plan.createdAt);
    if (!created)
        return base::unexpected(std::string("bad createdAt"));
    std::int64_t age = engine::nowSeconds() - *created;
    // An age equal to maxAge passes. A creation time up to 300 seconds ahead is accepted to allow
    // for clocks that differ: 200 seconds ahead gives an age of -200 and passes, 301 does not.
    if (age > maxAge || age < -300) {
        return base::unexpected(std::string("plan is older than allowed, scan again"));
    }
    if (!valid_run(plan.run))
        return base::unexpected(std::string("bad run"));
    // One bad path in either list refuses the whole plan; no entry is dropped silently.
    for (const auto* list : {&plan.remove, &plan.keep}) {
        for (const auto& e : *list) {
            if (badPath(e.path))
                return base::unexpected(std::string("bad path"));
        }
    }
    return plan;
}

// Here every field is required, including `bytes` and `kind`, which a plan may leave out. The
// cause of a refusal is not passed on.
std::optional<PreviewRow> parse_preview_row(std::string_view line) {
    try {
        Json o = parseObject(line);
        PreviewRow row;
        row.group = text(o, "group");
        row.path = pathField(o);
        row.bytes = unsignedNumber(*field(o, "bytes", true), "bytes");
        row.modified = unsignedNumber(*field(o, "modified", true), "modified");
        row.hash = text(o, "hash");
        row.kind = text(o, "kind");
        row.keep = boolean(o, "keep");
        row.selectable = boolean(o, "selectable");
        return row;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

}  // namespace tovra::duplicates::plan
