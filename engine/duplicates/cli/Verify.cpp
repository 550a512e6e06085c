#include "engine/duplicates/cli/Verify.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/AtomicFile.h"
#include "engine/duplicates/cli/Clone.h"
#include "engine/duplicates/cli/ContentHash.h"
#include "engine/duplicates/cli/Out.h"
#include "engine/duplicates/cli/Rules.h"
#include "engine/duplicates/cli/Text.h"
#include "engine/duplicates/cli/Tool.h"
#include "platform/Reflink.h"

namespace tovra::duplicates {
namespace fs = std::filesystem;

namespace {

// Paths compare component by component, so "/a//b" and "/a/./b/" name the same row.
std::string pathKey(std::string_view path) {
    std::string key;
    for (auto part : pathComponents(path)) {
        key += part;
        key += '\0';
    }
    return key;
}

std::string pairKey(std::string_view group, std::string_view path) {
    return std::string(group) + '\x01' + pathKey(path);
}

void record(std::initializer_list<std::string_view> fields) {
    std::string bytes;
    for (auto f : fields) {
        bytes += f;
        bytes += '\0';
    }
    out::data(bytes);
}

enum class Preview { none, unreadable };

base::Expected<std::vector<plan::PreviewRow>, Preview> readPreview(const fs::path& file) {
    auto text = base::readRegularFile(file, std::size_t{4} << 30);
    if (!text) {
        int err = text.error().code.value();
        bool unopened = err == ENOENT || err == ELOOP || err == EACCES || err == EPERM ||
                        err == ENOTDIR || err == EISDIR || err == EINVAL || err == ENXIO ||
                        err == ENAMETOOLONG;
        return base::unexpected(unopened ? Preview::none : Preview::unreadable);
    }
    std::vector<plan::PreviewRow> rows;
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!isUtf8(line))
            return base::unexpected(Preview::unreadable);
        if (line.empty())
            continue;
        auto row = plan::parse_preview_row(line);
        if (!row)
            return base::unexpected(Preview::unreadable);
        rows.push_back(std::move(*row));
    }
    return rows;
}

