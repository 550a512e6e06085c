// Where the dashboard's parts go: cards drawn at a width, one or two columns, and the whole
// screen fitted to the terminal.

#include "engine/status/Dashboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "engine/status/Collector.h"
#include "engine/status/DashboardStyle.h"
#include "engine/status/Processes.h"
#include "engine/status/Score.h"
#include "engine/units/Units.h"

namespace tovra::status {

// Gives the title line and then the card's lines, each cut to the width on its own, so one long
// line cannot push the neighbouring column aside. A width below 1 becomes 38.
std::string renderCard(const Card& card, int width) {
    const int w = width < 1 ? 38 : width;
    std::string head = card.icon + " " + dashboard::paint(card.title, dashboard::kTitle);
    // What the icon, title and two-blank gap leave for the rule. "CPU" with its icon takes 5
    // cells, so at width 38 the rule is 38 - 5 - 2 = 31 long.
    const int fill = std::max(0, w - displayWidth(card.icon + " " + card.title) - 2);
    if (fill > 0) {
        std::string rule;
        for (int i = 0; i < fill; ++i)
            rule += "\u254C";
        head += "  " + dashboard::paint(rule, dashboard::kRule);
    }
    std::vector<std::string> lines = {cutToWidth(head, w)};
    for (const auto& l : card.lines)
        lines.push_back(cutToWidth(l, w));
    return dashboard::joinLines(lines);
}

namespace {

// Stacks cards with a blank line between them. No cards give no lines, which sideBySide takes as a
// missing right column and renderTwoColumns as a height of 0.
std::vector<std::string> column(const std::vector<Card>& cards, int width) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (i)
            out.push_back("");
        for (const auto& l : dashboard::splitLines(renderCard(cards[i], width)))
            out.push_back(l);
    }
    return out;
}

// Pads the left lines to the widest of them so that the right column starts at the same cell
// throughout; the shorter side is filled with blanks. An empty right side returns the left
// unpadded.
std::vector<std::string> sideBySide(const std::vector<std::string>& left,
                                    const std::vector<std::string>& right) {
    if (right.empty())
        return left;
    int lw = 0;
    for (const auto& l : left)
        lw = std::max(lw, displayWidth(l));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i)
        out.push_back(dashboard::padRight(i < left.size() ? left[i] : "", lw) + "  " +
                      (i < right.size() ? right[i] : ""));
    return out;
}

std::vector<std::string> rowsText(
    const std::vector<std::pair<std::vector<Card>, std::vector<Card>>>& rows, int width) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i)
            out.push_back("");
        for (const auto& l :
             sideBySide(column(rows[i].first, width), column(rows[i].second, width)))
            out.push_back(l);
    }
    return out;
}

}  // namespace

// Lays the cards out in two ways and returns the one with fewer lines; on a tie the plain pairing
// wins, which keeps the cards in their familiar places.
std::string renderTwoColumns(const std::vector<Card>& cards, int terminalWidth) {
    if (cards.empty())
        return "";
    // Two cards and the two-cell gap come to at most terminalWidth - 2: at 82 that is 39 + 2 + 39
    // = 80.
    const int cw = terminalWidth >= 82 ? terminalWidth / 2 - 2 : 38;
    std::vector<std::pair<std::vector<Card>, std::vector<Card>>> pairs, packed;
    for (std::size_t i = 0; i < cards.size(); i += 2)
        pairs.push_back(
            {{cards[i]},
             i + 1 < cards.size() ? std::vector<Card>{cards[i + 1]} : std::vector<Card>{}});
    // Keeps adding cards to the right until that column is at least as tall as the card on the
    // left. Beside 12 lines, cards of 5 and 6 make 5 + 1 + 6 = 12 and the row closes. Each pass
    // uses up at least the left card, so the loop ends.
    for (std::size_t i = 0; i < cards.size();) {
        std::pair<std::vector<Card>, std::vector<Card>> row{{cards[i]}, {}};
        const std::size_t h = dashboard::splitLines(renderCard(cards[i], cw)).size();
        ++i;
        while (i < cards.size() && column(row.second, cw).size() < h)
            row.second.push_back(cards[i++]);
        packed.push_back(row);
    }
    const auto a = rowsText(pairs, cw), b = rowsText(packed, cw);
    return dashboard::joinLines(b.size() < a.size() ? b : a);
}

