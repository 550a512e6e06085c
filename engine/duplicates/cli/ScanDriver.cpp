/*
 * Turns the parsed arguments into scan options, runs the scan and reports its result as events,
 * one JSON document or a table. The preview is saved in the background while the plan and the
 * report are made from the same groups, so none of these steps may change the result. Image hooks
 * are registered before the scan, and the preview is complete before the output that tells a
 * reader the scan is over. One helper totals the preselected copies, so that events, JSON and
 * table agree on the numbers.
 */
#include "engine/duplicates/cli/ScanDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <nlohmann/json.hpp>

#include "base/JsonText.h"
#include "engine/common/IsoTime.h"
#include "engine/duplicates/cli/KeepOrder.h"
#include "engine/duplicates/cli/Out.h"
#include "engine/duplicates/cli/Plan.h"
#include "engine/duplicates/cli/Rules.h"
#include "engine/duplicates/cli/Text.h"
#include "engine/duplicates/cli/Tool.h"
#include "engine/duplicates/core/common/Threads.h"

namespace tovra::duplicates {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// A path with no last name, such as / or one ending in a slash, is shown whole, so a label is not
// left blank.
std::string label(const fs::path& path) {
    return path.has_filename() ? pathText(path.filename()) : pathText(path);
}

// A path as one line of the table.
std::string shown(const fs::path& path, const fs::path& home) {
    return printable(scan::display_path(path, home));
}

// Null tells the reader that the free space could not be found out, which a 0 would not.
Json freeBytes(const fs::path& home) {
    auto free = free_bytes(home);
    return free ? Json(*free) : Json(nullptr);
}

// The bytes are the space that removal would free, not the sum of the sizes, so they can be 0
// while the count is not.
struct Totals {
    std::uint64_t bytes = 0;
    std::uint64_t count = 0;
};

// A selected copy that frees no space still counts as a copy. With two selected copies of 5 MB,
// one of them freeing nothing, the totals are 2 copies and 5 MB.
Totals preselected(const ScanResult& result) {
    Totals t;
    for (const auto& g : result.groups) {
        for (const auto& m : g.members) {
            if (m.selected) {
                t.bytes += scan::frees_space(m) ? m.bytes : 0;
                ++t.count;
            }
        }
    }
    return t;
}

void emitItems(const ScanResult& result, const std::string& section, bool images) {
    for (const auto& g : result.groups) {
        for (std::size_t i = 0; i < g.members.size(); ++i) {
            const Member& m = g.members[i];
            Json f;
            f["section"] = section;
            // The number is the member's place in its group, so the third member's id ends in /2.
            // The ids hold only while the order of the members stays as the scan left it.
            f["id"] = g.id + "/" + std::to_string(i);
            f["group"] = g.id;
            f["label"] = label(m.path);
            f["path"] = m.path;  // the exact bytes: the writer adds their twin when not UTF-8
            f["bytes"] = m.bytes;
            f["sizeKnown"] = true;
            f["count"] = 1;
            f["modified"] = engine::isoTime(static_cast<std::int64_t>(m.modified));
            f["keep"] = m.keep;
            f["selectedByDefault"] = m.selected;
            // The kept copy may itself be removable by its path, so both flags are needed to hold
            // it back. The JSON document's "removable" follows the same rule.
            f["selectable"] = m.removable && !m.keep;
            f["provisional"] = false;
            f["risk"] = "review";
            if (images) {
                f["width"] = m.width;
                f["height"] = m.height;
                f["similarity"] = m.similarity;
            }
            out::emit("item", f);
        }
    }
}

// What the user should know beyond the groups: folders left out or not read, and files not
// compared.
std::vector<std::string> warnings(const ScanResult& result, const fs::path& home) {
    std::vector<std::string> texts;
    for (const auto& left : result.left_out) {
        // Control characters stay as they are here, since these texts go out as JSON strings,
        // which escape them. The table makes its own lines with shown().
        texts.push_back(scan::display_path(left.folder, home) + " was left out: " + left.reason);
    }
    for (const auto& folder : result.unreadable) {
        texts.push_back(scan::display_path(folder, home) + " could not be read (no permission)");
    }
    // Pictures from the uncompared list are already among these texts, because the scan adds the
    // ones it does not find there.
    texts.insert(texts.end(), result.not_compared.begin(), result.not_compared.end());
    return texts;
}

}  // namespace

