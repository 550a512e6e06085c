#pragma once

// The terminal dashboard: a header, an alert bar for sustained high-CPU processes and six
// cards (CPU, Memory, Disk, Power, Processes, Network) in one or two columns. The rendering is
// pure text; runDashboard owns the terminal.

#include <optional>
#include <string>
#include <vector>

#include "engine/status/ProcessWatch.h"
#include "engine/status/Snapshot.h"

namespace tovra::status {

struct Card {
    std::string icon, title;
    std::vector<std::string> lines;
};

// Display width in cells, escape sequences not counted.
int displayWidth(const std::string& text);
// The first `cells` cells of each line, styling kept.
std::string cutToWidth(const std::string& text, int cells);

std::string renderHeader(const std::string& error, int width, const MetricsSnapshot& s);
std::string renderProcessAlertBar(const MetricsSnapshot& s, int width);
std::vector<Card> buildCards(int cardWidth, int coreRows, bool fullCollected,
                             const MetricsSnapshot& s);
std::string renderCard(const Card& card, int width);
std::string renderTwoColumns(const std::vector<Card>& cards, int terminalWidth);
std::string renderTerminalTooSmall(int width, int height);
std::string renderKeyHints(int width);

// The whole screen for a terminal of width × height (0 when unknown).
std::string dashboardView(const MetricsSnapshot& s, const std::string& error, bool haveSnapshot,
                          bool fullCollected, int cpuCores, int width, int height);

// Styling switch for tests: plain text without escape sequences.
void setDashboardColors(bool on);

// How many colours the terminal draws: from COLORTERM ("truecolor", "24bit") and TERM
// ("…256color"); anything else gets the sixteen basic ones.
enum class ColorDepth { basic16, palette256, truecolor };
ColorDepth colorDepthFromEnvironment(const char* colorterm, const char* term);
void setDashboardColorDepth(ColorDepth depth);

int runDashboard(const ProcessWatchOptions& watch);

}  // namespace tovra::status