// Wraps the message word by word, cuts words wider than the terminal and drops lines beyond its
// height. A width or height of 0 lifts that limit.
std::string renderTerminalTooSmall(int width, int height) {
    const std::string text = "Terminal too small. Enlarge the window to view status.";
    std::vector<std::string> lines;
    std::string line;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (!line.empty() && width > 0 && displayWidth(line + " " + word) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    lines.push_back(line);
    for (auto& l : lines)
        l = width > 0 ? cutToWidth(l, width) : l;
    if (height > 0 && static_cast<int>(lines.size()) > height)
        lines.resize(static_cast<std::size_t>(height));
    return dashboard::joinLines(lines);
}

// Tries the longer hint first: it needs 20 cells, the short one 10, and below that the result is
// empty and no hint line is added.
std::string renderKeyHints(int width) {
    for (const std::string& hint : {std::string("C Cores | Esc/Q Quit"), std::string("Esc/Q Quit")})
        if (displayWidth(hint) <= width)
            return dashboard::paint(hint, dashboard::kMuted);
    return "";
}

// Builds the screen with the chosen number of core rows, lowers that number while the result is
// too tall, and falls back to the "too small" message when even 2 rows do not help. The saved
// choice is not touched, so a taller window brings the rows back.
std::string dashboardView(const MetricsSnapshot& s, const std::string& error, bool haveSnapshot,
                          bool fullCollected, int cpuCores, int width, int height) {
    if (!haveSnapshot)
        return "Loading...";
    const int w = width < 1 ? 80 : width;
    // The same steps in the same order as for the C key in runDashboard. 0 stands last because it
    // means all cores, so walking backwards always asks for fewer.
    static const std::vector<int> options = {2, 4, 8, 0};
    int n = cpuCores;
    // Two columns only where two cards fit side by side; a narrower terminal stacks them and,
    // when they do not fit its height, says so rather than draw lines wider than it is.
    auto build = [&](int cores) {
        std::vector<std::string> parts = {renderHeader(error, w, s)};
        if (auto bar = renderProcessAlertBar(s, w); !bar.empty())
            parts.push_back(bar);
        if (w > 80) {
            // Content is planned two cells narrower than the card renderTwoColumns draws: at width
            // 100, 46 against 48.
            parts.push_back(renderTwoColumns(buildCards(w / 2 - 4, cores, fullCollected, s), w));
        } else {
            const int cw = w < 3 ? w : w - 2;
            std::vector<std::string> cards;
            for (const Card& c : buildCards(cw, cores, fullCollected, s))
                cards.push_back(renderCard(c, cw));
            std::string body;
            for (std::size_t i = 0; i < cards.size(); ++i)
                body += (i ? "\n\n" : "") + cards[i];
            parts.push_back(body);
        }
        return dashboard::joinLines(parts);
    };
    std::string screen = build(n);
    auto lines = [](const std::string& t) {
        return static_cast<int>(std::count(t.begin(), t.end(), '\n')) + 1;
    };
    // Goes from 0 to 8, 4 and 2; a number outside the list jumps straight to 2, so the loop always
    // ends there.
    while (height > 0 && lines(screen) > height && n != 2) {
        auto it = std::find(options.begin(), options.end(), n);
        n = it == options.end() || it == options.begin() ? 2 : *(it - 1);
        screen = build(n);
    }
    if (height > 0 && lines(screen) > height) {
        screen = renderTerminalTooSmall(w, height);
    } else if (auto hints = renderKeyHints(w); !hints.empty()) {
        const std::string with = screen + "\n\n" + hints;
        // The hints cost two more lines and are left out rather than allowed to push the screen
        // past its height.
        if (height < 1 || lines(with) <= height)
            screen = with;
    }
    // Each newline adds one empty line, until the screen fills the terminal's height.
    if (height > 0)
        while (lines(screen) < height)
            screen += "\n";
    return screen;
}

}  // namespace tovra::status
