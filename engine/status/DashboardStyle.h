#pragma once

// The dashboard's text styles and small drawing helpers: colours as the terminal can show them,
// bars, rates and line handling, shared by its cards, its layout and its loop.

#include <cstdio>
#include <string>
#include <vector>

#include "engine/status/Dashboard.h"

namespace tovra::status::dashboard {

struct Style {
    const char* color;
    bool bold = false;
    const char* background = nullptr;
};
inline constexpr Style kTitle{"C79FD7", true}, kMuted{"737373"}, kWarning{"FFD75F"},
    kDanger{"FF5F5F", true}, kOk{"A5D6A7"}, kRule{"404040"}, kAccent{"BD93F9"},
    kAlertBar{"2B1200", true, "FFD75F"};

// printf into a string, for the fixed formats of the cards.
inline std::string fmt(const char* f, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, args...);
    return buf;
}

std::string rgb(const char* hex, bool background);
std::string paint(const std::string& text, const Style& s);
Style scoreStyle(int score);
std::string colorizePercent(const std::string& text, double x);
std::string bar(double x, int cells, const char* full, const char* empty);
std::string progressBar(double x);
std::string freeBar(double freePct);
std::string batteryBar(double x);
std::string miniBar(double x);
std::string ioBar(double rate);
std::string colorizeTemp(double c);
std::string sparkline(const std::vector<double>& history, int width, double current);
std::string formatRate(double r);
std::string formatRateCompact(double r);
std::string joinItems(const std::vector<std::string>& items);
std::string padRight(const std::string& s, int cells);
bool isPoweredByAC(const std::string& status);
std::string formatBatteryStatus(std::string status);
std::vector<std::string> splitLines(const std::string& text);
std::string joinLines(const std::vector<std::string>& lines);

}  // namespace tovra::status::dashboard
