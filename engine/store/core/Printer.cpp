/*
 * Builds prefixed messages and writes them to a descriptor. Notices go straight to the prefixed
 * print, while warnings and errors pass through report, which folds the exception's text into the
 * terminator first. The prefixed print adds styling and indentation, then hands the finished parts
 * to the static print for writing. Copies of a printer share one error count, so an error raised
 * through one shows in the exit status of another.
 */
#include "engine/store/core/Printer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "engine/store/core/StoreError.h"

namespace tovra::store {

// Only the last line feed of a run is replaced, so blank lines get no trailing spaces: with "\n  "
// as indentation, "a\n\nb" becomes "a\n\n  b". The indentation must bring its own line feed.
std::string indent(std::string_view text, std::string_view indentation) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i + 1 == text.size() || text[i + 1] != '\n'))
            out += indentation;
        else
            out += text[i];
    }
    return out;
}

Printer::Printer(int outFd, int errFd)
    : count_(std::make_shared<std::atomic<std::uint64_t>>(0)), out_(outFd), err_(errFd) {}

void Printer::print(const std::vector<std::string>& items, std::string_view separator,
                    std::string_view terminator, int fd) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            text += separator;
        text += items[i];
    }
    text += terminator;
    // One write keeps a message whole among concurrent ones; a short pipe write goes on.
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Printer::print(const std::vector<std::string>& items, std::string_view prefix,
                    std::string_view format, std::string_view separator,
                    std::string_view terminator, int fd) const {
    // A prefix may span lines; only the part after its last line feed sets the indentation.
    const std::size_t lastLine = prefix.rfind('\n');
    const std::string_view plain =
        lastLine == std::string_view::npos ? prefix : prefix.substr(lastLine + 1);
    // Continuation lines line up after the prefix and its space; characters, not bytes.
    const auto width =
        static_cast<std::size_t>(std::count_if(plain.begin(), plain.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    // "==>" has width 3, so continuation lines start after four spaces. The width comes from the
    // unstyled prefix, because escape codes take no columns.
    const std::string indentation = "\n" + std::string(width + 1, ' ');
    std::string lead(prefix);
    if (::isatty(fd))
        lead = "\x1b[" + std::string(format) + "m" + std::string(prefix) + "\x1b[0m";
    std::vector<std::string> parts;
    if (items.empty()) {
        parts.push_back(lead);
    } else {
        parts.push_back(lead + " " + indent(items[0], indentation));
        for (std::size_t i = 1; i < items.size(); ++i)
            parts.push_back(indent(items[i], indentation));
    }
    // The separator is indented too, so a "\n" separator lines items up, but the terminator is
    // passed as is and the closing line feed adds no spaces.
    print(parts, indent(separator, indentation), terminator, fd);
}

void Printer::notice(const std::vector<std::string>& items, std::string_view separator,
                     std::string_view terminator) const {
    print(items, "==>", "1;34", separator, terminator, out_);
}

void Printer::report(const std::vector<std::string>& items, const std::exception* error,
                     std::string_view prefix, std::string_view format, std::string_view separator,
                     std::string_view terminator) const {
    std::string glue = "\n";
    // Without items the error text follows the prefix on the same line; with items it starts a new
    // one. An ExitStatusError without items prints nothing.
    if (items.empty()) {
        if (!error || dynamic_cast<const ExitStatusError*>(error))
            return;
        glue = " ";
    }
    std::string end(terminator);
    if (error) {
        const std::string text = errorText(*error);
        end = (text.empty() ? "" : glue) + text + end;
    }
    print(items, prefix, format, separator, end, err_);
}

void Printer::warning(const std::vector<std::string>& items, const std::exception* error,
                      std::string_view separator, std::string_view terminator) const {
    report(items, error, "Warning:", "4;33", separator, terminator);
}

void Printer::error(const std::vector<std::string>& items, const std::exception* error,
                    std::string_view separator, std::string_view terminator) const {
    // Counted before report, so an error that prints nothing still affects the exit status.
    count_->fetch_add(1);
    report(items, error, "Error:", "4;31", separator, terminator);
}

void Printer::clearCurrentLine() const {
    if (::isatty(out_))
        print({std::string(kClearLineData)}, "", "", out_);
}

int Printer::exitStatus() const {
    const std::uint64_t n = count_->load();
    // Clamping before the cast keeps a huge count from turning negative.
    return static_cast<int>(std::min<std::uint64_t>(n, std::numeric_limits<int>::max()));
}

Printer& storePrinter() {
    static Printer printer;
    return printer;
}

}  // namespace tovra::store