bool lockedFile(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned flags = platform::inodeFlags(fd).value_or(0);
    ::close(fd);
    return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

struct KeptCopy {
    std::string path;
    std::string identity;
    dev_t device;
    ino_t inode;
};

// The scan's rows by group with the plan's choices: what each entry is checked against. A group's
// kept copy is worked out at its first entry and reused.
class PreviewIndex {
  public:
    PreviewIndex(const std::vector<plan::PreviewRow>& rows, const plan::Plan& plan) {
        for (const auto& row : rows) {
            byGroup_[row.group].push_back(&row);
            byKey_.emplace(pairKey(row.group, row.path), &row);  // the first row of each pair
        }
        for (const auto& e : plan.remove)
            removal_.insert(pairKey(e.group, e.path));
        for (const auto& e : plan.keep)
            keptByPlan_[e.group] = e.path;
    }

    // The first row of the group with this path.
    // Keys are made once: a group of thousands of copies must not be scanned per entry.
    const plan::PreviewRow* row(std::string_view group, std::string_view path) const {
        auto it = byKey_.find(pairKey(group, path));
        return it == byKey_.end() ? nullptr : it->second;
    }

    const std::optional<KeptCopy>& kept_copy(std::string_view group, const CancelFlag& cancel) {
        auto cached = keptCache_.find(group);
        if (cached == keptCache_.end())
            cached = keptCache_.emplace(group, find_kept_copy(group, cancel)).first;
        return cached->second;
    }

  private:
    // The plan's keep entry, else the scan's; none when it is listed for removal, when every
    // row of the group is, or when it changed since the scan.
    std::optional<KeptCopy> find_kept_copy(std::string_view group, const CancelFlag& cancel) const {
        auto rowsOfGroup = byGroup_.find(group);
        if (rowsOfGroup == byGroup_.end())
            return std::nullopt;
        std::optional<std::string_view> candidate;
        if (auto k = keptByPlan_.find(group); k != keptByPlan_.end()) {
            candidate = k->second;
        } else {
            for (const plan::PreviewRow* row : rowsOfGroup->second) {
                if (row->keep) {
                    candidate = row->path;
                    break;
                }
            }
        }
        if (!candidate)
            return std::nullopt;
        const plan::PreviewRow* kept = row(group, *candidate);
        if (!kept)
            return std::nullopt;
        bool allListed = true;
        for (const plan::PreviewRow* r : rowsOfGroup->second) {
            allListed = allListed && removal_.count(pairKey(group, r->path));
        }
        if (allListed || removal_.count(pairKey(group, kept->path)))
            return std::nullopt;
        if (plan::changed(*kept, cancel))
            return std::nullopt;
        struct stat st {};
        if (::lstat(kept->path.c_str(), &st) != 0)
            return std::nullopt;
        return KeptCopy{kept->path, clone::identity(st), st.st_dev, st.st_ino};
    }

    std::unordered_map<std::string_view, std::vector<const plan::PreviewRow*>> byGroup_;
    std::unordered_map<std::string, const plan::PreviewRow*> byKey_;
    std::unordered_set<std::string> removal_;
    std::unordered_map<std::string_view, std::string_view> keptByPlan_;
    std::unordered_map<std::string_view, std::optional<KeptCopy>> keptCache_;
};

// How far the check has come, as "progress" events for the app's bar: the check reads every
// copy again, which on a slow disk takes minutes for thousands of them. One event at the start
// and one at each further whole percent, so any plan gives at most about a hundred and each
// moves the bar.
class CheckProgress {
  public:
    CheckProgress(std::string_view section, std::uint64_t total)
        : section_(section), total_(total) {
        emit();
    }
    void entryDone() {
        ++done_;
        const std::uint64_t percent = done_ * 100 / total_;
        if (percent > percent_) {
            percent_ = percent;
            emit();
        }
    }

  private:
    void emit() const {
        nlohmann::ordered_json fields;
        fields["section"] = section_;
        fields["stage"] = "verify";
        fields["done"] = done_;
        fields["total"] = total_;
        out::emit("progress", fields);
    }
    std::string_view section_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
    std::uint64_t percent_ = 0;
};

struct Refusal {
    std::string_view reason;
    std::string detail;
};

// What a passed entry is written with: its status now and its group's kept copy.
struct Passed {
    struct stat status;
    const KeptCopy* kept;
};

// Why the entry of this row may not be removed, in the order the checks are made; or how it
// passed.
std::variant<Refusal, Passed> check_entry(const plan::PreviewRow* row, PreviewIndex& index,
                                          bool clone, const CancelFlag& cancel,
                                          platform::Reflinks& reflinks) {
    if (!row)
        return Refusal{"not_in_preview", ""};
    if (!rules::offerable_path(row->path))
        return Refusal{"protected", "name holds a line break"};
    const std::optional<KeptCopy>& kept = index.kept_copy(row->group, cancel);
    if (!kept)
        return Refusal{"last_copy", ""};
    if (!row->selectable)
        return Refusal{"protected", "inside a library"};
    if (auto detail = plan::changed(*row, cancel))
        return Refusal{"changed", *detail};
    struct stat st {};
    if (::lstat(row->path.c_str(), &st) != 0)
        return Refusal{"changed", "missing"};
    // A kept path that now leads to this very file (a folder replaced by a link, a bind mount)
    // is no second copy.
    if (st.st_dev == kept->device && st.st_ino == kept->inode)
        return Refusal{"last_copy", ""};
    if (clone) {
        if (!clone::same_clone_volume(kept->path, row->path, reflinks))
            return Refusal{"not_same_volume", ""};
        // A locked file cannot be swapped; refusing it here keeps the swap from leaving a
        // locked clone behind.
        if (lockedFile(row->path))
            return Refusal{"protected", "immutable"};
    }
    return Passed{st, &*kept};
}

}  // namespace

std::int64_t max_plan_age() {
    const char* v = std::getenv("TOVRA_PLAN_MAX_AGE_SEC");
    if (!v)
        return 900;
    std::string_view s = v;
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    // A "+" followed by "-" must not pass as a negative number.
    if (s.size() != std::string_view(v).size() && !s.empty() && s.front() == '-')
        return 900;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return 900;
    return n;
}