// Units are steps of 1000, not 1024. 1,500,000,000 bytes become 1,500,000 KB, then 1500 MB, then
// 1.5, printed as "1.5 GB". From 100 up the decimal is dropped, so 123,456 bytes print as "123
// KB".
std::string size_text(std::uint64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    // The limit of 3 keeps the index inside the four units; larger values stay in TB, however many
    // digits they take.
    while (v >= 1000.0 && unit < 3) {
        v /= 1000.0;
        ++unit;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, v >= 100.0 ? "%.0f %s" : "%.1f %s", v, units[unit]);
    return buf;
}

// Needs a result that is not null and at least one member in each group, since the heading of a
// group takes its name and size from the first member.
std::string print_table(const Report& r) {
    const ScanResult& result = *r.result;
    std::string out = r.images ? "Similar photos" : "Duplicate files";
    out += " in ";
    for (std::size_t i = 0; i < r.folders.size(); ++i) {
        if (i)
            out += ", ";
        out += shown(r.folders[i], r.home);
    }
    out += " (files from " + size_text(r.min_size) + ")\n\n";
    std::size_t odd_names = 0;
    for (const auto& g : result.groups) {
        const Member& first = g.members.front();
        const bool offers = std::any_of(g.members.begin(), g.members.end(),
                                        [](const Member& m) { return !m.keep && m.removable; });
        out += printable(label(first.path)) + " \u00b7 " + std::to_string(g.members.size()) +
               (r.images ? " photos" : " copies") + " \u00b7 " + size_text(first.bytes) +
               (offers ? "   can free " + size_text(scan::removable_bytes(g))
                       : std::string("   shown, not offered: names with line breaks"));
        if (std::size_t linked = scan::linked_copies(g)) {
            out += linked == 1 ? " (1 copy has other hard links; removing it frees no space)"
                               : " (" + std::to_string(linked) +
                                     " copies have other hard links; removing them frees no space)";
        }
        out += "\n";
        for (const auto& m : g.members) {
            // Asked of the path again rather than read from removable, because a copy can be
            // unremovable for other reasons. Kept copies with such a name are counted too.
            const bool odd_name = !rules::offerable_path(m.path);
            odd_names += odd_name;
            // The order of the tests decides: a kept copy shows "keep" whatever its other flags
            // say, and an odd name gets a blank mark so that it is not taken for a library file.
            // The marks are four columns wide each, which keeps the paths aligned.
            const char* mark = m.keep                    ? "keep"
                               : m.selected              ? "  \u2713 "
                               : m.removable || odd_name ? "    "
                                                         : "lib ";
            // The first ten characters of an ISO time are its date, year to day.
            out += "  " + std::string(mark) + "  " + shown(m.path, r.home) + "  " +
                   engine::isoTime(static_cast<std::int64_t>(m.modified)).substr(0, 10) + "  " +
                   size_text(m.bytes);
            if (r.images) {
                out += "  " + std::to_string(m.width) + "\u00d7" + std::to_string(m.height);
            }
            out += "\n";
        }
        out += "\n";
    }
    for (const auto& left : result.left_out) {
        out += shown(left.folder, r.home) + " was left out: " + left.reason + ".\n";
    }
    // Said only when at least one named folder was searched. With two folders named and both left
    // out, 2 < 2 is false, and the lines above already explain the empty list.
    if (result.groups.empty() && result.left_out.size() < r.folders.size()) {
        out += r.images ? "No similar photos in these folders.\n"
                        : "No duplicates in these folders.\n";
    }
    if (odd_names > 0) {
        out += std::to_string(odd_names) + (odd_names == 1 ? " copy has" : " copies have") +
               " a line break in the name; shown, but not offered for removal.\n";
    }
    if (!result.skipped.empty()) {
        out += std::to_string(result.skipped.size()) +
               " files kept only in the cloud were left out (not downloaded).\n";
    }
    if (!result.unreadable.empty()) {
        out += std::to_string(result.unreadable.size()) +
               (result.unreadable.size() == 1 ? " folder" : " folders") +
               " could not be read (no permission); nothing in them was compared:\n";
        for (const auto& folder : result.unreadable)
            out += "  " + shown(folder, r.home) + "\n";
    }
    if (!result.not_compared.empty()) {
        out += std::to_string(result.not_compared.size()) +
               (result.not_compared.size() == 1 ? " file" : " files") + " could not be compared:\n";
        for (const auto& text : result.not_compared)
            out += "  " + printable(text) + "\n";
    }
    Totals t = preselected(result);
    // A file scan with nothing selected prints neither sentence, and an image scan gets the second
    // one only when it has groups to show.
    if (!r.images && t.count > 0) {
        out += std::to_string(t.count) + (t.count == 1 ? " copy" : " copies") + " \u00b7 " +
               size_text(t.bytes) + " can go to the Trash. One copy of each file always stays.\n";
    } else if (r.images && !result.groups.empty()) {
        out += "Similar photos are not the same file, so none is picked for you.\n";
    }
    if (result.cancelled)
        out += "Scan stopped; the list may be incomplete.\n";
    return out;
}

