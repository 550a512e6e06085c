/*
 * Turns a run's events into lines for a person. Items and removals are printed as they come, skips
 * are held back, and the summary event prints those and the closing total, so it has to come last.
 * A dry run's totals are summed here from its items, while an apply's are read from the summary
 * event. The paths in events are shortened below the home folder and escaped before they are
 * printed.
 */
#include "engine/runner/apply/ItemText.h"

#include <nlohmann/json.hpp>

#include "base/Fd.h"
#include "platform/Paths.h"

namespace tovra::engine {
namespace {

// This and the next two readers fall back to a default when a key is missing or of another type,
// so an odd event gives a blank or a zero instead of an exception.
std::string field(const Fields& f, const char* key) {
    auto it = f.find(key);
    return it != f.end() && it->is_string() ? it->get<std::string>() : std::string();
}
std::int64_t integer(const Fields& f, const char* key) {
    auto it = f.find(key);
    return it != f.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}
bool truth(const Fields& f, const char* key) {
    auto it = f.find(key);
    return it != f.end() && it->is_boolean() && it->get<bool>();
}

// A name from the disk may hold line breaks or terminal controls; shown escaped, on one line.
std::string oneLine(const std::string& s) {
    // Works on bytes: those from 0x80 up pass unchanged, so UTF-8 names stay readable, while an
    // escape character turns into a question mark.
    std::string out;
    for (unsigned char c : s)
        out += c == '\n' ? std::string("\\n") : c < 0x20 || c == 0x7f ? "?" : std::string(1, c);
    return out;
}

std::string shellQuoted(const std::string& s) {
    if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./-+:,=@%") == std::string::npos)
        return s;
    // Within single quotes only the quote itself needs care: it closes the text, adds an escaped
    // quote and opens it again, so it's becomes 'it'\''s'. An empty string ends as ''.
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string paddedLeft(const std::string& s, std::size_t width) {
    // A text that is already too wide is kept whole, so a long size shifts its line but loses no
    // digit.
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

}  // namespace

std::string homeShort(const std::string& path) {
    const std::string home = platform::homeDir().string();
    if (path == home)
        return "~";
    // The slash test keeps /home/u2/x whole when home is /home/u, while /home/u/x becomes ~/x.
    if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
        return "~" + path.substr(home.size());
    return path;
}

ItemText::ItemText(Mode mode, std::string command, int out, int err, std::string planFile,
                   std::function<std::string(const Fields&)> detail)
    : mode_(mode),
      command_(std::move(command)),
      out_(out),
      err_(err),
      planFile_(std::move(planFile)),
      detail_(std::move(detail)),
      progress_(err) {}

void ItemText::print(const std::string& text) const {
    (void)base::writeAllNoSigpipe(out_, text);
}

void ItemText::event(std::string_view type, const Fields& f) {
    if (type == "progress") {
        const std::string current = field(f, "current");
        if (!current.empty())
            progress_.show((mode_ == Mode::apply ? "Removing " : "Looking at ") +
                           oneLine(homeShort(current)));
        return;
    }
    // The progress line is taken away first, so that what is printed next does not run into it.
    progress_.clear();
    if (type == "item" && !truth(f, "provisional")) {
        const bool chosen = truth(f, "selectedByDefault") && truth(f, "selectable");
        const std::int64_t bytes = integer(f, "bytes");
        ++found_;
        if (chosen)
            ++selected_, selectedBytes_ += bytes;
        const std::string detail = detail_ ? detail_(f) : "";
        print(std::string(chosen ? "  \u2713 " : "    ") + paddedLeft(sizeText(bytes), 8) + "  " +
              oneLine(homeShort(field(f, "path"))) + (detail.empty() ? "" : "  (" + detail + ")") +
              "\n");
    } else if (type == "removed") {
        print("Removed " + oneLine(homeShort(field(f, "path"))) + " (" +
              sizeText(integer(f, "bytes")) + ")\n");
    } else if (type == "skipped") {
        // Kept for the summary, so that everything left alone stands together under one heading.
        const std::string detail = field(f, "detail");
        skipped_.push_back("  " + oneLine(homeShort(field(f, "path"))) + ": " + field(f, "reason") +
                           (detail.empty() ? "" : " (" + detail + ")"));
    } else if (type == "warning") {
        (void)base::writeAll(err_, "tovra: " + field(f, "message") + "\n");
    } else if (type == "summary") {
        if (!skipped_.empty()) {
            print("Left alone:\n");
            for (const std::string& line : skipped_)
                print(line + "\n");
        }
        const bool stopped = truth(f, "cancelled");
        if (mode_ == Mode::dryRun) {
            if (found_ == 0) {
                print("Nothing found.\n");
                return;
            }
            print("Found " + std::to_string(found_) + ", " + std::to_string(selected_) +
                  " marked \u2713 (" + sizeText(selectedBytes_) + ")" +
                  (stopped ? "; stopped before the end" : "") + ".\n");
            // No command is shown when it would remove nothing or has no plan to name.
            if (selected_ > 0 && !planFile_.empty())
                print("To remove the ones marked \u2713 (permanently):\n  tovra " + command_ +
                      " --apply-plan " + shellQuoted(planFile_) + "\n");
        } else {
            print(std::string(stopped ? "Stopped. " : "") + "Freed " +
                  sizeText(integer(f, "bytes")) + " (" + std::to_string(integer(f, "items")) +
                  " files removed).\n");
        }
    }
}

}  // namespace tovra::engine
