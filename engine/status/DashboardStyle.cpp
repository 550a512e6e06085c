/*
 * Turns dashboard readings into strings of glyphs and ANSI colour codes. The bar, percentage and
 * temperature helpers choose a style by threshold and pass their text to paint, which wraps it in
 * the codes rgb builds for the current colour depth. The colour switch and the depth are plain
 * file-wide variables read during each paint, so a change affects later strings only, and nothing
 * here locks them. Width and line helpers count terminal cells through the term functions, because
 * the strings hold escapes and multi-byte glyphs.
 */
#include "engine/status/DashboardStyle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "engine/common/term/TextWidth.h"

namespace tovra::status {
namespace {

bool gColors = true;
ColorDepth gDepth = ColorDepth::truecolor;

}  // namespace

namespace dashboard {

// Expects six hex digits without a leading '#'; strtol stops at a character it can't read, so
// "#FF0000" would come out as black.
std::string rgb(const char* hex, bool background) {
    const long v = std::strtol(hex, nullptr, 16);
    const long r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
    char buf[32];
    if (gDepth == ColorDepth::truecolor) {
        std::snprintf(buf, sizeof buf, "\x1b[%d;2;%ld;%ld;%ldm", background ? 48 : 38, r, g, b);
    } else if (gDepth == ColorDepth::palette256) {
        // Rounds a channel to the nearest of six steps: 0x87 is 135, and (135 * 5 + 127) / 255
        // gives 3, so "87FF87" becomes 16 + 108 + 30 + 3 = 157.
        auto level = [](long c) { return (c * 5 + 127) / 255; };  // the 6x6x6 cube
        std::snprintf(buf, sizeof buf, "\x1b[%d;5;%ldm", background ? 48 : 38,
                      16 + 36 * level(r) + 6 * level(g) + level(b));
    } else {
        // The hue of the channels near the strongest one, bright when the colour is light.
        const long top = std::max({r, g, b, 1L});
        // A channel counts when it reaches 80% of the top one: FFD75F keeps red and green, hue 3,
        // and prints as bright code 93. The floor of 1 on top keeps black at hue 0; with a top of
        // 0 each channel would pass and black would turn white.
        auto strong = [&](long c) { return c * 5 >= top * 4; };
        const long hue = (strong(r) ? 1 : 0) | (strong(g) ? 2 : 0) | (strong(b) ? 4 : 0);
        const bool bright = top >= 192;
        std::snprintf(buf, sizeof buf, "\x1b[%ldm",
                      (background ? (bright ? 100 : 40) : (bright ? 90 : 30)) + hue);
    }
    return buf;
}

// The closing reset clears every attribute, so painted text placed inside other painted text ends
// the outer style too.
std::string paint(const std::string& text, const Style& s) {
    if (!gColors || text.empty())
        return text;
    std::string out = (s.bold ? "\x1b[1m" : "") + rgb(s.color, false);
    if (s.background)
        out += rgb(s.background, true);
    return out + text + "\x1b[0m";
}

Style scoreStyle(int score) {
    if (score >= 85)
        return {"87FF87", true};
    if (score >= 65)
        return {"87D787", true};
    if (score < 45)
        return {"FF6B6B", true};
    return {"FFD75F", true};
}

std::string colorizePercent(const std::string& text, double x) {
    return paint(text, x >= 85 ? kDanger : x >= 60 ? kWarning : kOk);
}

std::string bar(double x, int cells, const char* full, const char* empty) {
    // Truncates, so the last cell fills only at 100: 99 over 16 cells gives 15.84, hence 15.
    const int f = static_cast<int>(std::clamp(x, 0.0, 100.0) / 100 * cells);
    std::string out;
    for (int i = 0; i < cells; ++i)
        out += i < f ? full : empty;
    return out;
}

std::string progressBar(double x) {
    return colorizePercent(bar(x, 16, "\u2588", "\u2591"), x);
}
// A bar of what is left: the more is free, the better, so its colour follows what is used.
std::string freeBar(double freePct) {
    // With 10% free the bar is short, and the colour is chosen for 90% used, which is the danger
    // style.
    return colorizePercent(bar(freePct, 16, "\u2588", "\u2591"), 100 - freePct);
}
std::string batteryBar(double x) {
    const double c = std::clamp(x, 0.0, 100.0);
    return paint(bar(c, 16, "\u2588", "\u2591"), c < 20 ? kDanger : c < 50 ? kWarning : kOk);
}
std::string miniBar(double x) {
    const int n = std::clamp(static_cast<int>(x / 20), 0, 5);
    std::string out;
    for (int i = 0; i < 5; ++i)
        out += i < n ? "\u25AE" : "\u25AF";
    return colorizePercent(out, x);
}
std::string ioBar(double rate) {
    // One cell per 10 units, so the bar is full at 50 while the colour can still change above 80.
    const int n = std::clamp(static_cast<int>(rate / 10), 0, 5);
    std::string out;
    for (int i = 0; i < 5; ++i)
        out += i < n ? "\u25AE" : "\u25AF";
    return paint(out, rate > 80 ? kDanger : rate > 30 ? kWarning : kOk);
}
std::string colorizeTemp(double c) {
    return paint(fmt("%.1f", c), c >= 85 ? kDanger : c >= 65 ? kWarning : kOk);
}

std::string sparkline(const std::vector<double>& history, int width, double current) {
    std::vector<double> values(static_cast<std::size_t>(width), 0.0);
    const std::size_t take = std::min(history.size(), values.size());
    // Aligns the newest samples to the right: three samples in a width of 8 leave five zeros in
    // front, and a longer history loses its oldest part. The width must not be negative, as it is
    // cast to an unsigned size.
    std::copy(history.end() - static_cast<long>(take), history.end(),
              values.end() - static_cast<long>(take));
    // The floor avoids dividing by zero and keeps tiny values low: a peak of 0.05 gives 0.05 / 0.1
    // * 7 = 3.5, so glyph 3 and not the full block.
    double m = 0.1;
    for (double v : values)
        m = std::max(m, v);
    static const char* glyphs[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                   "\u2585", "\u2586", "\u2587", "\u2588"};
    std::string out;
    for (double v : values)
        out += glyphs[std::clamp(static_cast<int>(v / m * 7), 0, 7)];
    return paint(out, current > 8 ? kDanger : current > 3 ? kWarning : kOk);
}

std::string formatRate(double r) {
    if (r < 0.01)
        return "0 MB/s";
    // Tests the rounded text as well as the number: 0.996 would print as "1.00", so it drops to
    // the next format and shows "1.0 MB/s".
    if (r < 1 && fmt("%.2f", r) != "1.00")
        return fmt("%.2f", r) + " MB/s";
    if (r < 10 && fmt("%.1f", r) != "10.0")
        return fmt("%.1f", r) + " MB/s";
    return fmt("%.0f MB/s", r);
}
std::string formatRateCompact(double r) {
    if (r < 0.01)
        return "0";
    if (r < 10 && fmt("%.1f", r) != "10.0")
        return fmt("%.1f", r);
    return fmt("%.0f", r);
}

std::string joinItems(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? " \u00B7 " : "") + items[i];
    return out;
}

std::string padRight(const std::string& s, int cells) {
    return s + std::string(static_cast<std::size_t>(std::max(0, cells - displayWidth(s))), ' ');
}

// The whole word is compared, because a search for "charging" would also match "discharging".
bool isPoweredByAC(const std::string& status) {
    std::string s = status;
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s == "charging" || s == "charged" || s == "ac" ||
           s.find("ac attached") != std::string::npos;
}

std::string formatBatteryStatus(std::string status) {
    // On an all-blank string the first erase gets npos and removes everything; the second then
    // gets npos + 1, which is 0, and erases nothing.
    status.erase(0, status.find_first_not_of(" \t"));
    status.erase(status.find_last_not_of(" \t") + 1);
    if (status.empty())
        return "Unknown";
    std::string lower = status;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower == "ac")
        return "AC";
    lower[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(lower[0])));
    return lower;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    // getline reports no empty line after a final newline, so it is added here; "a\n" then
    // survives splitLines and joinLines unchanged.
    if (!text.empty() && text.back() == '\n')
        out.push_back("");
    return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

}  // namespace dashboard

void setDashboardColors(bool on) {
    gColors = on;
}

// The first argument wins over the second, and null counts as empty, so two nulls give the
// 16-colour depth.
ColorDepth colorDepthFromEnvironment(const char* colorterm, const char* term) {
    const std::string ct = colorterm ? colorterm : "", t = term ? term : "";
    if (ct == "truecolor" || ct == "24bit")
        return ColorDepth::truecolor;
    if (t.find("256color") != std::string::npos)
        return ColorDepth::palette256;
    return ColorDepth::basic16;
}

void setDashboardColorDepth(ColorDepth depth) {
    gDepth = depth;
}

int displayWidth(const std::string& text) {
    return static_cast<int>(term::displayWidth(text));
}

std::string cutToWidth(const std::string& text, int cells) {
    std::vector<std::string> out;
    for (const std::string& line : dashboard::splitLines(text)) {
        std::string cut = term::cutToWidth(line, static_cast<std::size_t>(std::max(0, cells)));
        // A cut through styled text ends its style, so the next line starts plain.
        if (cut.size() < line.size() && line.find('\x1b') != std::string::npos)
            cut += "\x1b[0m";
        out.push_back(std::move(cut));
    }
    return dashboard::joinLines(out);
}

}  // namespace tovra::status