void Skips::skip(std::string_view path, std::string_view reason, std::string_view detail) {
    ++count_;
    if (out::events_on()) {
        nlohmann::ordered_json fields;
        fields["section"] = section_;
        fields["path"] = path;
        fields["reason"] = reason;
        if (!detail.empty())
            fields["detail"] = detail;
        out::emit("skipped", fields);
    } else {
        std::string line = "Left in place: " + printable(lossyUtf8(path)) + " (" +
                           std::string(detail.empty() ? reason : detail) + ")\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

namespace plan {

std::optional<std::string> changed(const PreviewRow& row, const CancelFlag& cancel) {
    struct stat st {};
    if (::lstat(row.path.c_str(), &st) != 0)
        return "missing";
    if (!S_ISREG(st.st_mode))
        return "not a file";
    if (static_cast<std::uint64_t>(st.st_size) != row.bytes)
        return "modified";
    std::uint64_t mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    if (mtime != row.modified)
        return "modified";
    if (row.kind == "files" && !row.hash.empty()) {
        auto hash = content_hash(row.path, cancel);
        if (!hash)
            return "unreadable";
        if (*hash != row.hash)
            return "content changed";
    }
    return std::nullopt;
}

base::Expected<Verified, std::string> verify(const Plan& plan, bool clone, const CancelFlag& cancel,
                                             platform::Reflinks& reflinks) {
    auto preview = readPreview(preview_file(plan.run));
    if (!preview) {
        if (preview.error() == Preview::unreadable)
            return base::unexpected(std::string("preview unreadable, scan again"));
        return base::unexpected(
            std::string(plan::preview_removed_for_space(plan.run)
                            ? "the preview of this run was removed to save space, scan again"
                            : "no preview for this run, scan again"));
    }
    const std::vector<PreviewRow>& rows = *preview;
    std::string kind = !rows.empty() ? rows.front().kind : plan.kind.value_or("files");
    Verified result;
    result.images = kind == "images";
    if (clone && result.images) {
        return base::unexpected(
            std::string("similar photos cannot be cloned, only moved to the Trash"));
    }
    PreviewIndex index(rows, plan);
    // A copy kept by a name that is none of the scan's: the file the user meant to keep is not
    // the one this apply would check, so nothing goes.
    for (const auto& kept : plan.keep) {
        if (!index.row(kept.group, kept.path)) {
            return base::unexpected(
                "the list of copies to keep names one this scan did not find: " +
                lossyUtf8(kept.path) + ", scan again");
        }
    }
    const std::string_view section = result.images ? "duplicates_images" : "duplicates_files";
    Skips skips(std::string{section});
    record({"K", result.images ? "images" : "files"});

    // An entry listed twice is checked once; counting them first gives the check its total.
    std::vector<const PlanEntry*> entries;
    std::unordered_set<std::string> seen;
    for (const auto& entry : plan.remove)
        if (seen.insert(pairKey(entry.group, entry.path)).second)
            entries.push_back(&entry);
    std::optional<CheckProgress> progress;
    if (out::events_on() && !entries.empty())
        progress.emplace(section, entries.size());
    for (const PlanEntry* e : entries) {
        const PlanEntry& entry = *e;
        if (cancel->load())
            break;
        const PreviewRow* row = index.row(entry.group, entry.path);
        auto checked = check_entry(row, index, clone, cancel, reflinks);
        // A check cut short by a stop says nothing about the file.
        if (cancel->load())
            break;
        if (auto* refusal = std::get_if<Refusal>(&checked)) {
            skips.skip(entry.path, refusal->reason, refusal->detail);
            if (progress)
                progress->entryDone();
            continue;
        }
        const auto& [st, kept] = std::get<Passed>(checked);
        if (clone) {
            record({"C", row->path, clone::identity(st) + "/" + kept->identity,
                    std::to_string(row->bytes), kept->path});
        } else {
            // The kept copy rides along, so the mover can check it still stands before each move.
            record({"P", row->path, clone::identity(st) + "/" + kept->identity,
                    std::to_string(row->bytes), kept->path});
        }
        ++result.passed;
        if (progress)
            progress->entryDone();
    }
    result.refused = skips.count();
    record({"S", std::to_string(result.refused)});
    out::data_flush();
    return result;
}

}  // namespace plan

int verify_main(const fs::path& planPath, bool clone, const CancelFlag& cancel) {
    auto plan = plan::read_plan(planPath, engine_version(), max_plan_age());
    if (!plan) {
        refuse(plan.error());
        return 2;
    }
    auto verified = plan::verify(*plan, clone, cancel, platform::systemReflinks());
    if (!verified) {
        refuse(verified.error());
        return 2;
    }
    if (cancel->load())
        return 130;
    if (!out::events_on() && (verified->passed || verified->refused)) {
        std::string line = std::to_string(verified->passed) +
                           (verified->passed == 1 ? " copy" : " copies") + " checked, " +
                           std::to_string(verified->refused) + " left in place\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return 0;
}

}  // namespace tovra::duplicates
