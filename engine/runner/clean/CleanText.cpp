/*
 * Turns the stream of clean events into lines for a person. event() is called once per event and
 * either prints, moves the progress line or stores: groups gather per section, and skipped entries
 * become a count and a list of lines. The closing "summary" event makes summary() write the
 * result, so whatever it reports must have arrived before. A dry run prints its whole report
 * there, detail mode prints each item as it comes, and apply prints a line as each section ends.
 * Results go to out_, while progress and the entries left in place go to err_.
 */
#include "engine/runner/clean/CleanText.h"

#include <nlohmann/json.hpp>

#include "base/Fd.h"
#include "engine/runner/clean/CleanCatalogue.h"
#include "engine/runner/system/AdminCommands.h"

namespace tovra::engine {
namespace {

// The three readers never fail on a missing key or a value of another type: they give an empty
// string, 0 or false, so an incomplete event yields a poorer line instead of an exception.
std::string text(const Fields& f, const char* key) {
    auto it = f.find(key);
    return it != f.end() && it->is_string() ? it->get<std::string>() : std::string();
}
std::int64_t number(const Fields& f, const char* key) {
    auto it = f.find(key);
    return it != f.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}
bool flag(const Fields& f, const char* key) {
    auto it = f.find(key);
    return it != f.end() && it->is_boolean() && it->get<bool>();
}

// Characters on screen, for lining up columns: UTF-8 continuation bytes take no cell.
std::size_t cells(const std::string& s) {
    // The top two bits of a continuation byte are 10, so only the first byte of a character
    // counts: "✓" is three bytes and one cell.
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}
std::string padRight(std::string s, std::size_t width) {
    const std::size_t have = cells(s);
    // Text that fills or exceeds the column still gets one space, so it can't run into the size
    // that follows.
    return have >= width ? s + " " : s + std::string(width - have, ' ');
}
std::string padLeft(const std::string& s, std::size_t width) {
    return cells(s) >= width ? s : std::string(width - cells(s), ' ') + s;
}

// A name from the disk may hold line breaks or terminal controls; shown escaped, on one line.
std::string printable(const std::string& s) {
    std::string out;
    // The unsigned type matters: as a signed char, the bytes of a UTF-8 character would be
    // negative, fall below 0x20 and turn into question marks.
    for (unsigned char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7f)
            out += '?';
        else
            out += static_cast<char>(c);
    }
    return out;
}

constexpr std::size_t kLabelWidth = 40;

// The plan's path as a shell word, so the printed command can be pasted as it stands.
std::string shellWord(const std::string& s) {
    // An empty path counts as not plain and comes out as '', which keeps it a word of its own.
    const bool plain = !s.empty() && s.find_first_not_of(
                                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP"
                                         "QRSTUVWXYZ0123456789_./-+:,=@%") == std::string::npos;
    if (plain)
        return s;
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote in the path closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::string wholePlanFile(const std::string& planFile) {
    constexpr std::string_view suffix = ".json";
    // "plan.json" gives "plan-all.json" and "plan" gives "plan-all". A name that is only ".json"
    // has no stem and takes the second form.
    if (planFile.size() > suffix.size() && planFile.ends_with(suffix))
        return planFile.substr(0, planFile.size() - suffix.size()) + "-all.json";
    return planFile + "-all";
}

CleanText::CleanText(Mode mode, int out, int err, std::string planFile)
    : mode_(mode), out_(out), err_(err), planFile_(std::move(planFile)), progress_(err) {}

// Finds the section or adds it at the end, with the id as its title until a "section" event sets
// one. Sections print in the order they were first named. The reference holds only until a later
// call adds a section, since the vector may then move its elements.
CleanText::Section& CleanText::section(const std::string& id) {
    for (Section& s : sections_)
        if (s.id == id)
            return s;
    sections_.push_back({id, id, {}, 0});
    return sections_.back();
}

void CleanText::print(const std::string& t) const {
    (void)base::writeAllNoSigpipe(out_, t);
}

// The order of the branches counts: detail mode takes its items first, so the second "item" branch
// serves only the other modes. A type that no branch matches is ignored.
void CleanText::event(std::string_view type, const Fields& f) {
    if (type == "env") {
        noSudo_ = text(f, "admin") == "no_sudo";
    } else if (type == "section") {
        section(text(f, "id")).title = text(f, "title");
        progress_.show((mode_ == Mode::apply ? "Cleaning " : "Looking at ") + text(f, "title") +
                       "\u2026");
    } else if (type == "item" && mode_ == Mode::detail) {
        progress_.clear();
        print(padLeft(sizeText(number(f, "bytes")), 9) + "  " + printable(text(f, "path")) + "\n");
    } else if (type == "item") {
        Section& s = section(text(f, "section"));
        // A provisional item only moves the progress line. Storing it would add a group of its own
        // to the list and its bytes to the total.
        if (flag(f, "provisional")) {
            progress_.show("Looking at " + s.title + ": " + printable(text(f, "label")) + ", " +
                           sizeText(number(f, "bytes")));
            return;
        }
        // The label is stored raw and escaped only when printed.
        s.groups.push_back({s.id, text(f, "label"), number(f, "bytes"), number(f, "count"),
                            flag(f, "selectedByDefault"), text(f, "risk")});
    } else if (type == "progress" && mode_ == Mode::apply) {
        progress_.show("Cleaning " + section(text(f, "section")).title + ": " +
                       std::to_string(number(f, "done")) + " of " +
                       std::to_string(number(f, "total")) + " entries");
    } else if (type == "removed") {
        section(text(f, "section")).removed += number(f, "bytes");
    } else if (type == "skipped") {
        // skipped_ counts every skipped entry, the whitelisted ones included; summary() relies on
        // this when it subtracts one from the other.
        ++skipped_;
        const std::string reason = text(f, "reason");
        if (reason == "whitelist")
            ++whitelisted_;
        std::string detail = text(f, "detail");
        skippedLines_.push_back("Left in place: " + printable(text(f, "path")) + " (" +
                                (detail.empty() ? reason : detail) + ")");
    } else if (type == "section_end" && mode_ == Mode::apply) {
        progress_.clear();
        const Section& s = section(text(f, "id"));
        print(padRight(s.title, kLabelWidth) + padLeft(sizeText(s.removed), 9) + " removed\n");
    } else if (type == "summary") {
        progress_.clear();
        summary(f);
    }
}

void CleanText::summary(const Fields& f) {
    const bool stopped = flag(f, "cancelled");
    if (mode_ == Mode::detail) {
        print(countText(number(f, "items"), "entry", "entries") + ", " +
              sizeText(number(f, "bytes")) + "\n");
        return;
    }
    if (mode_ == Mode::apply) {
        // What stayed, on the message stream: a long list is cut, the count is not.
        const std::size_t shown = std::min<std::size_t>(skippedLines_.size(), 20);
        for (std::size_t i = 0; i < shown; ++i)
            (void)base::writeAllNoSigpipe(err_, skippedLines_[i] + "\n");
        if (skippedLines_.size() > shown)
            (void)base::writeAllNoSigpipe(
                err_, "\u2026 and " + std::to_string(skippedLines_.size() - shown) + " more\n");
        std::string line = "Removed " + sizeText(number(f, "bytes")) + " (" +
                           countText(number(f, "items"), "item", "items") + ")";
        // Both kinds count as left: 3 skipped and 2 failed read "; 5 left in place". The figures
        // come from the event, not from the counters kept here.
        const std::int64_t left = number(f, "skipped") + number(f, "failed");
        if (left > 0)
            line += "; " + std::to_string(left) + " left in place";
        print("\n" + line + (stopped ? "; stopped before the end.\n" : ".\n"));
        return;
    }
    std::int64_t total = 0, selected = 0, groups = 0, chosen = 0;
    std::string body;
    for (const Section& s : sections_) {
        if (s.groups.empty())
            continue;
        std::int64_t bytes = 0;
        for (const Group& g : s.groups)
            bytes += g.bytes;
        // The extra 4 cells match the mark or blanks that open each group row, so the sizes of
        // sections and groups end in the same column.
        body += padRight(s.title, kLabelWidth + 4) + padLeft(sizeText(bytes), 9) + "\n";
        for (const Group& g : s.groups) {
            // Escaping and the review note come before the padding, so the width is measured on
            // the text that is shown.
            const std::string label = printable(g.label) + (g.risk == "review" ? " (review)" : "");
            body += std::string(g.selected ? "  \u2713 " : "    ") + padRight(label, kLabelWidth) +
                    padLeft(sizeText(g.bytes), 9) + "  " +
                    (countsTops(g.section) ? countText(g.count, "item", "items")
                                           : countText(g.count, "file", "files")) +
                    "\n";
            ++groups;
            total += g.bytes;
            if (g.selected) {
                ++chosen;
                selected += g.bytes;
            }
        }
    }
    std::string out = "Clean: what can be removed (dry run; nothing was changed)\n\n";
    if (groups == 0) {
        out += "Nothing to clean.\n";
    } else {
        out += body + "\n";
        out += "Found " + sizeText(total) + " in " + countText(groups, "group", "groups") + "; " +
               sizeText(selected) + " in the " + countText(chosen, "group", "groups") +
               " marked \u2713.\n";
    }
    if (noSudo_)
        out += "System caches and logs were not looked at: " + sudoMissing() + ".\n";
    if (whitelisted_ > 0)
        out += countText(whitelisted_, "folder", "folders") +
               " of your clean list left alone (tovra settings --json lists them).\n";
    // What is left after the whitelisted entries: 5 skipped with 2 whitelisted reports 3 entries.
    if (skipped_ > whitelisted_)
        out += countText(skipped_ - whitelisted_, "entry", "entries") +
               " could not be read and were left out.\n";
    // A stopped run offers no apply command, as its list may be incomplete; nor does a run without
    // a plan file.
    if (stopped)
        out += "Stopped before the end; the list may be incomplete.\n";
    else if (!planFile_.empty()) {
        // With 3 of 5 groups marked, both commands appear; with all marked, only this one; with
        // none marked, only the one for every group. When nothing was found, both counts are 0 and
        // neither appears.
        if (chosen > 0)
            out +=
                "To remove the groups marked \u2713 (permanently):\n  tovra clean --apply-plan " +
                shellWord(planFile_) + "\n";
        if (chosen < groups)
            out +=
                "The groups without \u2713 are left out for you to look at first. To remove\n"
                "every group found, those included (permanently):\n  tovra clean --apply-plan " +
                shellWord(wholePlanFile(planFile_)) + "\n";
    }
    print(out);
}

}  // namespace tovra::engine