namespace {

Json member_json(const Member& m, bool images) {
    Json member;
    member["path"] = pathText(m.path);
    // The event protocol's lossless form: a name that is not UTF-8 also by its exact bytes.
    if (!isUtf8(m.path))
        member[base::exactKey("path")] = base::toBase64(m.path);
    member["bytes"] = m.bytes;
    member["modified"] = engine::isoTime(static_cast<std::int64_t>(m.modified));
    member["keep"] = m.keep;
    member["selected"] = m.selected;
    member["removable"] = m.removable && !m.keep;
    if (images) {
        member["width"] = m.width;
        member["height"] = m.height;
        member["similarity"] = m.similarity;
    }
    return member;
}

// With the replace handler, bytes that are not UTF-8 become replacement characters; the library's
// default would throw and lose the whole document over one odd file name.
std::string dump_json(const Json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Groups become text a batch at a time, side by side, and each batch is written before the next
// is made: a whole document tree of a large result costs several times the size of its text, and
// even the text held whole was the largest thing a scan of many copies kept.
void write_json(const Report& r, const std::function<void(std::string_view, bool)>& write,
                std::size_t groups_per_batch) {
    // Everything but the groups is built as a small document with an empty groups array. Its text
    // is cut at that array, and the groups are written into the gap, so the result reads as if it
    // had been dumped whole.
    const ScanResult& result = *r.result;
    Json doc;
    doc["kind"] = r.images ? "images" : "files";
    doc["folders"] = Json::array();
    for (const auto& f : r.folders)
        doc["folders"].push_back(pathText(f));
    doc["groups"] = Json::array();
    Totals t = preselected(result);
    doc["selectedBytes"] = t.bytes;
    doc["selectedCopies"] = t.count;
    doc["skipped"] = Json{{"cloud", result.skipped.size()},
                          {"unreadable", result.unreadable.size()},
                          {"notCompared", result.not_compared.size()}};
    doc["warnings"] = warnings(result, r.home);
    doc["cancelled"] = result.cancelled;
    const std::string frame = dump_json(doc);
    // The whole frame is then the closing part, so a caller waiting for the last call gets it on
    // this path too.
    if (result.groups.empty()) {
        write(frame + "\n", true);
        return;
    }

    // This must match the dump exactly, including the space after the colon. The keys keep their
    // order of insertion, so only the kind and the folders come before it, and a folder name
    // cannot match because quotes inside a JSON string are escaped.
    const std::string_view slot = "\"groups\": []";
    const std::size_t at = frame.find(slot);
    write(frame.substr(0, at) + "\"groups\": [", false);
    std::vector<std::string> texts;
    std::string batch;
    // A batch size of 0 would never advance the loop, so it counts as 1.
    const std::size_t per_batch = std::max<std::size_t>(1, groups_per_batch);
    for (std::size_t first = 0; first < result.groups.size(); first += per_batch) {
        // The last batch may be short: 10,000 groups at 4096 a batch give 4096, 4096 and 1808.
        const std::size_t count = std::min(per_batch, result.groups.size() - first);
        // One slot per group, each written by its own task, keeps the output in group order
        // whichever task ends first.
        texts.assign(count, std::string());
        finder::threads::parallel_for_each_index(count, 64, [&](std::size_t k) {
            const std::size_t i = first + k;
            const Group& g = result.groups[i];
            Json group;
            group["id"] = g.id;
            group["bytes"] = scan::removable_bytes(g);
            group["members"] = Json::array();
            for (const auto& m : g.members)
                group["members"].push_back(member_json(m, r.images));
            const std::string text = dump_json(group);
            // Nested two levels deep; JSON text holds no raw line breaks inside strings.
            std::string& nested = texts[k];
            // Room for the four spaces added to each line, guessed at a quarter of the text, to
            // spare most regrowth.
            nested.reserve(text.size() + text.size() / 4 + 8);
            // The index runs over the whole result, not the batch, so only the very first group
            // goes without a comma and batches join correctly.
            nested = i == 0 ? "\n    " : ",\n    ";
            // Copies the text line by line and puts four spaces after each line break. The first
            // line already has its four from above, so a key dumped at two spaces ends up at six.
            for (std::size_t from = 0;;) {
                const std::size_t line_end = text.find('\n', from);
                if (line_end == std::string::npos) {
                    nested.append(text, from);
                    break;
                }
                nested.append(text, from, line_end + 1 - from);
                nested += "    ";
                from = line_end + 1;
            }
            return true;
        });
        std::size_t length = 0;
        for (const std::string& text : texts)
            length += text.size();
        // Clearing keeps the memory, so later batches mostly reuse what an earlier one needed.
        batch.clear();
        batch.reserve(length);
        for (const std::string& text : texts)
            batch += text;
        write(batch, false);
    }
    // Closes the array and adds the rest of the frame after the slot, from the comma before
    // "selectedBytes" to the final brace.
    std::string end = "\n  ]";
    end.append(frame, at + slot.size());
    end += '\n';
    write(end, true);
}

std::string print_json(const Report& r) {
    std::string out;
    write_json(r, [&](std::string_view text, bool) { out += text; });
    return out;
}

int scan_main(const Args& args, const CancelFlag& cancel) {
    const fs::path home = rules::home_dir();
    const bool images = args.kind == Kind::Images;
    const std::string section = images ? "duplicates_images" : "duplicates_files";

    std::vector<std::string> given = args.folders;
    // With no folder named, the home folder is searched.
    if (given.empty())
        given.push_back(home.native());
    auto folders = absolute(given, home, true);
    if (!folders) {
        out::error(folders.error() + "\n");
        Json f;
        f["section"] = nullptr;
        f["message"] = folders.error();
        f["fatal"] = true;
        out::emit("error", f);
        return 2;
    }
    ScanOptions options;
    options.folders = *folders;
    options.excludes = absolute(args.excludes, home, false).value();
    options.originals = absolute(args.originals, home, false).value();
    options.home = home;
    // A minimum that was given wins, even 0; otherwise images start at 50 KB and other files at 1
    // MB.
    options.min_size = args.min_size.value_or(images ? 50'000 : 1'000'000);
    options.images = images;
    options.similarity = args.similarity.value_or(Similarity::medium);

    if (images)
        scan::register_image_hooks();
    const std::string version = engine_version();
    if (args.events) {
        // With this variable set to 1 the start event is left out, as for a caller that has
        // already sent its own; the section event still follows.
        const char* started = std::getenv("TOVRA_EV_STARTED");
        if (!started || std::strcmp(started, "1") != 0) {
            Json f;
            f["command"] = "duplicates";
            f["kind"] = images ? "images" : "files";
            f["dryRun"] = true;
            f["platform"] = "macos";
            f["engineVersion"] = version;
            f["arch"] = "x86_64";
            f["freeBytes"] = freeBytes(home);
            out::emit("start", f);
        }
        Json f;
        f["id"] = section;
        f["title"] = images ? "Similar photos" : "Duplicate files";
        f["needsAdmin"] = false;
        f["group"] = "user";
        out::emit("section", f);
    }

    ScanResult result = scan::run(options, cancel, args.debug);

    // The preview is written, and waits on the disk, while the report is made; it is complete
    // before anything tells the reader that the scan has ended.
    auto preview = std::async([&result, images, run = out::run_id()] {
        // This may run on another thread, or only when get() is called, and it reads the groups by
        // reference. They must not change until finish_preview has returned. The run id was taken
        // on the calling thread.
        return plan::save_preview(run, images, result.groups);
    });
    // Call it exactly once on each way out, as a future's result can be taken only once. A failed
    // save is reported but does not change the exit code.
    auto finish_preview = [&] {
        if (auto saved = preview.get(); !saved) {
            out::error("Could not save the preview: " + saved.error() + "\n");
        }
    };
    // Stays null in the summary when no plan was asked for.
    Json planFile = nullptr;
    if (args.plan_out) {
        auto written =
            plan::write_plan(*args.plan_out, out::run_id(), images, version, result.groups);
        if (!written) {
            // An early return still waits for the preview and reports its failure. No items and no
            // summary follow, only the fatal error.
            finish_preview();
            out::error("Could not write the plan: " + written.error() + "\n");
            Json f;
            f["section"] = section;
            f["message"] = "cannot write plan: " + written.error();
            f["fatal"] = true;
            out::emit("error", f);
            return 1;
        }
        planFile = lossyUtf8(*args.plan_out);
    }
    Totals totals = preselected(result);
    if (args.debug) {
        for (const auto& p : result.skipped)
            out::error("skipped (cloud): " + pathText(p) + "\n");
    }

    if (args.events) {
        emitItems(result, section, images);
        for (const auto& p : result.skipped) {
            Json f;
            f["section"] = section;
            f["path"] = p.native();
            f["reason"] = "cloud";
            out::emit("skipped", f);
        }
        // A folder it could not read: "no duplicates" would be said of files never looked at.
        for (const auto& folder : result.unreadable) {
            Json f;
            f["section"] = section;
            f["path"] = folder.native();
            f["reason"] = "no_permission";
            out::emit("skipped", f);
        }
        // Nor of a picture it could not compare.
        for (const auto& [path, why] : result.uncompared) {
            Json f;
            f["section"] = section;
            f["path"] = path.native();
            f["reason"] = "not_compared";
            f["detail"] = printable(why);
            out::emit("skipped", f);
        }
        for (const auto& text : warnings(result, home)) {
            Json f;
            f["section"] = section;
            f["message"] = text;
            out::emit("warning", f);
        }
        // The preview must be on disk before section_end, since a reader may open it on seeing
        // that event.
        finish_preview();
        out::emit("section_end", Json{{"id", section}});
        Json f;
        // Nothing has been removed yet, so these are the totals of what is preselected, and the
        // space afterwards is null.
        f["bytes"] = totals.bytes;
        f["items"] = totals.count;
        f["groups"] = result.groups.size();
        // Equals the number of "skipped" events sent above. Folders left out by rule appear only
        // as warnings and are not counted.
        f["skipped"] = result.skipped.size() + result.unreadable.size() + result.uncompared.size();
        f["failed"] = 0;
        f["freeBefore"] = freeBytes(home);
        f["freeAfter"] = nullptr;
        f["partial"] = result.cancelled;
        f["cancelled"] = result.cancelled;
        f["planFile"] = planFile;
        out::emit("summary", f);
    } else {
        Report report{images, options.folders, home, options.min_size, &result};
        if (args.json) {
            // write_json sets last on exactly one call, even without groups, so the preview is
            // finished once and before the document is complete for its reader.
            write_json(report, [&](std::string_view text, bool last) {
                if (last)
                    finish_preview();
                out::data(text);
            });
        } else {
            const std::string text = print_table(report);
            finish_preview();
            out::data(text);
        }
    }
    // A stopped scan still reports what it found, and only the exit code and the cancelled marks
    // differ.
    return result.cancelled ? 130 : 0;
}

}  // namespace tovra::duplicates
