/*
 * Formats sizes, counts, ages, paths and errors as short strings for a column layout. Padding and
 * cutting go by display width rather than bytes, so multi-byte and wide characters keep the
 * columns aligned. The functions share no state; only formatUnusedTime() reads the analyzer's
 * clock and displayPath() the home folder.
 */
#include "engine/analyze/DisplayText.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/analyze/AnalyzeClock.h"
#include "engine/analyze/FolderScan.h"
#include "engine/common/term/TextWidth.h"

namespace tovra::analyze {

namespace {

std::string printf1(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string rightAlign(const std::string& s, std::size_t width) {
    std::size_t w = term::displayWidth(s);
    return w >= width ? s : std::string(width - w, ' ') + s;
}

}  // namespace

std::string displayPath(const std::string& path) {
    std::string home = homeFolder();
    if (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home.empty())
        return path;
    if (path == home)
        return "~";
    // The slash in the comparison keeps a sibling such as /home/ann2 from matching the home
    // /home/ann.
    if (path.rfind(home + "/", 0) == 0)
        return "~/" + path.substr(home.size() + 1);
    return path;
}

std::string truncateMiddle(const std::string& text, int width) {
    std::size_t w = static_cast<std::size_t>(width < 0 ? 0 : width);
    std::size_t textWidth = term::displayWidth(text);
    if (w >= textWidth)
        return text;
    // Below ten columns the ellipsis would leave too little text, so the end is simply cut off.
    if (w < 10)
        return term::cutToWidth(text, w);
    // About a third of the room goes to the start and the rest to the end, where the file name is.
    // For width 20 and a text of 50 columns: head 5, tail 12, and 38 columns dropped from the
    // front, so 5 + 3 + 12 = 20.
    std::size_t head = (w - 3) / 3;
    std::size_t tailWidth = w - head - 3;
    std::size_t drop = textWidth + head - w + 3;
    std::string tail = term::dropColumns(text, drop);
    // A wide character at the cut can leave the tail a column too wide, so more is dropped until
    // it fits.
    while (term::displayWidth(tail) > tailWidth)
        tail = term::dropColumns(text, ++drop);
    return term::cutToWidth(text, head) + "..." + tail;
}

std::string padName(const std::string& text, int width) {
    std::size_t w = term::displayWidth(text);
    if (width <= 0 || w >= static_cast<std::size_t>(width))
        return text;
    return text + std::string(static_cast<std::size_t>(width) - w, ' ');
}

std::string formatNumber(std::int64_t n) {
    if (n < 1000)
        return std::to_string(n);
    // From 999950 on, one decimal of thousands would round to 1000.0k, so the switch to millions
    // comes early.
    if (n >= 999950)
        return printf1("%.1fM", static_cast<double>(n) / 1000000.0);
    return printf1("%.1fk", static_cast<double>(n) / 1000.0);
}

std::string formatPercent(bool known, double value) {
    if (!known)
        return "  --  ";
    // A small but non-zero share is not shown as 0.0%. Both this text and the dashes for an
    // unknown value fill six columns.
    std::string text = value > 0 && value < 0.1 ? "< 0.1%" : printf1("%.1f%%", value);
    return rightAlign(text, 6);
}

std::string coloredProgressBar(std::int64_t part, std::int64_t whole, double percent) {
    if (part <= 0 || whole <= 0)
        return std::string(24, ' ');
    const char* colour = percent >= 50   ? "\x1b[0;31m"
                         : percent >= 20 ? "\x1b[0;33m"
                         : percent >= 5  ? "\x1b[0;34m"
                                         : "\x1b[0;32m";
    const char* reset = "\x1b[0m";
    // The bar has 24 cells of eight steps each, 192 in all. A part of 10 in 100 gives 19.2,
    // rounded to 19: two full cells, one three-eighths block and 21 spaces.
    double exact = static_cast<double>(part) / static_cast<double>(whole) * 192.0;
    long eighths = std::lround(exact);  // half away from zero
    if (eighths < 0)
        eighths = 0;
    static const char* partial[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    if (eighths > 191) {
        std::string out = colour;
        for (int i = 0; i < 24; ++i)
            out += "█";
        return out + reset;
    }
    if (eighths >= 1) {
        std::string out = colour;
        long full = eighths / 8;
        for (long i = 0; i < full; ++i)
            out += "█";
        int cells = static_cast<int>(full);
        if (eighths % 8 != 0) {
            out += partial[eighths % 8];
            ++cells;
        }
        out += std::string(static_cast<std::size_t>(24 - cells), ' ');
        return out + reset;
    }
    // A positive part that rounds to no step still gets a thin grey mark, so it differs from an
    // empty row.
    return std::string("\x1b[0;38;5;244m") + "▏" + std::string(23, ' ') + reset;
}

// Ages under 90 days give no text. 100 days give >3mo, 400 days >1yr and 800 days >2yr, because
// each division rounds down.
std::string formatUnusedTime(const std::optional<TimePoint>& time) {
    if (!time)
        return "";
    auto age = analyzeNow() - *time;
    long long days = std::chrono::duration_cast<std::chrono::hours>(age).count() / 24;
    if (days < 90)
        return "";
    long long years = days / 365;
    if (years >= 2)
        return ">" + std::to_string(years) + "yr";
    if (years == 1)
        return ">1yr";
    return ">" + std::to_string(days / 30) + "mo";
}

std::string measurementErrorReason(const Error& error) {
    // The kind is tested before the code because cancellation and deadline errors also carry an
    // errno, which would otherwise be spelled out by strerror.
    if (error.kind == Error::Kind::deadline)
        return "timed out";
    if (error.kind == Error::Kind::cancelled)
        return "cancelled";
    if (isPermissionFailure(Err(error)))
        return "access denied";
    // The disk-usage measurement appends its diagnostic after the last ": ".
    const std::string& m = error.message;
    if (m.rfind("du ", 0) == 0) {
        auto last = m.rfind(": ");
        if (last != std::string::npos && last + 2 < m.size())
            return m.substr(last + 2);
    }
    if (error.code != 0)
        return std::strerror(error.code);
    return "read error";
}

std::string measuredSizeLabel(std::int64_t size, ScanState state) {
    // A partial scan that found nothing says nothing about the real size, while a partial non-zero
    // size is a lower bound, marked with a plus.
    if (state == ScanState::unavailable || (state == ScanState::partial && size == 0)) {
        return "unknown";
    }
    return BytesSI(size) + (state == ScanState::partial ? "+" : "");
}

std::string sizeColumn(const std::string& label) {
    if (!label.empty() && label.back() == '+') {
        // The plus takes a tenth column that other labels fill with a space, so the numbers line
        // up.
        return rightAlign(label.substr(0, label.size() - 1), 9) + "+";
    }
    return rightAlign(label, 9) + " ";
}

std::string scanSummary(std::int64_t size, ScanState state) {
    if (state == ScanState::complete)
        return "Scanned " + BytesSI(size);
    return "Partial scan · " + measuredSizeLabel(size, state);
}

std::string quotedText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace tovra::analyze
